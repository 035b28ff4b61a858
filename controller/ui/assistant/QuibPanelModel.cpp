/*
 * Backs the Quib writing-assistant panel: a prompt, a draft and a status line, each with its
 * change signal, plus actions that pull text from the remote field, rewrite it through the
 * assistant, and type or copy the result. show resets the panel and reads the assistant's source.
 * Each asynchronous reply carries the generation_ it began under, and reset increments that
 * counter, so a reply that arrives after hide or a fresh show is ignored. The draft actions all
 * return early while busy_ is set or the panel is closed, so one request runs at a time and
 * nothing runs on a closed panel.
 */
#include "controller/ui/assistant/QuibPanelModel.h"

#include <QPointer>

namespace dovrel::controller {

QuibPanelModel::QuibPanelModel(std::shared_ptr<WritingAssistant> assistant, std::shared_ptr<AssistantRemote> remote,
                               std::shared_ptr<Clipboard> clipboard, QObject* parent)
    : QObject(parent), assistant_(std::move(assistant)), remote_(std::move(remote)), clipboard_(std::move(clipboard)) {}

void QuibPanelModel::setPrompt(const QString& text) {
    if (text == prompt_) return;
    // The enabled state is sampled before and after the change, so generateEnabledChanged fires
    // only when it actually flips.
    const bool enabled = generateEnabled();
    prompt_ = text;
    emit promptChanged();
    if (enabled != generateEnabled()) emit generateEnabledChanged();
}

void QuibPanelModel::setDraft(const QString& text) {
    if (text == draft_) return;
    draft_ = text;
    emit draftChanged();
}

void QuibPanelModel::setBusy(bool on) {
    if (on == busy_) return;
    // Same before-and-after check as setPrompt, since busy also feeds generateEnabled.
    const bool enabled = generateEnabled();
    busy_ = on;
    emit busyChanged();
    if (enabled != generateEnabled()) emit generateEnabledChanged();
}

void QuibPanelModel::setStatus(const QString& text) {
    if (text == status_) return;
    status_ = text;
    emit statusChanged();
}

// A remainingToday of nullopt never shows the notice; only a known count of zero or below does,
// and only while no source is available.
bool QuibPanelModel::showSignInNotice() const {
    const auto remaining = assistant_->remainingToday();
    return source_ == Source::Unavailable && remaining && *remaining <= 0;
}

QString QuibPanelModel::title() const { return showSignInNotice() ? QStringLiteral("Quib") : note_; }

QString QuibPanelModel::noticeLead() const {
    if (!showSignInNotice()) return {};
    // The reason's first sentence, when the notice opens with it, would be read twice.
    const QString notice = signInNotice();
    // For example, the note "Sign in to use Quib. Later." gives the first sentence "Sign in to use
    // Quib.", which the notice starts with, so the lead is empty. "Offline. Check network." is not
    // a prefix, so the whole note is the lead.
    const qsizetype stop = note_.indexOf(QLatin1Char('.'));
    const QString first = stop < 0 ? note_ : note_.left(stop + 1);
    return first.trimmed().isEmpty() || notice.startsWith(first.trimmed()) ? QString() : note_;
}

void QuibPanelModel::setCloudConsent(bool on) {
    // Unchanged consent does nothing; otherwise refresh re-reads the source and note after the
    // assistant has the new value.
    if (on == assistant_->cloudConsent()) return;
    assistant_->setCloudConsent(on);
    refresh();
}

QString QuibPanelModel::consentLabel() const { return tr("Send to the Quib cloud"); }

QString QuibPanelModel::consentText() const {
    return tr("Quib sends your instruction and the text you give it to the Quib cloud service, which writes the "
              "answer. Nothing is sent until you allow it here.");
}

QString QuibPanelModel::signInNotice() const {
    return tr("Sign in to use Quib. Five generations a day, and it resets at midnight UTC. There is no on-device "
              "model on Linux, so Quib always runs on our side.");
}

QVariantList QuibPanelModel::actions() const {
    // Each action is a map with name, symbol and label; run dispatches on the same names.
    const auto action = [](const char* name, const char* symbol, const QString& label) {
        return QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                           {QStringLiteral("label"), label}};
    };
    return {action("rewrite", "wand.and.stars", tr("Rewrite\nselection")),
            action("pull", "square.and.arrow.down", tr("Pull")), action("insert", "square.and.arrow.up", tr("Insert")),
            action("copy", "doc.on.doc", tr("Copy")), action("clear", "xmark.circle", tr("Clear"))};
}

void QuibPanelModel::run(const QString& action) {
    // An unknown action name is ignored.
    if (action == QLatin1String("rewrite"))
        rewriteSelection();
    else if (action == QLatin1String("pull"))
        pull();
    else if (action == QLatin1String("insert"))
        insert();
    else if (action == QLatin1String("copy"))
        copy();
    else if (action == QLatin1String("clear"))
        clear();
}

void QuibPanelModel::reset() {
    // Incremented first, so callbacks made under the previous value are turned away by current.
    ++generation_;
    setPrompt({});
    setDraft({});
    setBusy(false);
    setStatus({});
    // Placeholder title until refresh reads the real source.
    note_ = QStringLiteral("Quib");
    source_ = Source::Unavailable;
    emit sourceChanged();
}

