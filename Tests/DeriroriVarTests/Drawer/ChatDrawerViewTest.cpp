/*
 * Checks the chat drawer inside the desk window, from its layout and glass to its microphone chip,
 * tips and sound menu. SetUp() lists one microphone, opens the drawer in the session, loads the
 * window and looks up the drawer and its state object. Tests then change session state or click
 * named items, and read the result from item properties, grabbed pixels or the session itself.
 * Grabbing a frame brings the layout up to date, which is why click() and dragTitle() do so before
 * they read a position. The sound server's address is set to one that cannot answer for the whole
 * run.
 */
#include "../Transport/TransportKit.h"
#include "Support/DeskWindowLoad.h"

#include "Drawer/ChatDrawerState.h"
#include "Drawer/DrawerComposer.h"
#include "Drawer/DrawerActions.h"
#include "Drawer/DrawerGlass.h"
#include "Platform/SoundServer.h"
#include "Speech/VoiceRoute.h"
#include "Voice/SpeechCatalog.h"

#include "DrawerKit.h"
#include "DeriroriVarTests/KeysOnX/BubbleShown.h"

#include "Checkup/CheckupEngine.h"
#include "Dialog/DialogSkills.h"
#include "Session/RecordsState.h"
#include "Speech/DialogSkillsControl.h"

#include "Support/Printers.h"
#include "Support/SessionKit.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// A QML module linked in statically must be named like this, or its import can fail at run time.
// The macro declares the plugin's symbol at global scope, so it stays outside the namespaces.
Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {
// No sound server answers this program, at an address where none ever will, whatever this
// computer runs: the drawer's note where the microphone would be shows wherever none is listed.
const bool noSoundServer = qputenv("PULSE_SERVER", "unix:/nonexistent/voze-no-sound-server");
} // namespace

// The desk window as the app opens it, offscreen, with the drawer open over the sample page, on
// a computer that lists a microphone.
class DrawerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = kit.open();
        listMicrophones({QStringLiteral("USB Mic")});
        session->chat()->setChatOpen(true);
        // A fatal failure inside a called function returns from that function only; this wrapper
        // stops SetUp() as well, before window is used while null.
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        drawer = find(QStringLiteral("ChatDrawer"));
        ASSERT_NE(drawer, nullptr);
        state = drawer->property("view").value<ChatDrawerState *>();
        ASSERT_NE(state, nullptr);
    }

    void listMicrophones(const QStringList &inputs)
    {
        // The list is captured by copy, since it may be asked for long after this call has
        // returned.
        session->controller<VoiceRoute>()->setParts({[inputs] { return inputs; }, {}});
    }
    [[nodiscard]] QQuickItem *find(const QString &name) const { return item(window->contentItem(), name); }
    // Shown: the item and every item above it are visible.
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *found = find(name);
        // isVisible() is false when an item above is hidden, while opacity() is the item's own. A
        // missing item counts as not shown, and a button dimmed to 0.4 as shown.
        return found && found->isVisible() && found->opacity() > 0;
    }
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *found = find(name);
        // A missing item gives this marker, so it cannot pass for one with empty text.
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    [[nodiscard]] QPoint centre(const QString &name) const
    {
        QQuickItem *found = find(name);
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; a
        // missing item then gives the point 0, 0.
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found ? found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint() : QPoint();
    }
    void click(const QString &name)
    {
        (void)window->grabWindow(); // lays out what changed since the last frame
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(name));
    }
    QImage shot(const QString &name)
    {
        QImage image = window->grabWindow();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        image.save((keep.isEmpty() ? kit.env.root() : keep) + u'/' + name + QStringLiteral(".png"));
        return image;
    }
    // The drawer's rectangle in the window.
    [[nodiscard]] QRectF drawerRect() const
    {
        return drawer->mapRectToScene(QRectF(0, 0, drawer->width(), drawer->height()));
    }
    // Drags the title by (dx, dy) in a few steps and lets go.
    void dragTitle(int dx, int dy)
    {
        (void)window->grabWindow();
        const QPoint from = centre(QStringLiteral("ChatDrawerTitle"));
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        // Multiplying before dividing spreads the steps: a dx of -30 moves to -7, -15, -22 and
        // -30, so the last move lands exactly where the button is released. Dividing first would
        // leave the first three at 0.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, from + QPoint(dx * step / 4, dy * step / 4));
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(dx, dy));
    }

    // A camera picture of the window's shape fills the board: red above, blue below.
    void showRedOverBlue()
    {
        // The camera picture has the window's size, so the border between red and blue falls at
        // half the window's height.
        QImage camera(window->width(), window->height(), QImage::Format_RGB32);
        camera.fill(QColor(230, 40, 40));
        for (int y = camera.height() / 2; y < camera.height(); ++y)
            for (int x = 0; x < camera.width(); ++x)
                camera.setPixelColor(x, y, QColor(40, 60, 230));
        session->link()->setUsingSample(false);
        session->link()->setFrame(camera);
        (void)window->grabWindow(); // the picture reaches the board
    }

    // Inside the card the picture shows through the right way up: red a quarter down its
    // middle, blue three quarters down. Gives the red one.
    QColor expectRedOverBlueInCard(const QImage &glass) const
    {
        const QRectF card = drawerRect();
        // In a window 720 high the card runs from 8 to 712, so the two samples lie at 184 and 536,
        // well away from the colour border at 360.
        const QColor upper = glass.pixelColor(int(card.center().x()), int(card.top() + card.height() / 4));
        const QColor lower = glass.pixelColor(int(card.center().x()), int(card.top() + 3 * card.height() / 4));
        // The veil and tint darken the colours, so just the lead of one channel over the other is
        // checked, with a margin of 25.
        EXPECT_GT(upper.red(), upper.blue() + 25) << upper.name().toStdString();
        EXPECT_GT(lower.blue(), lower.red() + 25) << lower.name().toStdString();
        return upper;
    }

    SessionKit kit;
    // The order of these members matters on the way down: the engine is destroyed before the
    // session its QML uses, and the session before the kit.
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QQuickItem *drawer = nullptr;
    ChatDrawerState *state = nullptr;
};

