/*
 * Turns deck clicks into store changes or requests to the target. It relays change signals from
 * the store, the usage meter and the target as its own property notifications. Each action that
 * takes a row first checks it against the store, so a stale row from QML does nothing.
 */
#include "controller/ui/deck/DeckViewModel.h"

#include <QCoreApplication>
#include <QPointer>

namespace dovrel::controller {

QString tokensUsedText(const UsageMeter& meter, const QLocale& locale) {
    // The account's count wins whenever it is present, even when it is zero; otherwise the local
    // count is used. For example, 12345 in an English locale gives "12,345 tokens used".
    const qint64 count = meter.accountTokens() ? static_cast<qint64>(*meter.accountTokens()) : meter.localTokens();
    return locale.toString(count) + QCoreApplication::translate("UsageFooter", " tokens used");
}

DeckViewModel::DeckViewModel(DeckTarget& target, DeviceStore& store, UsageMeter& usage, MachineWaker& waker, bool demo,
                             QLocale locale, QObject* parent)
    : QObject(parent), target_(target), store_(store), usage_(usage), waker_(waker), demo_(demo),
      locale_(std::move(locale)), machines_(store, demo) {
    connect(&store_, &DeviceStore::countChanged, this, &DeckViewModel::countChanged);
    connect(&usage_, &UsageMeter::totalBytesChanged, this, &DeckViewModel::tokensTextChanged);
    connect(&usage_, &UsageMeter::accountTokensChanged, this, &DeckViewModel::tokensTextChanged);
    // The QPointer makes a call that arrives after this model is destroyed do nothing instead of
    // emitting on a dead object.
    target_.onAccountNameChanged([self = QPointer<DeckViewModel>(this)] {
        if (self) emit self->accountNameChanged();
    });
    target_.onSessionSealedChanged([self = QPointer<DeckViewModel>(this)] {
        if (self) emit self->encryptedChanged();
    });
}

QString DeckViewModel::encryptionNote() {
    return tr("Every session is encrypted end to end: the network and the relay carry only sealed frames.");
}

const Device* DeckViewModel::deviceAt(int row) const {
    if (row < 0 || row >= store_.count()) return nullptr;
    return &store_.devices()[static_cast<std::size_t>(row)];
}

void DeckViewModel::open(int row) {
    const Device* device = deviceAt(row);
    if (!device) return;
    const MachineCardFace face = machineCardFace(*device, demo_);
    // An offline machine's face does not open, so it gets neither a wake nor a request to the
    // target.
    if (!face.opens) return;
    // The wake goes out before the target opens the machine. The face asks for it only for a
    // non-demo asleep machine with a hardware address.
    if (face.wakesFirst) waker_.wake(*device);
    target_.open(row);
}

void DeckViewModel::toggleFrost(int row) {
    const Device* device = deviceAt(row);
    if (!device) return;
    // This flips the device's own frost flag through the store, which is what DeckMachines reads
    // to pick the thumbnail.
    store_.setPrivacyFrost(device->id, !device->privacyFrost);
}

void DeckViewModel::rename(int row) {
    if (deviceAt(row)) target_.renameRequested(row);
}

void DeckViewModel::unpair(int row) {
    if (deviceAt(row)) target_.unpairRequested(row);
}

} // namespace dovrel::controller
