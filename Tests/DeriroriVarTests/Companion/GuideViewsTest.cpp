/*
 * Checks the cheat sheet and the keyboard guide in the desk window. A test turns on a flag in
 * SheetsState, waits until the sheet reports itself opened, reads texts and sizes from named
 * items, and closes it by a click or Esc. The flag must fall at once, while the sheet may take
 * some frames to go, so the two are checked separately. fullDesk() and the keyboard cases first
 * set what the computer seems to have, since the guides' contents depend on it.
 */
#include "DeskBoardRig.h"

#include "Imaging/SentFrameLabel.h"
#include "Records/QuestionBox.h"
#include "Session/SheetsState.h"

#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Platform/KeyboardList.h"
#include "Speech/VoiceRoute.h"
#include "Voice/SpeechCatalog.h"

#include "Support/HandModelFolder.h"
#include "Support/LivePicture.h"
#include "Support/TraceLines.h"

#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

// The fullest cheat sheet: the computer lists a microphone, a picture of the desk streams and
// the tracker loads the hand models kept in models until the returned guard ends.
[[nodiscard]] auto fullDesk(SessionStore &session, const QTemporaryDir &models)
{
    // The environment belongs to the whole process, so the old value is kept here for the guard to
    // put back when the test ends.
    const QByteArray old = qgetenv("VOZE_MODELS_DIR");
    qputenv("VOZE_MODELS_DIR", models.path().toUtf8());
    // Runs after the variable is set, so that the default folder is the one under models and not
    // the computer's own.
    EXPECT_TRUE(makeHandModelFolder(HandDetector::defaultModelFolder(), QStringLiteral(VOZE_HAND_MODELS_DIR),
                                    HandModelFiles::Whole));
    EXPECT_EQ(HandModels::check(HandDetector::defaultModelFolder()), HandModels::State::Ready);
    session.controller<VoiceRoute>()->setParts({[] { return QStringList{QStringLiteral("USB Mic")}; }, {}});
    streamPicture(session);
    // The caller must keep the guard in a named variable; a dropped temporary would restore the
    // environment at once, before the window looks for the models.
    return qScopeGuard([old] { qputenv("VOZE_MODELS_DIR", old); });
}

} // namespace

TEST_F(DeskBoard, TheCheatSheetClosesByItsButtonAndByEscape)
{
    // Declared before the guard, so the variable is put back before the folder is removed.
    QTemporaryDir models;
    const auto restore = fullDesk(*session, models);
    SheetsState &sheets = *session->sheets();
    sheets.setShowGuide(true);
    ASSERT_TRUE(runUntil([&] { return opened(guideSheet); }));
    QQuickItem *guide = item(QStringLiteral("GuideView"));
    ASSERT_NE(guide, nullptr);
    EXPECT_DOUBLE_EQ(guide->width(), 520);
    EXPECT_DOUBLE_EQ(guide->height(), 420);
    EXPECT_EQ(item(QStringLiteral("GuideTitle"))->property("text").toString(), QStringLiteral("快捷键与空间手势"));
    EXPECT_EQ(item(QStringLiteral("GuideRow0"))->property("text").toString(), QStringLiteral("空格：解答当前题目"));
    QQuickItem *last = item(QStringLiteral("GuideRow6"));
    ASSERT_NE(last, nullptr);
    QQuickItem *button = item(QStringLiteral("GuideClose"));
    EXPECT_EQ(button->property("title").toString(), QStringLiteral("我知道了 (Esc)"));
    const QRectF sheetBox = guide->mapRectToScene(QRectF(0, 0, guide->width(), guide->height()));
    const QRectF buttonBox = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    // Both rectangles are in scene coordinates. Rows that grew too tall would push the button out
    // of the sheet's box, so this one check covers the height of the whole list.
    EXPECT_TRUE(sheetBox.contains(buttonBox)) << "every row fits the 520 x 420 sheet";
    shot(QStringLiteral("guide-sheet"));

    click(QStringLiteral("GuideClose"));
    EXPECT_FALSE(sheets.showGuide());
    ASSERT_TRUE(runUntil([&] { return closed(guideSheet); }));

    sheets.setShowGuide(true);
    ASSERT_TRUE(runUntil([&] { return opened(guideSheet); }));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(sheets.showGuide());
    ASSERT_TRUE(runUntil([&] { return closed(guideSheet); }));
    // One more round of events gives a late change the chance to open the sheet again before the
    // check that it stays closed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(closed(guideSheet)) << "it does not open again";
    EXPECT_FALSE(sheets.showGuide());
}

