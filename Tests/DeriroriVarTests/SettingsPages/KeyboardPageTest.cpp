/*
 * Drives the real keyboard page in a rig and follows one path from several sides: a click on an
 * action's key button opens a capture, a key is then swallowed before it reaches the window, and
 * it is either refused with a note or bound, saved and written into an edit snapshot that is open.
 * The other tests read the page's lines, which depend on the kernel's keyboard listing, the
 * microphones, the hand models and the live picture. Those sources are set before the page is
 * shown, and the listing's path is static, so the tests that change it put it back.
 */
#include "PageRig.h"

#include "Dialog/ShortcutMap.h"
#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Platform/KeyboardList.h"
#include "Settings/KeyboardPageModel.h"
#include "Settings/SettingsEditSession.h"
#include "Speech/VoiceRoute.h"
#include "Support/HandModelFolder.h"
#include "Support/LivePicture.h"
#include "Support/Printers.h"
#include "Voice/SpeechCatalog.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QShortcut>
#include <QSignalSpy>

namespace {

// One key as the desk's windows see it; a keysym gives the side of Alt.
struct Key {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text = {};
    quint32 keysym = 0;
    quint32 scanCode = 0;
};

// Sees the keys that reach the window itself, past every application-wide filter.
class Witness : public QObject {
public:
    int keys = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Counts the press and returns false, so that watching a key does not change where it goes
        // next.
        keys += event->type() == QEvent::KeyPress;
        return false;
    }
};

// Sent to the window as the platform delivers it; whether a filter before the window took it.
bool taken(QQuickView &view, const Key &k)
{
    // Qt runs the application's filters before those of the receiving object. A press swallowed
    // there leaves the count at 0; one that passes them brings it to 1, whatever the window then
    // does with it.
    Witness witness;
    view.installEventFilter(&witness);
    // The constructor wants the scan code before the keysym, the reverse of their order in Key.
    // Both are plain 32-bit numbers, so a swap would compile and leave Alt without its side.
    QKeyEvent event(QEvent::KeyPress, k.key, k.modifiers, k.scanCode, k.keysym, 0, k.text);
    QCoreApplication::sendEvent(&view, &event);
    view.removeEventFilter(&witness);
    return witness.keys == 0;
}

const Key space{Qt::Key_Space, Qt::NoModifier, " "};
const Key enter{Qt::Key_Return, Qt::NoModifier, "\r"};
const Key escape{Qt::Key_Escape, Qt::NoModifier, "\x1b"};
const Key letterA{Qt::Key_A, Qt::NoModifier, "a"};
// With Control held the text is the control character \x11, not a letter. The capture still has to
// yield "q", so it cannot use the text as it stands.
const Key controlQ{Qt::Key_Q, Qt::ControlModifier, "\x11"};
// Both Alt keys carry the same Qt key and no text. The native codes, 0xffe9 against 0xffea in the
// keysym, are what lets the capture refuse the left one and pass the right one on.
const Key leftAlt{Qt::Key_Alt, Qt::NoModifier, {}, 0xffe9, 64};
const Key rightAlt{Qt::Key_Alt, Qt::NoModifier, {}, 0xffea, 108};
const Key shift{Qt::Key_Shift, Qt::NoModifier, {}, 0xffe1, 50};

