/*
 * Sends real key presses to the desk window while the settings window is open over the board, and
 * checks who receives them. Each test starts from a booted session and an active window, opens a
 * settings tab and then types or presses Escape. Two kinds of evidence are compared: the state of
 * the session and its pages, and the trace lines that desk shortcuts leave when they run. An empty
 * shortcut list means that the keys never got through to the desk.
 */
#include "SettingsViewKit.h"

#include "Support/DeskWindowLoad.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The desk window as the app opens it, its session booted (so the desk's key handler sees
// every key), with the settings window shown over the board. Keys go through the window.
class SettingsKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = kit.open(kit.stillBootConfig());
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
        // Activation is only a request to the window system, so it is awaited; keys sent earlier
        // might not find the focused item.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    void openSettings(int tab)
    {
        // The tab is chosen before the window is shown, so that it opens on that page. Callers
        // wrap this in ASSERT_NO_FATAL_FAILURE, since a failed wait here would not end their test.
        session->sheets()->setSettingsTab(tab);
        session->sheets()->setShowSettings(true);
        ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("SettingsPageTitle")); }));
    }
    [[nodiscard]] QQuickItem *find(const QString &name) const { return item(window->contentItem(), name); }
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *found = find(name);
        return found && found->isVisible();
    }
    void click(QQuickItem *target)
    {
        (void)window->grabWindow(); // lays out what changed since the last frame
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }
    // The desk shortcuts that ran, by their trace lines.
    [[nodiscard]] QStringList shortcutsRun() const
    {
        // Anchored at both ends, so that only these whole lines count and other status lines can't
        // upset the empty-list checks.
        static const QRegularExpression action(
            QStringLiteral("^status key (solve|chat|cancel|control|guide|keyboardGuide|mute|fullscreen|voice)$"));
        return traceLines(kit.env).filter(action);
    }
    void grab(const QString &name)
    {
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        window->grabWindow().save((keep.isEmpty() ? kit.env.root() : keep) + u'/' + name + QStringLiteral(".png"));
    }

    // The order matters at teardown: members are destroyed from the last to the first, so the
    // engine and its QML go before the session they use, and the session before its kit.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

} // namespace

TEST_F(SettingsKeys, WhatIsTypedIntoAFieldStaysInTheField)
{
    ASSERT_NO_FATAL_FAILURE(openSettings(1));
    QQuickItem *editor = find(QStringLiteral("SystemPromptEditor"));
    ASSERT_NE(editor, nullptr);
    const QString prompt = editor->property("text").toString();
    editor->forceActiveFocus();
    // With the cursor at 0 the keys land in front of the prompt: a space, an s, and one line break
    // each for Return and Enter, which gives " s\n\n" before the old text.
    editor->setProperty("cursorPosition", 0);
    for (const int key : {int(Qt::Key_Space), int(Qt::Key_S), int(Qt::Key_Return), int(Qt::Key_Enter)})
        QTest::keyClick(window, Qt::Key(key));
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->property("text").toString(), QStringLiteral(" s\n\n") + prompt);
    EXPECT_EQ(shortcutsRun(), QStringList());
    EXPECT_FALSE(session->chat()->chatOpen()) << "Return opened no drawer";
    EXPECT_TRUE(session->sheets()->showSettings());
}

TEST_F(SettingsKeys, EscapeClosesTheDropDownFirstThenTheWindowThroughItsCancel)
{
    const QString model = session->records()->settings().modelName;
    ASSERT_NO_FATAL_FAILURE(openSettings(1));
    // Opening the settings must have taken the snapshot that Cancel later restores, so the edit is
    // made only after this check.
    ASSERT_TRUE(session->start().settingsSnapshot.has_value());
    session->records()->editSettings([](DeskSettings &s) { s.modelName = QStringLiteral("edited"); });
    ASSERT_TRUE(runUntil([&] { return find(QStringLiteral("VoiceFlowStep2")) != nullptr; }));
    QQuickItem *menu = find(QStringLiteral("VoiceFlowStep2"));
    // A QPointer turns null if the popup is deleted on closing, which the wait after the first
    // Escape accepts as closed.
    QPointer<QObject> dropDown = menu->property("popup").value<QObject *>();
    ASSERT_NE(dropDown, nullptr);
    click(menu);
    ASSERT_TRUE(runUntil([&] { return dropDown->property("opened").toBool(); }));
    grab(QStringLiteral("settings-drop-down-open"));

    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !dropDown || !dropDown->property("visible").toBool(); }));
    // One more turn of the event loop lets a second reaction to the same Escape show itself before
    // the window is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(session->sheets()->showSettings()) << "only the drop-down closed";
    EXPECT_TRUE(session->start().settingsSnapshot.has_value());
    EXPECT_EQ(session->records()->settings().modelName, QStringLiteral("edited"));

    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    ASSERT_TRUE(runUntil([&] { return !session->start().settingsSnapshot.has_value(); }))
        << "the window's cancel lets the edit snapshot go";
    EXPECT_EQ(session->records()->settings().modelName, model) << "and takes the edit back";
    // An Escape that reached the desk would have left "status key cancel", which the pattern in
    // shortcutsRun() matches.
    EXPECT_EQ(shortcutsRun(), QStringList()) << "the desk's cancel never ran";
}