TEST_F(DeskBoard, TheCheatSheetSaysWhichBoxesCanBeMoved)
{
    // What the desk does: a box drawn with the mouse or by hand is sent at release and carries a
    // sent-frame label, which box editing never grabs; only the cutting's boxes can be dragged.
    const QRectF rect(0.1, 0.1, 0.3, 0.2);
    for (const char *source : {"mouse", "gesture", "air"})
        EXPECT_TRUE(SentFrameLabel::all.contains(QuestionBox::make(rect, QString::fromLatin1(source)).label)) << source;
    // A box from the automatic cutting, made here with a third argument of 1, gets a label outside
    // that list, which is what leaves it draggable.
    EXPECT_FALSE(SentFrameLabel::all.contains(QuestionBox::make(rect, QStringLiteral("auto"), 1).label));

    QTemporaryDir models;
    const auto restore = fullDesk(*session, models);
    session->sheets()->setShowGuide(true);
    ASSERT_TRUE(runUntil([&] { return opened(guideSheet); }));
    const QString row = item(QStringLiteral("GuideRow5"))->property("text").toString();
    // The row must agree with the labels above: it may not promise that existing boxes in general
    // can be dragged.
    EXPECT_FALSE(row.contains(QStringLiteral("拖已有题框可以移动"))) << row.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("鼠标和手势画的框松开就交出去，不能再拖动"))) << row.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("自动切出的题框可以拖动"))) << row.toStdString();
}

TEST_F(DeskBoard, TheKeyboardGuideClosesBeforeTheSettingsWindowOpensOnItsKeyboardPage)
{
    SheetsState &sheets = *session->sheets();
    sheets.setShowKeyboardGuide(true);
    ASSERT_TRUE(runUntil([&] { return opened(keyboardSheet); }));
    QQuickItem *guide = item(QStringLiteral("KeyboardPairingGuideSheet"));
    ASSERT_NE(guide, nullptr);
    EXPECT_DOUBLE_EQ(guide->width(), 520);
    EXPECT_DOUBLE_EQ(guide->height(), 340);
    // Just the start is fixed, since the rest depends on the keyboards of the computer the test
    // runs on.
    EXPECT_TRUE(item(QStringLiteral("KeyboardGuideStatus"))->property("text").toString().startsWith(QStringLiteral("当前驱动状态：")));
    EXPECT_EQ(item(QStringLiteral("KeyboardGuideClose"))->property("title").toString(), QStringLiteral("我知道了 (Esc)"));
    QQuickItem *settingsButton = item(QStringLiteral("KeyboardGuideSettings"));
    const QRectF sheetBox = guide->mapRectToScene(QRectF(0, 0, guide->width(), guide->height()));
    EXPECT_TRUE(sheetBox.contains(settingsButton->mapRectToScene(QRectF(0, 0, settingsButton->width(), settingsButton->height()))));
    shot(QStringLiteral("keyboard-guide-sheet"));

    // The handlers are connected after the guide has opened, so the list holds just what the click
    // changes.
    QStringList order;
    QObject::connect(&sheets, &SheetsState::showKeyboardGuideChanged, &sheets,
                     [&] { order << QStringLiteral("guide %1").arg(sheets.showKeyboardGuide()); });
    QObject::connect(&sheets, &SheetsState::settingsTabChanged, &sheets,
                     [&] { order << QStringLiteral("tab %1").arg(sheets.settingsTab()); });
    QObject::connect(&sheets, &SheetsState::showSettingsChanged, &sheets,
                     [&] { order << QStringLiteral("settings %1").arg(sheets.showSettings()); });
    click(QStringLiteral("KeyboardGuideSettings"));
    // A bool prints as 0 or 1. The guide's flag falls first, then the tab becomes 2, then the
    // settings flag rises, so the window is already set to its keyboard page when it opens.
    EXPECT_EQ(order, (QStringList{"guide 0", "tab 2", "settings 1"}));
    ASSERT_TRUE(runUntil([&] { return closed(keyboardSheet) && opened(settingsSheet); }));
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("KeyboardPage")) != nullptr; }))
        << "the settings window shows its keyboard page";
    shot(QStringLiteral("keyboard-guide-to-settings"));
    const QStringList trace = traceLines(kit.env);
    EXPECT_TRUE(trace.contains(QStringLiteral("status keyboard guide close")));
}

TEST_F(DeskBoard, TheKeyboardGuideClosesByItsButtonAndByEscape)
{
    SheetsState &sheets = *session->sheets();
    sheets.setShowKeyboardGuide(true);
    ASSERT_TRUE(runUntil([&] { return opened(keyboardSheet); }));
    click(QStringLiteral("KeyboardGuideClose"));
    EXPECT_FALSE(sheets.showKeyboardGuide());
    // Unlike the settings button, the close button leaves the settings window shut.
    EXPECT_FALSE(sheets.showSettings());
    ASSERT_TRUE(runUntil([&] { return closed(keyboardSheet); }));

    sheets.setShowKeyboardGuide(true);
    ASSERT_TRUE(runUntil([&] { return opened(keyboardSheet); }));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(sheets.showKeyboardGuide());
    ASSERT_TRUE(runUntil([&] { return closed(keyboardSheet); }));
    EXPECT_FALSE(sheets.showSettings()) << "Esc only closes";
}

