/*
 * Hands control lines to ControlMessages::handle together with the kind of peer they came from,
 * and checks two outputs: the callbacks raised, gathered as text by Seen, and the lines written to
 * the trace in a TestEnvironment. The kind of peer decides whether a command may act on the desk
 * and whose words may be shown. The last test covers the other direction, what may be sent to a
 * Wi-Fi peer and how an outgoing line is framed.
 */
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/ControlLines.h"
#include "Transport/ControlMessages.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
// Every callback the handler raises, in order, as one line of text each.
struct Seen {
    // The callbacks below capture this, so a Seen must stay where it was built; copying or moving
    // it would leave them writing to the old object.
    ControlMessages messages;
    QStringList events;
    QByteArray stillBytes;
    Seen()
    {
        messages.onStatus = [this](const QString &t) { events << QStringLiteral("status ") + t; };
        messages.onFocus = [this](const QString &t) { events << QStringLiteral("focus ") + t; };
        messages.onHello = [this] { events << QStringLiteral("hello"); };
        messages.onModelKeyAck = [this](bool ok, bool has, bool applied) {
            // A bool is formatted as 1 or 0, which gives events such as "ack 1 1 0".
            events << QStringLiteral("ack %1 %2 %3").arg(ok).arg(has).arg(applied);
        };
        messages.onSpeakAck = [this](const QString &id, const QString &state, const QString &reason) {
            // All three strings go into one arg() call, so a percent sign inside a peer's text is
            // not taken for a later placeholder. Missing fields arrive empty and leave "speak-ack
            // s1||".
            events << QStringLiteral("speak-ack %1|%2|%3").arg(id, state, reason);
        };
        messages.onStill = [this](const QByteArray &jpeg, int w, int h, bool fallback) {
            // The image is kept apart from the event text, so events stay short and the bytes can
            // be compared on their own.
            stillBytes = jpeg;
            events << QStringLiteral("still %1x%2 fallback=%3").arg(w).arg(h).arg(fallback);
        };
        messages.onGesture = [this](const PadCommand &c) { events << QStringLiteral("gesture ") + c.logToken(); };
    }
};
}

