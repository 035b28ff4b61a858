#pragma once

#include <vector>

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace dovrel::controller {

// The loading overlay's gauge, painted: the wordmark faint in full (in one tone), the same wordmark
// revealed from the left letter by letter as `progress` passes each letter's middle (a fill edge in the
// middle of a letter would cut it mid-stroke), and a bright band at `shimmer` (a fraction of the width;
// the band is 0.32 widths wide) that lights only the letters. A `refused` gauge shows the faint word
// alone, at rest: a full word would read as done. The overlay animates progress and band; this item only
// paints them.
class WordmarkGauge : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(double shimmer READ shimmer WRITE setShimmer NOTIFY shimmerChanged)
    Q_PROPERTY(bool refused READ refused WRITE setRefused NOTIFY refusedChanged)

public:
    // The letters not yet filled: faint, yet the whole word reads from the first step.
    static constexpr double baseOpacity = 0.36;
    static constexpr double bandWidth = 0.32;

    explicit WordmarkGauge(QQuickItem* parent = nullptr);

    bool dark() const { return dark_; }
    void setDark(bool on);
    double progress() const { return progress_; }
    void setProgress(double p);
    double shimmer() const { return shimmer_; }
    void setShimmer(double x);
    bool refused() const { return refused_; }
    void setRefused(bool on);

    // One letter of the wordmark, from its left to its right edge, in fractions of the word's width.
    struct Letter {
        double from = 0, to = 0;
    };
    // The wordmark's letters, left to right: the runs of columns with ink, apart by columns without.
    static const std::vector<Letter>& letters();
    static std::vector<Letter> lettersOf(const QImage& art);
    // How far the fill reaches, as a fraction of the word's width: past every letter whose middle
    // `progress` has reached, to the middle of the gap after the last of them; nothing before the first
    // letter's middle, all of it at 1 and beyond.
    static double filledTo(double progress, const std::vector<Letter>& letters);

    void paint(QPainter* painter) override;

signals:
    void darkChanged();
    void progressChanged();
    void shimmerChanged();
    void refusedChanged();

private:
    const QImage& mark(QSize pixels, qreal dpr);

    bool dark_ = true;
    double progress_ = 0;
    double shimmer_ = -0.45;
    bool refused_ = false;
    QImage mark_; // the wordmark at the last painted size and version
    bool markDark_ = true;
};

} // namespace dovrel::controller
