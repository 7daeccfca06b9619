/*
 * Drives the desk's keyboard shortcuts with real key events and checks who gets each key. Hooks
 * that only record their calls replace the features, so a test can compare the calls, the trace,
 * the typed text and the number of keys that went on to the focused item. The long table fixes
 * which rule wins when several could apply. The last test leaves the hooks as boot() sets them and
 * checks the real effect of a few keys.
 */
#include "KeysKit.h"

#include "Ask/AskPipeline.h"
#include "Chat/HintBook.h"
#include "Chat/VisualPrompt.h"
#include "Guides/SetupGuide.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QRegularExpression>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The desk window as far as keys go: a composer field and a plain item that counts the keys
// that reach it.
const QByteArray board = R"(
import QtQuick
Item {
    width: 300; height: 120
    property int seen: 0
    TextInput { objectName: "composer"; width: 200; height: 30 }
    Item {
        objectName: "plain"; y: 40; width: 200; height: 30; focus: true
        // QTest presses Shift and Control on their own before a chord: those are not counted.
        Keys.onPressed: (event) => {
            if (event.key !== Qt.Key_Shift && event.key !== Qt.Key_Control)
                parent.seen++
            event.accepted = false
        }
    }
}
)";

// A booted desk behind a shown window, with every hook of the shortcuts recording its call.
struct ShortcutDesk : KeyDesk {
    // The hooks and the setup guide's record are in place before boot(), and the window is shown
    // and active before the first key is sent.
    ShortcutDesk()
    {
        ShortcutHooks &h = keys().hooks();
        h.solveSelected = [this](const QString &prompt) {
            // The standard prompt is shortened to "solve"; another prompt would be appended and
            // make the comparison fail visibly.
            calls.append(prompt == VisualPrompt::solveUser ? "solve" : "solve:" + prompt);
        };
        h.hasAssistantBubbleForSpaceContinue = [this] { return hasReply; };
        h.continueStep = [this] { calls.append("continue"); };
        h.finishVoice = [this](bool send) { calls.append(send ? "finishVoice:send" : "finishVoice"); };
        h.toggleMute = [this] { calls.append("mute"); };
        h.holdVoice = [this](bool down) { calls.append(down ? "voice:down" : "voice:up"); };
        // Returning false lets the key go on, so the left Super still reaches the focused item in
        // the table.
        h.handleCommandHold = [this](const QKeyEvent &) {
            calls.append("commandHold");
            return false;
        };
        h.cancelCommandHold = [this] { calls.append("cancelCommandHold"); };
        h.switchModelRetry = [this] { calls.append("switchModel"); };
        h.runChatBubbleKey = [this](ChatBubbleKey key) { calls.append("bubble:" + ChatBubbleKeys::toString(key)); };
        // The return value says whether a layer was closed. Escape leaves full screen only when
        // this is false.
        h.closeAllLayers = [this] {
            calls.append("closeAll");
            return layersOpen;
        };
        h.clearGesturePreparing = [this] { calls.append("clearPreparing"); };
        h.showImportPanel = [this] { calls.append("importPanel"); };
        h.multiShotKey = [this](const QKeyEvent &, const QString &token, bool typing) {
            // Takes the key only while a multi-page shot is on and only for the token G; other
            // keys fall through to the later rules.
            if (!multiShotActive || token != u"G")
                return false;
            calls.append(typing ? "multiShot:typing" : "multiShot");
            return true;
        };
        h.keyWindow = [this] { return &view; };
        // The view is the context object, so the connection ends with it. The view is a member of
        // this struct and goes before the base that holds the store.
        QObject::connect(store->controller<AskPipeline>(), &AskPipeline::misTouchNoted, &view,
                         [this] { calls.append("misTouch"); });
        // Tells the start-up that the setup guide is done. With that guide on screen, Space and
        // the left Alt do nothing, which would spoil the other cases.
        kit.writeRecord(SetupGuide::fileName, SetupGuide::donePayload());
        boot();

        view.setContent(QUrl(), nullptr, nullptr);
        QQmlComponent component(view.engine());
        component.setData(board, QUrl());
        auto *root = qobject_cast<QQuickItem *>(component.create());
        view.setContent(QUrl(), &component, root);
        view.show();
        view.requestActivate();
        // An EXPECT, because a constructor cannot contain the ASSERT macros, which return from the
        // function.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }
    [[nodiscard]] QQuickItem *item(const char *name) const { return view.rootObject()->findChild<QQuickItem *>(name); }
    [[nodiscard]] int seen() const { return view.rootObject()->property("seen").toInt(); }
    void focusComposer() { item("composer")->forceActiveFocus(); }
    [[nodiscard]] QString typed() const { return item("composer")->property("text").toString(); }
    // What the shortcuts traced; the clip filter's function-key lines are its own.
    [[nodiscard]] QStringList keyTrace() const
    {
        // The lookahead drops two kinds of key line: "status key mute" is kept, while "status key
        // fkey code=100 shift=0" and lines starting with "status key len=" are not. Lines about
        // the guides and the phone board are kept, as Escape is traced there under other names.
        static const QRegularExpression ours(QStringLiteral("^status (key (?!fkey|len=)|guide |keyboard guide |phone board esc|setup guide )"));
        return traceLines(kit.env).filter(ours);
    }

    QQuickView view;
    // What the hooks recorded, in order, so a test can also see which of two calls came first.
    QStringList calls;
    // The next three flags are the answers the hooks give; a case's setup sets them before the key
    // is pressed.
    bool hasReply = false;
    bool layersOpen = false;
    bool multiShotActive = false;
};

// One key as the desk sees it: QTest for keys a test can name, a native event for the sides of
// Alt and Super.
struct Key {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text = {};
    // A keysym other than 0 sends the key as a native event, since QTest has no way to tell the
    // left Alt from the right.
    quint32 keysym = 0;
    quint32 scanCode = 0;
    bool autoRepeat = false;
};

void press(QQuickView &view, const Key &k, QEvent::Type type = QEvent::KeyPress)
{
    // QTest can carry neither native codes nor the repeat flag through this call, so those keys
    // are built as events. Releases go the same way and leave no modifier presses of their own.
    if (k.keysym || k.autoRepeat || type == QEvent::KeyRelease) {
        QKeyEvent event(type, k.key, k.modifiers, k.scanCode, k.keysym, 0, k.text, k.autoRepeat);
        QCoreApplication::sendEvent(&view, &event);
        return;
    }
    // With a text, QTest derives both the key and its text from the character, which is what makes
    // a letter appear in the composer.
    if (!k.text.isEmpty())
        QTest::keyPress(&view, k.text.at(0).toLatin1(), k.modifiers);
    else
        QTest::keyPress(&view, Qt::Key(k.key), k.modifiers);
}

const Key space{Qt::Key_Space, Qt::NoModifier, " "};
const Key enter{Qt::Key_Return};
const Key escape{Qt::Key_Escape};
const Key f8{Qt::Key_F8};
// Both Alt keys have the same Qt key; only the keysym and scan code differ, and the shortcuts must
// tell the sides apart by them.
const Key leftAlt{Qt::Key_Alt, Qt::NoModifier, {}, 0xffe9, 64};
const Key rightAlt{Qt::Key_Alt, Qt::NoModifier, {}, 0xffea, 108};

} // namespace

