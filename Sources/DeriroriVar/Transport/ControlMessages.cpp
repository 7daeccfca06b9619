/*
 * Turns a JSON line from the phone into trace words and callbacks, and turns objects for the phone
 * into lines. handle() branches on the op, leaving the longer messages to their own helpers, and
 * afterwards offers the same object to the pad command parser. There the kind of sender decides
 * whether a command may act on the desk. Optional fields are read with fallbacks. The phone's
 * platform is the one thing a line changes in this object, and it has its own lock because other
 * threads may read it.
 */
#include "Transport/ControlMessages.h"

#include "Platform/TraceText.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QJsonDocument>

namespace {
QString textOr(const QJsonObject &o, const QString &key, const QString &fallback = {})
{
    return Json::string(o, key).value_or(fallback);
}

qint64 integerOr(const QJsonObject &o, const QString &key, qint64 fallback)
{
    return Json::integer(o, key).value_or(fallback);
}

QString bit(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// A peer's words in a trace line or on screen: on one line and short, so a peer can neither
// forge lines nor fill the trace. Cut by UTF-16 units, not graphemes: one grapheme may carry
// any number of combining marks.
QString peerWords(const QString &text)
{
    // Cleaned before it is measured, so the limit holds for the text that is really written.
    QString words = TraceText::clean(text);
    constexpr qsizetype most = ControlMessages::peerTextLength;
    if (words.size() > most)
        words.truncate(words.at(most - 1).isHighSurrogate() ? most - 1 : most);
    return words;
}

QString peerTextOr(const QJsonObject &o, const QString &key)
{
    return peerWords(textOr(o, key));
}
}

void ControlMessages::handle(const QByteArray &line, ControlPeer peer, const Tracer &tracer)
{
    const auto parsed = Json::parseObject(line);
    if (!parsed)
        return;
    // Holds the caller's tracer by reference, so it must not outlive this call; the helpers use it
    // before they return.
    const Trace trace = [&tracer](const QString &words) {
        if (tracer)
            tracer(words);
        else
            LiveProof::status(words);
    };
    const QJsonObject &o = *parsed;
    const QString op = textOr(o, QStringLiteral("op"));

    if (op == u"still") {
        handleStill(o, trace);
    } else if (op == u"hello") {
        handleHello(o, trace);
    } else if (op == u"model_key-ack") {
        // The flags go through truthyFlag, so true, 1 and "yes" from the phone all read as set.
        const bool ok = truthyFlag(o.value(QStringLiteral("ok")));
        const bool hasKey = truthyFlag(o.value(QStringLiteral("has_key")));
        const bool applied = truthyFlag(o.value(QStringLiteral("applied")));
        trace(QStringLiteral("model_key-ack ok=") + bit(ok) + QStringLiteral(" has_key=") + bit(hasKey)
                          + QStringLiteral(" applied=") + bit(applied));
        if (onModelKeyAck)
            onModelKeyAck(ok, hasKey, applied);
    } else if (op == u"focused") {
        // These words are fixed here, so nothing the sender wrote reaches the screen on this
        // branch.
        const QString focused = QStringLiteral("iPhone 已对焦");
        trace(QStringLiteral("focus_ack"));
        if (onStatus)
            onStatus(focused);
        if (onFocus)
            onFocus(focused);
    } else if (op == u"focus-fail") {
        // Anyone on the network can send this; only the cable phone's own words are shown.
        QString text = peer == ControlPeer::Cable ? Text::trimmed(peerTextOr(o, QStringLiteral("text"))) : QString();
        // Reached by each sender that isn't on the cable, and by a cable phone whose text is
        // missing or blank.
        if (text.isEmpty())
            text = focusFailed;
        if (onFocus) {
            // Puts the failure first exactly once: "x" becomes "没有送到。x", while focusFailed already
            // begins with these words and stays unchanged.
            if (!text.startsWith(QStringLiteral("没有送到")))
                text = QStringLiteral("没有送到。") + text;
            onFocus(text);
        }
    } else if (op == u"speak-ack") {
        if (onSpeakAck)
            onSpeakAck(textOr(o, QStringLiteral("id")), textOr(o, QStringLiteral("state")),
                       textOr(o, QStringLiteral("reason")));
    } else if (op == u"orientation") {
        // An angle logged as -1 was missing or not a whole number, which keeps it apart from a
        // real 0.
        trace(QStringLiteral("phone preview ui=%1 preview=%2 flip=%3 grav=%4")
                              .arg(integerOr(o, QStringLiteral("ui"), -1))
                              .arg(integerOr(o, QStringLiteral("degrees"), -1))
                              .arg(bit(Json::boolean(o, QStringLiteral("flip180")).value_or(false)),
                                   bit(Json::boolean(o, QStringLiteral("gravity")).value_or(false))));
    } else if (op == u"pad-sensitivity" || op == u"pad-probe") {
        handlePad(op, o, trace);
    }

    // Reached whatever the op was, even one handled above or unknown, so a single line can raise
    // both a message callback and a gesture.
    const auto command = PadCommand::parseObject(o);
    if (!command)
        return;
    // Cable and PairedWifi senders pass. A plain Wi-Fi sender is stopped only for kinds that
    // actsOnDesk lists; its other commands still go to onGesture.
    if (peer == ControlPeer::Wifi && actsOnDesk(*command)) {
        // The refused command's token comes from the peer, so it is cleaned and cut like other
        // peer words.
        trace(QStringLiteral("control refused ") + peerWords(command->logToken())
                          + QStringLiteral(" from unpaired wifi peer"));
        return;
    }
    if (onGesture)
        onGesture(*command);
}

void ControlMessages::handleStill(const QJsonObject &o, const Trace &trace)
{
    const auto encoded = Json::string(o, QStringLiteral("jpeg"));
    if (!encoded)
        return;
    // Without the abort option Qt skips invalid characters and would return a damaged picture as
    // if it were whole.
    const auto decoded = QByteArray::fromBase64Encoding(encoded->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error, hence the separate test for no bytes.
    if (!decoded || decoded.decoded.isEmpty())
        return;
    const int width = int(integerOr(o, QStringLiteral("width"), 0));
    const int height = int(integerOr(o, QStringLiteral("height"), 0));
    // A still that doesn't say is taken as a fallback picture.
    const bool fallback = Json::boolean(o, QStringLiteral("fallback")).value_or(true);
    const double luma = Json::number(o, QStringLiteral("luma")).value_or(-1);
    QString err = peerTextOr(o, QStringLiteral("err"));
    // Trace fields are parted by spaces, so the error text is made one word.
    err.replace(u' ', u'_');
    // err is added after the last arg call; inside the chain, a "%1" in the peer's text could be
    // taken for a placeholder.
    trace(QStringLiteral("still_rx %1x%2 raw=%3x%4 luma=%5 fallback=%6 bytes=%7 sensor=%8x%9 err=")
                          .arg(width)
                          .arg(height)
                          .arg(integerOr(o, QStringLiteral("rawW"), 0))
                          .arg(integerOr(o, QStringLiteral("rawH"), 0))
                          .arg(QString::asprintf("%.1f", luma), bit(fallback))
                          .arg(decoded.decoded.size())
                          .arg(integerOr(o, QStringLiteral("sensorW"), 0))
                          .arg(integerOr(o, QStringLiteral("sensorH"), 0))
                      + err);
    if (onStill)
        onStill(decoded.decoded, width, height, fallback);
}

void ControlMessages::handleHello(const QJsonObject &o, const Trace &trace)
{
    // Any other platform, or none at all, counts as iOS.
    const bool android = textOr(o, QStringLiteral("platform")) == u"android";
    {
        // Stored and unlocked before the callbacks below, so a receiver that calls phonePlatform()
        // gets the new value and doesn't block on this mutex.
        const std::lock_guard lock(m_platformLock);
        m_phonePlatform = android ? QStringLiteral("android") : QStringLiteral("ios");
    }
    const qint64 width = integerOr(o, QStringLiteral("width"), 0);
    const qint64 height = integerOr(o, QStringLiteral("height"), 0);
    if (onStatus)
        onStatus((android ? QStringLiteral("安卓手机") : QStringLiteral("iPhone")) + QStringLiteral(" 镜头 ")
                 + QString::number(width) + QStringLiteral("×") + QString::number(height));
    trace(QStringLiteral("hello %1x%2").arg(width).arg(height));
    if (onHello)
        onHello();
}

void ControlMessages::handlePad(const QString &op, const QJsonObject &o, const Trace &trace)
{
    // A peer's number may be far past any int; what no whole number holds reads as -1.
    const auto wholeOr = [&](const QString &key) { return static_cast<long long>(integerOr(o, key, -1)); };
    // Peer texts are joined with + and stay out of the format string, so a percent sign in them is
    // plain text.
    trace(QStringLiteral("pad ack op=") + op + QStringLiteral(" preset=") + peerTextOr(o, QStringLiteral("preset"))
                      + QString::asprintf(" swipe=%lld hold_ms=%lld gain=%.1f", wholeOr(QStringLiteral("swipe_px")),
                                          wholeOr(QStringLiteral("hold_ms")),
                                          Json::number(o, QStringLiteral("gain")).value_or(-1))
                      + QStringLiteral(" name=") + peerTextOr(o, QStringLiteral("name")) + QStringLiteral(" result=")
                      + peerTextOr(o, QStringLiteral("result")));
}

QString ControlMessages::phonePlatform() const
{
    const std::lock_guard lock(m_platformLock);
    return m_phonePlatform;
}

bool ControlMessages::truthyFlag(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString t = value.toString().trimmed().toLower();
        return t == u"1" || t == u"true" || t == u"yes";
    }
    // A missing key arrives as an undefined value and ends here, as do null, arrays and objects.
    // Texts outside the list, such as "on", are false as well.
    return false;
}

QJsonObject ControlMessages::listen(bool down)
{
    return {{QStringLiteral("op"), QStringLiteral("listen")}, {QStringLiteral("down"), down}};
}

QByteArray ControlMessages::line(const QJsonObject &object)
{
    // Compact output has no line breaks and JSON escapes those inside strings, so the feed added
    // here is the only one and the receiver can cut on it.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool ControlMessages::mayGoToWifi(const QJsonObject &object)
{
    // Refused by op alone, even when the object holds no key field.
    if (object.value(QStringLiteral("op")).toString() == u"model_key")
        return false;
    // Goes by field name, not by value: an object with an empty "token" is kept off Wi-Fi too. A
    // new secret field needs its name in this list.
    for (const auto *secret : {"key", "token", "access_token", "refresh_token"})
        if (object.contains(QLatin1String(secret)))
            return false;
    return true;
}

bool ControlMessages::actsOnDesk(const PadCommand &command)
{
    using K = PadCommand::Kind;
    switch (command.kind) {
    case K::Cursor:
    case K::Scroll:
    case K::Tap:
    case K::Tap2:
    case K::SendText:
    case K::Named:
    case K::Draw:
        return true;
    // Kinds not listed are let through from an unpaired Wi-Fi sender, so a new kind that acts on
    // the desk has to be added above.
    default:
        return false;
    }
}
