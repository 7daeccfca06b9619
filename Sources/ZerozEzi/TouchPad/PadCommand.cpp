/*
 * Turns a peer's JSON into commands, and commands back into JSON, a log line or a banner text.
 * parseLine and parseDrain take raw bytes; a batch goes through parseDrainObject, which filters by
 * the phone's mode, and both ways end in parseObject. That looks the op word up in a table and
 * passes words it lacks to parseNamed. The writing methods switch on kind, so a new kind means a
 * look at each of those switches as well as at the table.
 */
#include "PadCommand.h"

#include "Support/FixedPoint.h"
#include "Support/Json.h"
#include "Support/Text.h"
#include "TouchPad/PhoneModeFollow.h"

#include <QHash>
#include <QJsonArray>
#include <cmath>

namespace {

using Kind = PadCommand::Kind;

// Sets only what every kind has. Values such as dy or text keep their defaults until a factory
// fills them in, so a kind without values is complete here.
PadCommand make(Kind kind, const QString &source)
{
    PadCommand c;
    c.kind = kind;
    c.source = source;
    return c;
}

// The word each kind is written and logged as; Named writes its id instead.
QString opWord(Kind kind)
{
    switch (kind) {
    case Kind::WakeChat: return QStringLiteral("wake_chat");
    case Kind::HideChat: return QStringLiteral("hide_chat");
    case Kind::ChatToggle: return QStringLiteral("chat_toggle");
    case Kind::Scroll: return QStringLiteral("scroll");
    case Kind::Cursor: return QStringLiteral("cursor");
    case Kind::Tap: return QStringLiteral("tap");
    case Kind::Tap2: return QStringLiteral("tap_2");
    case Kind::VoiceStart: return QStringLiteral("voice_start");
    case Kind::VoiceEnd: return QStringLiteral("voice_end");
    case Kind::VoiceCancel: return QStringLiteral("voice_cancel");
    case Kind::SendText: return QStringLiteral("send_text");
    case Kind::StopAll: return QStringLiteral("stop_all");
    case Kind::CloseAll: return QStringLiteral("close_all");
    case Kind::SpeakLast: return QStringLiteral("speak_last");
    case Kind::TtsToggle: return QStringLiteral("tts_toggle");
    case Kind::Draw: return QStringLiteral("draw");
    case Kind::Help: return QStringLiteral("help");
    case Kind::Named: return QStringLiteral("named");
    }
    // The switch has no default, so a compiler can warn when a new kind lacks a word; this return
    // serves only values that no case names.
    return {};
}

// Every op word the desk accepts, aliases included, and the kind it reads as.
const QHash<QString, Kind> &acceptedOps()
{
    // Aliases are for reading only: "esc" reads as CloseAll, and opWord writes that back as
    // "close_all". The word "named" is not here, since a named command travels under its id.
    static const QHash<QString, Kind> ops{
        {QStringLiteral("wake_chat"), Kind::WakeChat},     {QStringLiteral("layer_fwd"), Kind::WakeChat},
        {QStringLiteral("swipe_left"), Kind::WakeChat},    {QStringLiteral("hide_chat"), Kind::HideChat},
        {QStringLiteral("layer_back"), Kind::HideChat},    {QStringLiteral("swipe_right"), Kind::HideChat},
        {QStringLiteral("chat_toggle"), Kind::ChatToggle}, {QStringLiteral("scroll"), Kind::Scroll},
        {QStringLiteral("cursor"), Kind::Cursor},          {QStringLiteral("move"), Kind::Cursor},
        {QStringLiteral("pointer"), Kind::Cursor},         {QStringLiteral("tap"), Kind::Tap},
        {QStringLiteral("tap_2"), Kind::Tap2},             {QStringLiteral("voice_start"), Kind::VoiceStart},
        {QStringLiteral("record"), Kind::VoiceStart},      {QStringLiteral("hold"), Kind::VoiceStart},
        {QStringLiteral("voice_end"), Kind::VoiceEnd},     {QStringLiteral("voice_cancel"), Kind::VoiceCancel},
        {QStringLiteral("send_text"), Kind::SendText},     {QStringLiteral("stop_all"), Kind::StopAll},
        {QStringLiteral("close_all"), Kind::CloseAll},     {QStringLiteral("esc"), Kind::CloseAll},
        {QStringLiteral("escape"), Kind::CloseAll},        {QStringLiteral("speak_last"), Kind::SpeakLast},
        {QStringLiteral("tap_3"), Kind::SpeakLast},        {QStringLiteral("tts_toggle"), Kind::TtsToggle},
        {QStringLiteral("double_tap"), Kind::TtsToggle},   {QStringLiteral("draw"), Kind::Draw},
        {QStringLiteral("swipe_up_2"), Kind::Draw},        {QStringLiteral("help"), Kind::Help},
        {QStringLiteral("hold_3"), Kind::Help},
    };
    return ops;
}

// Named ops that carry no values and keep their own word as id.
const QSet<QString> &plainNamedOps()
{
    static const QSet<QString> ops{
        QStringLiteral("continue"),        QStringLiteral("mindmap"),       QStringLiteral("animation"),
        QStringLiteral("view_focus"),      QStringLiteral("view_reset"),    QStringLiteral("view_max"),
        QStringLiteral("toggle_extended"), QStringLiteral("open_extended"), QStringLiteral("toggle_screen"),
        QStringLiteral("switch_extended"), QStringLiteral("切大屏"),
    };
    return ops;
}

// A finite JSON number, integer or not; anything else is absent and the callers use 0.
double number(const QJsonObject &o, const QString &key)
{
    // An absent value is thus the same as 0: view_zoom without a factor gets factor 0, which
    // controlObject leaves out again.
    const std::optional<double> v = Json::number(o, key);
    return v && std::isfinite(*v) ? *v : 0.0;
}

QString real(double v)
{
    // Checked again although parsed numbers are finite already, because the public factories take
    // any double as it is.
    return FixedPoint::text(std::isfinite(v) ? v : 0.0, 1);
}

std::optional<PadCommand> parseNamed(const QString &op, const QJsonObject &o, const QString &source)
{
    // These two words are replaced, not kept: "seq:221" becomes the id "mindmap", so that is also
    // the op controlObject writes.
    if (op == QLatin1String("seq:221"))
        return PadCommand::named(QStringLiteral("mindmap"), source);
    if (op == QLatin1String("seq:222"))
        return PadCommand::named(QStringLiteral("animation"), source);
    if (op == QLatin1String("view_zoom"))
        return PadCommand::named(op, source, number(o, QStringLiteral("factor")));
    // The 0 fills the factor's place, which comes before dx and dy in the parameter list.
    if (op == QLatin1String("view_pan"))
        return PadCommand::named(op, source, 0, number(o, QStringLiteral("dx")), number(o, QStringLiteral("dy")));
    if (plainNamedOps().contains(op))
        return PadCommand::named(op, source);
    // The last stop for an op word: neither the table nor the named ops know it, so parseObject
    // gives no command.
    return std::nullopt;
}

} // namespace

