// A Wayland client for the tests on a GNOME session: a full-screen window of one colour (argv[1],
// RRGGBB; "moving": a new colour about 60 times a second, a screen that never stands still)
// that prints, one line each on standard output, what reaches it: "ready W H" once shown,
// "move X Y" for the pointer, "press B X Y" and "release B X Y" for buttons (Qt's button number, surface pixels),
// "wheel DX DY", "key K" for each key press (Qt's key code, in hexadecimal) and "text T" for what the key typed.
#include <cstdio>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <QWheelEvent>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Probe : public QRasterWindow {
public:
    explicit Probe(QColor colour, bool moving) : colour_(colour), moving_(moving) {
        if (!moving) return;
        frames_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&frames_, &QTimer::timeout, this, [this] { update(); });
        frames_.start(16);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (moving_) {
            colour_ = QColor::fromHsv(hue_, 200, 220);
            hue_ = (hue_ + 7) % 360;
        }
        QPainter(this).fillRect(QRect(QPoint(), size()), colour_);
        if (!shown_ && width() > 300) {
            shown_ = true;
            say(QStringLiteral("ready %1 %2").arg(width()).arg(height()));
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        say(QStringLiteral("move %1 %2").arg(int(e->position().x())).arg(int(e->position().y())));
    }
    void mousePressEvent(QMouseEvent* e) override { button("press", e); }
    void mouseReleaseEvent(QMouseEvent* e) override { button("release", e); }
    void wheelEvent(QWheelEvent* e) override {
        say(QStringLiteral("wheel %1 %2").arg(e->angleDelta().x()).arg(e->angleDelta().y()));
    }
    void keyPressEvent(QKeyEvent* e) override {
        say(QStringLiteral("key %1 %2").arg(e->key(), 0, 16).arg(int(e->modifiers()), 0, 16));
        if (!e->text().isEmpty() && e->text().at(0).isPrint()) say(QStringLiteral("text ") + e->text());
    }

private:
    void button(const char* what, QMouseEvent* e) {
        say(QStringLiteral("%1 %2 %3 %4")
                .arg(what)
                .arg(int(e->button()))
                .arg(int(e->position().x()))
                .arg(int(e->position().y())));
    }
    QColor colour_;
    const bool moving_;
    QTimer frames_;
    int hue_ = 0;
    bool shown_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString asked = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("2890e0");
    const bool moving = asked == QStringLiteral("moving");
    Probe probe(QColor(QStringLiteral("#") + (moving ? QStringLiteral("2890e0") : asked)), moving);
    probe.showFullScreen();
    return app.exec();
}
