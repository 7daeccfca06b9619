/*
 * Checks how pad commands travel as JSON in both directions: parseObject reads one command,
 * parseLine a line that holds a command or a batch, parseDrain a batch filtered by the phone's
 * mode, and controlObject writes the wire form back. Other tables cover the log token and the
 * Chinese caption of a command. The tests are tables of cases run in a loop, so a new behaviour
 * usually needs just a new row. Unreadable values fall back to a default, while an unreadable op
 * makes the whole command disappear.
 */
#include "CommandPrinters.h"
#include "TouchPad/PadCommand.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using GC = PadCommand;
// The source a command gets when its own is missing, empty or not a text. Expected values below
// use it wherever the input names no usable source.
const QString camera = QStringLiteral("phone-camera");

QJsonObject withOp(const QString &op)
{
    return {{QStringLiteral("op"), op}};
}

// Compact output has no line breaks, because a newline inside a text is written as an escape, so
// the result can stand as one line for parseLine.
QByteArray bytes(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(PadCommand, EveryOpWordAndAlias)
{
    struct Case { const char *op; PadCommand expected; };
    // Several words may lead to one command: wake_chat, layer_fwd and swipe_left all give
    // wakeChat. For named commands the id is the op word itself, except seq:221 and seq:222, which
    // become mindmap and animation.
    const Case cases[] = {
        {"wake_chat", GC::wakeChat(camera)},
        {"layer_fwd", GC::wakeChat(camera)},
        {"swipe_left", GC::wakeChat(camera)},
        {"hide_chat", GC::hideChat(camera)},
        {"layer_back", GC::hideChat(camera)},
        {"swipe_right", GC::hideChat(camera)},
        {"chat_toggle", GC::chatToggle(camera)},
        {"scroll", GC::scroll(0, camera)},
        {"cursor", GC::cursor(0, 0, camera)},
        {"move", GC::cursor(0, 0, camera)},
        {"pointer", GC::cursor(0, 0, camera)},
        {"tap", GC::tap(camera)},
        {"tap_2", GC::tap2(camera)},
        {"voice_start", GC::voiceStart(camera)},
        {"record", GC::voiceStart(camera)},
        {"hold", GC::voiceStart(camera)},
        {"voice_end", GC::voiceEnd(camera)},
        {"voice_cancel", GC::voiceCancel(camera)},
        {"send_text", GC::sendText(QString(), camera)},
        {"stop_all", GC::stopAll(camera)},
        {"close_all", GC::closeAll(camera)},
        {"esc", GC::closeAll(camera)},
        {"escape", GC::closeAll(camera)},
        {"speak_last", GC::speakLast(camera)},
        {"tap_3", GC::speakLast(camera)},
        {"tts_toggle", GC::ttsToggle(camera)},
        {"double_tap", GC::ttsToggle(camera)},
        {"draw", GC::draw(camera)},
        {"swipe_up_2", GC::draw(camera)},
        {"help", GC::help(camera)},
        {"hold_3", GC::help(camera)},
        {"seq:221", GC::named(QStringLiteral("mindmap"), camera)},
        {"seq:222", GC::named(QStringLiteral("animation"), camera)},
        {"view_zoom", GC::named(QStringLiteral("view_zoom"), camera)},
        {"view_pan", GC::named(QStringLiteral("view_pan"), camera)},
        {"continue", GC::named(QStringLiteral("continue"), camera)},
        {"mindmap", GC::named(QStringLiteral("mindmap"), camera)},
        {"animation", GC::named(QStringLiteral("animation"), camera)},
        {"view_focus", GC::named(QStringLiteral("view_focus"), camera)},
        {"view_reset", GC::named(QStringLiteral("view_reset"), camera)},
        {"view_max", GC::named(QStringLiteral("view_max"), camera)},
        {"toggle_extended", GC::named(QStringLiteral("toggle_extended"), camera)},
        {"open_extended", GC::named(QStringLiteral("open_extended"), camera)},
        {"toggle_screen", GC::named(QStringLiteral("toggle_screen"), camera)},
        {"switch_extended", GC::named(QStringLiteral("switch_extended"), camera)},
        {"切大屏", GC::named(QStringLiteral("切大屏"), camera)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(GC::parseObject(withOp(QString::fromUtf8(c.op))), c.expected);
    }
}

TEST(PadCommand, ReadsValuesLeniently)
{
    // JSON text cannot spell infinity, so that case builds its object in C++ instead of parsing
    // it.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char *name; QJsonObject object; std::optional<PadCommand> expected; };
    // The rows keep two kinds of bad input apart. A dy that is missing, null, a text or infinite
    // becomes 0 and the scroll survives; an op that is unknown, padded or capitalised is refused.
    // Extra fields are ignored: view_zoom with factor 1.25 and dx 9 yields 1.25, 0, 0, and
    // view_pan with factor 2, dx 40 and dy -24 yields 0, 40, -24.
    const Case cases[] = {
        {"scroll without dy", jsonObject(R"({"op":"scroll"})"), GC::scroll(0, camera)},
        {"dy as a text", jsonObject(R"({"op":"scroll","dy":"12"})"), GC::scroll(0, camera)},
        {"dy null", jsonObject(R"({"op":"scroll","dy":null})"), GC::scroll(0, camera)},
        {"dy not finite", {{"op", "scroll"}, {"dy", inf}}, GC::scroll(0, camera)},
        {"integers are reals", jsonObject(R"({"op":"move","dx":3,"dy":-4,"source":"pad"})"),
         GC::cursor(3.0, -4.0, QStringLiteral("pad"))},
        {"fractional scroll", jsonObject(R"({"op":"scroll","dy":-18.5,"dx":4})"), GC::scroll(-18.5, camera)},
        {"empty source", jsonObject(R"({"op":"tap","source":""})"), GC::tap(camera)},
        {"source not a text", jsonObject(R"({"op":"tap","source":7})"), GC::tap(camera)},
        {"source keeps its blanks", jsonObject(R"({"op":"tap","source":" pad "})"), GC::tap(QStringLiteral(" pad "))},
        {"op with a leading blank", jsonObject(R"({"op":" tap"})"), std::nullopt},
        {"op in capitals", jsonObject(R"({"op":"TAP"})"), std::nullopt},
        {"unknown op", jsonObject(R"({"op":"fly"})"), std::nullopt},
        {"op not a text", jsonObject(R"({"op":1})"), std::nullopt},
        {"no op", jsonObject(R"({"dy":1})"), std::nullopt},
        {"empty object", QJsonObject(), std::nullopt},
        {"send_text without text", jsonObject(R"({"op":"send_text"})"), GC::sendText(QString(), camera)},
        {"send_text with a number", jsonObject(R"({"op":"send_text","text":5})"), GC::sendText(QString(), camera)},
        {"send_text keeps its text", jsonObject(R"({"op":"send_text","text":" 你好/x "})"),
         GC::sendText(QStringLiteral(" 你好/x "), camera)},
        {"other seq code", jsonObject(R"({"op":"seq:223"})"), std::nullopt},
        {"zoom reads only factor", jsonObject(R"({"op":"view_zoom","factor":1.25,"dx":9})"),
         GC::named(QStringLiteral("view_zoom"), camera, 1.25, 0, 0)},
        {"pan reads only dx and dy", jsonObject(R"({"op":"view_pan","factor":2,"dx":40,"dy":-24})"),
         GC::named(QStringLiteral("view_pan"), camera, 0, 40, -24)},
        {"plain named ignores values", jsonObject(R"({"op":"continue","factor":2,"dx":1})"),
         GC::named(QStringLiteral("continue"), camera)},
        {"recording is never read", jsonObject(R"({"op":"voice_end","recording":true})"), GC::voiceEnd(camera)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GC::parseObject(c.object), c.expected);
    }
}

TEST(PadCommand, ParseLineTellsCommandsFromBatches)
{
    // The result is a list even for one command, so an unreadable line and an empty batch both
    // come out as an empty list.
    struct Case { const char *name; QByteArray line; QList<PadCommand> expected; };
    // The key events decides, not op. With op tap and an empty events array the tap is not read
    // and the list is empty; with draw inside events, draw is the answer. Setting events to 3
    // gives nothing either, so there is no falling back to op. A top-level array is not taken as a
    // batch.
    const Case cases[] = {
        {"one object", R"({"op":"tap","source":"pad"})", {GC::tap(QStringLiteral("pad"))}},
        {"with its line break", "{\"op\":\"tap_2\"}\n", {GC::tap2(camera)}},
        {"unknown op", R"({"op":"nope"})", {}},
        {"op and empty events is a batch", R"({"op":"tap","events":[]})", {}},
        {"op and events reads the events", R"({"op":"tap","events":[{"op":"draw"}]})", {GC::draw(camera)}},
        {"events not an array", R"({"op":"tap","events":3})", {}},
        {"array", R"([{"op":"tap"}])", {}},
        {"bare number", "42", {}},
        {"bare text", R"("tap")", {}},
        {"broken", R"({"op":"tap")", {}},
        {"empty", "", {}},
        {"empty object", "{}", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GC::parseLine(c.line), c.expected);
    }
}

TEST(PadCommand, BatchFollowsThePhoneMode)
{
    const PadCommand tap = GC::tap(camera);
    const PadCommand toggle = GC::named(QStringLiteral("toggle_extended"), camera);
    struct Case { const char *name; QByteArray body; QList<PadCommand> expected; };
    // The mode decides which ops pass. Under master, tap and toggle_extended come down to
    // toggle_extended; under camera both stay. A mode that is present but unknown drops both,
    // whereas no mode at all keeps both. The mode is the first usable text: ui_mode goes before
    // phone_mode, and a blank ui_mode gives way to mode.
    const Case cases[] = {
        {"board keeps display ops", R"({"ui_mode":"master","events":[{"op":"tap"},{"op":"toggle_extended"}]})", {toggle}},
        {"camera keeps all", R"({"mode":"camera","events":[{"op":"tap"},{"op":"toggle_extended"}]})", {tap, toggle}},
        {"unknown mode drops all", R"({"mode":"dance","events":[{"op":"tap"},{"op":"toggle_extended"}]})", {}},
        {"no mode keeps all", R"({"events":[{"op":"tap"},{"op":"toggle_extended"}]})", {tap, toggle}},
        {"blank ui_mode falls to mode", R"({"ui_mode":"  ","mode":"master","events":[{"op":"tap"},{"op":"切大屏"}]})",
         {GC::named(QStringLiteral("切大屏"), camera)}},
        {"ui_mode before phone_mode", R"({"ui_mode":"camera","phone_mode":"master","events":[{"op":"tap"}]})", {tap}},
        {"mode not a text passed over", R"({"ui_mode":1,"mode":"Extended ","events":[{"op":"tap"}]})", {}},
        {"board drops the alias that reads as a display op", R"({"mode":"controller","events":[{"op":"seq:221"}]})", {}},
        {"bad elements skipped in place",
         R"({"events":[1,{"op":"nope"},{"op":"scroll","dy":4},"tap",null,{"op":"tap","source":"x"}]})",
         {GC::scroll(4, camera), GC::tap(QStringLiteral("x"))}},
        {"events missing", R"({"mode":"camera"})", {}},
        {"events an object", R"({"events":{"op":"tap"}})", {}},
        {"not an object", R"([{"op":"tap"}])", {}},
        {"not JSON", "events", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the row with bad elements six entries go in and two come out, scroll and tap, still
        // in order.
        EXPECT_EQ(GC::parseDrain(c.body), c.expected);
        // A line holding the same batch reads the same.
        if (c.body.startsWith('{') && c.body.contains("events")) {
            // Holds for bodies that are objects and name events, the shape that makes parseLine
            // read a batch; the mode filter then applies to a line as well.
            EXPECT_EQ(GC::parseLine(c.body), c.expected);
        }
    }
}

TEST(PadCommand, WritesWireObjects)
{
    struct Case { const char *name; PadCommand command; const char *expected; };
    // Values are written per op, so a pan has dx and dy but no factor, and a zoom the reverse.
    // voice_start also carries recording: true, a field the reader leaves alone.
    const Case cases[] = {
        {"wake", GC::wakeChat(QStringLiteral("s")), R"({"op":"wake_chat","source":"s"})"},
        {"tap_2", GC::tap2(QStringLiteral("s")), R"({"op":"tap_2","source":"s"})"},
        {"scroll", GC::scroll(-18, QStringLiteral("s")), R"({"op":"scroll","dy":-18,"source":"s"})"},
        {"cursor", GC::cursor(22, 3.5, QStringLiteral("s")), R"({"op":"cursor","dx":22,"dy":3.5,"source":"s"})"},
        {"voice start", GC::voiceStart(QStringLiteral("s")), R"({"op":"voice_start","recording":true,"source":"s"})"},
        {"text", GC::sendText(QStringLiteral("你好"), QStringLiteral("s")),
         R"({"op":"send_text","text":"你好","source":"s"})"},
        {"pan without factor", GC::named(QStringLiteral("view_pan"), QStringLiteral("s"), 0, 40, -24),
         R"({"op":"view_pan","dx":40,"dy":-24,"source":"s"})"},
        {"zoom without dx and dy", GC::named(QStringLiteral("view_zoom"), QStringLiteral("s"), 1.25),
         R"({"op":"view_zoom","factor":1.25,"source":"s"})"},
        {"named id is the op", GC::named(QStringLiteral("seq:333"), QStringLiteral("s")), R"({"op":"seq:333","source":"s"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as objects, so the order of keys and the spelling of numbers do not matter.
        EXPECT_EQ(c.command.controlObject(), jsonObject(c.expected));
    }
}

TEST(PadCommand, WriterRoundTripsThroughTheReader)
{
    // Differs from the default source, so a source lost on the way would show up as phone-camera.
    const QString pad = QStringLiteral("phone-camera-pad");
    // Commands that must come back equal after writing and reading. The values include negative
    // and fractional numbers, and a text with quotes, a backslash, a newline and an emoji of
    // several code units.
    const QList<PadCommand> survivors = {
        GC::wakeChat(pad),
        GC::hideChat(pad),
        GC::chatToggle(pad),
        GC::scroll(-18, pad),
        GC::scroll(0.25, pad),
        GC::cursor(-22, 1, pad),
        GC::tap(pad),
        GC::tap2(pad),
        GC::voiceStart(pad),
        GC::voiceEnd(pad),
        GC::voiceCancel(pad),
        GC::sendText(QStringLiteral("“引号” / \\ \n👍🏽"), pad),
        GC::stopAll(pad),
        GC::closeAll(pad),
        GC::speakLast(pad),
        GC::ttsToggle(pad),
        GC::draw(pad),
        GC::help(pad),
        GC::named(QStringLiteral("view_zoom"), pad, 1.25),
        GC::named(QStringLiteral("view_pan"), pad, 0, 40, -24),
        GC::named(QStringLiteral("mindmap"), pad),
        GC::named(QStringLiteral("切大屏"), pad),
    };
    for (const PadCommand &command : survivors) {
        SCOPED_TRACE(command.logToken().toStdString());
        EXPECT_EQ(GC::parseLine(bytes(command.controlObject())), QList<PadCommand>{command});
        // As the touch drain hands them over: many at once under "events".
        const QJsonObject batch{{"events", QJsonArray{command.controlObject(), command.controlObject()}}};
        // Two equal commands must come back as two, since a batch is not a set. With no mode in
        // the batch, no op is filtered out.
        EXPECT_EQ(GC::parseDrain(bytes(batch)), (QList<PadCommand>{command, command}));
    }

    struct Lossy { const char *name; PadCommand written; std::optional<PadCommand> read; };
    // Commands that change or vanish on the trip. A zoom made with 2, 5, 6 comes back as 2, 0, 0
    // and a pan with the same values as 0, 5, 6. The writer accepts seq:333 as a named id, but the
    // reader knows no such op and returns nothing.
    const Lossy lossy[] = {
        {"zoom drops its pan", GC::named(QStringLiteral("view_zoom"), pad, 2, 5, 6),
         GC::named(QStringLiteral("view_zoom"), pad, 2)},
        {"pan drops its factor", GC::named(QStringLiteral("view_pan"), pad, 2, 5, 6),
         GC::named(QStringLiteral("view_pan"), pad, 0, 5, 6)},
        {"a pattern code is not an op", GC::named(QStringLiteral("seq:333"), pad), std::nullopt},
        {"an empty source reads as the camera", GC::tap(QString()), GC::tap(camera)},
    };
    for (const auto &c : lossy) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GC::parseObject(c.written.controlObject()), c.read);
    }
}

TEST(PadCommand, LogTokens)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { const char *name; PadCommand command; const char *expected; };
    // Numbers have one decimal: 2.25 lies exactly between two and goes to the even digit, 2.2,
    // while -4.06 becomes -4.1; a value that is not finite prints as 0.0. A text is logged by its
    // count of visible characters: the thumb with a skin tone and the letter after it are five
    // UTF-16 units but count as 2. A source or id of 1000 characters is cut to the short run
    // written out here.
    const Case cases[] = {
        {"plain", GC::wakeChat(QStringLiteral("pad")), "wake_chat pad"},
        {"tap_2 by its op word", GC::tap2(QStringLiteral("pad")), "tap_2 pad"},
        {"voice", GC::voiceCancel(QStringLiteral("p")), "voice_cancel p"},
        {"scroll", GC::scroll(-18, QStringLiteral("pad")), "scroll -18.0 pad"},
        {"scroll rounds like printf", GC::scroll(2.25, QStringLiteral("pad")), "scroll 2.2 pad"},
        {"cursor", GC::cursor(3, -4.06, QStringLiteral("pad")), "cursor 3.0 -4.1 pad"},
        {"not finite", GC::cursor(nan, std::numeric_limits<double>::infinity(), QStringLiteral("pad")),
         "cursor 0.0 0.0 pad"},
        {"text by its characters", GC::sendText(QStringLiteral("你好"), QStringLiteral("pad")), "send_text 2 pad"},
        {"grapheme clusters", GC::sendText(QStringLiteral("👍🏽a"), QStringLiteral("pad")), "send_text 2 pad"},
        {"named", GC::named(QStringLiteral("view_pan"), QStringLiteral("pad"), 0, 40, -24),
         "named view_pan pad factor=0.0 dx=40.0 dy=-24.0"},
        // A peer's own words are cut short: a source or id of a thousand characters makes no
        // line of a thousand.
        {"a long source", GC::tap(QString(1000, u's')), "tap ssssssssssssssssssssssssssssssssssssssss"},
        {"a long id", GC::named(QString(1000, u'i'), QStringLiteral("pad"), 0, 0, 0),
         "named iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii pad factor=0.0 dx=0.0 dy=0.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command.logToken(), QString::fromUtf8(c.expected));
    }
    // The token tells how long a text is, not what it says.
    EXPECT_FALSE(GC::sendText(QStringLiteral("secret"), camera).logToken().contains(QStringLiteral("secret")));
}

TEST(PadCommand, PhoneCaptions)
{
    const QString s = QStringLiteral("s");
    struct Case { PadCommand command; const char *expected; };
    // The sign of dy picks the scroll caption: 1 gives the downward one, while 0 and -18 both give
    // the upward one. A sent text is not repeated in its caption, but a named command shows its
    // id, as mindmap does.
    const Case cases[] = {
        {GC::wakeChat(s), "◀ 打开问答（发给电脑）"},
        {GC::hideChat(s), "▶ 关闭问答（发给电脑）"},
        {GC::chatToggle(s), "问答开关（发给电脑）"},
        {GC::scroll(1, s), "▼ 问答向下（发给电脑）"},
        {GC::scroll(0, s), "▲ 问答向上（发给电脑）"},
        {GC::scroll(-18, s), "▲ 问答向上（发给电脑）"},
        {GC::cursor(1, 1, s), "移动指针（发给电脑）"},
        {GC::tap(s), "左键（发给电脑）"},
        {GC::tap2(s), "右键（发给电脑）"},
        {GC::voiceStart(s), "\xF0\x9F\x8E\x99\xEF\xB8\x8F 正在录音，松开后由电脑接收"},
        {GC::voiceEnd(s), "录音已交给电脑"},
        {GC::voiceCancel(s), "录音已取消"},
        {GC::sendText(QStringLiteral("x"), s), "文字已发给电脑"},
        {GC::stopAll(s), "全部停止（发给电脑）"},
        {GC::closeAll(s), "全部关闭（发给电脑）"},
        {GC::speakLast(s), "朗读本条（发给电脑）"},
        {GC::ttsToggle(s), "自动朗读开关（发给电脑）"},
        {GC::draw(s), "触控框题（发给电脑）"},
        {GC::help(s), "操作提示（发给电脑）"},
        {GC::named(QStringLiteral("mindmap"), s), "手势 mindmap（发给电脑）"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.command.banner(), QString::fromUtf8(c.expected));
    }
}