// These kinds carry nothing beyond their source, so make alone is enough.
PadCommand PadCommand::wakeChat(const QString &source) { return make(Kind::WakeChat, source); }
PadCommand PadCommand::hideChat(const QString &source) { return make(Kind::HideChat, source); }
PadCommand PadCommand::chatToggle(const QString &source) { return make(Kind::ChatToggle, source); }
PadCommand PadCommand::tap(const QString &source) { return make(Kind::Tap, source); }
PadCommand PadCommand::tap2(const QString &source) { return make(Kind::Tap2, source); }
PadCommand PadCommand::voiceStart(const QString &source) { return make(Kind::VoiceStart, source); }
PadCommand PadCommand::voiceEnd(const QString &source) { return make(Kind::VoiceEnd, source); }
PadCommand PadCommand::voiceCancel(const QString &source) { return make(Kind::VoiceCancel, source); }
PadCommand PadCommand::stopAll(const QString &source) { return make(Kind::StopAll, source); }
PadCommand PadCommand::closeAll(const QString &source) { return make(Kind::CloseAll, source); }
PadCommand PadCommand::speakLast(const QString &source) { return make(Kind::SpeakLast, source); }
PadCommand PadCommand::ttsToggle(const QString &source) { return make(Kind::TtsToggle, source); }
PadCommand PadCommand::draw(const QString &source) { return make(Kind::Draw, source); }
PadCommand PadCommand::help(const QString &source) { return make(Kind::Help, source); }

// Takes dy unchecked; only the parsing path has replaced a missing or non-finite value with 0 by
// then.
PadCommand PadCommand::scroll(double dy, const QString &source)
{
    PadCommand c = make(Kind::Scroll, source);
    c.dy = dy;
    return c;
}