TEST_F(DrawerWindow, TheEmptyDrawerStandsAtTheRightWithItsRowsInOrder)
{
    const QImage empty = shot(QStringLiteral("drawer-empty"));
    const QRectF card = drawerRect();
    EXPECT_EQ(card.width(), 420);
    // The card keeps 8 pixels from the window's edges: at 1100 x 720 its right edge is at 1092 and
    // its height is 704.
    EXPECT_NEAR(card.right(), window->width() - 8, 1);
    EXPECT_NEAR(card.top(), 8, 1);
    EXPECT_NEAR(card.height(), window->height() - 16, 1) << "the board gives the card its height";

    EXPECT_EQ(text(QStringLiteral("ChatStatusLine")), session->chat()->statusLine());
    EXPECT_EQ(text(QStringLiteral("ChatStillNote")), session->link()->stillNote());
    EXPECT_FALSE(shown(QStringLiteral("ChatFollowRow")));
    EXPECT_FALSE(shown(QStringLiteral("PendingShot")));
    EXPECT_EQ(find(QStringLiteral("ChatSound"))->property("title").toString(), QStringLiteral("声音"));
    EXPECT_EQ(find(QStringLiteral("ChatInput"))->property("placeholderText").toString(),
              QStringLiteral("向 AI 导师提问... (Enter 发送)"));
    for (const char *name : {"MicChip", "ChatDiagram", "ChatAnimate", "ChatGrade", "ChatContinue", "ChatMultiShot"})
        EXPECT_TRUE(shown(QString::fromLatin1(name))) << name;
    // Null and not just hidden: no item bears this name until something is being solved.
    EXPECT_EQ(find(QStringLiteral("ChatStop")), nullptr);

    // Top to bottom: title, status, still note, staged picture row's place, composer, buttons, chips.
    const auto top = [&](const char *name) { return centre(QString::fromLatin1(name)).y(); };
    EXPECT_LT(top("ChatDrawerTitle"), top("ChatStatusLine"));
    EXPECT_LT(top("ChatStatusLine"), top("ChatStillNote"));
    EXPECT_LT(top("ChatStillNote"), top("ChatInput"));
    EXPECT_LT(top("ChatInput"), top("ChatDiagram"));
    EXPECT_LT(top("ChatDiagram"), top("ChatContinue"));
    EXPECT_GT(top("ChatContinue"), card.bottom() - 60) << "the transcript's place takes the height between";

    // The card is a dark tint over the page, outlined at its edge.
    const QColor page = empty.pixelColor(int(card.left()) - 40, int(card.center().y()));
    const QColor inside = empty.pixelColor(int(card.center().x()), int(card.center().y()));
    EXPECT_LT(inside.lightness(), page.lightness() - 60) << inside.name().toStdString();
}

