#include "agent/shell/FixRow.h"

namespace dovrel::agent {

FixRow::FixRow(QString title, SettingsLauncher& launcher, QObject* parent)
    : QObject(parent), title_(std::move(title)), launcher_(launcher) {}

void FixRow::set(bool ok, const Fix& fix) {
    if (ok == ok_ && fix.hint == fix_.hint && fix.command == fix_.command && fix.panelProgram == fix_.panelProgram)
        return;
    ok_ = ok;
    fix_ = fix;
    hasPanel_ = !fix_.panelProgram.isEmpty() && launcher_.available(fix_.panelProgram);
    emit changed();
}

void FixRow::enable() {
    if (hasPanel_ && launcher_.open(fix_.panelProgram, fix_.panelArgs)) return;
    if (commandShown_) return;
    commandShown_ = true;
    emit changed();
}

} // namespace dovrel::agent