void QuibPanelModel::show() {
    // Resets even when already open, so showing again drops replies still pending.
    reset();
    open_ = true;
    emit openChanged();
    refresh();
}

void QuibPanelModel::hide() {
    if (!open_) return;
    reset(); // what is still on its way belongs to this opening and is dropped with it
    open_ = false;
    emit openChanged();
}

void QuibPanelModel::refresh() {
    switch (assistant_->currentSource()) {
    case AssistantSource::proxy:
        source_ = Source::Proxy;
        note_ = QStringLiteral("Quib \u00b7 cloud");
        break;
    case AssistantSource::onDevice:
        source_ = Source::OnDevice;
        note_ = QStringLiteral("Quib \u00b7 on-device");
        break;
    case AssistantSource::unavailable:
        source_ = Source::Unavailable;
        note_ = assistant_->unavailableReason();
        break;
    }
    // The notice stands in for the working area, and what was said about the draft goes with it.
    if (showSignInNotice()) setStatus({});
    emit sourceChanged();
}

// Builds the completion shared by pull and generate. It holds only a QPointer, so a destroyed
// model drops the answer. A missing or empty text keeps the old draft and reports `nothing`
// instead of `filled`.
std::function<void(std::optional<QString>)> QuibPanelModel::intoDraft(QString filled, QString nothing) {
    const QPointer<QuibPanelModel> self(this);
    return [self, generation = generation_, filled, nothing](std::optional<QString> text) {
        if (!self || !self->current(generation)) return;
        self->setBusy(false);
        if (text && !text->isEmpty()) {
            self->setDraft(*text);
            self->setStatus(filled);
        } else {
            self->setStatus(nothing);
        }
    };
}

void QuibPanelModel::pull() {
    if (busy_ || !open_) return;
    setBusy(true);
    setStatus(tr("Pulling the remote field\u2026"));
    // Copies the remote field's contents, then waits up to captureTimeout for the text the remote
    // sends back.
    remote_->selectAllAndCopy();
    remote_->captureNextRemoteText(captureTimeout,
                                   intoDraft(tr("Pulled the remote field into the draft."),
                                             tr("Nothing came back - click into a text field on the remote first.")));
}

void QuibPanelModel::generate() {
    const QString instruction = prompt_.trimmed();
    // A prompt of only whitespace does nothing here, whereas rewriteSelection reports why it did
    // nothing.
    if (instruction.isEmpty() || busy_ || !open_) return;
    setBusy(true);
    setStatus(tr("Quib is thinking\u2026"));
    assistant_->rewrite(draft_, instruction,
                        intoDraft(tr("Draft updated - Insert to type it into the remote."),
                                  tr("Quib couldn't produce text - try again.")));
}

void QuibPanelModel::rewriteSelection() {
    const QString instruction = prompt_.trimmed();
    if (busy_ || !open_) return;
    if (instruction.isEmpty()) {
        setStatus(tr("Type an instruction first (e.g. \"fix grammar\")."));
        return;
    }
    setBusy(true);
    setStatus(tr("Grabbing the remote field\u2026"));
    // The field is rewritten in the session it was read from, or not at all.
    const uint64_t session = remote_->currentSession();
    remote_->selectAllAndCopy();
    const QPointer<QuibPanelModel> self(this);
    const uint64_t generation = generation_;
    remote_->captureNextRemoteText(
        captureTimeout, [self, generation, session, instruction](std::optional<QString> text) {
            if (!self || !self->current(generation)) return;
            // A failed capture is rewritten as an empty string rather than stopping the request;
            // busy stays set until the assistant answers.
            self->assistant_->rewrite(
                text.value_or(QString()), instruction, [self, generation, session](std::optional<QString> result) {
                    if (!self || !self->current(generation)) return;
                    self->setBusy(false);
                    if (!result || result->isEmpty()) {
                        self->setStatus(tr("Quib couldn't rewrite it - try again."));
                        return;
                    }
                    // A session of zero is treated as no session, so nothing is typed then either.
                    if (session == 0 || self->remote_->currentSession() != session) {
                        self->setStatus(tr("The session changed before Quib answered — nothing was typed."));
                        return;
                    }
                    self->remote_->typeText(*result);
                    self->setStatus(tr("Rewrote the remote field."));
                });
        });
}

void QuibPanelModel::insert() {
    if (busy_ || !open_) return;
    // Types at once without setting busy, since nothing waits for an answer.
    remote_->typeText(draft_);
    setStatus(tr("Typed the draft into the remote field."));
}

void QuibPanelModel::copy() {
    if (busy_ || !open_) return;
    // The draft goes to the clipboard as UTF-8 through toStdString.
    clipboard_->setText(draft_.toStdString());
    setStatus(tr("Copied to this computer."));
}

void QuibPanelModel::signIn() {
    if (signInOffered()) emit signInRequested();
}

void QuibPanelModel::clear() {
    if (busy_ || !open_) return;
    // Clears the draft and status but leaves the prompt for the next request.
    setDraft({});
    setStatus({});
}

} // namespace dovrel::controller