TEST_F(DrawerWindow, TheFollowRowShowsItsCaptionAndCancelsAtOnce)
{
    session->chat()->setFollowID(QUuid::createUuid());
    EXPECT_TRUE(shown(QStringLiteral("ChatFollowRow")));
    EXPECT_EQ(text(QStringLiteral("ChatFollowCaption")), QStringLiteral("追问上下文"));
    // Solving changes the caption but does not lock the row: the cancel below clears the follow id
    // while solving is still set.
    session->chat()->setSolving(true);
    EXPECT_EQ(text(QStringLiteral("ChatFollowCaption")), QStringLiteral("追问中"));
    click(QStringLiteral("ChatFollowCancel"));
    EXPECT_FALSE(session->chat()->followID().has_value());
    EXPECT_FALSE(shown(QStringLiteral("ChatFollowRow")));
}

TEST_F(DrawerWindow, AStagedPictureShowsAsAThumbnailAndIsRemoved)
{
    PendingShotState pending;
    // begin() gives the number of this preparation, and the picture is staged with that same
    // number. The row already shows between the two, with a caption and no thumbnail.
    const qint64 generation = pending.begin();
    session->chat()->setPendingShot(pending);
    EXPECT_TRUE(shown(QStringLiteral("PendingShot")));
    EXPECT_EQ(text(QStringLiteral("PendingShotCaption")), QStringLiteral("正在准备题图…"));
    EXPECT_FALSE(shown(QStringLiteral("PendingShotThumb")));
    EXPECT_EQ(find(QStringLiteral("ChatInput"))->property("placeholderText").toString(),
              QStringLiteral("正在准备题图，好了再发送"));

    ASSERT_TRUE(pending.stage(generation, jpegOf(QSize(300, 600), QColor(230, 120, 40))));
    // pending is the test's own copy, so the staged picture reaches the drawer when it is set a
    // second time.
    session->chat()->setPendingShot(pending);
    const QImage staged = shot(QStringLiteral("drawer-pending"));
    EXPECT_EQ(text(QStringLiteral("PendingShotCaption")), QStringLiteral("这张题图还没发送"));
    ASSERT_TRUE(shown(QStringLiteral("PendingShotThumb")));
    QQuickItem *thumb = find(QStringLiteral("PendingShotThumb"));
    // 300 x 600 scaled to 72 high: 72 * 300 / 600 = 36 wide.
    EXPECT_EQ(QSizeF(thumb->width(), thumb->height()), QSizeF(36, 72)) << "tall: 72 high, narrowed in proportion";
    const QPoint middle = centre(QStringLiteral("PendingShotThumb"));
    const QColor painted = staged.pixelColor(middle);
    // JPEG coding and scaling shift the colour a little, so 12 either way is allowed.
    EXPECT_NEAR(painted.red(), 230, 12);
    EXPECT_NEAR(painted.green(), 120, 12);
    EXPECT_TRUE(shown(QStringLiteral("FalseTouchPendingShot")));
    EXPECT_LT(centre(QStringLiteral("PendingShot")).y(), centre(QStringLiteral("ChatInput")).y());

    click(QStringLiteral("RemovePendingShot"));
    EXPECT_FALSE(shown(QStringLiteral("PendingShot")));
    EXPECT_TRUE(session->chat()->pendingShot().withheld);
}

