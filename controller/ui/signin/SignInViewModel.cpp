/*
 * The sign-in sheet's behaviour. Setters emit fieldsChanged, busyChanged and creatingChanged, and
 * the constructor relays these to canSubmitChanged and actionTitleChanged. submit sets busy and
 * sends the mode and fields to the account API. The answer comes back through answered, which
 * clears busy. On failure it shows the message and, for a refusal, the fields the words name. On
 * success it saves the session, empties the password and tells the target.
 */
#include "controller/ui/signin/SignInViewModel.h"

#include <algorithm>

#include <QPointer>

#include "controller/services/Graphemes.h"

namespace dovrel::controller {

namespace {
constexpr qsizetype shortestAccount = 3;
constexpr qsizetype shortestPassword = 8;
} // namespace

// Matching is by substring of the lower-cased text. E.g. creating, "Invalid invite code for
// account" marks the code only: "account" is ignored once the code matched.
SignInFault signInFaultFor(const QString& refusal, bool creating) {
    const QString words = refusal.toLower();
    const auto names = [&](std::initializer_list<const char*> any) {
        return std::any_of(any.begin(), any.end(), [&](const char* w) { return words.contains(QLatin1String(w)); });
    };
    SignInFault fault;
    fault.code = creating && names({"code", "invite"});
    fault.password = names({"password"});
    // "account" alone may only say whose code it is; the name itself is named outright.
    fault.account = names({"account name", "username", "user name"}) || (!fault.code && names({"account"}));
    return fault;
}

SignInViewModel::SignInViewModel(AccountApi& api, RelayAccount& account, SignInTarget& target, QObject* parent)
    : QObject(parent), api_(api), relayAccount_(account), target_(target) {
    // canSubmit and actionTitle hold no state of their own, so these relays are what keeps their
    // bindings current.
    connect(this, &SignInViewModel::fieldsChanged, this, &SignInViewModel::canSubmitChanged);
    connect(this, &SignInViewModel::busyChanged, this, &SignInViewModel::canSubmitChanged);
    connect(this, &SignInViewModel::busyChanged, this, &SignInViewModel::actionTitleChanged);
    connect(this, &SignInViewModel::creatingChanged, this, &SignInViewModel::actionTitleChanged);
}

bool SignInViewModel::canSubmit() const {
    return !busy_ && graphemes(account_).size() >= shortestAccount && graphemes(password_).size() >= shortestPassword;
}

QString SignInViewModel::actionTitle() const {
    if (busy_) return tr("Working…");
    return creating_ ? tr("Create account") : tr("Sign in");
}

void SignInViewModel::begin() {
    account_.clear();
    password_.clear();
    inviteCode_.clear();
    emit fieldsChanged();
    setError({});
    if (!creating_) {
        creating_ = true;
        emit creatingChanged();
    }
}

void SignInViewModel::setCreating(bool on) {
    if (on != creating_) {
        creating_ = on;
        emit creatingChanged();
    }
    // Called even when the mode is unchanged, so a switch of mode always drops the last error.
    setError({});
}

void SignInViewModel::setAccount(const QString& text) {
    if (text == account_) return;
    account_ = text;
    emit fieldsChanged();
}

void SignInViewModel::setPassword(const QString& text) {
    if (text == password_) return;
    password_ = text;
    emit fieldsChanged();
}

void SignInViewModel::setInviteCode(const QString& text) {
    if (text == inviteCode_) return;
    inviteCode_ = text;
    emit fieldsChanged();
}

void SignInViewModel::setBusy(bool on) {
    if (on == busy_) return;
    busy_ = on;
    emit busyChanged();
}

void SignInViewModel::setError(const QString& text, SignInFault fault) {
    // Text and fault are compared together: the same message with other fields at fault still
    // notifies.
    if (text == error_ && fault == fault_) return;
    error_ = text;
    fault_ = fault;
    emit errorChanged();
}

void SignInViewModel::submit() {
    if (!canSubmit()) return;
    setError({});
    setBusy(true);
    // Mode and texts as they are at the press; the service lower-cases the account name.
    const QString path = creating_ ? QStringLiteral("/v1/signup") : QStringLiteral("/v1/signin");
    const QString code = creating_ ? inviteCode_ : QString();
    // If the model is destroyed before the answer, the callback does nothing.
    QPointer<SignInViewModel> self(this);
    api_.call(path, account_, password_, code,
              [self, creating = creating_](const ApiResult<RelayAccount::Session>& result) {
                  if (self) self->answered(result, creating);
              });
}

void SignInViewModel::answered(const ApiResult<RelayAccount::Session>& result, bool creating) {
    // Busy is cleared first, so the button is usable again whatever the outcome.
    setBusy(false);
    if (!result.isOk()) {
        // Only a refusal marks fields; any other failure shows its message and marks none.
        setError(result.failure.message, result.failure.kind == ApiFailure::Kind::refused
                                             ? signInFaultFor(result.failure.message, creating)
                                             : SignInFault{});
        return;
    }
    relayAccount_.save(*result.value);
    // The password has done its work: it does not stay in the sheet.
    if (!password_.isEmpty()) {
        password_.clear();
        emit fieldsChanged();
    }
    target_.signedIn(*result.value);
}

void SignInViewModel::skip() { target_.signInSkipped(); }

} // namespace dovrel::controller
