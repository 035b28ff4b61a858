/*
 * Maps symbol names to compiled-in SVG resources. names() lists the resource folder once and
 * caches the sorted base names, drawing() resolves a name against that list, and resourcePath and
 * url build on drawing, so an unknown name gives an empty result at each step.
 */
#include "brand/look/SymbolSet.h"

#include <QDir>

namespace dovrel::look {

namespace {
const QString folder = QStringLiteral(":/dovrel/symbols/");
const QString suffix = QStringLiteral(".svg");
const QString filled = QStringLiteral(".fill");
} // namespace

const QStringList& SymbolSet::names() {
    static const QStringList all = [] {
        QStringList found;
        for (const QString& file : QDir(folder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
            found.append(file.chopped(suffix.size()));
        return found;
    }();
    return all;
}

QString SymbolSet::drawing(const QString& name) {
    if (names().contains(name)) return name;
    // "arrow.fill" is drawn by "arrow" when "arrow.svg" is listed.
    if (name.endsWith(filled) && names().contains(name.chopped(filled.size()))) return name.chopped(filled.size());
    return {};
}

QString SymbolSet::resourcePath(const QString& name) {
    const QString drawn = drawing(name);
    return drawn.isEmpty() ? QString() : folder + drawn + suffix;
}

QUrl SymbolSet::url(const QString& name) const {
    const QString path = resourcePath(name);
    // Prefixing "qrc" turns ":/dovrel/symbols/x.svg" into "qrc:/dovrel/symbols/x.svg".
    return path.isEmpty() ? QUrl() : QUrl(QStringLiteral("qrc") + path);
}

} // namespace dovrel::look
