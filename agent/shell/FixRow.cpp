#include "agent/shell/FixRow.h"

namespace dovrel::agent {

FixRow::FixRow(QString title, QString enableText, QString settingsText, SettingsLauncher& launcher, QObject* parent)
    : QObject(parent), title_(std::move(title)), enableText_(std::move(enableText)),
      settingsText_(std::move(settingsText)), launcher_(launcher) {}

QString FixRow::actionText() const {
    if (!hasPanel_) return {};
    return ok_ ? settingsText_ : enableText_;
}

void FixRow::set(bool ok, const Fix& fix) {
    if (ok == ok_ && fix.hint == fix_.hint && fix.command == fix_.command && fix.panelProgram == fix_.panelProgram)
        return;
    ok_ = ok;
    fix_ = fix;
    hasPanel_ = !fix_.panelProgram.isEmpty() && launcher_.available(fix_.panelProgram);
    emit changed();
}

// The reason and the command already show beside the button: a panel that does not start leaves them.
void FixRow::openPanel() {
    if (hasPanel_) launcher_.open(fix_.panelProgram, fix_.panelArgs);
}

} // namespace dovrel::agent