TEST_F(DrawerWindow, WhileSolvingTheControlsTakeTheirBusyForms)
{
    session->chat()->setSolving(true);
    const QImage busy = shot(QStringLiteral("drawer-solving"));
    EXPECT_EQ(text(QStringLiteral("ChatSendTitle")), QStringLiteral("解答中..."));
    EXPECT_TRUE(shown(QStringLiteral("ChatStop")));
    // Dimmed but still in place, unlike the diagram button below, which is gone while its own
    // drawing runs.
    EXPECT_DOUBLE_EQ(find(QStringLiteral("ChatDiagram"))->opacity(), 0.4);
    EXPECT_DOUBLE_EQ(find(QStringLiteral("ChatContinue"))->opacity(), 0.4);
    EXPECT_GT(centre(QStringLiteral("ChatStop")).x(), centre(QStringLiteral("ChatGrade")).x()) << "a fourth button";

    // A diagram being drawn: its own button is the stop, in its place.
    session->chat()->setSolvingVisual(QStringLiteral("diagram"));
    (void)shot(QStringLiteral("drawer-solving-diagram"));
    EXPECT_EQ(find(QStringLiteral("ChatDiagram")), nullptr);
    EXPECT_LT(centre(QStringLiteral("ChatStop")).x(), centre(QStringLiteral("ChatAnimate")).x());
    click(QStringLiteral("ChatStop"));
    EXPECT_FALSE(session->chat()->solving());
    EXPECT_TRUE(shown(QStringLiteral("ChatDiagram")));
    EXPECT_EQ(find(QStringLiteral("ChatStop")), nullptr);
}

TEST_F(DrawerWindow, TheMicrophoneChipChangesItsIdentifierWithDictation)
{
    EXPECT_TRUE(shown(QStringLiteral("MicChip")));
    session->voice()->setListening(true);
    // The chip is found under another name while dictation runs, so the old name must give nothing
    // rather than a hidden item.
    EXPECT_EQ(find(QStringLiteral("MicChip")), nullptr);
    ASSERT_TRUE(shown(QStringLiteral("ListeningLabel")));
    QQuickItem *chip = find(QStringLiteral("ListeningLabel"));
    EXPECT_EQ(chip->property("title").toString(), QStringLiteral("正在听"));
    EXPECT_EQ(chip->property("strokeWidth").toInt(), 2);
    (void)shot(QStringLiteral("drawer-listening"));
}

