#include "controller/ui/session/RadialWheel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace dovrel::controller {

namespace {

// Where a button whose centre is at `angle` sits, from the wheel's centre.
QPointF offsetAt(const WheelGeometry& g, double angle) {
    return {std::cos(angle) * g.radius, std::sin(angle) * g.radius + (g.compact ? g.radius / 2 : 0)};
}

// The room between buttons centred at angles `a` and `b` (negative: they overlap). Two rounded
// rectangles of one corner radius are as far apart as their straight cores, less both corners.
double roomAt(const WheelGeometry& g, double a, double b) {
    const QPointF pa = offsetAt(g, a), pb = offsetAt(g, b);
    const double r = g.cornerRadius;
    const double coreX = g.buttonWidth - 2 * r, coreY = g.buttonHeight - 2 * r;
    const double x = std::max(0.0, std::abs(pa.x() - pb.x()) - coreX);
    const double y = std::max(0.0, std::abs(pa.y() - pb.y()) - coreY);
    return std::hypot(x, y) - 2 * r;
}

bool anyTouch(const WheelGeometry& g) {
    for (std::size_t i = 0; i + 1 < g.angles.size(); ++i)
        for (std::size_t j = i + 1; j < g.angles.size(); ++j)
            if (roomAt(g, g.angles[i], g.angles[j]) < g.gap - 1e-6) return true;
    return false;
}

// The angle after `from` at which the next button leaves `room` between the two: the first one along
// the arc, found by stepping out and then halving the last step.
double nextAngle(const WheelGeometry& g, double from, double room) {
    constexpr double step = 0.02;
    double lo = from, hi = from + step;
    while (roomAt(g, from, hi) < room) {
        lo = hi;
        hi += step;
        if (hi > from + std::numbers::pi) return hi;
    }
    for (int round = 0; round < 40; ++round) {
        const double mid = (lo + hi) / 2;
        (roomAt(g, from, mid) < room ? lo : hi) = mid;
    }
    return hi;
}

// The angles from the arc's start on, each button `room` clear of the one before it.
std::vector<double> anglesWithRoom(const WheelGeometry& g, int count, double room) {
    std::vector<double> out{wheelArcStart * std::numbers::pi};
    for (int i = 1; i < count; ++i)
        out.push_back(nextAngle(g, out.back(), room));
    return out;
}

// The buttons spread over the whole arc with the same room between each two neighbours, as the eye
// measures it (from edge to edge), whether they stand side by side over the top or one above the other
// down the sides. `room` is set to that room.
std::vector<double> evenAngles(const WheelGeometry& g, int count, double& room) {
    room = 0;
    if (count < 2) return {-std::numbers::pi / 2};
    const double end = (wheelArcStart + wheelArcSweep) * std::numbers::pi;
    double lo = -2 * g.cornerRadius + 1e-3, hi = wheelArcSweep * std::numbers::pi * g.radius;
    for (int round = 0; round < 40; ++round) {
        const double mid = (lo + hi) / 2;
        (anglesWithRoom(g, count, mid).back() < end ? lo : hi) = mid;
    }
    room = lo;
    std::vector<double> out = anglesWithRoom(g, count, lo);
    // Land exactly on the arc's ends, mirrored about the top.
    out.back() = end;
    for (int i = 0; i < count / 2; ++i) {
        const double mean = (out[i] - wheelArcStart * std::numbers::pi + end - out[count - 1 - i]) / 2;
        out[i] = wheelArcStart * std::numbers::pi + mean;
        out[count - 1 - i] = end - mean;
    }
    if (count % 2 == 1) out[count / 2] = 1.5 * std::numbers::pi;
    return out;
}

// The wheel at `radius`: the buttons evenly spread, and whether every two stand `gap` apart.
bool spreadAt(WheelGeometry& g, int count, double radius) {
    g.radius = radius;
    g.angles = evenAngles(g, count, g.room);
    return g.room >= g.gap && !anyTouch(g);
}

} // namespace

double wheelLabelPixels(double width, double buttonWidth) {
    const double full = RadialWheelModel::labelPixels;
    const double room = buttonWidth - 2 * RadialWheelModel::labelMargin;
    if (width <= room || width <= 0) return full;
    return std::max(full * 0.62, full * room / width);
}

WheelGeometry wheelGeometry(int count, double requestedRadius, bool compact, WheelLabels labels) {
    WheelGeometry g;
    g.compact = compact;
    if (count > 9) g.arcStep = 56;
    const double oneLine = std::ceil(labels.label) + 2 * RadialWheelModel::labelMargin;
    g.buttonWidth = std::max(g.buttonWidth, std::min(oneLine, RadialWheelModel::oneLineUpTo));
    // The least radius at which every two buttons stand `gap` apart, to a point.
    const double least =
        std::max(requestedRadius, g.arcStep * (std::max(count, 2) - 1) / (wheelArcSweep * std::numbers::pi));
    // A single button has no neighbour to keep apart from.
    if (!spreadAt(g, count, least) && count >= 2) {
        double lo = least, hi = least + 64;
        while (!spreadAt(g, count, hi))
            hi += 64;
        while (hi - lo > 0.5) {
            const double mid = (lo + hi) / 2;
            (spreadAt(g, count, mid) ? hi : lo) = mid;
        }
        spreadAt(g, count, hi);
    }
    // From the top of the highest button to the foot of the lowest, with a margin round it all.
    double top = 0, bottom = 0, side = 0;
    for (int i = 0; i < std::max(count, 1); ++i) {
        const QPointF p = wheelOffset(g, i, std::max(count, 1));
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
        side = std::max(side, std::abs(p.x()) + g.buttonWidth / 2);
    }
    g.frameWidth = 2 * side + 2 * g.margin;
    g.centerY = -top + g.buttonHeight / 2 + g.margin;
    g.frameHeight = g.centerY + bottom + g.buttonHeight / 2 + g.margin;
    return g;
}