// Reads the file on disk, not the session's records, so it shows what was really saved. A file
// that is missing or not JSON gives an empty object, and a lookup in it yields an empty string.
QJsonObject savedShortcuts(const SessionKit &kit)
{
    QFile file(kit.root() + QStringLiteral("/settings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("shortcuts")).toObject();
}

// A booted session (its key monitor installed, so an uncaught key would act) with the
// keyboard page shown.
// The talk key's row stands only where the computer lists a microphone: these rigs list one
// whatever this machine has.
void listMicrophone(PageRig &rig)
{
    rig.store->controller<VoiceRoute>()->setParts({[] { return QStringList{QStringLiteral("USB Mic")}; }, {}});
}

struct KeyboardPage : ::testing::Test {
    // The listing and the microphone are put in place before the boot and the page, so that the
    // first rows and the status line are already built from them.
    void SetUp() override
    {
        KeyboardList::devicesPath = rig.kit.env.writeFile(QStringLiteral("input-devices"), listing);
        listMicrophone(rig);
        rig.boot();
        rig.show(QStringLiteral("KeyboardPage.qml"));
    }
    // The path is shared by the whole process. Left alone, it would point later tests at a file in
    // this rig's own environment.
    void TearDown() override { KeyboardList::devicesPath = KeyboardList::procDevices; }
    [[nodiscard]] QString note() const { return rig.store->sheets()->shortcutNote(); }
    // The kernel's listing with one keyboard beside a power button.
    QByteArray listing = "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
                         "N: Name=\"Power Button\"\n"
                         "H: Handlers=kbd event0 \n"
                         "B: EV=3\n"
                         "\n"
                         "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
                         "N: Name=\"AT Translated Set 2 keyboard\"\n"
                         "H: Handlers=sysrq kbd event1 leds \n"
                         "B: EV=120013\n";
    [[nodiscard]] QString bound(const QString &action) const
    {
        return rig.store->records()->settings().shortcuts.value(action);
    }

    PageRig rig;
};

TEST(KeyCapture, CapturedKeysAreAssignedOrRefusedAndNeverReachTheDesk)
{
    struct Case {
        const char *name;
        QString action;
        Key key;
        QString note;      // "" for an accepted key
        QString bound;     // the action's token afterwards
        QString button;    // the action's key button afterwards
        bool taken = true; // the catcher consumed the key
    };
    const Case cases[] = {
        {"Space is solve's key", "chat", space, "空格 已经用于解答当前题目", "Return", "回车"},
        {"Return is chat's own key", "chat", enter, "", "Return", "回车"},
        {"left Alt is voice's key", "mute", leftAlt, "空格左边 已经用于语音对讲", "F8", "F8"},
        {"Escape is cancel's key and does not end the capture", "voice", escape, "Esc 已经用于取消或收起", "LeftAlt",
         "空格左边"},
        {"a letter binds as its character", "mute", letterA, "", "a", "a"},
        {"Control with a letter binds the letter", "mute", controlQ, "", "q", "q"},
        {"right Alt passes on", "mute", rightAlt, "", "F8", "F8", false},
        {"Shift passes on", "mute", shift, "", "F8", "F8", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a rig of its own, because an accepted key changes the bindings the next
        // case would start from.
        PageRig rig;
        listMicrophone(rig);
        rig.boot();
        rig.show(QStringLiteral("KeyboardPage.qml"));
        rig.click(QStringLiteral("ShortcutKey-") + c.action);
        ASSERT_EQ(rig.capturing(), c.action);
        EXPECT_TRUE(rig.shown(QStringLiteral("ShortcutCapturePrompt")));

        // The boot and the click may have written trace lines of their own; only those after this
        // mark count.
        const qsizetype mark = traceLines(rig.kit.env).size();
        QSignalSpy saves(&rig.store->events(), &SessionEvents::settingsSaved);
        EXPECT_EQ(taken(rig.view, c.key), c.taken);
        // An empty note alone is not enough. Right Alt has one too, but taken is false, so the
        // capture must stay open. For Return on chat both halves hold: giving an action the key it
        // already has counts as accepted and is saved.
        const bool accepted = c.taken && c.note.isEmpty();
        EXPECT_EQ(rig.store->sheets()->shortcutNote(), c.note);
        EXPECT_EQ(rig.store->records()->settings().shortcuts.value(c.action), c.bound);
        EXPECT_EQ(rig.text(QStringLiteral("ShortcutKey-") + c.action), c.button);
        EXPECT_EQ(rig.capturing(), accepted ? QString() : c.action) << "only an accepted key ends the capture";
        EXPECT_EQ(rig.shown(QStringLiteral("ShortcutNote")), !c.note.isEmpty());
        EXPECT_EQ(traceLines(rig.kit.env).mid(mark).filter(QStringLiteral("status key ")), QStringList())
            << "the desk's own shortcuts did not run";
        if (accepted) {
            // The save is announced later, through the event loop, so it is waited for before the
            // file is read.
            ASSERT_TRUE(runUntil([&] { return saves.count() == 1; }));
            EXPECT_EQ(savedShortcuts(rig.kit).value(c.action).toString(), c.bound);
        } else {
            // Gives a save that was queued by mistake the chance to arrive; without this the count
            // of 0 would prove little.
            QCoreApplication::processEvents();
            EXPECT_EQ(saves.count(), 0) << "nothing saved";
        }
    }
}

TEST_F(KeyboardPage, TheRowsShowTheBoundKeysAndTheCardTheRealKeyboard)
{
    EXPECT_EQ(rig.text(QStringLiteral("KeyboardStatusLine")), QStringLiteral("已连接键盘：AT Translated Set 2 keyboard"));
    // The keys of a session with no changed shortcuts. The three level actions have no key, so
    // their buttons show an empty text.
    const QList<std::pair<QString, QString>> keys{
        {"solve", "空格"}, {"chat", "回车"}, {"voice", "空格左边"}, {"mute", "F8"},     {"guide", "F1"},
        {"control", "F2"}, {"keyboardGuide", "F3"}, {"cancel", "Esc"}, {"fullscreen", "F11"}, {"level1", ""},
        {"level2", ""},    {"level3", ""}};
    for (const auto &[action, key] : keys)
        EXPECT_EQ(rig.text(QStringLiteral("ShortcutKey-") + action), key) << action.toStdString();
    EXPECT_FALSE(rig.shown(QStringLiteral("ShortcutCapturePrompt")));
    EXPECT_FALSE(rig.shown(QStringLiteral("ShortcutNote")));
    rig.keepGrab(QStringLiteral("keyboard-page.png"));
}

// The retired stage keys are named in the page's language, by the stages they switched, in
// the rows and in the capture prompt; no row is titled by an action's inner name.
TEST_F(KeyboardPage, TheRetiredRowsHaveChineseTitles)
{
    const QList<std::pair<QString, QString>> retired{{"level1", "第一阶 · 审题破局"},
                                                     {"level2", "第二阶 · 核心支架"},
                                                     {"level3", "第三阶 · 全程复盘"}};
    for (const auto &[action, title] : retired)
        EXPECT_EQ(rig.text(QStringLiteral("ShortcutTitle-") + action), title) << action.toStdString();
    // Goes through the map's own order instead of a list kept here, so an action added there later
    // is checked too.
    for (const QString &action : ShortcutMap::order()) {
        const QString shown = rig.text(QStringLiteral("ShortcutTitle-") + action);
        EXPECT_NE(shown, action) << action.toStdString();
    }
    rig.keepGrab(QStringLiteral("keyboard-page-retired.png"));
}

// The page offers the talk key only where the computer lists a microphone, and hand gestures
// only where the tracker loads the hand models and a picture of the desk streams, as the cheat
// sheet does.
TEST(KeyboardPageMeans, ThePageOffersOnlyWhatTheDeskTakes)
{
    struct Case {
        const char *name;
        bool microphone;
        HandModelFiles models;
        bool livePicture;
        QString caption;
        QString voiceGroup; // the second group's title
        QString chat;       // the chat key's explanation
        QString guide;      // the cheat sheet key's explanation
        // The default fits the two cases where gestures can be used; the three others override it
        // with helpKeys.
        QString help = QStringLiteral("查看快捷键与空间手势图解指南 →"); // the help link
    };
    const QString withGestures = QStringLiteral("支持蓝牙、USB 键盘，以及 21 点手势。");
    const QString keysOnly = QStringLiteral("支持蓝牙、USB 键盘。");
    const QString chatSpoken = QStringLiteral("展开问答；正在说话时则发送");
    const QString chatTyped = QStringLiteral("展开问答");
    const QString guideHands = QStringLiteral("弹出快捷键与空间手势提示表");
    const QString guideMouse = QStringLiteral("弹出快捷键与鼠标提示表");
    const QString helpKeys = QStringLiteral("查看快捷键图解指南 →");
    // The microphone decides the voice group, the chat text and the talk key's row. The hand
    // models and the picture together decide the caption, the cheat sheet text and the help link.
    // The last case has whole models but no picture, and must read as if there were no models.
    const Case cases[] = {
        {"a microphone, the hand models and a live picture", true, HandModelFiles::Whole, true, withGestures,
         QStringLiteral("语音与静音"), chatSpoken, guideHands},
        {"neither", false, HandModelFiles::None, true, keysOnly, QStringLiteral("静音"), chatTyped, guideMouse, helpKeys},
        {"no microphone", false, HandModelFiles::Whole, true, withGestures, QStringLiteral("静音"), chatTyped, guideHands},
        {"no hand models", true, HandModelFiles::None, true, keysOnly, QStringLiteral("语音与静音"), chatSpoken,
         guideMouse, helpKeys},
        {"the hand models but no picture of the desk", true, HandModelFiles::Whole, false, keysOnly,
         QStringLiteral("语音与静音"), chatSpoken, guideMouse, helpKeys},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the rig and so destroyed after it: what it sets up outlasts the session
        // that uses the models.
        const ScopedModelsDir models;
        ASSERT_TRUE(makeHandModelFolder(HandDetector::defaultModelFolder(), QStringLiteral(VOZE_HAND_MODELS_DIR), c.models));
        (void)HandModels::check(HandDetector::defaultModelFolder()); // known before the page opens
        PageRig rig;
        // A computer without a microphone still gives a list of one entry, the noMicrophone text,
        // so the page cannot decide by whether the list is empty.
        const QStringList inputs{c.microphone ? QStringLiteral("USB Mic") : SpeechCatalog::noMicrophone};
        // Captured by value: inputs is declared after the rig and so destroyed before it, and a
        // reference would dangle while the rig is still being torn down.
        rig.store->controller<VoiceRoute>()->setParts({[inputs] { return inputs; }, {}});
        if (c.livePicture)
            streamPicture(*rig.store);
        rig.boot();
        // A fatal failure inside a helper returns only from that helper. This wrapper ends the
        // test as well, instead of going on to read texts from a page that did not load.
        ASSERT_NO_FATAL_FAILURE(rig.show(QStringLiteral("KeyboardPage.qml")));
        // Turns the case name into a file name: spaces become hyphens and commas go, so "no
        // microphone" is kept as keyboard-means-no-microphone.png.
        rig.keepGrab(QStringLiteral("keyboard-means-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u',')
                     + QStringLiteral(".png"));
        EXPECT_EQ(rig.text(QStringLiteral("KeyboardStatusCaption")), c.caption);
        EXPECT_EQ(rig.shown(QStringLiteral("ShortcutKey-voice")), c.microphone) << "the talk key's row";
        EXPECT_EQ(rig.shown(QStringLiteral("ShortcutTitle-voice")), c.microphone);
        EXPECT_EQ(rig.text(QStringLiteral("ShortcutGroup1")), c.voiceGroup);
        EXPECT_EQ(rig.text(QStringLiteral("ShortcutDetail-chat")), c.chat);
        EXPECT_EQ(rig.text(QStringLiteral("ShortcutDetail-guide")), c.guide);
        EXPECT_EQ(rig.text(QStringLiteral("KeyboardHelpGuide")), c.help);
        EXPECT_EQ(rig.text(QStringLiteral("ShortcutDetail-cancel")).contains(QStringLiteral("录音")), c.microphone);
        EXPECT_TRUE(rig.shown(QStringLiteral("ShortcutKey-mute")));
    }
}

// Keys that reached the desk prove a keyboard even when the kernel's listing names none (a
// keyboard behind a remote display, say); the page and the top bar's chip then agree.
TEST(KeyboardPageCard, TheCardJudgesByTheListingAndByTheKeysThatCame)
{
    const QByteArray oneKeyboard = "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
                                   "N: Name=\"AT Translated Set 2 keyboard\"\n"
                                   "H: Handlers=sysrq kbd event1 leds \n"
                                   "B: EV=120013\n";
    const QByteArray noKeyboard = "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
                                  "N: Name=\"Power Button\"\n"
                                  "H: Handlers=kbd event0 \n"
                                  "B: EV=3\n";
    struct Case {
        const char *name;
        QByteArray listing;
        bool keysCame;
        QString line;
        bool green;
    };
    // A listed name wins over the flag: with one keyboard listed the line is the same whether keys
    // came or not. Only with nothing listed and no key yet is the dot not green.
    const Case cases[] = {
        {"none listed, no key yet", noKeyboard, false,
         QStringLiteral("没有找到键盘。插上 USB 键盘或配对蓝牙键盘后，这里会写出它的名字。"), false},
        {"none listed, but keys came", noKeyboard, true, QStringLiteral("键盘已连上。系统没有列出它的名字。"), true},
        {"one listed, no key yet", oneKeyboard, false, QStringLiteral("已连接键盘：AT Translated Set 2 keyboard"), true},
        {"one listed and keys came", oneKeyboard, true, QStringLiteral("已连接键盘：AT Translated Set 2 keyboard"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageRig rig;
        KeyboardList::devicesPath = rig.kit.env.writeFile(QStringLiteral("input-devices"), c.listing);
        // The flag is set directly on the sheets; no key is sent, so the case rests on the flag
        // and the listing alone.
        rig.store->sheets()->setSawKeyboard(c.keysCame);
        rig.show(QStringLiteral("KeyboardPage.qml"));
        EXPECT_EQ(rig.text(QStringLiteral("KeyboardStatusLine")), c.line);
        const QQuickItem *dot = rig.item(QStringLiteral("KeyboardStatusDot"));
        // Compares two truths, so a case that expects no green passes on any other colour. A
        // missing dot fails on the null check before its colour is read.
        EXPECT_TRUE(dot && (dot->property("color").value<QColor>() == DeskChrome::green()) == c.green)
            << "the dot beside the line";
        if (c.keysCame && c.listing == noKeyboard)
            rig.keepGrab(QStringLiteral("keyboard-page-keys-came.png"));
        // These cases use no fixture, so no TearDown resets the path. The checks above are
        // non-fatal and let the loop reach this line even when one of them fails.
        KeyboardList::devicesPath = KeyboardList::procDevices;
    }
}

TEST_F(KeyboardPage, ClickingAnotherKeyRetargetsTheCaptureAndItsPrompt)
{
    rig.click(QStringLiteral("ShortcutKey-mute"));
    EXPECT_EQ(rig.text(QStringLiteral("ShortcutCapturePrompt")), QStringLiteral("现在按下「全局静音」的新按键"));
    // The capture is still open for mute here. The click moves it to level2 without a cancel in
    // between, and the prompt has to name the new target.
    rig.click(QStringLiteral("ShortcutKey-level2"));
    EXPECT_EQ(rig.capturing(), QStringLiteral("level2"));
    EXPECT_EQ(rig.text(QStringLiteral("ShortcutCapturePrompt")), QStringLiteral("现在按下「第二阶 · 核心支架」的新按键"));
    (void)taken(rig.view, space);
    EXPECT_EQ(note(), QStringLiteral("空格 已经用于解答当前题目"));
    rig.keepGrab(QStringLiteral("keyboard-page-refused.png"));
}

TEST_F(KeyboardPage, AnAcceptedKeyGoesIntoAHeldEditSnapshotAndARefusedOneDoesNot)
{
    // The snapshot is made by hand with a model name of its own, so a copy of the whole live
    // settings written over it would show.
    DeskSettings before = rig.store->records()->settings();
    before.modelName = QStringLiteral("before-edit");
    rig.store->start().settingsSnapshot = before;

    rig.click(QStringLiteral("ShortcutKey-mute"));
    (void)taken(rig.view, space);
    // The refused Space leaves the snapshot as it was and the capture open, which is why the
    // letter below needs no second click.
    EXPECT_EQ(rig.store->start().settingsSnapshot->shortcuts, ShortcutMap::defaults());
    (void)taken(rig.view, letterA);
    const auto &snapshot = *rig.store->start().settingsSnapshot;
    EXPECT_EQ(snapshot.shortcuts.value(QStringLiteral("mute")), QStringLiteral("a"));
    EXPECT_EQ(snapshot.modelName, QStringLiteral("before-edit")) << "only the shortcuts are written into it";
}

TEST_F(KeyboardPage, AKeyAssignedDuringAnEditOutlivesTheWindowsCancel)
{
    auto *edit = rig.store->controller<SettingsEditSession>();
    edit->beginSettingsEdit();
    rig.click(QStringLiteral("ShortcutKey-mute"));
    (void)taken(rig.view, letterA);
    // This edit comes after the key and goes only into the live settings, so the cancel undoes it.
    // The key was written into the snapshot as well, and so survives the same restore.
    rig.store->records()->editSettings([](DeskSettings &d) { d.modelName = QStringLiteral("typed-then-cancelled"); });
    const QString modelBefore = rig.store->start().settingsSnapshot->modelName;

    runTask(edit->cancelSettingsEdit());
    EXPECT_EQ(bound(QStringLiteral("mute")), QStringLiteral("a"));
    EXPECT_EQ(rig.store->records()->settings().modelName, modelBefore) << "the cancel still puts other edits back";
}

TEST_F(KeyboardPage, TheButtonsRestoreOpenThePairingGuideAndTheHelpPage)
{
    // Done before the edit begins, so the snapshot starts with "a" for mute too. Finding the
    // defaults in it afterwards shows that the restore wrote to both places.
    rig.store->records()->editSettings([](DeskSettings &d) { d.shortcuts.insert(QStringLiteral("mute"), QStringLiteral("a")); });
    rig.store->controller<SettingsEditSession>()->beginSettingsEdit();
    (void)rig.view.grabWindow(); // lays the rebuilt rows out before they are clicked
    rig.click(QStringLiteral("ShortcutKey-mute"));
    (void)rig.view.grabWindow();
    rig.click(QStringLiteral("ShortcutRestore"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bound(QStringLiteral("mute")) == QStringLiteral("F8"); }));
    EXPECT_EQ(rig.store->start().settingsSnapshot->shortcuts, ShortcutMap::defaults());
    EXPECT_EQ(note(), SettingsEditSession::shortcutsRestored);
    EXPECT_EQ(rig.capturing(), QStringLiteral("mute")) << "restoring leaves the capture open";

    rig.click(QStringLiteral("SettingsKeyboardPairingGuide"));
    EXPECT_TRUE(rig.store->sheets()->showKeyboardGuide());

    rig.click(QStringLiteral("KeyboardHelpGuide"));
    ASSERT_EQ(rig.openedUrls.size(), 1);
    EXPECT_TRUE(rig.openedUrls[0].toString().endsWith(QStringLiteral("/wiki/#keyboard/shortcuts")))
        << rig.openedUrls[0].toString().toStdString();
    EXPECT_EQ(rig.trace(QStringLiteral("status help wiki")), QStringList{"status help wiki keyboard/shortcuts"});
}

TEST_F(KeyboardPage, AWindowShortcutDoesNotTakeACapturedKey)
{
    QShortcut shortcut(QKeySequence(Qt::Key_B), &rig.view);
    QSignalSpy fired(&shortcut, &QShortcut::activated);
    rig.click(QStringLiteral("ShortcutKey-mute"));
    QTest::keyClick(&rig.view, Qt::Key_B); // through the platform's road, shortcut check first
    EXPECT_EQ(fired.count(), 0);
    EXPECT_EQ(bound(QStringLiteral("mute")), QStringLiteral("b"));
    EXPECT_EQ(rig.capturing(), QString());

    // The first press bound the key and closed the capture. The same press now reaches the
    // shortcut, which shows that it was only the capture that held it back.
    QTest::keyClick(&rig.view, Qt::Key_B);
    EXPECT_EQ(fired.count(), 1) << "with no capture the shortcut works";
}

TEST_F(KeyboardPage, TheRowsAreRebuiltOnlyWhenTheShortcutsChange)
{
    auto *model = rig.view.rootObject()->findChild<KeyboardPageModel *>();
    ASSERT_NE(model, nullptr);
    QSignalSpy rebuilt(model, &KeyboardPageModel::groupsChanged);
    // Adding 1 makes the settings differ for certain, but the rows show nothing of fps, so no
    // rebuild may follow.
    rig.store->records()->editSettings([](DeskSettings &s) { s.fps += 1; });
    EXPECT_EQ(rebuilt.count(), 0);
    rig.store->records()->editSettings([](DeskSettings &s) { s.shortcuts[QStringLiteral("mute")] = QStringLiteral("m"); });
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(rig.text(QStringLiteral("ShortcutKey-mute")), QStringLiteral("m"));
}

TEST_F(KeyboardPage, LeavingThePageStopsTheCapture)
{
    rig.click(QStringLiteral("ShortcutKey-mute"));
    QSignalSpy saves(&rig.store->events(), &SessionEvents::settingsSaved);
    rig.view.setSource(QUrl());
    // Runs the pending deleteLater calls now instead of leaving them to an event loop, so that
    // what the page deferred is gone before the key is sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No default binding uses "a", so the desk's own key handling lets it pass. Only a catcher
    // left over from the page could take it.
    EXPECT_FALSE(taken(rig.view, letterA));
    EXPECT_EQ(bound(QStringLiteral("mute")), QStringLiteral("F8"));
    EXPECT_EQ(saves.count(), 0);
}

} // namespace