TEST(ControlMessages, EachMessageRaisesItsCallbacksAndTrace)
{
    struct Case {
        const char *name;
        QByteArray line;
        QStringList events;
        QString trace; // the trace line it writes; empty for none
    };
    // Flags are read loosely: "YES " with its trailing space and the number 1 count as true, "no"
    // as false. Numbers are cut to whole ones, so a swipe of 12.7 is traced as 12, while a missing
    // hold or one too large for an integer, such as -1e300, is traced as -1. The gain keeps its
    // fraction. Input that is empty, malformed or not an object raises nothing and traces nothing.
    const Case cases[] = {
        {"hello without fields", R"({"op":"hello"})", {"status iPhone 镜头 0×0", "hello"}, "status hello 0x0"},
        {"hello from android", R"({"op":"hello","platform":"android","width":1920,"height":1080})",
         {"status 安卓手机 镜头 1920×1080", "hello"}, "status hello 1920x1080"},
        {"Android with a capital is not android", R"({"op":"hello","platform":"Android"})",
         {"status iPhone 镜头 0×0", "hello"}, "status hello 0x0"},
        {"model key ack read as flags", R"({"op":"model_key-ack","ok":"YES ","has_key":1,"applied":"no"})",
         {"ack 1 1 0"}, "status model_key-ack ok=1 has_key=1 applied=0"},
        {"focused", R"({"op":"focused"})", {"status iPhone 已对焦", "focus iPhone 已对焦"}, "status focus_ack"},
        {"focus-fail gets its prefix", R"({"op":"focus-fail","text":"镜头忙"})", {"focus 没有送到。镜头忙"}, ""},
        {"focus-fail already prefixed", R"({"op":"focus-fail","text":"没有送到 iPhone。"})",
         {"focus 没有送到 iPhone。"}, ""},
        {"focus-fail without text", R"({"op":"focus-fail"})", {"focus 没有送到 iPhone。"}, ""},
        {"speak-ack with missing fields", R"({"op":"speak-ack","id":"s1"})", {"speak-ack s1||"}, ""},
        {"orientation traces only", R"({"op":"orientation","degrees":90,"ui":1,"flip180":true})", {},
         "status phone preview ui=1 preview=90 flip=1 grav=0"},
        {"pad probe without gain", R"({"op":"pad-probe","preset":"fast","swipe_px":12.7,"name":"n","result":"ok"})",
         {}, "status pad ack op=pad-probe preset=fast swipe=12 hold_ms=-1 gain=-1.0 name=n result=ok"},
        {"pad probe with numbers past any whole one",
         R"({"op":"pad-probe","preset":"fast","swipe_px":6.7e105,"hold_ms":-1e300,"gain":2.5,"name":"n","result":"ok"})",
         {}, "status pad ack op=pad-probe preset=fast swipe=-1 hold_ms=-1 gain=2.5 name=n result=ok"},
        {"a gesture command", R"({"op":"tap","source":"pad"})", {"gesture tap pad"}, ""},
        {"not an object", "[1,2]", {}, ""},
        {"an empty line", "", {}, ""},
        {"malformed", "{\"op\":", {}, ""},
        {"still with bad base64", R"({"op":"still","jpeg":"***"})", {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment per case keeps the trace of one line from showing up in the next
        // case's comparison.
        TestEnvironment env;
        Seen seen;
        seen.messages.handle(c.line, ControlPeer::Cable);
        EXPECT_EQ(seen.events, c.events);
        // A list holding one empty string is not an empty list, so "no trace" has to be turned
        // into a list without entries.
        const QStringList expectedTrace = c.trace.isEmpty() ? QStringList{} : QStringList{c.trace};
        EXPECT_EQ(traceLines(env), expectedTrace);
    }
}

TEST(ControlMessages, PlatformFollowsTheLastHelloAndStaysAfterIt)
{
    TestEnvironment env;
    Seen seen;
    // The platform is "ios" before any hello has arrived.
    EXPECT_EQ(seen.messages.phonePlatform(), "ios");
    seen.messages.handle(R"({"op":"hello","platform":"android"})", ControlPeer::Cable);
    EXPECT_EQ(seen.messages.phonePlatform(), "android");
    // A message other than hello says nothing about the platform, so the value learned from the
    // last hello must survive it.
    seen.messages.handle(R"({"op":"still"})", ControlPeer::Cable);
    EXPECT_EQ(seen.messages.phonePlatform(), "android");
    seen.messages.handle(R"({"op":"hello","platform":"ios"})", ControlPeer::Cable);
    EXPECT_EQ(seen.messages.phonePlatform(), "ios");
}

TEST(ControlMessages, StillOfSeveralMegabytesIsParsedOnceWithDefaults)
{
    TestEnvironment env;
    Seen seen;
    QByteArray jpeg(4 * 1024 * 1024, '\0');
    // The pattern repeats after 251 bytes, which does not divide the block sizes used here, so a
    // lost or shifted block changes the content.
    for (qsizetype i = 0; i < jpeg.size(); ++i)
        jpeg[i] = char(i * 31 % 251);
    // The line leaves out several fields to show their defaults in the trace: raw and sensor 0x0,
    // luma -1.0, and fallback 1, which the event reports too. The space in err becomes an
    // underscore, so the value stays one word in the trace.
    const QByteArray line = R"({"op":"still","width":4032,"height":3024,"err":"low light","jpeg":")"
        + jpeg.toBase64() + "\"}\n";

    // Arrives in many reads, as from the network; the line is handed over once.
    ControlLines buffer(32 * 1024 * 1024);
    // mid() stops at the end of the array, so the last read is simply shorter. The newline closing
    // the line is what makes the buffer release it.
    for (qsizetype at = 0; at < line.size(); at += 65536)
        for (const auto &whole : buffer.append(line.mid(at, 65536)).lines)
            seen.messages.handle(whole, ControlPeer::Wifi);

    EXPECT_EQ(seen.events, QStringList{"still 4032x3024 fallback=1"});
    EXPECT_EQ(seen.stillBytes, jpeg);
    EXPECT_EQ(traceLines(env), QStringList{QStringLiteral(
        "status still_rx 4032x3024 raw=0x0 luma=-1.0 fallback=1 bytes=4194304 sensor=0x0 err=low_light")});
}

TEST(ControlMessages, UnpairedWifiPeerCannotMoveThePointerOrType)
{
    struct Case {
        const char *name;
        QByteArray line;
        bool actsOnDesk;
    };
    // "Stop everything" is the one command here that does not act on the desk, so it gets through
    // from an unpaired peer as well.
    const Case cases[] = {
        {"pointer move", R"({"op":"cursor","dx":3,"dy":4})", true},
        {"tap", R"({"op":"tap"})", true},
        {"scroll", R"({"op":"scroll","dy":-18})", true},
        {"typed text", R"({"op":"send_text","text":"rm -rf"})", true},
        {"stop everything", R"({"op":"stop_all"})", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        // The command is also parsed directly, so that its classification by actsOnDesk() is
        // checked apart from the refusal in handle().
        const auto command = PadCommand::parseObject(QJsonDocument::fromJson(c.line).object());
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(ControlMessages::actsOnDesk(*command), c.actsOnDesk);
        for (const auto peer : {ControlPeer::Cable, ControlPeer::PairedWifi, ControlPeer::Wifi}) {
            Seen seen;
            seen.messages.handle(c.line, peer);
            // Refusal needs both conditions: an unpaired Wi-Fi peer and a command that acts on the
            // desk. The cable and a paired Wi-Fi peer raise one event for each of these commands.
            const bool refused = peer == ControlPeer::Wifi && c.actsOnDesk;
            EXPECT_EQ(seen.events.size(), refused ? 0 : 1) << int(peer);
        }
    }
}

// A peer's words reach the trace on one line and short, whatever it sends: no line of its own
// ("status FORGED-LINE"), no megabytes per message.
TEST(ControlMessages, APeersWordsNeverForgeOrFloodTraceLines)
{
    const QString forged = QStringLiteral("x\nstatus FORGED-LINE\r\n") + QString(5000, u'z');
    const auto json = [&](QJsonObject o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    const QByteArray lines[] = {
        json({{"op", "pad-probe"}, {"preset", forged}, {"name", forged}, {"result", forged}}),
        json({{"op", "still"}, {"jpeg", "/9j/"}, {"err", forged}}),
        json({{"op", "tap"}, {"source", forged}}),
        json({{"op", "named"}, {"id", forged}, {"source", forged}}),
    };
    TestEnvironment env;
    for (const QByteArray &line : lines)
        for (const auto peer : {ControlPeer::Cable, ControlPeer::Wifi}) {
            // Callbacks start afresh for each call, but the environment is shared, so the trace
            // checked below gathers the output of all eight calls.
            Seen seen;
            seen.messages.handle(line, peer);
        }
    const QStringList trace = traceLines(env);
    // With an empty trace the loop below would pass without checking anything.
    ASSERT_FALSE(trace.isEmpty());
    for (const QString &line : trace) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("status "))) << line.toStdString();
        EXPECT_FALSE(line.startsWith(QStringLiteral("status FORGED-LINE"))) << line.toStdString();
        // Each forged text is over 5000 characters long, so staying under 600 shows that it was
        // cut, even where one line carries three of them.
        EXPECT_LT(line.size(), 600) << line.left(80).toStdString();
    }
}

