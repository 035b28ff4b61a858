// The shared look's controls offscreen: a menu row that is one of a choice shows the check of what is
// chosen, in a column of its own, whatever was clicked.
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
