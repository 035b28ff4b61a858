#include "controller/ui/session/RadialWheel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace dovrel::controller {

namespace {

// The room between buttons `i` and `j` of the wheel (negative: they overlap). Two rounded rectangles
// of one corner radius are as far apart as their straight cores, less both corners.
double roomBetween(const WheelGeometry& g, int i, int j, int count) {
    const QPointF a = wheelOffset(g, i, count), b = wheelOffset(g, j, count);
    const double r = g.cornerRadius;
    const double coreX = g.buttonWidth - 2 * r, coreY = g.buttonHeight - 2 * r;
    const double x = std::max(0.0, std::abs(a.x() - b.x()) - coreX), y = std::max(0.0, std::abs(a.y() - b.y()) - coreY);
    return std::hypot(x, y) - 2 * r;
}

bool anyTouch(const WheelGeometry& g, int count) {
    for (int i = 0; i + 1 < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (roomBetween(g, i, j, count) < g.gap) return true;
    return false;
}

// The angles from the arc's start on, each neighbour `free` of arc after the one before it; the last
// lands wherever that takes it.
std::vector<double> anglesWithFreeArc(const WheelGeometry& g, int count, double free) {
    std::vector<double> out{wheelArcStart * std::numbers::pi};
    for (int i = 1; i < count; ++i) {
        const double from = out.back(), reach = wheelHalfReach(g, from);
        // The step depends on where it ends; a few rounds settle it (the reach changes slowly).
        double to = from + (2 * reach + free) / g.radius;
        for (int round = 0; round < 40; ++round)
            to = from + (reach + wheelHalfReach(g, to) + free) / g.radius;
        out.push_back(to);
    }
    return out;
}

// The buttons spread over the whole arc with the same free arc between each two.
std::vector<double> evenAngles(const WheelGeometry& g, int count) {
    if (count < 2) return {-std::numbers::pi / 2};
    const double end = (wheelArcStart + wheelArcSweep) * std::numbers::pi;
    double lo = -2 * (g.buttonWidth + g.buttonHeight), hi = wheelArcSweep * std::numbers::pi * g.radius;
    for (int round = 0; round < 80; ++round) {
        const double mid = (lo + hi) / 2;
        (anglesWithFreeArc(g, count, mid).back() < end ? lo : hi) = mid;
    }
    std::vector<double> out = anglesWithFreeArc(g, count, (lo + hi) / 2);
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

} // namespace

double wheelHalfReach(const WheelGeometry& g, double angle) {
    // A rounded rectangle's extent along the arc's direction there, (-sin, cos).
    const double r = g.cornerRadius;
    return (g.buttonWidth / 2 - r) * std::abs(std::sin(angle)) + (g.buttonHeight / 2 - r) * std::abs(std::cos(angle)) +
           r;
}

double wheelLabelPixels(double width, double buttonWidth) {
    const double full = RadialWheelModel::labelPixels;
    const double room = buttonWidth - 2 * RadialWheelModel::labelMargin;
    if (width <= room || width <= 0) return full;
    return std::max(full * 0.62, full * room / width);
}

WheelGeometry wheelGeometry(int count, double requestedRadius, bool compact, WheelLabels labels) {
    WheelGeometry g;
    g.compact = compact;
    if (count > 9) {
        g.arcStep = 56;
        g.buttonWidth = 50;
    }
    const double oneLine = std::ceil(labels.label) + 2 * RadialWheelModel::labelMargin;
    g.buttonWidth = std::max(g.buttonWidth, std::min(oneLine, RadialWheelModel::oneLineUpTo));
    g.radius = std::max(requestedRadius, g.arcStep * (std::max(count, 2) - 1) / (wheelArcSweep * std::numbers::pi));
    g.angles = evenAngles(g, count);
    while (anyTouch(g, count)) {
        g.radius += 1;
        g.angles = evenAngles(g, count);
    }
    // From the top of the highest button to the foot of the lowest, with 10 of margin round it all.
    double top = 0, bottom = 0, side = 0;
    for (int i = 0; i < std::max(count, 1); ++i) {
        const QPointF p = wheelOffset(g, i, std::max(count, 1));
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
        side = std::max(side, std::abs(p.x()) + g.buttonWidth / 2);
    }
    g.frameWidth = 2 * side + 20;
    g.centerY = -top + g.buttonHeight / 2 + 10;
    g.frameHeight = g.centerY + bottom + g.buttonHeight / 2 + 10;
    return g;
}

QPointF wheelOffset(const WheelGeometry& g, int index, int count) {
    const auto at = static_cast<std::size_t>(index);
    const double angle = count >= 2 && at < g.angles.size() ? g.angles[at] : -std::numbers::pi / 2;
    return {std::cos(angle) * g.radius, std::sin(angle) * g.radius + (g.compact ? g.radius / 2 : 0)};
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
        {WheelCommand::start, pick("Start", "Apps", "Apps"), QStringLiteral("square.grid.3x3.fill")},
        {WheelCommand::search, pick("Search", "Spotlight", "Search"), QStringLiteral("magnifyingglass")},
        {WheelCommand::desktop, QObject::tr("Desktop"), QStringLiteral("menubar.dock.rectangle")},
        {WheelCommand::notifications, pick("Action Ctr", "Notify", "Notify"), QStringLiteral("bell.fill")},
        {WheelCommand::displays, QObject::tr("Displays"), QStringLiteral("display.2")},
    };
    if (withSendFile)
        out.push_back({WheelCommand::sendFile, QObject::tr("Send File"), QStringLiteral("arrow.up.doc.fill")});
    out.insert(out.end(), {
                              {WheelCommand::rest, QObject::tr("Rest"), QStringLiteral("moon.zzz.fill")},
                              {WheelCommand::lock, QObject::tr("Lock"), QStringLiteral("lock.fill")},
                          });
    if (words == WheelWords::windows)
        out.push_back({WheelCommand::ctrlAltDel, QObject::tr("Ctrl+Alt+Del"),
                       QStringLiteral("exclamationmark.shield.fill"), WheelTint::danger});
    out.push_back({WheelCommand::end, QObject::tr("End"), QStringLiteral("xmark.circle.fill"), WheelTint::danger});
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

RadialWheelModel::RadialWheelModel(bool withSendFile, QObject* parent)
    : QAbstractListModel(parent), withSendFile_(withSendFile) {
    entries_ = wheelActionsFor(words_, withSendFile_);
    geometry_ = wheelGeometry(static_cast<int>(entries_.size()), requestedRadius, false, measure(entries_));
}

void RadialWheelModel::setWords(WheelWords words) {
    if (words == words_) return;
    words_ = words;
    beginResetModel();
    entries_ = wheelActionsFor(words_, withSendFile_);
    geometry_ = wheelGeometry(static_cast<int>(entries_.size()), requestedRadius, false, measure(entries_));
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
    case TintRole: return e.tint == WheelTint::danger ? QStringLiteral("danger") : QStringLiteral("plain");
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
