/*
 * Runs the chat drawer's actions on a fresh rig and checks what they leave behind: signals, store
 * state, trace lines and the settings file. The voice tests set the starting state by hand, end or
 * toggle the dictation and compare the recorded requests in order. Where a request would set off
 * work that the test does not want, it is disconnected from its controller in the store but still
 * recorded. Effects that arrive through the event loop are awaited with runUntil; the others are
 * read straight after the call.
 */
#include "ActionsRig.h"

#include "Chat/ChatDrawerDrag.h"
#include "Chat/HintBook.h"
#include "Lessons/MindMapNodes.h"
#include "Speech/Listening.h"
#include "Speech/PreparedVoice.h"
#include "Support/Printers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// What the drawer's requests to the dictation's owner were, in order.
struct VoiceRequests {
    // The lambdas capture this and the connections have no context object, so the recorder must
    // not be copied or moved once it is built.
    explicit VoiceRequests(DrawerActions &drawer)
    {
        // The proof flag changes the recorded text, so a cancel that carries proof cannot pass for
        // the plain "cancel-pending" the tests expect.
        QObject::connect(&drawer, &DrawerActions::pendingVoiceCancelRequested,
                         [this](bool proof) { seen.append(proof ? "cancel-pending proof" : "cancel-pending"); });
        QObject::connect(&drawer, &DrawerActions::micStartRequested, [this] { seen.append("start"); });
        // A missing count is written as "none" and not as 0: a turn that never started gives no
        // count, while a cancelled one reports 0 characters.
        QObject::connect(&drawer, &DrawerActions::micStopRequested, [this](bool send, std::optional<qsizetype> chars) {
            seen.append(QStringLiteral("stop send=%1 chars=%2")
                            .arg(send ? "1" : "0", chars ? QString::number(*chars) : QStringLiteral("none")));
        });
        QObject::connect(&drawer, &DrawerActions::preparedVoiceSendRequested,
                         [this](const QString &text) { seen.append(QStringLiteral("send ") + text); });
    }
    // One list for all four signals, so the order between them is checked too, such as the stop
    // coming before the send.
    QStringList seen;
};
}

