/*
 * Builds a small QML document around the section type, puts it into the rig's window without the
 * rig's show(), and measures the result. The title and body must be found by names derived from
 * ident, and the rows given as children must follow the body inside the same frame, with fixed
 * gaps and padding.
 */
#include "SystemRig.h"

#include <QQmlComponent>
#include <QQmlEngine>

// The card builder the checkup, version and update cards are made with.
TEST(SystemPageSection, TitleBodyThenTheCardsOwnRowsInOneFrame)
{
    SystemRig rig;
    rig.view.setColor(DeskChrome::bg());
    QQmlComponent component(rig.view.engine());
    component.setData(R"(
        import QtQuick
        import QtQuick.Layouts
        import Voze
        ColumnLayout {
            width: 600
            SystemPageSection {
                title: "版本检查"
                body: "这里是当前安装的发布版本。"
                ident: "SystemVersionCheckCard"
                LoginButton { text: "版本信息"; ident: "VersionInfoButton" }
                LoginButton { text: "危险"; ident: "DangerButton"; danger: true }
            }
        })",
                      // As a card beside it in qml/Settings sees it: by the folder's own types.
                      QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Settings/SectionProbe.qml")));
    // create() hands the object to the caller. Declared after the rig, made is destroyed before
    // it, so the item goes while its engine and window still exist.
    std::unique_ptr<QObject> made(component.create());
    ASSERT_TRUE(made) << component.errorString().toStdString();
    auto *root = qobject_cast<QQuickItem *>(made.get());
    // Only puts the item into the window's scene, where rig.item() looks for it; made remains the
    // owner.
    root->setParentItem(rig.view.contentItem());
    rig.view.resize(600, int(root->implicitHeight()) + 20);
    rig.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.view));

    QQuickItem *card = rig.item(QStringLiteral("SystemVersionCheckCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(rig.text(QStringLiteral("SystemVersionCheckCardTitle")), QStringLiteral("版本检查"));
    EXPECT_EQ(rig.text(QStringLiteral("SystemVersionCheckCardBody")), QStringLiteral("这里是当前安装的发布版本。"));
    QQuickItem *body = rig.item(QStringLiteral("SystemVersionCheckCardBody"));
    QQuickItem *button = rig.item(QStringLiteral("VersionInfoButton"));
    ASSERT_TRUE(body && button);
    // Both boxes are taken in the card's own coordinates, so they can be subtracted from each
    // other and from the card's height.
    const QRectF bodyBox = body->mapRectToItem(card, QRectF(0, 0, body->width(), body->height()));
    const QRectF buttonBox = button->mapRectToItem(card, QRectF(0, 0, button->width(), button->height()));
    EXPECT_NEAR(buttonBox.top() - bodyBox.bottom(), 10, 0.5) << "rows 10 apart, the card's own rows last";
    // Below this button come a gap of 10, the danger button and a padding of 16. With a danger
    // button 36 high that makes 10 + 36 + 16 = 62.
    EXPECT_NEAR(card->height() - buttonBox.bottom(), 16 + (rig.item(QStringLiteral("DangerButton"))->height() + 10), 0.5);
    EXPECT_GE(button->height(), 36);
    EXPECT_EQ(card->property("radius").toDouble(), 12);
    rig.keepGrab(QStringLiteral("system-page-section.png"));
}
