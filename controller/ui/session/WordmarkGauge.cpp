#include "controller/ui/session/WordmarkGauge.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>

#include "brand/BrandArt.h"

namespace dovrel::controller {

WordmarkGauge::WordmarkGauge(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(236, 236.0 * brand::wordmarkSize.height() / brand::wordmarkSize.width());
}

void WordmarkGauge::setDark(bool on) {
    if (on == dark_) return;
    dark_ = on;
    emit darkChanged();
    update();
}

void WordmarkGauge::setProgress(double p) {
    if (p == progress_ || (std::isnan(p) && std::isnan(progress_))) return;
    progress_ = p;
    emit progressChanged();
    update();
}

void WordmarkGauge::setShimmer(double x) {
    if (x == shimmer_) return;
    shimmer_ = x;
    emit shimmerChanged();
    update();
}

void WordmarkGauge::setRefused(bool on) {
    if (on == refused_) return;
    refused_ = on;
    emit refusedChanged();
    update();
}

std::vector<WordmarkGauge::Letter> WordmarkGauge::lettersOf(const QImage& art) {
    std::vector<Letter> out;
    const int w = art.width(), h = art.height();
    if (w <= 0 || h <= 0) return out;
    const QImage image = art.convertToFormat(QImage::Format_ARGB32);
    // A column has ink where a pixel is more than faintly covered: the edge of an antialiased stroke is
    // the letter's, the haze between letters is not.
    const auto inked = [&](int x) {
        for (int y = 0; y < h; ++y)
            if (qAlpha(image.pixel(x, y)) > 48) return true;
        return false;
    };
    int start = -1;
    for (int x = 0; x <= w; ++x) {
        const bool ink = x < w && inked(x);
        if (ink && start < 0) start = x;
        if (!ink && start >= 0) {
            out.push_back({double(start) / w, double(x) / w});
            start = -1;
        }
    }
    return out;
}

const std::vector<WordmarkGauge::Letter>& WordmarkGauge::letters() {
    // Both versions share their letters' shapes; the drawing's own size tells them best.
    static const std::vector<Letter> found =
        lettersOf(brand::wordmarkImage(brand::WordmarkVersion::onDark, brand::wordmarkSize));
    return found;
}

double WordmarkGauge::filledTo(double progress, const std::vector<Letter>& letters) {
    if (!(progress > 0)) return 0;
    if (progress >= 1 || letters.empty()) return progress >= 1 ? 1 : progress;
    std::size_t filled = 0;
    while (filled < letters.size() && (letters[filled].from + letters[filled].to) / 2 <= progress)
        ++filled;
    if (filled == 0) return 0;
    if (filled == letters.size()) return 1;
    return (letters[filled - 1].to + letters[filled].from) / 2;
}

const QImage& WordmarkGauge::mark(QSize pixels, qreal dpr) {
    if (mark_.size() != pixels || markDark_ != dark_) {
        mark_ = brand::wordmarkImage(dark_ ? brand::WordmarkVersion::onDark : brand::WordmarkVersion::onLight, pixels);
        markDark_ = dark_;
    }
    if (mark_.devicePixelRatio() != dpr) {
        mark_.setDevicePixelRatio(dpr);
    }
    return mark_;
}

void WordmarkGauge::paint(QPainter* painter) {
    const QRectF art = brand::fitted(QSizeF(brand::wordmarkSize), QRectF(0, 0, width(), height()));
    if (art.isEmpty()) return;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (art.size() * dpr).toSize().expandedTo(QSize(1, 1));
    const QImage& word = mark(pixels, dpr);
    const QRectF local(QPointF(0, 0), QSizeF(pixels) / dpr);

    // 1. The whole wordmark, faint, in one tone of the words' colour: the brand's green letter, faint,
    // would fade into a light ground, and the gauge then read as a lone stroke until it had filled.
    {
        QImage base(pixels, QImage::Format_ARGB32_Premultiplied);
        base.setDevicePixelRatio(dpr);
        base.fill(dark_ ? QColor(255, 255, 255) : QColor(23, 23, 28));
        QPainter p(&base);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPointF(0, 0), word);
        p.end();
        painter->setOpacity(baseOpacity);
        painter->drawImage(art.topLeft(), base);
        painter->setOpacity(1.0);
    }

    // 2. The fill: whole letters, its edge in the gap after the last of them. Refused, the word stays at
    // rest, never full.
    const double filled = refused_ ? 0 : filledTo(progress_, letters()) * local.width();
    if (filled > 0) {
        QImage fill = word;
        {
            QPainter p(&fill);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(QRectF(filled, 0, local.width() - filled, local.height()), Qt::transparent);
        }
        painter->drawImage(art.topLeft(), fill);
    }

    // 3. The sweep: a soft white band over the letters, blended so it brightens what lies under it.
    const double bandX = shimmer_ * local.width();
    const double bandW = bandWidth * local.width();
    if (bandX < local.width() && bandX + bandW > 0) {
        QImage band(pixels, QImage::Format_ARGB32_Premultiplied);
        band.setDevicePixelRatio(dpr);
        band.fill(Qt::transparent);
        {
            QPainter p(&band);
            QLinearGradient g(bandX, 0, bandX + bandW, 0);
            g.setColorAt(0.0, Qt::transparent);
            g.setColorAt(0.5, QColor(255, 255, 255, qRound(0.85 * 255)));
            g.setColorAt(1.0, Qt::transparent);
            p.fillRect(QRectF(bandX, 0, bandW, local.height()), g);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(QPointF(0, 0), word);
        }
        painter->setCompositionMode(QPainter::CompositionMode_Overlay);
        painter->drawImage(art.topLeft(), band);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

} // namespace dovrel::controller