// The pairing guide says a keyboard is ready only where the computer lists one or keys came,
// naming what it lists, and its keys are those this desk takes: the talk key only where the
// computer lists a microphone.
TEST_F(DeskBoard, TheKeyboardGuideSaysWhatThisComputerHas)
{
    const QByteArray oneKeyboard = "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
                                   "N: Name=\"AT Translated Set 2 keyboard\"\n"
                                   "H: Handlers=sysrq kbd event1 leds \n"
                                   "B: EV=120013\n";
    // Both blocks have kbd among their handlers, so that word alone does not make a keyboard; the
    // power button must not count as one.
    const QByteArray noKeyboard = "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
                                  "N: Name=\"Power Button\"\n"
                                  "H: Handlers=kbd event0 \n"
                                  "B: EV=3\n";
    const QString allKeys = QStringLiteral("4. 连接后快捷键即刻生效：空格解答、回车问答、左 Super/左 Alt 说话、F8 静音、F1 提示表、F2 控制中心、F3 本向导。");
    const QString typedKeys = QStringLiteral("4. 连接后快捷键即刻生效：空格解答、回车问答、F8 静音、F1 提示表、F2 控制中心、F3 本向导。");
    struct Case {
        const char *name;
        QByteArray listing;
        bool keysCame;
        bool microphone;
        QString status;
        QString keys;
    };
    // Status and keys vary apart from each other: the listing or an arrived key decides whether
    // the status says ready, and the microphone decides whether the talk key is named. With an
    // arrived key but no listed keyboard, the status is ready without a name.
    const Case cases[] = {
        {"a keyboard listed, a microphone", oneKeyboard, false, true,
         QStringLiteral("当前驱动状态：已就绪（AT Translated Set 2 keyboard）"), allKeys},
        {"no keyboard listed, no key came", noKeyboard, false, true, QStringLiteral("当前驱动状态：没有找到键盘"), allKeys},
        {"no keyboard listed but keys came", noKeyboard, true, true,
         QStringLiteral("当前驱动状态：已就绪（系统没有列出键盘的名字）"), allKeys},
        {"a keyboard listed, no microphone", oneKeyboard, false, false,
         QStringLiteral("当前驱动状态：已就绪（AT Translated Set 2 keyboard）"), typedKeys},
    };
    // devicesPath is shared by the process, so the guard restores it even when an ASSERT returns
    // early.
    const auto restore = qScopeGuard([] { KeyboardList::devicesPath = KeyboardList::procDevices; });
    SheetsState &sheets = *session->sheets();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardList::devicesPath = kit.env.writeFile(QStringLiteral("input-devices"), c.listing);
        // Having no microphone is a list with the noMicrophone entry, not an empty list.
        const QStringList inputs{c.microphone ? QStringLiteral("USB Mic") : SpeechCatalog::noMicrophone};
        // Captured by copy, because the session may ask for the list after this round's variable
        // is gone.
        session->controller<VoiceRoute>()->setParts({[inputs] { return inputs; }, {}});
        sheets.setSawKeyboard(c.keysCame);
        sheets.setShowKeyboardGuide(true);
        ASSERT_TRUE(runUntil([&] { return opened(keyboardSheet); }));
        (void)window->grabWindow();
        QQuickItem *status = item(QStringLiteral("KeyboardGuideStatus"));
        ASSERT_NE(status, nullptr);
        // A guide kept open follows the listing and the microphones within the page's 2 s look.
        EXPECT_TRUE(runUntil([&] { return status->property("text").toString() == c.status; }, 5000))
            << status->property("text").toString().toStdString();
        // The steps are made anew when they change.
        const auto keys = [&] {
            // Looked up again at each poll: the step item can be replaced, and a kept pointer
            // would then dangle.
            QQuickItem *step = item(QStringLiteral("KeyboardGuideStep4"));
            return step ? step->property("text").toString() : QString();
        };
        // 5000 ms leaves room for two of the page's 2 s looks.
        EXPECT_TRUE(runUntil([&] { return keys() == c.keys; }, 5000)) << keys().toStdString();
        (void)window->grabWindow();
        EXPECT_FALSE(status->property("truncated").toBool());
        // Makes a file name of the case: "a keyboard listed, a microphone" becomes
        // a-keyboard-listed-a-microphone.
        shot(QStringLiteral("keyboard-guide-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u','));
        sheets.setShowKeyboardGuide(false);
        ASSERT_TRUE(runUntil([&] { return closed(keyboardSheet); }));
    }
}
