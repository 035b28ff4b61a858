#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "agent/shell/DesktopAdvice.h"
#include "agent/shell/RowMark.h"
#include "agent/shell/SettingsLauncher.h"

namespace dovrel::agent {

// One row of the window that says whether something works and, while it does not, why and what to do:
// its reason and the command that fixes it show with it, so that no row asks for a press to say why.
// Its button opens the desktop's settings panel, and shows only where the desktop has that panel: a
// button that could do nothing is never drawn beside words that say nothing can be done.
class FixRow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool ok READ ok NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    // Why it does not work and what to do, and the command that does it; empty while it works.
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString command READ command NOTIFY changed)
    Q_PROPERTY(QStringList commands READ commands NOTIFY changed)
    // The button's words; empty where the desktop has no panel to open.
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)
public:
    // `enableText` is the button's while the row does not hold; `settingsText`, while it holds (empty:
    // no button then).
    FixRow(QString title, QString enableText, QString settingsText, SettingsLauncher& launcher,
           QObject* parent = nullptr);

    QString title() const { return title_; }
    bool ok() const { return ok_; }
    RowState state() const { return ok_ ? RowState::holds : RowState::toDo; }
    QString symbol() const { return rowMark(state()).symbol; }
    QString tone() const { return rowMark(state()).tone; }
    QString hint() const { return ok_ ? QString() : fix_.hint; }
    QString command() const { return ok_ ? QString() : fix_.command; }
    QStringList commands() const { return command().isEmpty() ? QStringList() : QStringList{command()}; }
    QString actionText() const;

    void set(bool ok, const Fix& fix);

    // Opens the desktop's panel, where it has one.
    Q_INVOKABLE void openPanel();

signals:
    void changed();

private:
    QString title_;
    QString enableText_;
    QString settingsText_;
    SettingsLauncher& launcher_;
    bool ok_ = false;
    Fix fix_;
    bool hasPanel_ = false;
};

} // namespace dovrel::agent