QPointF wheelOffset(const WheelGeometry& g, int index, int count) {
    const auto at = static_cast<std::size_t>(index);
    return offsetAt(g, count >= 2 && at < g.angles.size() ? g.angles[at] : -std::numbers::pi / 2);
}

WheelWords wheelWordsFor(const QString& kind) {
    if (kind == QLatin1String("windows")) return WheelWords::windows;
    if (kind == QLatin1String("mac")) return WheelWords::mac;
    return WheelWords::neutral;
}

std::vector<WheelEntry> wheelActionsFor(WheelWords words, bool withSendFile) {
    const auto pick = [words](const char* windows, const char* mac, const char* neutral) {
        switch (words) {
        case WheelWords::windows: return QObject::tr(windows);
        case WheelWords::mac: return QObject::tr(mac);
        case WheelWords::neutral: break;
        }
        return QObject::tr(neutral);
    };
    std::vector<WheelEntry> out{
        {WheelCommand::taskView, pick("Task View", "Mission", "Overview"), QStringLiteral("rectangle.3.group")},
        {WheelCommand::start, pick("Start", "Apps", "Apps"), QStringLiteral("square.grid.3x3")},
        {WheelCommand::search, pick("Search", "Spotlight", "Search"), QStringLiteral("magnifyingglass")},
        {WheelCommand::desktop, QObject::tr("Desktop"), QStringLiteral("menubar.dock.rectangle")},
        {WheelCommand::notifications, pick("Action Ctr", "Notify", "Notify"), QStringLiteral("bell")},
        {WheelCommand::displays, QObject::tr("Displays"), QStringLiteral("display.2")},
    };
    if (withSendFile) out.push_back({WheelCommand::sendFile, QObject::tr("Send File"), QStringLiteral("arrow.up.doc")});
    out.insert(out.end(), {
                              {WheelCommand::rest, QObject::tr("Rest"), QStringLiteral("moon.zzz")},
                              {WheelCommand::lock, QObject::tr("Lock"), QStringLiteral("lock")},
                          });
    if (words == WheelWords::windows)
        out.push_back({WheelCommand::ctrlAltDel, QObject::tr("Ctrl+Alt+Del"), QStringLiteral("exclamationmark.shield"),
                       WheelTint::warn});
    out.push_back({WheelCommand::end, QObject::tr("End"), QStringLiteral("xmark.circle"), WheelTint::danger});
    return out;
}

double RadialWheelModel::labelWidth(const QString& label) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(static_cast<int>(labelPixels));
    font.setWeight(QFont::Medium);
    return QFontMetricsF(font).horizontalAdvance(label);
}

WheelLabels RadialWheelModel::measure(const std::vector<WheelEntry>& entries) {
    WheelLabels widest;
    for (const WheelEntry& e : entries)
        widest.label = std::max(widest.label, labelWidth(e.label));
    return widest;
}

WheelLabels RadialWheelModel::measureEveryWords(bool withSendFile) {
    WheelLabels widest;
    for (const WheelWords words : {WheelWords::windows, WheelWords::mac, WheelWords::neutral})
        widest.label = std::max(widest.label, measure(wheelActionsFor(words, withSendFile)).label);
    return widest;
}

RadialWheelModel::RadialWheelModel(bool withSendFile, QObject* parent)
    : QAbstractListModel(parent), withSendFile_(withSendFile) {
    entries_ = wheelActionsFor(words_, withSendFile_);
    geometry_ =
        wheelGeometry(static_cast<int>(entries_.size()), requestedRadius, false, measureEveryWords(withSendFile_));
}

void RadialWheelModel::setWords(WheelWords words) {
    if (words == words_) return;
    words_ = words;
    beginResetModel();
    entries_ = wheelActionsFor(words_, withSendFile_);
    geometry_ =
        wheelGeometry(static_cast<int>(entries_.size()), requestedRadius, false, measureEveryWords(withSendFile_));
    endResetModel();
    emit layoutChanged();
}

int RadialWheelModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant RadialWheelModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    const WheelEntry& e = entries_[static_cast<std::size_t>(row)];
    switch (role) {
    case LabelRole: return e.label;
    case IconRole: return e.icon;
    case TintRole:
        switch (e.tint) {
        case WheelTint::danger: return QStringLiteral("danger");
        case WheelTint::warn: return QStringLiteral("warn");
        case WheelTint::plain: break;
        }
        return QStringLiteral("plain");
    case XRole: return wheelOffset(geometry_, row, rowCount()).x();
    case YRole: return wheelOffset(geometry_, row, rowCount()).y();
    case DelayRole: return wheelStaggerMs(row);
    case LabelPixelsRole: return wheelLabelPixels(labelWidth(e.label), geometry_.buttonWidth);
    default: return {};
    }
}

QHash<int, QByteArray> RadialWheelModel::roleNames() const {
    return {{LabelRole, "label"},
            {IconRole, "icon"},
            {TintRole, "tint"},
            {XRole, "offsetX"},
            {YRole, "offsetY"},
            {DelayRole, "delayMs"},
            {LabelPixelsRole, "labelPixels"}};
}

} // namespace dovrel::controller