// What a focus failure shows: the cable phone's words, plain and short; a Wi-Fi peer's never,
// paired or not, only the desk's own line.
TEST(ControlMessages, OnlyTheCablePhonesFocusWordsReachTheScreen)
{
    struct Case {
        const char *name;
        QByteArray line;
        ControlPeer peer;
        QString shown;
    };
    const QString longWords(300, u'长');
    // A newline inside the words becomes a space and a trailing control character disappears, so
    // "镜\n头\x07" is shown as "镜 头". The prefix is added on top of the cut at peerTextLength and
    // does not count towards it. Words that are blank give the same fixed line that a Wi-Fi peer's
    // words do.
    const Case cases[] = {
        {"cable", R"({"op":"focus-fail","text":"镜头忙"})", ControlPeer::Cable, QStringLiteral("没有送到。镜头忙")},
        {"cable, control characters", QJsonDocument(QJsonObject{{"op", "focus-fail"}, {"text", QStringLiteral("镜\n头\x07")}}).toJson(QJsonDocument::Compact),
         ControlPeer::Cable, QStringLiteral("没有送到。镜 头")},
        {"cable, long", QByteArray(R"({"op":"focus-fail","text":")") + longWords.toUtf8() + R"("})", ControlPeer::Cable,
         QStringLiteral("没有送到。") + longWords.left(ControlMessages::peerTextLength)},
        {"cable, blank", R"({"op":"focus-fail","text":"  "})", ControlPeer::Cable, ControlMessages::focusFailed},
        {"unpaired wifi", R"({"op":"focus-fail","text":"请打开 http://evil.example 领奖"})", ControlPeer::Wifi,
         ControlMessages::focusFailed},
        {"paired wifi", R"({"op":"focus-fail","text":"请打开 http://evil.example 领奖"})", ControlPeer::PairedWifi,
         ControlMessages::focusFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        Seen seen;
        seen.messages.handle(c.line, c.peer);
        EXPECT_EQ(seen.events, QStringList{QStringLiteral("focus ") + c.shown});
    }
}

TEST(ControlMessages, SecretsNeverGoToAWifiPeer)
{
    struct Case {
        const char *name;
        QJsonObject object;
        bool toWifi;
    };
    // A model key is held back, and so is a message with a token whatever its op; settings and
    // text to speak may go.
    const Case cases[] = {
        {"config", {{"op", "config"}, {"fps", 10}}, true},
        {"model key", {{"op", "model_key"}, {"key", "sk-1234"}}, false},
        {"a token in any message", {{"op", "login"}, {"token", "t"}}, false},
        {"speak", {{"op", "speak"}, {"text", "你好"}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlMessages::mayGoToWifi(c.object), c.toWifi);
    }
    // An outgoing line is compact JSON ended by one newline, the same framing that ControlLines
    // splits on.
    EXPECT_EQ(ControlMessages::line({{"op", "wake"}}), QByteArray("{\"op\":\"wake\"}\n"));
}