// The microphone chip stands only where the computer lists a microphone, read again each time
// the drawer opens; without one the text field takes the row beside the send button, and as no
// sound server answers here the drawer says so on a line of its own above it, at the smallest
// window too.
TEST_F(DrawerWindow, TheMicrophoneChipStandsOnlyWhereTheComputerListsOne)
{
    // True when the address was put into the environment, which happens during static
    // initialisation, before a test runs.
    ASSERT_TRUE(noSoundServer);
    // Polled for up to 10 s, because the text expected of the note depends on the state being
    // Gone.
    ASSERT_TRUE(QTest::qWaitFor([] { return SoundServer::now().state == SoundServer::State::Gone; }, 10'000))
        << "a sound server answered";
    EXPECT_EQ(window->size(), QSize(1100, 720)) << "the desk opens at its smallest window";
    struct Case {
        const char *name;
        QStringList inputs;
        bool chip;
    };
    // The rounds run in one drawer and build on each other: the chip must come when a microphone
    // appears, stay with two, and go again when none is left.
    const Case cases[] = {
        {"no microphone", {SpeechCatalog::noMicrophone}, false},
        {"a microphone plugged in", {QStringLiteral("USB Mic")}, true},
        {"two microphones", {QStringLiteral("USB Mic"), QStringLiteral("Webcam Mic")}, true},
        {"unplugged again", {SpeechCatalog::noMicrophone}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        listMicrophones(c.inputs);
        // Closed and opened again with a frame between, since the new list is read on opening and
        // not when it changes.
        session->chat()->setChatOpen(false);
        (void)window->grabWindow();
        session->chat()->setChatOpen(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("ChatInput")); }, 5000));
        (void)shot(QStringLiteral("drawer-microphone-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
        EXPECT_EQ(shown(QStringLiteral("MicChip")), c.chip);
        const bool note = !c.chip;
        EXPECT_EQ(shown(QStringLiteral("MicUnavailable")), note);
        QQuickItem *field = find(QStringLiteral("ChatInput"));
        QQuickItem *row = find(QStringLiteral("ChatComposerRow"));
        ASSERT_NE(row, nullptr);
        const auto sceneRect = [](QQuickItem *item) {
            return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
        };
        const QRectF fieldRect = sceneRect(field);
        const QRectF rowRect = sceneRect(row);
        if (note) {
            EXPECT_EQ(find(QStringLiteral("MicUnavailable"))->property("title").toString(), DrawerComposer::noServerNote);
            QQuickItem *noteItem = find(QStringLiteral("MicUnavailable"));
            EXPECT_LE(sceneRect(noteItem).bottom(), fieldRect.top())
                << "the note stands on a line of its own above the field";
        }
        // Left edges more than 1 pixel apart mean that something stands before the field; that
        // must be so exactly when the chip is there.
        EXPECT_EQ(fieldRect.left() > rowRect.left() + 1, c.chip) << "the field starts the row without the chip";
        // All of the row but the send button and the gap before it, the note taking none of it.
        const double rest = rowRect.width() - find(QStringLiteral("ChatSend"))->width() - row->property("spacing").toDouble();
        // With the chip the field is narrower by an amount not computed here, so its width is
        // checked just without it.
        if (!c.chip) {
            EXPECT_NEAR(fieldRect.width(), rest, 1) << "the field is narrower than its row allows";
        }
    }
}

// No sound server answers here, and the drawer says so where the microphone would be. A desk that
// ran no checkup this start offers no reading tip ("读快一点") then; a checkup of this start that
// heard its test reading, on a speaker reached without the sound server, does.
TEST_F(DrawerWindow, TheReadingTipStandsOnlyWhereAReadingCanBeHeard)
{
    ASSERT_TRUE(noSoundServer);
    ASSERT_TRUE(QTest::qWaitFor([] { return SoundServer::now().state == SoundServer::State::Gone; }, 10'000))
        << "a sound server answered";
    const QString reply = QStringLiteral("先想一想：等式两边同时减去 5 会怎样？");
    const QString question = QStringLiteral("3x+5=20 怎么解");
    struct Case {
        const char *name;
        bool checkupHeard; // this start's checkup heard its reading; else none ran
        bool tip;
    };
    // The round without a checkup comes first: the second one marks the checkup as run in the
    // shared session, and nothing here undoes that.
    const Case cases[] = {
        {"no checkup this start", false, false},
        {"this start's checkup heard the reading", true, true},
    };
    auto &skills = *session->controller<DialogSkillsControl>();
    // The settings are kept in a file in the test's folder, so the user's own are neither read nor
    // changed through them.
    skills.setDefaults([path = kit.env.root() + QStringLiteral("/defaults.ini")] {
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    });
    // A picker that gives 0 each time takes chance out of the choice between tips.
    skills.setPicker([](qint64) { return qint64(0); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.checkupHeard) {
            // Starts from the pending rows and turns just the tts and speaker rows healthy, so the
            // tip is seen to need no other row to have passed.
            QList<CheckRow> rows = CheckupEngine::pending();
            for (CheckRow &row : rows)
                if (row.id == u"tts" || row.id == u"speaker")
                    row = {row.id, row.title, row.group, CheckRow::Status::Healthy, QStringLiteral("电脑朗读")};
            session->records()->setCheckup(rows);
            session->records()->setCheckupRan(true);
        }
        // Every tip but the reading one was shown today.
        DialogSkills::TipState state = skills.tips();
        const qint64 today = DialogSkills::dayOf(double(session->clock().now().toSecsSinceEpoch()), QTimeZone::systemTimeZone());
        state.shownDay.clear();
        for (const DialogSkills::WeightedTip &t : DialogSkills::candidates(reply, question, true, QStringLiteral("socratic")))
            if (t.tip.id != u"tts")
                state.shownDay[t.tip.id] = today;
        skills.setTips(state);
        // The count is taken before the reply is noted, because the tip may arrive as a new
        // message some time later.
        const qsizetype before = session->chat()->messages().size();
        skills.noteSkillReply(reply, question);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->chat()->messages().size() > before; }, 5000));
        const ChatMessage tip = session->chat()->messages().last();
        QQuickItem *bubble = nullptr;
        // A frame is grabbed in each poll, so the transcript gets the chance to make the new
        // message's bubble; the bubble is named after the message id without braces.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            (void)window->grabWindow();
            bubble = find(QStringLiteral("ChatBubble-") + tip.id.toString(QUuid::WithoutBraces));
            return bubble != nullptr;
        }, 5000));
        const QString shownText = bubbleShown(bubble);
        ASSERT_TRUE(shownText.startsWith(QStringLiteral("💡 Tips："))) << shownText.toStdString();
        // A tip comes in both rounds; what differs is whether it is the reading one.
        EXPECT_EQ(shownText.contains(QStringLiteral("读快一点")), c.tip) << shownText.toStdString();
        (void)shot(QStringLiteral("drawer-reading-tip-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
}

TEST_F(DrawerWindow, TheTextFieldEditsTheComposer)
{
    // The first-run guide, which takes every key while it shows, is done.
    session->sheets()->setShowSetupGuide(false);
    QQuickItem *field = find(QStringLiteral("ChatInput"));
    ASSERT_NE(field, nullptr);
    click(QStringLiteral("ChatInput"));
    EXPECT_TRUE(field->hasActiveFocus());
    for (const char key : {'a', 'b', 'c'})
        QTest::keyClick(window, key);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("abc"));
    EXPECT_EQ(session->chat()->input(), QStringLiteral("abc"));
    // The other direction, tried after typing: a text set in the session replaces what the field
    // held.
    session->chat()->setInput(QStringLiteral("第二题"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("第二题"));
}

TEST_F(DrawerWindow, TheTitleDragsTheCardAndDocksItNearItsPlace)
{
    const QRectF docked = drawerRect();
    // 20 left and 10 down is near enough to the docked place that the card goes back and both
    // offsets end at 0.
    dragTitle(-20, 10);
    EXPECT_EQ(session->chat()->chatOffsetX(), 0);
    EXPECT_EQ(session->chat()->chatOffsetY(), 0);

    // 30 left is far enough to stay. The offsets are exactly -30 and 10, because the first drag
    // left nothing behind.
    dragTitle(-30, 10);
    EXPECT_EQ(session->chat()->chatOffsetX(), -30);
    EXPECT_EQ(session->chat()->chatOffsetY(), 10);
    (void)window->grabWindow();
    EXPECT_NEAR(drawerRect().left(), docked.left() - 30, 1);
    EXPECT_NEAR(drawerRect().top(), docked.top() + 10, 1);
}

TEST_F(DrawerWindow, TheSoundMenuListsTheRatesAndSetsOne)
{
    session->records()->editSettings([](DeskSettings &s) { s.readRate = 1.1; });
    click(QStringLiteral("ChatSound"));
    ASSERT_TRUE(shown(QStringLiteral("ChatSoundMenu")));
    (void)shot(QStringLiteral("drawer-sound-menu"));
    EXPECT_FALSE(shown(QStringLiteral("ChatSoundStop")));
    // Rates are named and shown with two decimals, so 1.1 is found as 1.10, and the current one
    // carries the tick.
    EXPECT_EQ(find(QStringLiteral("ChatSoundRate-1.10"))->property("title").toString(), QStringLiteral("✓ 1.10×"));
    EXPECT_LT(centre(QStringLiteral("ChatSoundRate-1.00")).y(), centre(QStringLiteral("ChatSoundRate-1.10")).y());
    EXPECT_LT(centre(QStringLiteral("ChatSoundRate-1.10")).y(), centre(QStringLiteral("ChatSoundRate-1.25")).y());
    click(QStringLiteral("ChatSoundRate-1.25"));
    EXPECT_EQ(session->records()->settings().readRate, 1.25);
    EXPECT_FALSE(shown(QStringLiteral("ChatSoundMenu")));

    // Muted: the label reads so in orange, reading or not.
    session->voice()->setSpeaking(true);
    EXPECT_EQ(find(QStringLiteral("ChatSound"))->property("title").toString(), QStringLiteral("正在读"));
    click(QStringLiteral("ChatSound"));
    EXPECT_TRUE(shown(QStringLiteral("ChatSoundStop")));
    click(QStringLiteral("ChatSoundMute"));
    EXPECT_TRUE(session->records()->settings().muted);
    QQuickItem *label = find(QStringLiteral("ChatSound"));
    EXPECT_EQ(label->property("title").toString(), QStringLiteral("已静音"));
    EXPECT_EQ(label->property("foreground").value<QColor>(), QColor::fromRgbF(1, 0.584f, 0));
}

TEST_F(DrawerWindow, TheGlassShowsTheBoardBehindBlurredAndDarkenedInTheRoundedCard)
{
    showRedOverBlue();
    auto *glassItem = qobject_cast<DrawerGlass *>(find(QStringLiteral("DrawerGlass")));
    ASSERT_NE(glassItem, nullptr);
    glassItem->refresh(); // as its next look would
    const QImage glass = shot(QStringLiteral("drawer-glass"));
    const QRectF card = drawerRect();

    // Inside the card the picture shows through, darkened, the right way up.
    const QColor upper = expectRedOverBlueInCard(glass);
    EXPECT_LT(upper.red(), 140) << "under the veil and the tint";
    // Blurred: the edge between the halves is soft inside the card, sharp beside it.
    const int edge = window->height() / 2;
    // Three pixels above the colour border and 30 left of the card: with no glass there the
    // picture is still clear red.
    const QColor beside = glass.pixelColor(int(card.left()) - 30, edge - 3);
    EXPECT_GT(beside.red(), 200) << beside.name().toStdString();
    const QColor within = glass.pixelColor(int(card.center().x()), edge - 3);
    // The same height inside the card, compared with the blue a quarter down, which is far from
    // the border. The camera picture is plain red at both heights, so the extra blue here comes
    // from the blur.
    EXPECT_GT(within.blue(), upper.blue() + 10) << "the blue half bleeds across the edge: " << within.name().toStdString();
    // The rounded corner leaves the board as it is.
    const QColor corner = glass.pixelColor(int(card.left()) + 1, int(card.top()) + 1);
    // One pixel in from both edges lies outside the rounded corner, so the undarkened red of the
    // board must show.
    EXPECT_GT(corner.red(), 200) << corner.name().toStdString();
}

TEST_F(DrawerWindow, AClosedDrawersGlassTakesThePictureAgainWhenItOpens)
{
    session->chat()->setChatOpen(false);
    (void)window->grabWindow();
    // The picture changes while the glass is out of sight, and no refresh() is called here:
    // opening alone has to bring the new picture.
    showRedOverBlue(); // while the drawer is closed
    session->chat()->setChatOpen(true);
    (void)expectRedOverBlueInCard(shot(QStringLiteral("drawer-glass-reopened")));
}

TEST_F(DrawerWindow, TheTranscriptTakesTheHeightBetweenTheRowsAndTheDrawersTextScale)
{
    QQuickItem *transcript = find(QStringLiteral("ChatTranscript"));
    ASSERT_NE(transcript, nullptr) << "the transcript view is loaded into its slot";
    (void)window->grabWindow();
    const QRectF place = transcript->mapRectToScene(QRectF(0, 0, transcript->width(), transcript->height()));
    QQuickItem *note = find(QStringLiteral("ChatStillNote"));
    // In scene coordinates, the transcript may start no higher than the still note's lower edge
    // and end no lower than the field's upper edge.
    EXPECT_GE(place.top(), note->mapToScene(QPointF(0, note->height())).y());
    EXPECT_LE(place.bottom(), find(QStringLiteral("ChatInput"))->mapToScene(QPointF(0, 0)).y());
    EXPECT_GT(place.height(), 300);
    EXPECT_NEAR(place.width(), 420 - 32, 1);

    // Set on the drawer's state after the transcript is loaded, so the value has to follow into
    // the view and not just be read once.
    state->setTextScale(1.5);
    EXPECT_EQ(transcript->property("textScale").toDouble(), 1.5);
    (void)shot(QStringLiteral("drawer-with-transcript"));
}

TEST_F(DrawerWindow, WithoutALogoTheTitleShowsTheCyanTriangle)
{
    // shown() is false both for a hidden item and for one never made, so either way of leaving the
    // logo out passes; the triangle must then take its place.
    EXPECT_FALSE(shown(QStringLiteral("ChatDrawerLogo")));
    EXPECT_TRUE(shown(QStringLiteral("ChatDrawerTriangle")));
}
