#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace dovrel::look {

// The one family of symbols both programs draw: outlines on a 24 × 24 grid, one stroke of 2 with round
// ends and joins, within a 20 × 20 live area, one SVG per symbol under brand/symbols, compiled in. The
// one place a name becomes a drawing. The family draws outlines only, so a name spelled with ".fill"
// (as the design names some symbols) is drawn by the outline of the same name without it; a name
// outside the family finds nothing.
class SymbolSet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Every drawing of the family, by name, sorted.
    static const QStringList& names();
    // The drawing's name a symbol name is drawn by; empty for a name outside the family.
    static QString drawing(const QString& name);
    // The resource path (":/dovrel/symbols/…svg"); empty for a name outside the family.
    static QString resourcePath(const QString& name);
    // The same as a URL, for the icons of Qt Quick Controls (menus).
    Q_INVOKABLE QUrl url(const QString& name) const;
};

} // namespace dovrel::look
