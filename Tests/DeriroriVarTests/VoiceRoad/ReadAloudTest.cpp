/*
 * Takes read-aloud from its settings to the place where the text is spoken. speak() cleans the
 * text, checks mute and speaker, and hands it to the desk's voice, the phone or the gateway; the
 * fakes on the desk record what they receive, so tests count deliveries. The session's speaking
 * state and the fake voice's own flag are separate and are both checked where a reading must stop.
 * Settings must be in place before speak(), which picks the route from them. Speaker look-ups and
 * saving to disk finish later and are polled for.
 */
#include "Chat/ChatPlain.h"
#include "PhoneLink/PhoneSpeechFallback.h"
#include "Records/ChatMessage.h"
#include "Support/RunTask.h"
#include "Support/LoopbackPeer.h"
#include "Support/Printers.h"
#include "Support/Text.h"
#include "VoiceDesk.h"
#include "VoiceRoute/VoiceCascade.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace {

const QString reading = ReadAloud::readingLine;

ChatMessage answer(const QString &text)
{
    ChatMessage m;
    m.role = ChatRole::Assistant;
    m.text = text;
    // Set to the full length of the cleaned text, counted in graphemes, so the message stands as
    // completely revealed.
    m.revealCount = Text::graphemeCount(ChatPlain::sanitize(text));
    return m;
}

} // namespace

TEST(ReadAloudRate, IsClampedRoundedAndSaved)
{
    struct Case {
        const char *name;
        double asked;
        double stored;
        const char *line;
    };
    // Finite rates are clamped to 0.65 through 2.0 and rounded to hundredths. Infinity does not
    // clamp to 2.0: like not-a-number it becomes 1.5, the rate used elsewhere when none is set.
    const Case cases[] = {
        {"below the floor", 0.5, 0.65, "语速 0.65×"},
        {"above the ceiling", 3, 2.0, "语速 2.00×"},
        {"hundredths", 1.234, 1.23, "语速 1.23×"},
        {"half a hundredth rounds up", 1.245, 1.25, "语速 1.25×"},
        {"infinite", std::numeric_limits<double>::infinity(), 1.5, "语速 1.50×"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1.5, "语速 1.50×"},
    };
    // One desk serves the whole table, so the file check at the end sees the rate left by the last
    // row, 1.5.
    VoiceDesk desk;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The pure function is checked first, so a failure shows whether the arithmetic or the
        // saving is wrong.
        EXPECT_DOUBLE_EQ(ReadAloud::storedRate(c.asked), c.stored);
        desk.reading->setReadRate(c.asked);
        EXPECT_DOUBLE_EQ(desk.session->records()->settings().readRate, c.stored);
        EXPECT_EQ(desk.status(), QString::fromUtf8(c.line));
    }
    // The settings are written some time after the call. A file that is missing or does not parse
    // gives 0 for the rate, so polling simply goes on.
    ASSERT_TRUE(runUntil([&] {
        QFile f(desk.kit.root() + QStringLiteral("/settings.json"));
        return f.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(f.readAll()).object().value("readRate").toDouble() == 1.5;
    }));
}

