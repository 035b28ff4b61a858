// The one family of symbols both programs draw: every drawing an outline of the one stroke on the 24 grid
// with its ink inside the box, a name the design spells with ".fill" drawn by its outline, a name outside
// the family nothing.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "brand/look/SymbolSet.h"

using dovrel::controller::test::viewApp;
using dovrel::look::SymbolSet;

namespace {

// Where a drawing leaves ink when drawn in a box `side` pixels square.
QRect inkOf(QSvgRenderer& svg, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    QRect ink;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (qAlpha(image.pixel(x, y)) > 127) ink |= QRect(x, y, 1, 1);
    return ink;
}

int occurrences(const QString& text, const QString& what) { return int(text.count(what)); }

} // namespace

TEST(SymbolFamily, EveryDrawingIsAnOutlineOfTheOneStrokeInsideItsBox) {
    viewApp();
    ASSERT_GE(SymbolSet::names().size(), 80) << "the family is compiled in";
    const int side = 96; // four pixels a unit of the grid
    for (const QString& name : SymbolSet::names()) {
        SCOPED_TRACE(name.toStdString());
        QFile file(SymbolSet::resourcePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("viewBox=\"0 0 24 24\"")));
        // One group gives every line its stroke, ends and joins, and nothing is filled.
        EXPECT_EQ(occurrences(text, QStringLiteral("stroke-width=")), 1);
        EXPECT_TRUE(text.contains(QStringLiteral("stroke-width=\"2\"")));
        EXPECT_EQ(occurrences(text, QStringLiteral("fill=")), 1);
        EXPECT_TRUE(text.contains(QStringLiteral("fill=\"none\"")));
        EXPECT_TRUE(text.contains(QStringLiteral("stroke-linecap=\"round\"")));
        EXPECT_TRUE(text.contains(QStringLiteral("stroke-linejoin=\"round\"")));
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("<(image|text|use)\\b"))));

        QSvgRenderer svg(text.toUtf8());
        ASSERT_TRUE(svg.isValid());
        const QRect ink = inkOf(svg, side);
        ASSERT_FALSE(ink.isEmpty());
        // Within the box less one unit at every edge: the live area and the stroke's half beyond it.
        EXPECT_TRUE(QRect(side / 24, side / 24, side - 2 * side / 24, side - 2 * side / 24).contains(ink))
            << "ink at " << ink.x() << "," << ink.y() << " " << ink.width() << "×" << ink.height();
        // No drawing is a speck in its box: it reaches over half of it one way at least.
        EXPECT_GE(std::max(ink.width(), ink.height()), side / 2);
    }
}

TEST(SymbolFamily, AFilledNameIsDrawnByItsOutlineAndAStrangerByNothing) {
    viewApp();
    const std::pair<const char*, const char*> cases[] = {
        {"trash", "trash"},
        {"trash.fill", "trash"},
        {"moon.fill", "moon"},
        {"exclamationmark.triangle.fill", "exclamationmark.triangle"},
        {"person.crop.circle.fill", "person.crop.circle"},
        {"no.such.symbol", ""},
        {"trash.fill.fill", ""},
        {".fill", ""},
        {"", ""},
    };
    for (const auto& [name, drawing] : cases) {
        EXPECT_EQ(SymbolSet::drawing(QString::fromLatin1(name)), QString::fromLatin1(drawing)) << name;
        EXPECT_EQ(SymbolSet::resourcePath(QString::fromLatin1(name)).isEmpty(), *drawing == '\0') << name;
    }
    SymbolSet set;
    EXPECT_EQ(set.url(QStringLiteral("pencil")), QUrl(QStringLiteral("qrc:/dovrel/symbols/pencil.svg")));
    EXPECT_TRUE(set.url(QStringLiteral("pencl")).isEmpty());
}
