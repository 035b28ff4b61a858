// The shared look's controls offscreen: a menu row that is one of a choice shows the check of what is
// chosen, in a column of its own, whatever was clicked; an error line and a main button on a ground of
// one look keep that look in either appearance.
#include <memory>

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "ViewTestSupport.h"

using namespace dovrel::controller::test;

TEST(ThemedMenuItem, TheCheckFollowsWhatIsChosenNotWhatWasClicked) {
    viewApp();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Placed beside the module's own files, where their names are found.
    component.setData("import QtQuick\nimport Dovrel.Controller\n"
                      "Item { id: root; width: 300; height: 300; property string mode: 'hybrid'\n"
                      "  property alias menu: menu\n"
                      "  ThemedMenu { id: menu\n"
                      "    Repeater { model: ['direct', 'relative', 'hybrid']\n"
                      "      ThemedMenuItem { required property string modelData; objectName: modelData\n"
                      "        text: modelData; choice: true; chosen: root.mode === modelData\n"
                      "        onTriggered: root.mode = modelData } } } }",
                      QUrl(QStringLiteral("qrc:/qt/qml/Dovrel/Controller/MenuProbe.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.resize(300, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QObject* menu = root->property("menu").value<QObject*>();
    // The rows, made with the menu and kept while it is closed.
    const auto row = [&](const char* name) -> QQuickItem* {
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (item && item->objectName() == QLatin1String(name)) return item;
        }
        return nullptr;
    };
    const auto checked = [&](const char* name) { return row(name)->property("checked").toBool(); };
    const auto openMenu = [&] {
        QMetaObject::invokeMethod(menu, "open");
        return waitUntil([&] { return row("direct") && row("direct")->isVisible() && row("direct")->width() > 0; });
    };
    const auto click = [&](const char* name) {
        ASSERT_TRUE(openMenu());
        QQuickItem* item = row(name);
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    };

    // Each row keeps the column for the check, whether it shows or not, so the symbols stand in line.
    ASSERT_TRUE(openMenu());
    QQuickItem* hybridCheck = row("hybrid")->property("indicator").value<QQuickItem*>();
    QQuickItem* directCheck = row("direct")->property("indicator").value<QQuickItem*>();
    ASSERT_TRUE(hybridCheck && directCheck);
    EXPECT_TRUE(hybridCheck->isVisible());
    EXPECT_FALSE(directCheck->isVisible());
    EXPECT_EQ(row("direct")->property("leftPadding"), row("hybrid")->property("leftPadding"));
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));

    // The chosen row clicked again stays chosen; another clicked becomes the one.
    click("hybrid");
    EXPECT_EQ(root->property("mode").toString(), "hybrid");
    EXPECT_TRUE(checked("hybrid")) << "a click on the chosen row does not clear its check";
    click("direct");
    EXPECT_EQ(root->property("mode").toString(), "direct");
    EXPECT_TRUE(checked("direct"));
    EXPECT_FALSE(checked("hybrid"));
    // Chosen from elsewhere (a shortcut): the checks follow.
    root->setProperty("mode", "relative");
    EXPECT_TRUE(checked("relative"));
    EXPECT_FALSE(checked("direct"));
}

// Where a control stands on a ground that keeps one look in either appearance (the sign-in sheet's
// green, the controls over the picture), it is drawn for that ground, not for the window's appearance.
TEST(LookControls, OnAGroundOfOneLookTheControlKeepsThatLook) {
    viewApp();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Dovrel.Look\n"
                      "Item { property bool windowDark: true\n"
                      "  property var light: LookPalette { dark: false }\n"
                      "  property var darkTones: LookPalette { dark: true }\n"
                      "  Binding { target: Look; property: 'dark'; value: windowDark }\n"
                      "  property alias onGreen: onGreen\n  property alias onPage: onPage\n"
                      "  property alias idle: idle\n"
                      "  ErrorLine { id: onGreen; dark: false; text: 'That signup code is not valid.' }\n"
                      "  ErrorLine { id: onPage; text: 'That signup code is not valid.' }\n"
                      "  ThemedButton { id: idle; role: ThemedButton.Primary; overPicture: true; enabled: false;"
                      "    text: 'Generate' } }",
                      QUrl(QStringLiteral("qrc:/qt/qml/Dovrel/Controller/GroundProbe.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    const auto colour = [&](const char* item, const char* property) {
        return root->property(item).value<QObject*>()->property(property).value<QColor>();
    };
    const auto tone = [&](const char* palette, const char* name) {
        return root->property(palette).value<QObject*>()->property(name).value<QColor>();
    };
    for (const bool windowDark : {true, false}) {
        SCOPED_TRACE(windowDark ? "dark window" : "light window");
        root->setProperty("windowDark", windowDark);
        EXPECT_EQ(colour("onGreen", "color"), tone("light", "errorGround"));
        EXPECT_EQ(colour("onPage", "color"), tone(windowDark ? "darkTones" : "light", "errorGround"));
        // A main action that cannot act over the picture: the dark controls' grey, with their words.
        EXPECT_EQ(colour("idle", "ink"), tone("darkTones", "textDimDark"));
        EXPECT_EQ(colour("idle", "idleGround"), tone("darkTones", "card2Dark"));
    }
}