TEST(ReadAloudRoutes, EachRouteReadsWhereTheSettingsSay)
{
    // The defaults describe an ordinary reading at the desk and a row names just what differs.
    // Designated initialisers have to follow the order of the members, so a new member's place
    // matters.
    struct Case {
        const char *name;
        QString text = QStringLiteral("分数相加先通分。");
        QString tts = QStringLiteral("computer");
        QString speaker = QStringLiteral("computer");
        bool muted = false;
        bool speakerEnabled = true;
        // An empty string means that the row does not check the status line.
        QString status = reading;
        // The place that must receive the text. A row that sets none of the three expects a
        // refusal, and its status line gives the reason.
        bool desk = false;
        bool phone = false;
        bool gateway = false;
        QString traced = {};
    };
    // The two settings work together: a computer voice still goes to the phone when the speaker is
    // the phone, while a speaker that is not known falls back to the desk and leaves a trace of
    // the override.
    const Case cases[] = {
        {.name = "the desk's own voice", .desk = true, .traced = "status speak start chars=8 chunks=3 rate=1.50 muted=0 engine=nsspeech"},
        {.name = "blank after sanitising", .text = "**  **\n", .status = ReadAloud::nothingToRead},
        {.name = "muted", .muted = true, .status = ReadAloud::mutedLine},
        {.name = "speaker off", .speakerEnabled = false, .status = *VoiceCascade::playbackBlock(false, "computer")},
        {.name = "the phone speaker takes a computer voice", .speaker = "phone", .status = {}, .phone = true},
        {.name = "the phone voice", .tts = "phone", .status = {}, .phone = true},
        {.name = "the gateway voice", .tts = "@system", .status = {}, .gateway = true},
        {.name = "no voice", .tts = "cloud", .status = VoiceCascade::playbackNoVoice},
        {.name = "an unknown speaker reads on the desk", .speaker = "hdmi", .desk = true,
         .traced = "status speak computer override speaker=hdmi->computer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each row keeps the counts below from adding up across rows.
        VoiceDesk desk;
        desk.settings([&c](DeskSettings &s) {
            s.ttsRoute = c.tts;
            s.speakerRoute = c.speaker;
            s.muted = c.muted;
            s.speakerEnabled = c.speakerEnabled;
        });
        const QUuid bubble = QUuid::createUuid();
        desk.reading->speak(c.text, bubble);
        // The three places are counted in every row, so a text delivered twice by different roads
        // is caught.
        EXPECT_EQ(desk.voice->texts.size(), c.desk ? 1 : 0);
        EXPECT_EQ(desk.phone.size(), c.phone ? 1 : 0);
        EXPECT_EQ(desk.gateway.size(), c.gateway ? 1 : 0);
        // The desk's own voice sets the speaking state here; the recorders for the phone and the
        // gateway take the request and start nothing.
        EXPECT_EQ(desk.speaking(), c.desk);
        if (!c.status.isEmpty()) {
            EXPECT_EQ(desk.status(), c.status);
        }
        if (c.desk) {
            EXPECT_EQ(desk.speakingID(), bubble);
            EXPECT_EQ(desk.voice->rates, QList<double>{1.5});
            // The sound server is asked off the main thread; the answer follows.
            EXPECT_TRUE(runUntil([&] { return desk.session->speech().speechOutputHeld == 2u; }))
                << "the built-in speaker, the default untouched";
        }
        if (c.phone) {
            EXPECT_EQ(desk.phone.first().text, "分数相加先通分。");
        }
        if (c.gateway) {
            EXPECT_EQ(desk.gateway.first().rate, 1.5);
            EXPECT_FALSE(desk.gateway.first().forceSystem);
        }
        if (!c.traced.isEmpty()) {
            EXPECT_EQ(desk.trace(c.traced).size(), 1) << desk.trace().join('\n').toStdString();
        }
    }
}

TEST(ReadAloudRoutes, ABlankTextLeavesTheCurrentReadingAlone)
{
    VoiceDesk desk;
    desk.reading->speak(QStringLiteral("第一句。"));
    ASSERT_TRUE(desk.speaking());
    // The text is judged before the current reading is touched, so blank text changes the status
    // line and nothing else. The read button differs: a blank press there stops the reading.
    desk.reading->speak(QStringLiteral("  \n"));
    EXPECT_TRUE(desk.speaking());
    EXPECT_TRUE(desk.voice->speaking);
    EXPECT_EQ(desk.status(), ReadAloud::nothingToRead);
}

TEST(ReadAloudStart, FailedStartsSayWhyAndReleaseTheSpeaker)
{
    struct Case {
        const char *name;
        // The fake voice's answers to successive starts, in order.
        QList<SpeechStart> answers;
        int starts;
        QString status;
        QString traced;
    };
    // Busy is the one answer that earns a second try; the other failures end the reading after a
    // single start.
    const Case cases[] = {
        {"busy then started", {SpeechStart::Busy, SpeechStart::Started}, 2, reading, "status speak start chars=4"},
        {"busy twice", {SpeechStart::Busy, SpeechStart::Busy}, 2, ReadAloud::busyLine, "status speak fail chars=4 reason=busy"},
        {"no Chinese voice", {SpeechStart::NoChineseVoice}, 1, ReadAloud::noVoiceLine, "status speak fail chars=4 reason=no-zh"},
        {"failed", {SpeechStart::Failed}, 1, ReadAloud::failedLine, "status speak fail chars=4 rate=1.5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VoiceDesk desk;
        desk.voice->answers = c.answers;
        desk.reading->speak(QStringLiteral("读这一句"));
        EXPECT_EQ(desk.voice->texts.size(), c.starts) << "a busy reader is tried exactly once more";
        EXPECT_EQ(desk.status(), c.status);
        EXPECT_EQ(desk.trace(c.traced).size(), 1) << desk.trace().join('\n').toStdString();
        const bool started = c.status == reading;
        EXPECT_EQ(desk.speaking(), started);
        // On success the speaker is reported as held a little later, so it is polled for; on
        // failure nothing may be held when speak() returns.
        if (started)
            EXPECT_TRUE(runUntil([&] { return desk.session->speech().speechOutputHeld.has_value(); }));
        else
            EXPECT_FALSE(desk.session->speech().speechOutputHeld.has_value());
        if (!started) {
            // The speaker is let go before the failure is said. The sound server's answer to the
            // look-up for the speaker may still be traced after it: it comes from a worker, and
            // holds nothing once the reading is over.
            const QStringList lines = desk.trace();
            // Minus one stands for not found. Since `leave` must be at least 0 and less than
            // `fail`, a missing failure line fails the test too.
            qsizetype leave = -1;
            qsizetype fail = -1;
            // The last match wins, so even the final release of the speaker has to come before the
            // failure line.
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines[i].startsWith(u"status audio out leave"))
                    leave = i;
                else if (lines[i].startsWith(u"status speak fail"))
                    fail = i;
            }
            EXPECT_GE(leave, 0) << lines.join(u'\n').toStdString();
            EXPECT_LT(leave, fail) << "the speaker is released before: " << lines.join(u'\n').toStdString();
        }
    }
}