PadCommand PadCommand::cursor(double dx, double dy, const QString &source)
{
    PadCommand c = make(Kind::Cursor, source);
    c.dx = dx;
    c.dy = dy;
    return c;
}

PadCommand PadCommand::sendText(const QString &text, const QString &source)
{
    PadCommand c = make(Kind::SendText, source);
    c.text = text;
    return c;
}

// Does not check the id against the ops parseNamed accepts, so a command made here with another id
// is written out but not read back.
PadCommand PadCommand::named(const QString &id, const QString &source, double factor, double dx, double dy)
{
    PadCommand c = make(Kind::Named, source);
    c.id = id;
    c.factor = factor;
    c.dx = dx;
    c.dy = dy;
    return c;
}

std::optional<PadCommand> PadCommand::parseObject(const QJsonObject &object)
{
    const std::optional<QString> op = Json::string(object, QStringLiteral("op"));
    if (!op)
        return std::nullopt;
    const std::optional<QString> given = Json::string(object, QStringLiteral("source"));
    // An empty source counts as a missing one, so a parsed command does not end up with an empty
    // source unless the default is empty.
    const QString source = given && !given->isEmpty() ? *given : defaultSource;

    // The table goes first and parseNamed sees only words missing from it, so a word added to both
    // would never become a named command.
    const auto found = acceptedOps().constFind(*op);
    if (found == acceptedOps().cend())
        return parseNamed(*op, object, source);
    switch (*found) {
    case Kind::Scroll: return scroll(number(object, QStringLiteral("dy")), source);
    case Kind::Cursor:
        return cursor(number(object, QStringLiteral("dx")), number(object, QStringLiteral("dy")), source);
    case Kind::SendText:
        // A missing text still makes a command, with empty text; it is not rejected here.
        return sendText(Json::string(object, QStringLiteral("text")).value_or(QString()), source);
    // The kinds that come here have no values to read, so further keys in the object are ignored.
    default: return make(*found, source);
    }
}

QList<PadCommand> PadCommand::parseLine(const QByteArray &line)
{
    const std::optional<QJsonObject> object = Json::parseObject(line);
    if (!object)
        return {};
    // The key's presence decides, whatever its value: {"op": "tap", "events": 1} is taken for a
    // batch and gives nothing, and its op is not tried.
    if (object->contains(QStringLiteral("events")))
        return parseDrainObject(*object);
    if (const auto command = parseObject(*object))
        return {*command};
    return {};
}

// Unlike parseLine, this reads no lone command: {"op": "tap"} gives one command there and an empty
// list here.
QList<PadCommand> PadCommand::parseDrain(const QByteArray &body)
{
    const std::optional<QJsonObject> object = Json::parseObject(body);
    return object ? parseDrainObject(*object) : QList<PadCommand>{};
}

QList<PadCommand> PadCommand::parseDrainObject(const QJsonObject &batch)
{
    const QString mode = PhoneModeFollow::mode(batch);
    const std::optional<bool> board = PhoneModeFollow::showsBoard(mode);
    // A mode that is named but undecided drops the whole batch. An empty mode does not, so a batch
    // that names none still has its events read.
    if (!board && !mode.isEmpty())
        return {};
    const std::optional<QJsonArray> events = Json::array(batch, QStringLiteral("events"));
    if (!events)
        return {};
    QList<PadCommand> kept;
    for (const QJsonValue &element : *events) {
        // A bad element is skipped by itself. The others keep their order, and repeated commands
        // stay repeated.
        if (!element.isObject())
            continue;
        const std::optional<PadCommand> command = parseObject(element.toObject());
        if (!command)
            continue;
        // Commands are filtered only when the mode shows the board; when it does not, or nothing
        // is decided, each parsed command is kept.
        if (board.value_or(false) && !PhoneModeFollow::keepsCommand(*command))
            continue;
        kept.append(*command);
    }
    return kept;
}