TEST(DrawerActions, EndingADictation)
{
    // The rows fill these fields by position and leave off the trailing ones that keep their
    // default. A new field therefore belongs at the end, or the values of the existing rows shift.
    struct Case {
        const char *name;
        bool send;
        bool listening;
        bool pending = false;
        QString cardTitle = HintBook::listenTitle;
        QString subtitle = HintBook::listenSubtitle;
        QString draft = {};
        // Status line before the call; statusAfter is what it must be afterwards.
        QString status = QStringLiteral("空闲");
        QStringList requests;
        QString cardAfter = HintBook::listenTitle;
        QString statusAfter = QStringLiteral("空闲");
        // Text expected in the composer after the call. The default is what the loop types in, so
        // a row that leaves it out says the typed text survives; the two rows that cancel while
        // listening expect it to be emptied.
        QString input = QStringLiteral("打的字");
    };
    // The sentence sent is the longer of the card's subtitle and the draft, with outer blanks
    // removed: a subtitle of 6 characters beats a draft of 3, and " 三加五等于几\n" counts as 6 and
    // beats 三加. The standing listenSubtitle is not counted as speech, so with a blank draft the
    // count is 0, nothing is sent and both card and status say so. A cancel resets the status only
    // if it still shows the listening hint; 已复制 stays.
    const Case cases[] = {
        {"released to send what was heard", true, true, false, HintBook::listenTitle, QStringLiteral("三加五等于几"),
         QStringLiteral("三加五"), QStringLiteral("空闲"),
         {"stop send=0 chars=6", "send 三加五等于几"}},
        {"the longer draft wins", true, true, false, HintBook::listenTitle, QStringLiteral("三加"),
         QStringLiteral(" 三加五等于几\n"), QStringLiteral("空闲"), {"stop send=0 chars=6", "send 三加五等于几"}},
        {"only blanks heard", true, true, false, HintBook::listenTitle, HintBook::listenSubtitle, QStringLiteral("  "),
         QStringLiteral("空闲"), {"stop send=0 chars=0"}, HintBook::noSpeechTitle, HintBook::noSpeechTitle},
        {"cancelled while listening", false, true, false, HintBook::listenTitle, QStringLiteral("三加"), QString(),
         HintBook::listenSubtitle, {"stop send=0 chars=0"}, HintBook::listenTitle, QStringLiteral("空闲"), QString()},
        {"cancelled keeps an unrelated status", false, true, false, HintBook::listenTitle, QStringLiteral("三加"),
         QString(), QStringLiteral("已复制"), {"stop send=0 chars=0"}, HintBook::listenTitle, QStringLiteral("已复制"),
         QString()},
        {"a pending turn is dropped", false, false, true, HintBook::listenTitle, HintBook::listenSubtitle, QString(),
         QStringLiteral("空闲"), {"cancel-pending"}},
        {"a second release after no speech", true, false, false, HintBook::noSpeechTitle, HintBook::listenSubtitle,
         QString(), QStringLiteral("空闲"), {}, HintBook::noSpeechTitle},
        {"a turn that never started", true, false, false, HintBook::listenTitle, HintBook::listenSubtitle, QString(),
         QStringLiteral("空闲"), {"stop send=0 chars=none"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row, so that the card, status or draft of one row cannot reach the
        // next.
        ActionsRig rig;
        VoiceRequests requests(rig.drawer);
        // Only the drawer's requests are watched here: the sentence is not asked.
        QObject::disconnect(&rig.drawer, &DrawerActions::preparedVoiceSendRequested,
                            rig.store->controller<PreparedVoice>(), nullptr);
        VoiceState &voice = *rig.store->voice();
        voice.setListening(c.listening);
        voice.setVoicePending(c.pending);
        voice.setVoiceCardTitle(c.cardTitle);
        voice.setVoiceSubtitle(c.subtitle);
        rig.chat.setStatusLine(c.status);
        rig.chat.setInput(QStringLiteral("打的字"));
        // The drawer takes a function that returns the draft, not the text itself. The lambda
        // holds its own copy of the row's text.
        rig.drawer.setVoiceDraft([draft = c.draft] { return draft; });
        rig.drawer.finishVoice(c.send);
        // The result is not checked here: if too few requests come, the comparison below shows
        // which are missing. For the row that expects none the condition is true from the start.
        runUntil([&] { return requests.seen.size() >= c.requests.size(); }, 1000);
        EXPECT_EQ(requests.seen, c.requests);
        EXPECT_EQ(voice.voiceCardTitle(), c.cardAfter);
        EXPECT_EQ(rig.chat.statusLine(), c.statusAfter);
        EXPECT_EQ(rig.chat.input(), c.input);
    }
}

// The drawer's stop is the staged shot's: the microphone goes quiet, the next attempt gets a
// generation of its own and the stop line reports the characters.
TEST(DrawerActions, AStopEndsTheDictationThroughTheSession)
{
    // The stop request stays connected in this test, so the session handles it and the trace line
    // shows the outcome.
    struct Case {
        const char *name;
        bool send;
        bool listening;
        QString draft;
        QString line;
    };
    // In the trace, was tells whether the microphone was listening before the stop. A cancel
    // reports 0 characters although a draft of 2 exists. The turn that never started gives no
    // count of its own, so the 3 characters of 打的字 in the composer are reported instead.
    const Case cases[] = {
        {"released to send what was heard", true, true, QStringLiteral("三加五等于几"),
         QStringLiteral("status mic stop send=0 was=1 chars=6 level_max=0.000")},
        {"cancelled while listening", false, true, QStringLiteral("三加"),
         QStringLiteral("status mic stop send=0 was=1 chars=0 level_max=0.000")},
        {"a turn that never started counts the composer", true, false, QString(),
         QStringLiteral("status mic stop send=0 was=0 chars=3 level_max=0.000")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionsRig rig;
        VoiceState &voice = *rig.store->voice();
        voice.setListening(c.listening);
        rig.chat.setInput(QStringLiteral("打的字"));
        rig.drawer.setVoiceDraft([draft = c.draft] { return draft; });
        // Read before the call, because the check is on the step of exactly one and not on a fixed
        // number.
        const qint64 generation = rig.store->speech().voiceGeneration;
        rig.drawer.finishVoice(c.send);
        // Asserted, since the checks after it mean nothing until the stop has been handled. The
        // comparison that follows also fails if the stop is traced twice.
        ASSERT_TRUE(runUntil([&] { return !rig.trace().filter(QStringLiteral("mic stop")).isEmpty(); }));
        EXPECT_EQ(rig.trace().filter(QStringLiteral("mic stop")), QStringList{c.line});
        EXPECT_FALSE(voice.listening());
        EXPECT_EQ(rig.store->speech().voiceGeneration, generation + 1);
    }
}

// The trace puts the line break as a space and cuts the text to 48 characters, but counts the
// whole utterance: 3 characters, a line break and 60 more give chars=64, while the text shown is
// 第一行, a space and 44 of the 60.
TEST(DrawerActions, ASentUtteranceIsTracedOnOneLine)
{
    ActionsRig rig;
    rig.store->voice()->setListening(true);
    const QString said = QStringLiteral("第一行\n") + QString(60, u'长');
    rig.drawer.setVoiceDraft([said] { return said; });
    rig.drawer.finishVoice(true);
    const QString shown = (QStringLiteral("第一行 ") + QString(60, u'长')).left(48);
    EXPECT_EQ(rig.trace().filter(QStringLiteral("voice send")),
              QStringList{QStringLiteral("status voice send chars=64 text=") + shown});
}

// One rig goes through the button's states in turn, so each block starts from what the press
// before it left. Reordering the blocks changes what they test.
TEST(DrawerActions, TheMicrophoneButton)
{
    ActionsRig rig;
    VoiceRequests requests(rig.drawer);
    // The requests are what this test reads: no listening turn opens behind them.
    QObject::disconnect(&rig.drawer, &DrawerActions::micStartRequested, rig.store->controller<Listening>(), nullptr);
    VoiceState &voice = *rig.store->voice();
    SessionPlain::Speech &speech = rig.store->speech();

    // After a turn that heard nothing, a press only clears the card; the next listens.
    voice.setVoiceCardTitle(HintBook::noSpeechTitle);
    rig.drawer.toggleMic();
    EXPECT_EQ(voice.voiceCardTitle(), HintBook::listenTitle);
    EXPECT_TRUE(requests.seen.isEmpty());
    // Taken after the press that only cleared the card, so the step of one below belongs to the
    // press that starts listening.
    const qint64 generation = speech.voiceGeneration;
    rig.drawer.toggleMic();
    EXPECT_EQ(requests.seen, QStringList{"start"});
    EXPECT_EQ(speech.voiceGeneration, generation + 1);
    // The trigger remembers how the turn began. Later presses depend on it: during a click turn a
    // press sends, during a key turn it cancels.
    EXPECT_EQ(speech.voiceTrigger, QStringLiteral("click"));

    // A click that has not started listening yet is dropped.
    rig.drawer.toggleMic();
    // With Listening disconnected the start request left listening unset, and that is the state in
    // which this press finds the turn.
    EXPECT_EQ(requests.seen.last(), QStringLiteral("cancel-pending"));

    // Listening by click: the press sends.
    speech.voiceTrigger = QStringLiteral("click");
    // Set by hand, because no listening turn was opened behind the recorded start.
    voice.setListening(true);
    rig.drawer.setVoiceDraft([] { return QStringLiteral("十二"); });
    rig.drawer.toggleMic();
    // Only the last entry is compared, as a stop request is recorded ahead of the send.
    ASSERT_TRUE(runUntil([&] { return requests.seen.last() == QStringLiteral("send 十二"); }));

    // Listening by the push-to-talk key: the press cancels.
    requests.seen.clear();
    voice.setListening(true);
    // The draft is still 十二, as in the block before; with the trigger now "key" the same press
    // cancels instead of sending, and the stop reports 0 characters.
    speech.voiceTrigger = QStringLiteral("key");
    rig.drawer.toggleMic();
    EXPECT_EQ(requests.seen, QStringList{"stop send=0 chars=0"});
    EXPECT_FALSE(voice.listening());
    EXPECT_TRUE(speech.voiceTrigger.isEmpty()) << "the stop ends the key's turn";
    // A key turn still being set up: the press drops it.
    speech.voiceTrigger = QStringLiteral("key");
    rig.drawer.toggleMic();
    EXPECT_EQ(requests.seen.last(), QStringLiteral("cancel-pending"));
}

// A board size is ignored as a whole when one side is too small. A usable size is stored and the
// drawer's offset is clamped to it, with a change signal only for the axis that moves.
TEST(DrawerActions, TheBoardSizeKeepsTheDrawerOnIt)
{
    ActionsRig rig;
    // Both offsets are set before the counters are connected, so x and y count only what noteBoard
    // does. -5000 lies far off the board, while 40 fits in a height of 800.
    rig.chat.setChatOffsetX(-5000);
    rig.chat.setChatOffsetY(40);
    int x = 0;
    int y = 0;
    QObject::connect(&rig.chat, &ChatState::chatOffsetXChanged, [&x] { ++x; });
    QObject::connect(&rig.chat, &ChatState::chatOffsetYChanged, [&y] { ++y; });

    // Each size has one bad side. The second has a good width of 1200, yet boardWidth must stay 0:
    // no half of a size is kept.
    rig.drawer.noteBoard(QSizeF(1, 800));
    rig.drawer.noteBoard(QSizeF(1200, 0.5));
    EXPECT_EQ(rig.store->asks().boardWidth, 0);
    EXPECT_EQ(x, 0);

    rig.drawer.noteBoard(QSizeF(1200, 800));
    EXPECT_EQ(rig.store->asks().boardWidth, 1200);
    EXPECT_EQ(rig.store->asks().boardHeight, 800);
    // The expected offset comes from the clamp function itself, so this checks that noteBoard
    // applies it, not which numbers it yields.
    const ChatDrawerDrag::Offset clamped = ChatDrawerDrag::clamp(-5000, 40, 1200, 800);
    EXPECT_EQ(rig.chat.chatOffsetX(), clamped.x);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0); // y was already on the board

    // The same size again finds the offset already clamped, so x must not be signalled a second
    // time.
    rig.drawer.noteBoard(QSizeF(1200, 800));
    EXPECT_EQ(x, 1);
}

// closeChat does more than shut the drawer: it also drops an open page and the picture in the
// viewer.
TEST(DrawerActions, OpeningAndClosingTheDrawer)
{
    ActionsRig rig;
    rig.drawer.toggleChat();
    EXPECT_TRUE(rig.chat.chatOpen());
    rig.shots.openVisualPage(QStringLiteral("http://127.0.0.1:5/p"));
    rig.drawer.closeChat();
    EXPECT_FALSE(rig.chat.chatOpen());
    EXPECT_FALSE(rig.chat.visualPageURL().has_value());

    rig.shots.openChatShot(std::nullopt, MindMapNodes::fixture, false);
    rig.drawer.toggleChat();
    rig.drawer.toggleChat();
    EXPECT_FALSE(rig.chat.chatOpen());
    // The drawer is already shut here, and closeChat must clear the picture all the same.
    rig.drawer.closeChat();
    EXPECT_FALSE(rig.chat.chatShot().has_value());

    // While false touches are watched the drawer stays shut and a false touch is noted.
    int noted = 0;
    QObject::connect(&rig.pipeline, &AskPipeline::misTouchNoted, [&noted] { ++noted; });
    rig.store->records()->editSettings([](DeskSettings &s) { s.watchFire = true; });
    // The drawer is shut at this point, so without the setting this press would open it, as the
    // first one in the test did.
    rig.drawer.toggleChat();
    EXPECT_FALSE(rig.chat.chatOpen());
    EXPECT_EQ(noted, 1);
}

// Focus has two conditions, checked in this order: there is a picture from the phone, and the
// control channel is up. Each failure has a status line of its own, and neither leaves a trace
// line.
TEST(DrawerActions, FocusNeedsAPhonePicture)
{
    ActionsRig rig;
    rig.drawer.focus();
    EXPECT_EQ(rig.chat.statusLine(), DrawerActions::noPictureFocus(QString()));
    EXPECT_EQ(rig.store->link()->focusHelp(), DrawerActions::noPictureFocus(QString()));
    EXPECT_TRUE(rig.trace().isEmpty());

    // A picture, but no control channel to carry the focus: nothing is sent, nor said to be.
    QImage camera(640, 480, QImage::Format_RGB32);
    camera.fill(Qt::darkGray);
    rig.store->link()->setFrame(camera);
    // The frame together with the sample flag turned off gets the request past the first
    // condition, so it now fails at the channel.
    rig.store->link()->setUsingSample(false);
    rig.drawer.focus();
    EXPECT_EQ(rig.chat.statusLine(), QStringLiteral("没有送到手机：控制通道没连上，连上后再对焦。"));
    EXPECT_TRUE(rig.trace().isEmpty());
}

TEST(DrawerActions, SavingTellsEveryoneAndWritesTheFile)
{
    ActionsRig rig;
    int changed = 0;
    int saved = 0;
    QObject::connect(rig.store->records(), &RecordsState::settingsChanged, [&changed] { ++changed; });
    QObject::connect(&rig.store->events(), &SessionEvents::settingsSaved, [&saved] { ++saved; });
    rig.drawer.saveSettings();
    // Read straight after the call: the change signal comes at once, while the saved signal has to
    // be awaited.
    EXPECT_EQ(changed, 1); // even with nothing changed
    // The file is opened only after settingsSaved has arrived; reading it earlier could find it
    // missing.
    ASSERT_TRUE(runUntil([&] { return saved == 1; }));
    QFile file(rig.kit.root() + QStringLiteral("/settings.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searched as plain bytes, so this shows that the settings reached the file without fixing the
    // layout of the JSON.
    EXPECT_TRUE(file.readAll().contains("own-model"));
}