TEST(ReadAloudBubbles, TheReadButtonReadsStopsAndSwitches)
{
    VoiceDesk desk;
    const ChatMessage first = answer(QStringLiteral("第一题：**3/4**。"));
    const ChatMessage second = answer(QStringLiteral("第二题：答案是 12。"));
    desk.session->chat()->setMessages({first, second});

    // The fallback text is empty, so the words must come from the message in the transcript; the
    // bold marks are removed before reading.
    desk.reading->toggleRead(first.id, QString());
    EXPECT_EQ(desk.speakingID(), first.id);
    EXPECT_EQ(desk.voice->texts.last(), "第一题：3/4。");
    EXPECT_EQ(desk.trace("status chat speak chars=").size(), 1);

    // The same bubble's button again, while it is being read, means stop.
    desk.reading->toggleRead(first.id, QString());
    EXPECT_FALSE(desk.speaking());
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine);
    EXPECT_FALSE(desk.voice->speaking);

    // Starts the first bubble again, so that the next press meets a reading under way and has to
    // switch.
    desk.reading->toggleRead(first.id, QString());
    desk.reading->toggleRead(second.id, QString());
    EXPECT_EQ(desk.speakingID(), second.id) << "the other bubble's button stops the first and reads the second";
    EXPECT_EQ(desk.voice->texts.last(), "第二题：答案是 12。");

    // A bubble not in the transcript is read from the text given; nothing readable says so.
    const QUuid stray = QUuid::createUuid();
    desk.reading->toggleRead(stray, QStringLiteral("另外一句。"));
    EXPECT_EQ(desk.speakingID(), stray);
    desk.reading->toggleRead(QUuid::createUuid(), QStringLiteral("   "));
    EXPECT_FALSE(desk.speaking()) << "a press with nothing to read stops the reading";
    EXPECT_EQ(desk.status(), ReadAloud::nothingToRead);
}

TEST(ReadAloudMute, MutingStopsTheDeskAndThePhoneAndIsKept)
{
    VoiceDesk desk(true);
    ASSERT_TRUE(runUntil([&] { return desk.session->stream().boundControlPort() != 0; }));
    // The peer stands for the phone on the control channel; without it there would be nobody to
    // receive the order to be silent.
    LoopbackPeer phone(desk.session->stream().boundControlPort(), "127.0.0.1");
    ASSERT_TRUE(runUntil([&] { return desk.session->stream().networkControlUp(); }));
    desk.reading->speak(QStringLiteral("读到一半。"));
    desk.session->speech().phoneSpeakID = QStringLiteral("A1"); // the phone reads as well
    desk.reading->toggleMute();
    EXPECT_TRUE(desk.session->records()->settings().muted);
    EXPECT_FALSE(desk.speaking());
    EXPECT_FALSE(desk.voice->speaking);
    EXPECT_EQ(desk.status(), ReadAloud::mutedLine);
    EXPECT_EQ(desk.silences, 1);
    EXPECT_FALSE(desk.session->speech().phoneSpeakID.has_value());
    ASSERT_TRUE(runUntil([&] {
        for (const QByteArray &line : phone.lines()) {
            // The whole object is compared, so a message with real text or further fields does not
            // pass for the order to be silent.
            if (QJsonDocument::fromJson(line).object() == QJsonObject{{"op", "speak"}, {"text", ""}})
                return true;
        }
        return false;
    })) << "the phone is told to be silent";
    ASSERT_TRUE(runUntil([&] {
        QFile f(desk.kit.root() + QStringLiteral("/settings.json"));
        return f.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(f.readAll()).object().value("muted").toBool();
    }));

    desk.reading->speak(QStringLiteral("静音时不读。"));
    // Still the one text from before muting: the muted reading is refused before it reaches the
    // voice.
    EXPECT_EQ(desk.voice->texts.size(), 1);
    EXPECT_EQ(desk.status(), ReadAloud::mutedLine);
    desk.reading->toggleMute();
    EXPECT_FALSE(desk.session->records()->settings().muted);
    EXPECT_EQ(desk.status(), ReadAloud::unmutedLine);
}
