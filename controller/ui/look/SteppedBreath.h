#pragma once

#include <chrono>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace dovrel::controller {

class MotionGate;

// A slow pulse for the marks that breathe: the status dot of an awake machine, the session's chip and
// the assistant's spiral. Declared inside the item that breathes, `level` goes from 0 to 1 in `duration`
// and back in as long again, eased in and out, for as long as `running` holds, that item can be seen
// (Motion.shown) and someone is at its window; otherwise it rests at 0.
//
// Without a graphics card every change makes Qt Quick draw the whole window again, at one to three
// hundredths of a second of a core a frame, so a breath's cost is its frames. It moves in `steps` equal
// steps each way rather than at the display's rate, and wakes only when the next step is due: two steps
// each way are 1.25 frames a second over a breath of 1.6 s each way. That still cost a resting deck
// about 3 % of a core, so a breath also rests: once `restAfter` has passed with no pointer, key or wheel
// in its window, it ends the breath it is in and holds still at 0 until the next one. A breath that
// starts (the mark comes into view, `running` turns on, someone comes back) breathes at least that long.
// Steps of equal size in the level give each frame a change of the same size. Every breath reads one
// clock (the monotonic clock, on one grid of ticks), so all that breathe in a window move together, in
// one frame.
class SteppedBreath : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(Breath)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(int restAfter READ restAfter WRITE setRestAfter NOTIFY restAfterChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool breathing READ breathing NOTIFY breathingChanged)

public:
    static constexpr int steps = 2;
    static constexpr std::chrono::milliseconds tick{100};
    static constexpr std::chrono::milliseconds restAfterDefault{15000};

    explicit SteppedBreath(QObject* parent = nullptr);
    ~SteppedBreath() override;

    bool running() const { return running_; }
    void setRunning(bool on);
    int duration() const { return duration_; }
    void setDuration(int ms);
    int restAfter() const { return restAfter_; }
    void setRestAfter(int ms);
    double level() const { return level_; }
    // Running, seen and not resting: the steps are being taken.
    bool breathing() const { return breathing_; }

    // The level at `time` on the breaths' clock, for a way in of `duration`: 0, up to 1 at `duration`,
    // down to 0 again at twice that, eased in and out each way, in `steps` equal steps.
    static double levelAt(std::chrono::milliseconds time, std::chrono::milliseconds duration);
    // The first moment after `time` on the grid of ticks at which levelAt has moved on a step.
    static std::chrono::milliseconds nextChange(std::chrono::milliseconds time, std::chrono::milliseconds duration);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void runningChanged();
    void durationChanged();
    void restAfterChanged();
    void levelChanged();
    void breathingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    void reconsider();
    void takeTick();
    void setLevel(double level);
    void follow(QQuickWindow* window);

    QPointer<MotionGate> gate_;
    QPointer<QQuickWindow> window_; // whose input keeps the breath going
    QTimer ticks_;
    bool running_ = true;
    int duration_ = 1600;
    int restAfter_ = static_cast<int>(restAfterDefault.count());
    double level_ = 0;
    bool breathing_ = false;
    bool resting_ = false;
    std::chrono::steady_clock::time_point lastInput_;
};

} // namespace dovrel::controller