// Writes the form parseObject reads, with just the values the kind carries. A view_pan with dx 3
// and dy 0 gives source, dx and op; on reading, the missing dy becomes 0 again.
QJsonObject PadCommand::controlObject() const
{
    QJsonObject o{{QStringLiteral("source"), source}};
    switch (kind) {
    case Kind::Scroll: o.insert(QStringLiteral("dy"), dy); break;
    case Kind::Cursor:
        o.insert(QStringLiteral("dx"), dx);
        o.insert(QStringLiteral("dy"), dy);
        break;
    // For the receiver of the object only: parseObject does not read this key.
    case Kind::VoiceStart: o.insert(QStringLiteral("recording"), true); break;
    case Kind::SendText: o.insert(QStringLiteral("text"), text); break;
    case Kind::Named:
        if (factor != 0)
            o.insert(QStringLiteral("factor"), factor);
        if (dx != 0)
            o.insert(QStringLiteral("dx"), dx);
        if (dy != 0)
            o.insert(QStringLiteral("dy"), dy);
        break;
    default: break;
    }
    // A named command's id takes the place of the op word, so the word "named" does not go out as
    // the op.
    o.insert(QStringLiteral("op"), kind == Kind::Named ? id : opWord(kind));
    return o;
}

QString PadCommand::logToken() const
{
    // The source and a named command's id are the peer's own words: a trace line gets a short
    // piece of them, never a whole pasted page.
    const auto shortened = [](const QString &peerText) {
        constexpr qsizetype most = 40;
        if (peerText.size() <= most)
            return peerText;
        // The cut must not split a surrogate pair. With a high surrogate at index 39 its other
        // half is at index 40, so 39 units are kept instead of 40.
        return peerText.left(peerText.at(most - 1).isHighSurrogate() ? most - 1 : most);
    };
    // These locals hide the members of the same name on purpose: the cases below then pick up the
    // shortened text, not the full one.
    const QString source = shortened(this->source);
    const QString id = shortened(this->id);
    const QString blank = QStringLiteral(" ");
    switch (kind) {
    case Kind::Scroll: return QStringLiteral("scroll ") + real(dy) + blank + source;
    case Kind::Cursor: return QStringLiteral("cursor ") + real(dx) + blank + real(dy) + blank + source;
    case Kind::SendText:
        // Logs how many characters were sent, not the text itself: "ab👍" is logged as 3.
        return QStringLiteral("send_text ") + QString::number(Text::graphemeCount(text)) + blank + source;
    case Kind::Named:
        // All three values are written even when 0, unlike in controlObject, so each named line
        // has the same fields.
        return QStringLiteral("named ") + id + blank + source + QStringLiteral(" factor=") + real(factor)
            + QStringLiteral(" dx=") + real(dx) + QStringLiteral(" dy=") + real(dy);
    default: return opWord(kind) + blank + source;
    }
}

QString PadCommand::banner() const
{
    switch (kind) {
    case Kind::WakeChat: return QStringLiteral("◀ 打开问答（发给电脑）");
    case Kind::HideChat: return QStringLiteral("▶ 关闭问答（发给电脑）");
    case Kind::ChatToggle: return QStringLiteral("问答开关（发给电脑）");
    // Only a dy above 0 reads as down; 0 takes the upward text.
    case Kind::Scroll: return dy > 0 ? QStringLiteral("▼ 问答向下（发给电脑）") : QStringLiteral("▲ 问答向上（发给电脑）");
    case Kind::Cursor: return QStringLiteral("移动指针（发给电脑）");
    case Kind::Tap: return QStringLiteral("左键（发给电脑）");
    case Kind::Tap2: return QStringLiteral("右键（发给电脑）");
    case Kind::VoiceStart: return QStringLiteral("🎙️ 正在录音，松开后由电脑接收");
    case Kind::VoiceEnd: return QStringLiteral("录音已交给电脑");
    case Kind::VoiceCancel: return QStringLiteral("录音已取消");
    case Kind::SendText: return QStringLiteral("文字已发给电脑");
    case Kind::StopAll: return QStringLiteral("全部停止（发给电脑）");
    case Kind::CloseAll: return QStringLiteral("全部关闭（发给电脑）");
    case Kind::SpeakLast: return QStringLiteral("朗读本条（发给电脑）");
    case Kind::TtsToggle: return QStringLiteral("自动朗读开关（发给电脑）");
    case Kind::Draw: return QStringLiteral("触控框题（发给电脑）");
    case Kind::Help: return QStringLiteral("操作提示（发给电脑）");
    // The id appears in full here, whereas logToken shortens it.
    case Kind::Named: return QStringLiteral("手势 ") + id + QStringLiteral("（发给电脑）");
    }
    return {};
}
