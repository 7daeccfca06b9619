/*
 * Puts an answer request on the session, shows the QR sheet 420 wide and decodes a grab of the
 * window, which must give back the approve URL the chat state holds. The request goes in before
 * the sheet is shown; the first test then presents a second one while the sheet is open. The other
 * test takes the picture away and closes the sheet, which must leave no request behind.
 */
#include "SystemRig.h"

#include "Ask/AnswerGatePrompts.h"
#include "Services/AccountGate.h"
#include "Support/QrRead.h"

#include <QImage>

namespace {

void present(SystemRig &rig, const QString &requestId)
{
    rig.store->controller<AnswerGatePrompts>()->presentAnswerQR(requestId);
}

} // namespace

TEST(AnswerQrSheet, ShowsTheCodeOfThisOneRequestSharpEnoughToScan)
{
    SystemRig rig;
    present(rig, QStringLiteral("req-42"));
    rig.show(QStringLiteral("Drawer/AnswerQrSheet.qml"), {}, 420);
    EXPECT_EQ(rig.view.rootObject()->implicitWidth(), 420);
    EXPECT_EQ(rig.text(QStringLiteral("AnswerQrMessage")), AccountGate::answerQRMessage);
    EXPECT_TRUE(rig.shown(QStringLiteral("AnswerQrImage")));
    EXPECT_FALSE(rig.shown(QStringLiteral("AnswerQrMissing")));
    const QString approve = rig.store->chat()->answerQRApproveURL();
    ASSERT_TRUE(approve.contains(QStringLiteral("req-42"))) << approve.toStdString();
    EXPECT_EQ(readQrCode(rig.keepGrab(QStringLiteral("answer-qr-sheet.png"))), approve);

    // Drawn without smoothing: the tile holds only black and white.
    const QImage grab = rig.view.grabWindow();
    QQuickItem *code = rig.item(QStringLiteral("AnswerQrImage"));
    // Scene coordinates are used as pixel positions in the grab, which fits only while the window
    // has a device pixel ratio of 1.
    const QRect area = code->mapRectToScene(QRectF(0, 0, code->width(), code->height())).toRect();
    // A set, so one grey pixel is enough to add a third member and fail the comparison. The mask
    // below drops alpha: 0xff000000 counts as 0x000000.
    QSet<QRgb> colours;
    for (int y = area.top() + 4; y < area.bottom() - 4; y += 3)
        for (int x = area.left() + 4; x < area.right() - 4; x += 3)
            colours.insert(grab.pixel(x, y) & 0xffffff);
    EXPECT_EQ(colours, (QSet<QRgb>{0x000000, 0xffffff}));

    // A newer request while the sheet is open: its code replaces the old one.
    present(rig, QStringLiteral("req-43"));
    QCoreApplication::processEvents();
    EXPECT_EQ(readQrCode(rig.keepGrab(QStringLiteral("answer-qr-sheet-next.png"))),
              rig.store->chat()->answerQRApproveURL());
    EXPECT_TRUE(rig.store->chat()->answerQRApproveURL().contains(QStringLiteral("req-43")));
}

TEST(AnswerQrSheet, WithoutACodeTheTileSaysSoAndCloseGivesTheRequestUp)
{
    SystemRig rig;
    present(rig, QStringLiteral("req-7"));
    // Must come after present() and before show(), so the sheet is built with a request but no
    // picture.
    rig.store->chat()->setAnswerQRImage(std::nullopt);
    rig.show(QStringLiteral("Drawer/AnswerQrSheet.qml"), {}, 420);
    EXPECT_FALSE(rig.shown(QStringLiteral("AnswerQrImage")));
    EXPECT_TRUE(rig.shown(QStringLiteral("AnswerQrMissing")));
    EXPECT_EQ(rig.text(QStringLiteral("AnswerQrMissing")), QStringLiteral("二维码未能生成"));
    EXPECT_EQ(rig.text(QStringLiteral("AnswerQrHint")), QStringLiteral("这个码只对应这一题。导师扫开后确认，即可授权。"));
    // An empty read means that nothing in the whole window decodes as a code.
    EXPECT_EQ(readQrCode(rig.keepGrab(QStringLiteral("answer-qr-sheet-missing.png"))), QString());

    rig.click(QStringLiteral("AnswerQrClose"));
    EXPECT_FALSE(rig.store->chat()->showAnswerQR());
    EXPECT_EQ(rig.store->chat()->answerQRRequestID(), QString());
    EXPECT_EQ(rig.store->chat()->answerQRApproveURL(), QString());
}
