/*
 * Puts each card's face beside the store's own roles. Store roles pass through unchanged, and the
 * face roles are answered by computing a MachineCardFace for the row on every request. Because
 * this is an identity proxy over the store, rows, row changes and resets follow the store with no
 * bookkeeping here. Faces are not kept between calls, so each data() call reflects the device's
 * current values.
 */
#include "controller/ui/deck/DeckMachines.h"

namespace dovrel::controller {

DeckMachines::DeckMachines(DeviceStore& store, bool demo, QObject* parent)
    : QIdentityProxyModel(parent), store_(store), demo_(demo) {
    // The store is held by reference, so it must outlive this proxy.
    setSourceModel(&store_);
}

std::optional<MachineCardFace> DeckMachines::face(int row) const {
    // A stale or out-of-range row yields nothing instead of indexing devices() past its end.
    if (row < 0 || row >= store_.count()) return std::nullopt;
    return machineCardFace(store_.devices()[static_cast<std::size_t>(row)], demo_);
}

QVariant DeckMachines::data(const QModelIndex& index, int role) const {
    // The store's own roles end at LastSeenRole, and the face roles start 100 above it. Everything
    // below KindSymbolRole goes to the store unchanged.
    if (role < KindSymbolRole) return QIdentityProxyModel::data(index, role);
    // Each face-role request builds the whole face. An invalid index, or a row outside the store,
    // yields an empty QVariant.
    const std::optional<MachineCardFace> f = index.isValid() ? face(index.row()) : std::nullopt;
    if (!f) return {};
    switch (role) {
    case KindSymbolRole: return f->kindSymbol;
    case StateWordRole: return f->stateWord;
    case ToneRole: return f->tone;
    case LastSeenTextRole: return f->lastSeen;
    // Thumbnail is an enum class, so it goes out as its int value: offline 0, frost 1, demo 2,
    // prompt 3.
    case ThumbnailRole: return static_cast<int>(f->thumbnail);
    case PromptGlyphRole: return f->promptGlyph;
    case PromptTextRole: return f->promptText;
    case BreathesRole: return f->breathes;
    case ShowsStatsRole: return f->showsStats;
    case ShowsSparklineRole: return f->showsSparkline;
    case OpensRole: return f->opens;
    case CpuTextRole: return f->cpuText;
    case RamTextRole: return f->ramText;
    case BatteryTextRole: return f->batteryText;
    case FrostTitleRole: return f->frostTitle;
    case FrostSymbolRole: return f->frostSymbol;
    case FrostMenuTitleRole: return f->frostMenuTitle;
    case FrostMenuSymbolRole: return f->frostMenuSymbol;
    case PictureAsleepRole: return f->pictureAsleep;
    case ShowsPromptRole: return f->showsPrompt;
    case FiguresLiveRole: return f->figuresLive;
    default: return {};
    }
}

QHash<int, QByteArray> DeckMachines::roleNames() const {
    // Starting from the store's names keeps its roles reachable from QML by name. One name per
    // face role is added beside them.
    QHash<int, QByteArray> names = store_.roleNames();
    names.insert({{KindSymbolRole, "kindSymbol"},
                  {StateWordRole, "stateWord"},
                  {ToneRole, "tone"},
                  {LastSeenTextRole, "lastSeenText"},
                  {ThumbnailRole, "thumbnail"},
                  {PromptGlyphRole, "promptGlyph"},
                  {PromptTextRole, "promptText"},
                  {BreathesRole, "breathes"},
                  {ShowsStatsRole, "showsStats"},
                  {ShowsSparklineRole, "showsSparkline"},
                  {OpensRole, "opens"},
                  {CpuTextRole, "cpuText"},
                  {RamTextRole, "ramText"},
                  {BatteryTextRole, "batteryText"},
                  {FrostTitleRole, "frostTitle"},
                  {FrostSymbolRole, "frostSymbol"},
                  {FrostMenuTitleRole, "frostMenuTitle"},
                  {FrostMenuSymbolRole, "frostMenuSymbol"},
                  {PictureAsleepRole, "pictureAsleep"},
                  {ShowsPromptRole, "showsPrompt"},
                  {FiguresLiveRole, "figuresLive"}});
    return names;
}

} // namespace dovrel::controller