// Each row is one key pressed in one state of the desk. Fields left out default to nothing
// recorded, traced or typed, so a row also proves the absence of side effects.
TEST(KeyboardShortcuts, ThePrecedenceTable)
{
    struct Case {
        const char *name;
        std::function<void(ShortcutDesk &)> setup;
        Key key;
        bool swallowed;
        QStringList calls = {};
        QStringList trace = {};
        QString typed = {};
        // Read after the event loop has run, for effects that no hook records, such as a sheet
        // opening or the window's visibility.
        std::function<bool(ShortcutDesk &)> after = {}; // the state the key left
    };
    const auto drawerOpen = [](ShortcutDesk &d) { d.store->chat()->setChatOpen(true); };
    // An open drawer and a focused composer together; the focus alone is a different case, as the
    // rows with the drawer closed show.
    const auto typing = [](ShortcutDesk &d) {
        d.store->chat()->setChatOpen(true);
        d.focusComposer();
    };
    const auto setupGuide = [](ShortcutDesk &d) { d.store->sheets()->setShowSetupGuide(true); };
    const auto phoneBoard = [](ShortcutDesk &d) { d.store->link()->setPhoneBoardActive(true); };
    // The rows show the order of the rules. The setup guide swallows Space and the left Alt but
    // still lets Ctrl-O through. Open settings or history leave keys to their own handling. A
    // focused text field gets its letters, Space and Return, while F8 works there too. With the
    // drawer open, multi-page keys win over the bubble keys.
    const Case cases[] = {
        {"Space solves the framed question", {}, space, true, {"solve"}, {"status key solve"}},
        {"Space in a field with the drawer closed types a space", [](ShortcutDesk &d) { d.focusComposer(); }, space,
         false, {}, {}, " "},
        {"a bound letter in a field types it",
         [](ShortcutDesk &d) {
             // The binding is changed after boot and has to take effect at once. Without the focus
             // in the field, this letter would solve the question.
             d.store->records()->editSettings([](DeskSettings &s) { s.shortcuts["solve"] = "s"; });
             d.focusComposer();
         },
         {Qt::Key_S, Qt::NoModifier, "s"}, false, {}, {}, "s"},
        {"Space with a reply in the open drawer takes the next step",
         [&](ShortcutDesk &d) {
             // Both conditions are needed: with no reply, or with the drawer closed, Space is the
             // solve key. The trace names the binding and not the outcome, so it says solve here
             // as well.
             drawerOpen(d);
             d.hasReply = true;
         },
         space, true, {"continue"}, {"status key solve"}},
        {"Space in the composer types a space", typing, space, false, {}, {}, " "},
        {"Return in the composer is left to it", typing, enter, false},
        {"F8 mutes even in the composer", typing, f8, true, {"mute"}, {"status key mute"}},
        {"a held F8 does not toggle again", {}, {Qt::Key_F8, Qt::NoModifier, {}, 0, 0, true}, true},
        {"Escape with nothing open is still swallowed", {}, escape, true, {"closeAll"}, {"status key cancel"}},
        {"F1 opens the key guide", {}, {Qt::Key_F1}, true, {}, {"status key guide"}, {},
         [](ShortcutDesk &d) { return d.store->sheets()->showGuide(); }},
        {"F2 opens the control centre", {}, {Qt::Key_F2}, true, {}, {"status key control"}, {},
         [](ShortcutDesk &d) { return d.store->sheets()->showSettings(); }},
        {"F11 goes full screen", {}, {Qt::Key_F11}, true, {}, {"status key fullscreen"}, {},
         [](ShortcutDesk &d) { return d.view.visibility() == QWindow::FullScreen; }},
        {"Escape with nothing open leaves full screen", [](ShortcutDesk &d) { d.view.showFullScreen(); }, escape, true,
         {"closeAll"}, {"status key cancel"}, {}, [](ShortcutDesk &d) { return d.view.visibility() != QWindow::FullScreen; }},
        {"Escape that closed a layer stays in full screen",
         [](ShortcutDesk &d) {
             d.view.showFullScreen();
             // Makes closeAllLayers report a closed layer, so this Escape is used up and a further
             // one would be needed to leave full screen.
             d.layersOpen = true;
         },
         escape, true, {"closeAll"}, {"status key cancel"}, {},
         [](ShortcutDesk &d) { return d.view.visibility() == QWindow::FullScreen; }},
        {"F3 opens the keyboard pairing guide", {}, {Qt::Key_F3}, true, {},
         {"status key keyboardGuide", "status keyboard guide open"}},
        {"an unbound key goes on", {}, {Qt::Key_B, Qt::NoModifier, "b"}, false},
        {"with the setup guide on, Space does nothing", setupGuide, space, true},
        {"with the setup guide on, the left Alt does nothing", setupGuide, leftAlt, true},
        {"with the setup guide on, Escape closes it", setupGuide, escape, true, {}, {"status setup guide esc"}, {},
         [](ShortcutDesk &d) { return !d.store->sheets()->showSetupGuide(); }},
        {"with the setup guide on, Ctrl-O still opens the import panel", setupGuide,
         {Qt::Key_O, Qt::ControlModifier, "o"}, true, {"importPanel"}},
        {"with the key guide on, Escape closes it", [](ShortcutDesk &d) { d.store->sheets()->setShowGuide(true); },
         escape, true, {}, {"status guide esc"}},
        {"with the pairing guide on, Escape closes it",
         [](ShortcutDesk &d) { d.store->sheets()->setShowKeyboardGuide(true); }, escape, true, {},
         {"status keyboard guide esc"}},
        {"Escape on the phone board goes back to the camera", phoneBoard, escape, true, {"clearPreparing"},
         {"status phone board esc"}, {}, [](ShortcutDesk &d) { return !d.store->link()->phoneBoardActive(); }},
        {"Escape on the phone board with the settings open is left to the settings",
         [&](ShortcutDesk &d) {
             phoneBoard(d);
             // The settings lie over the phone board, so Escape belongs to them: nothing is called
             // or traced, and the board stays active.
             d.store->sheets()->setShowSettings(true);
         },
         escape, false, {}, {}, {}, [](ShortcutDesk &d) { return d.store->link()->phoneBoardActive(); }},
        {"with the settings open, F8 runs nothing", [](ShortcutDesk &d) { d.store->sheets()->setShowSettings(true); }, f8,
         false},
        {"with the history open, Space runs nothing", [](ShortcutDesk &d) { d.store->sheets()->setShowHistory(true); },
         space, false},
        {"the left Alt holds to talk", {}, leftAlt, true, {"voice:down"}},
        {"the right Alt does nothing", {}, rightAlt, false},
        {"the left Super is the Command hold", {}, {Qt::Key_Meta, Qt::NoModifier, {}, 0xffeb, 133}, false,
         {"commandHold"}},
        {"a key during a Command hold cancels it first", [](ShortcutDesk &d) { d.store->speech().commandHoldArmed = true; },
         space, true, {"cancelCommandHold", "solve"}, {"status key solve"}},
        {"Shift-A answers again with another model", {}, {Qt::Key_A, Qt::ShiftModifier, "A"}, true, {"switchModel"}},
        {"Shift-A in the composer types", typing, {Qt::Key_A, Qt::ShiftModifier, "A"}, false, {}, {}, "A"},
        {"a letter in the open drawer runs its bubble action", drawerOpen, {Qt::Key_G, Qt::NoModifier, "g"}, true,
         {"bubble:grade"}},
        {"multi-page keys come before the bubble keys",
         [&](ShortcutDesk &d) {
             drawerOpen(d);
             // G is also the grade key of the bubbles in an open drawer. The single "multiShot"
             // entry proves that the multi-page hook was asked first and that its true ended the
             // matter.
             d.multiShotActive = true;
         },
         {Qt::Key_G, Qt::ShiftModifier, "G"}, true, {"multiShot"}},
        {"Return opens the drawer", {}, enter, true, {}, {"status key chat"}, {},
         [](ShortcutDesk &d) { return d.store->chat()->chatOpen(); }},
        {"Return while false touches are recorded only notes one",
         [](ShortcutDesk &d) { d.store->records()->editSettings([](DeskSettings &s) { s.watchFire = true; }); }, enter,
         true, {"misTouch"}, {"status key chat"}, {}, [](ShortcutDesk &d) { return !d.store->chat()->chatOpen(); }},
        {"Return while listening sends the utterance", [](ShortcutDesk &d) { d.store->voice()->setListening(true); },
         enter, true, {"finishVoice:send"}, {"status key chat"}},
        {"Return after no speech sends too",
         [](ShortcutDesk &d) { d.store->voice()->setVoiceCardTitle(HintBook::noSpeechTitle); }, enter, true,
         {"finishVoice:send"}, {"status key chat"}},
        {"a voice binding on another key is traced and goes on",
         [](ShortcutDesk &d) {
             // A moved voice binding only leaves a trace: the key is not swallowed and no voice
             // hook runs.
             d.store->records()->editSettings([](DeskSettings &s) { s.shortcuts["voice"] = "v"; });
         },
         {Qt::Key_V, Qt::NoModifier, "v"}, false, {}, {"status key voice"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk per row, so that settings, focus and open sheets of one case cannot reach the
        // next.
        ShortcutDesk desk;
        if (c.setup)
            c.setup(desk);
        // Taken after the setup, and the check below uses the difference, so keys the setup might
        // cause are not counted.
        const int before = desk.seen();
        press(desk.view, c.key);
        // Some effects are queued until the key has been handled, such as the import panel, and
        // would be missing from the calls without this.
        QCoreApplication::processEvents();
        EXPECT_EQ(desk.calls, c.calls);
        EXPECT_EQ(desk.keyTrace(), c.trace);
        EXPECT_EQ(desk.typed(), c.typed);
        // Holds for each row, including keys that were not swallowed: seeing a key is enough to
        // note that there is a keyboard.
        EXPECT_TRUE(desk.store->sheets()->sawKeyboard());
        if (c.after) {
            EXPECT_TRUE(c.after(desk));
        }
        // A swallowed key reaches no item; the plain item sees the rest unless the composer has
        // the focus.
        if (c.swallowed || c.typed.isEmpty()) {
            // Three rows show the outcomes: Space that solves is swallowed and gives 0, Return in
            // the composer goes to the composer and gives 0, and the right Alt reaches the plain
            // item and gives 1. The check is skipped where text was typed, since the typed text
            // already shows where the key went.
            EXPECT_EQ(desk.seen() - before, c.swallowed || desk.item("composer")->hasActiveFocus() ? 0 : 1);
        }
    }
}

// A panel of its own (the import or save panel) took the focus and went away: the desktop need
// not give the focus back, and keys then reach the desk's window while the application has no
// focus window. They are still the desk's: Escape closes the drawer, Return opens it, F8 mutes.
TEST(KeyboardShortcuts, KeysReachTheDeskAfterAPanelTookTheFocusAndWentAway)
{
    struct Case {
        const char *name;
        Key key;
        QStringList calls;
        QStringList trace;
        bool drawerAfter;
    };
    const Case cases[] = {
        {"Escape closes the open drawer", escape, {"closeAll"}, {"status key cancel"}, false},
        {"Return opens it", enter, {}, {"status key chat"}, true},
        {"F8 mutes", f8, {"mute"}, {"status key mute"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutDesk desk;
        // The fixture's hook would always name the desk's view, which would hide the very state
        // under test.
        desk.keys().hooks().keyWindow = nullptr; // the application's own idea of the key window
        // The recording hook of the fixture closes nothing, so this one really shuts the drawer
        // and reports whether it had been open.
        desk.keys().hooks().closeAllLayers = [&desk] {
            desk.calls.append("closeAll");
            const bool open = desk.store->chat()->chatOpen();
            desk.store->chat()->setChatOpen(false);
            return open;
        };
        // The drawer starts open for Escape only; Return has to find it closed in order to open
        // it.
        desk.store->chat()->setChatOpen(c.key.key == Qt::Key_Escape);
        {
            // The inner block destroys the panel while it has the focus, which is how the
            // application ends up with no focus window.
            QWindow panel;
            panel.resize(200, 100);
            panel.show();
            panel.requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        }
        QCoreApplication::processEvents();
        // The rest means something only in this state, so the test stops here if the focus went
        // back to the desk.
        ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
        press(desk.view, c.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(desk.calls, c.calls);
        EXPECT_EQ(desk.keyTrace(), c.trace);
        EXPECT_EQ(desk.store->chat()->chatOpen(), c.drawerAfter);
    }
}

TEST(KeyboardShortcuts, AHeldF8TogglesMuteOnce)
{
    ShortcutDesk desk;
    press(desk.view, f8);
    // These carry the repeat flag, as a held key does: they are swallowed without toggling again.
    for (int i = 0; i < 3; ++i)
        press(desk.view, {Qt::Key_F8, Qt::NoModifier, {}, 0, 0, true});
    press(desk.view, f8, QEvent::KeyRelease);
    press(desk.view, f8);
    // Six events give two toggles, one for each press that is not a repeat.
    EXPECT_EQ(desk.calls, (QStringList{"mute", "mute"}));
    EXPECT_EQ(desk.keyTrace(), (QStringList{"status key mute", "status key mute"}));
}

TEST(KeyboardShortcuts, TheOpenImageChordOpensOnePanelAtATime)
{
    ShortcutDesk desk;
    const Key ctrlO{Qt::Key_O, Qt::ControlModifier, "o"};
    press(desk.view, ctrlO);
    // The flag goes up while the key is being handled, before the panel itself is asked for. That
    // closes the gap in which a second chord could open another panel.
    EXPECT_TRUE(desk.store->start().importPanelOpen);
    QCoreApplication::processEvents(); // the panel opens after the key is handled
    EXPECT_EQ(desk.calls, QStringList{"importPanel"});
    // The panel is still up: a second chord is swallowed and opens nothing.
    press(desk.view, ctrlO);
    QCoreApplication::processEvents();
    EXPECT_EQ(desk.calls, QStringList{"importPanel"});
    // Swallowed chords must not reach the plain item, including the one that opened nothing.
    EXPECT_EQ(desk.seen(), 0);
    // Super-O is the same chord; Ctrl-Shift-O and a repeat are not.
    desk.store->start().importPanelOpen = false;
    press(desk.view, {Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, "O"});
    press(desk.view, {Qt::Key_O, Qt::ControlModifier, "o", 0, 0, true});
    QCoreApplication::processEvents();
    // The flag was lowered by hand above, as the recording hook has no panel that could close, so
    // it would be up again if either chord had counted.
    EXPECT_FALSE(desk.store->start().importPanelOpen);
    press(desk.view, {Qt::Key_O, Qt::MetaModifier, "o"}); // QTest presses Super alone first
    QCoreApplication::processEvents();
    // The "commandHold" in the middle comes from Super going down alone, before the O that
    // completes the chord.
    EXPECT_EQ(desk.calls, (QStringList{"importPanel", "commandHold", "importPanel"}));
}

TEST(KeyboardShortcuts, SpaceContinuesAnyReplyOfTheModelWithText)
{
    // Builds one message; local marks a notice made by the desk itself and not by the model.
    const auto bubble = [](ChatRole role, const QString &text, bool streaming = false, bool local = false) {
        ChatMessage m;
        m.role = role;
        m.text = text;
        m.streaming = streaming;
        m.local = local;
        return m;
    };
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        bool continues;
    };
    // The search does not stop at the newest bubble: blank bubbles, notices and the user's
    // messages after a reply are passed over until one of the model's replies with text is found.
    // Streaming does not matter, but text made only of blanks does not count.
    const Case cases[] = {
        {"empty transcript", {}, false},
        {"a finished reply", {bubble(ChatRole::User, "题"), bubble(ChatRole::Assistant, "先想一想")}, true},
        {"a reply still streaming", {bubble(ChatRole::Assistant, "先想", true)}, true},
        {"a blank bubble waits after a reply",
         {bubble(ChatRole::Assistant, "先想一想"), bubble(ChatRole::User, "再问"), bubble(ChatRole::Assistant, "", true)}, true},
        {"the tips after a reply", {bubble(ChatRole::Assistant, "先想一想"), bubble(ChatRole::Assistant, "💡 Tips：按 M 画脑图", false, true)},
         true},
        {"a notice after a reply", {bubble(ChatRole::Assistant, "先想一想"), bubble(ChatRole::Assistant, "提示", false, true)},
         true},
        {"only a notice", {bubble(ChatRole::Assistant, "提示", false, true)}, false},
        {"a question without a reply", {bubble(ChatRole::User, "题")}, false},
        {"a blank reply", {bubble(ChatRole::Assistant, "  ")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The function needs only the list of messages, so no desk is booted here.
        EXPECT_EQ(KeyboardShortcuts::latestReplyContinues(c.messages), c.continues);
    }
}

TEST(KeyboardShortcuts, TheBoundKeysReachTheFeaturesThatOwnThem)
{
    // A plain desk without the recording hooks, so the keys act on the stored settings and on the
    // drawer.
    KeyDesk desk;
    desk.kit.writeRecord(SetupGuide::fileName, SetupGuide::donePayload());
    desk.boot();
    QWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The starting value is read and not assumed, and two presses must lead back to it.
    const bool muted = desk.store->records()->settings().muted;
    QTest::keyPress(&window, Qt::Key_F8);
    EXPECT_EQ(desk.store->records()->settings().muted, !muted);
    QTest::keyPress(&window, Qt::Key_F8);
    EXPECT_EQ(desk.store->records()->settings().muted, muted);

    desk.store->chat()->setChatOpen(true);
    QTest::keyPress(&window, Qt::Key_Escape);
    EXPECT_FALSE(desk.store->chat()->chatOpen());
    // The pattern is anchored at both ends, so start-up lines and the function-key lines of the
    // clip filter stay out of the comparison.
    EXPECT_EQ(traceLines(desk.kit.env).filter(QRegularExpression("^status key (mute|cancel)$")),
              (QStringList{"status key mute", "status key mute", "status key cancel"}));
}
