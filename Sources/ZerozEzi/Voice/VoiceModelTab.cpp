/*
 * Turns saved choices, probed audio devices and a capability snapshot into the menus, badges and
 * names of one settings card, and supplies the addresses, event folding and sample conversion that
 * speech traffic needs. card() is where the menu helpers meet: it builds the two device menus
 * first, then fills the recognition, language model and voice rows either from the hub or from
 * fixed lists. Each menu gathers its options before it settles the current one, so that a stale
 * choice can fall back to an existing row. The functions keep no state between calls.
 */
#include "Voice/VoiceModelTab.h"

#include "PhoneLink/PeerLogin.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace VoiceModelTab {
namespace {

const QString cloud = QStringLiteral("云端");
const QString localText = QStringLiteral("本地");
const QString official = QStringLiteral("官方免费");
const Badge cloudOfficial{cloud, official, false};
const Badge localOfficial{localText, official, true};

// The id a hub menu falls back to when nothing is in effect for the kind.
QString systemId(CapabilityKind kind)
{
    return QStringLiteral("system:") + CapabilityKinds::toString(kind);
}

bool hasOption(const QList<Item> &options, const QString &id)
{
    for (const Item &item : options) {
        if (item.id == id)
            return true;
    }
    return false;
}

QString labelOf(const QList<Item> &options, const QString &id)
{
    for (const Item &item : options) {
        if (item.id == id)
            return item.label;
    }
    return {};
}

// A kind absent from the catalogue gives an empty list, and one absent from inEffect counts as
// having no effective item, so hubMenu can handle both without special cases.
HubRow liveHubMenu(CapabilityKind kind, const CapabilityHub::Snapshot &hub)
{
    const auto it = hub.catalog.find(kind);
    const QList<CapabilityItem> items = it == hub.catalog.end() ? QList<CapabilityItem>() : it->second;
    const auto effective = hub.inEffect.find(kind);
    return hubMenu(kind, items, effective == hub.inEffect.end() ? std::nullopt : effective->second);
}

HubRow llmMenu(const Saved &saved)
{
    HubRow row;
    const QString core = QStringLiteral("core");
    row.menu.options.append({core, llmDisplayName(saved.llmModel)});
    for (const AccountProvidersSync::Choice &choice : saved.personal) {
        // "core" is already the first row; a personal entry with the same id would make lookups by
        // id ambiguous. A match in either the id or the label is enough to hide an entry.
        if (choice.id == core || isBanned(choice.id) || isBanned(choice.label))
            continue;
        row.menu.options.append({choice.id, choice.label});
    }
    row.menu.options.append({addItemID, addItemLabel});
    QString current = Text::trimmed(saved.llmPreset);
    // A saved preset that is gone or hidden falls back to "core". The add row is in the list too,
    // so it has to be excluded by name: it is an action, not a model.
    if (!hasOption(row.menu.options, current) || current == addItemID)
        current = core;
    row.menu.current = current;
    if (current == core) {
        row.name = llmDisplayName(saved.llmModel);
        row.badge = cloudOfficial;
    } else {
        row.name = labelOf(row.menu.options, current);
        row.badge = {cloud, customOrigin, false};
    }
    return row;
}
}

bool isAdd(const QString &id)
{
    return id == addItemID;
}

// Picking the add row must not change the stored choice, so the current id is returned in that
// case.
QString selection(const QString &picked, const QString &current)
{
    return isAdd(picked) ? current : picked;
}

// The words may occur anywhere in the id, in any case, so prefixed or versioned ids match as well.
// Blank input is never a match.
bool isR2T2(const QString &id)
{
    const QString t = Text::trimmed(id).toLower();
    if (t.isEmpty())
        return false;
    if (t == QStringLiteral("asr-confucius-r2t2") || t == QStringLiteral("confucius-r2t2")
        || t == QStringLiteral("@system:confucius-r2t2"))
        return true;
    for (const char *word : {"confucius", "r2t2", "netease"}) {
        if (t.contains(QLatin1String(word)))
            return true;
    }
    return id.contains(QStringLiteral("网易")) || id.contains(QStringLiteral("子曰"));
}

// The short names must match as a whole: "system" is accepted, "system:x" is not. Only the last
// word may occur anywhere in the id.
bool isZaruz(const QString &id)
{
    const QString t = Text::trimmed(id).toLower();
    if (t.isEmpty())
        return false;
    return t == QStringLiteral("@system") || t == QStringLiteral("system") || t == QStringLiteral("gateway")
        || t.contains(QStringLiteral("verorezari"));
}

// A substring test that ignores case for the Latin words. Callers pass the id and the label
// separately, since either may carry the word.
bool isBanned(const QString &id)
{
    const QString lower = id.toLower();
    for (const char *word : {"qwen", "bailian", "dashscope", "xfyun", "iflytek", "xunfei"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return id.contains(QStringLiteral("讯飞")) || id.contains(QStringLiteral("百炼"));
}

// Lower-casing is for the comparison only: an unknown model is shown trimmed but in its own
// spelling. A blank model gets the same caption as Flash.
QString llmDisplayName(const QString &model)
{
    const QString t = Text::trimmed(model).toLower();
    if (t == QStringLiteral("deepseek-chat") || t == QStringLiteral("chat") || t == QStringLiteral("deepseek-check")
        || t == QStringLiteral("check"))
        return QStringLiteral("DeepSeek · Chat");
    if (t.isEmpty() || t == QStringLiteral("deepseek-flash") || t == QStringLiteral("flash"))
        return QStringLiteral("系统大模型 · Flash");
    return Text::trimmed(model);
}

QString addModelPageURL(const QString &base)
{
    QString t = Text::trimmed(base);
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    return t + QStringLiteral("/features/models.html#new");
}

// Filters first, then picks the current row from what is left. An effective item that was filtered
// out therefore cannot stay selected, and its badge is not shown either.
HubRow hubMenu(CapabilityKind kind, const QList<CapabilityItem> &items, const std::optional<CapabilityItem> &effective)
{
    QList<CapabilityItem> kept;
    for (const CapabilityItem &item : items) {
        if (!isBanned(item.id) && !isBanned(item.label))
            kept.append(item);
    }
    HubRow row;
    for (const CapabilityItem &item : kept) {
        const bool system = item.source == CapabilitySource::System;
        row.menu.options.append({item.id, system ? CapabilityHub::displayLabel(item) : item.label});
    }
    row.menu.options.append({addItemID, addItemLabel});

    QString current = effective ? effective->id : systemId(kind);
    // The first real option takes over when the wanted id is not listed. With only the add row
    // present the loop finds nothing, and current stays at the system id, which is then not among
    // the options.
    if (!hasOption(row.menu.options, current)) {
        current = systemId(kind);
        for (const Item &option : row.menu.options) {
            if (option.id != addItemID) {
                current = option.id;
                break;
            }
        }
    }
    row.menu.current = current;

    // This default remains when no kept item has the current id.
    row.badge = cloudOfficial;
    for (const CapabilityItem &item : kept) {
        if (item.id == current) {
            row.badge = {item.badge, item.origin, item.source == CapabilitySource::Local};
            break;
        }
    }
    // Checking for the option first separates a missing row, which gets the generic caption, from
    // a row whose label is empty.
    row.name = hasOption(row.menu.options, current) ? labelOf(row.menu.options, current) : QStringLiteral("系统默认");
    return row;
}

// No device list means that nothing was probed, and the menu is then the phone plus one general
// computer row. An empty list means a probe without results, which takes the longer path below and
// ends with the same two rows.
Menu deviceMenu(const QString &saved, const QString &rememberedName, const std::optional<QList<Device>> &devices,
                const QString &phoneLabel, const QString &computerLabel)
{
    const QString s = Text::trimmed(saved);
    const bool onPhone = s == phoneID || s == QStringLiteral("in:phone") || s == QStringLiteral("out:phone");
    const QString remembered = Text::trimmed(rememberedName);
    const QString computerText = remembered.isEmpty() ? computerLabel : remembered;
    const QString computer = QStringLiteral("computer");
    Menu menu;
    menu.options.append({phoneID, phoneLabel});
    if (!devices) {
        menu.options.append({computer, computerText});
        menu.current = onPhone ? phoneID : computer;
        return menu;
    }
    QSet<QString> seen;
    for (const Device &device : *devices) {
        const QString id = Text::trimmed(device.id);
        const QString name = Text::trimmed(device.name);
        // Rows need an id and a name, and the first device with a given id wins; later duplicates
        // are dropped.
        if (id.isEmpty() || name.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        menu.options.append({QStringLiteral("dev:") + id, name});
    }
    // Only the phone row exists, so no device was usable. Adding the computer row keeps a choice
    // besides the phone and guarantees a second row for the fallback at the end.
    if (menu.options.size() == 1)
        menu.options.append({computer, computerText});
    if (onPhone) {
        menu.current = phoneID;
        return menu;
    }
    // The device is found again by its remembered name, not by the saved id. With "USB Mic"
    // remembered and a device 9 of that name listed, the result is "dev:9", even if "dev:7" was
    // saved.
    for (const Item &option : menu.options) {
        if (option.id != phoneID && option.label == remembered) {
            menu.current = option.id;
            return menu;
        }
    }
    menu.current = menu.options.size() > 1 ? menu.options.at(1).id : computer;
    return menu;
}

Card card(const Saved &saved, const std::optional<QList<Device>> &inputDevices,
          const std::optional<QList<Device>> &outputDevices, const CapabilityHub::Snapshot &hub)
{
    Card c;
    c.mic = deviceMenu(saved.mic, saved.rememberedInputName, inputDevices, QStringLiteral("手机麦克风"),
                       QStringLiteral("电脑麦克风"));
    c.speaker = deviceMenu(saved.speaker, saved.rememberedOutputName, outputDevices, QStringLiteral("手机扬声器"),
                           QStringLiteral("电脑喇叭"));
    // One probed direction is enough to set this.
    c.probedAudio = inputDevices.has_value() || outputDevices.has_value();
    // With the hub on, the saved recognition, voice and model choices are not consulted; only the
    // device rows above still come from saved values.
    if (CapabilityHub::enabled()) {
        const HubRow asr = liveHubMenu(CapabilityKind::Asr, hub);
        const HubRow llm = liveHubMenu(CapabilityKind::Llm, hub);
        const HubRow tts = liveHubMenu(CapabilityKind::Tts, hub);
        c.asr = asr.menu;
        c.asrBadge = asr.badge;
        c.llm = llm.menu;
        c.llmBadge = llm.badge;
        c.llmName = llm.name;
        c.tts = tts.menu;
        c.ttsBadge = tts.badge;
        return c;
    }
    // Without the hub there are two real options per row. Any saved id the test does not recognise
    // selects the local one, so current is always a listed row.
    const bool streaming = isR2T2(saved.asr);
    c.asr = {{{asrLocalID, asrLocalLabel}, {r2t2ID, r2t2Label}, {addItemID, addItemLabel}},
             streaming ? r2t2ID : asrLocalID};
    c.asrBadge = streaming ? cloudOfficial : localOfficial;
    const bool gateway = isZaruz(saved.tts);
    c.tts = {{{ttsLocalID, ttsLocalLabel}, {zaruzRouteID, zaruzLabel}, {addItemID, addItemLabel}},
             gateway ? zaruzRouteID : ttsLocalID};
    c.ttsBadge = gateway ? cloudOfficial : localOfficial;
    const HubRow llm = llmMenu(saved);
    c.llm = llm.menu;
    c.llmBadge = llm.badge;
    c.llmName = llm.name;
    return c;
}

// The streaming recognition socket.

namespace {

// Accepts the forms a flag may take in JSON: true, a non-zero whole number, "1", or "true" in any
// case. 0.5, "yes", null and a missing key are all false.
bool isTruthy(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d != 0 && std::trunc(d) == d;
    }
    if (v.isString()) {
        const QString s = v.toString();
        return s == QStringLiteral("1") || s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

// The scheme is added only so that QUrl can split off the port; "pc:9000" is judged by "pc".
bool isLoopback(const QString &hostAndPort)
{
    const QUrl url(QStringLiteral("ws://") + hostAndPort);
    return url.isValid() && PeerLogin::isLoopbackHost(url.host());
}

// Text up to the first of a character, or all of it.
QString upTo(const QString &text, QChar stop)
{
    const qsizetype at = text.indexOf(stop);
    return at < 0 ? text : text.left(at);
}
}

// Plain ws is kept for loopback hosts only; any other host gets wss, even if the input asked for
// ws or http. Blank input and a scheme with no host after it give no address.
std::optional<QString> streamWebSocketURL(const QString &base)
{
    const QString t = Text::trimmed(base);
    if (t.isEmpty())
        return std::nullopt;
    const QString ws = QStringLiteral("ws://");
    const QString wss = QStringLiteral("wss://");
    // A complete stream address keeps its own path and loses only its query. Everything else is
    // reduced to its host below.
    if ((t.startsWith(ws) || t.startsWith(wss)) && t.contains(QStringLiteral("asr_stream_api_v1"))) {
        const QString address = upTo(t, QLatin1Char('?'));
        if (address.startsWith(ws)) {
            const QString rest = address.mid(ws.size());
            if (!isLoopback(upTo(rest, QLatin1Char('/'))))
                return wss + rest;
        }
        return address;
    }
    // An explicit https or wss is remembered before the scheme is cut off, so it stays encrypted
    // on a loopback host too.
    const bool secure = t.startsWith(QStringLiteral("https://")) || t.startsWith(wss);
    QString rest = t;
    for (const QString &scheme : {QStringLiteral("http://"), QStringLiteral("https://"), ws, wss}) {
        if (rest.startsWith(scheme)) {
            rest = rest.mid(scheme.size());
            break;
        }
    }
    // Any path in the base is discarded and replaced by the stream path: from "pc:9000/api" only
    // "pc:9000" is kept.
    const QString host = upTo(rest, QLatin1Char('/'));
    if (host.isEmpty())
        return std::nullopt;
    return (secure || !isLoopback(host) ? wss : ws) + host + streamPath;
}

QString speechURL(const QString &gatewayBase)
{
    QString t = Text::trimmed(gatewayBase);
    while (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    return t + QStringLiteral("/audio/speech");
}

// Folds one event into the text so far and returns the new text; the caller has to pass that in
// with the next event. A missing status counts as success, while any status other than "success"
// or "ok" leaves the text unchanged.
QString applyStreamEvent(const QString &accumulated, const QJsonObject &payload)
{
    const QString status = Json::string(payload, QStringLiteral("status")).value_or(QString()).toLower();
    if (!status.isEmpty() && status != QStringLiteral("success") && status != QStringLiteral("ok"))
        return accumulated;
    // The fields may sit inside "msg" or directly in the payload.
    const QJsonObject body = Json::object(payload, QStringLiteral("msg")).value_or(payload);
    const QString text = Json::string(body, QStringLiteral("text")).value_or(QString());
    // A reset replaces what was gathered instead of extending it: "你" then "好" gives "你好", and a
    // reset with "您好" leaves just "您好". A reset without text clears everything.
    if (isTruthy(body.value(QStringLiteral("reset"))))
        return text;
    return accumulated + text;
}

namespace {
// One pass over the output; the only allocation is the output itself.
template <typename Sample, typename ToInt16>
QByteArray toPCM16k(std::span<const Sample> samples, double rate, ToInt16 toInt16)
{
    const qsizetype n = qsizetype(samples.size());
    // Written as a negation so that a NaN rate is rejected along with zero and negative ones.
    if (n == 0 || !(rate > 0))
        return {};
    qsizetype m = n;
    // Rates less than 1 Hz away from 16000 are copied sample for sample.
    const bool asIs = std::abs(rate - 16000.0) < 1.0;
    if (!asIs) {
        // 480 samples at 48000 Hz become 160. Two samples would give 0.67, cut to 0, and so an
        // empty result.
        const double wanted = std::trunc(double(n) * 16000.0 / rate);
        if (wanted < 1)
            return {};
        m = qsizetype(wanted);
    }
    // The buffer may start uninitialised because the loop writes exactly two bytes for each of the
    // m samples.
    QByteArray out(2 * m, Qt::Uninitialized);
    char *p = out.data();
    for (qsizetype i = 0; i < m; ++i) {
        // Picks one source sample per output sample, without averaging: with 480 in and 160 out,
        // output 1 reads input 3. Below 16000 Hz samples are repeated instead. The min keeps
        // rounding from reaching past the last sample.
        const qsizetype at = asIs ? i : std::min(n - 1, qsizetype(std::trunc(double(n) * double(i) / double(m))));
        // The unsigned form makes the shift yield the plain high byte. The low byte goes first
        // whatever the host's byte order: -2 is written as FE FF.
        const auto v = quint16(toInt16(samples[size_t(at)]));
        *p++ = char(v & 0xFF);
        *p++ = char(v >> 8);
    }
    return out;
}
}

QByteArray downsampleFloatToPCM16k(std::span<const float> samples, double rate)
{
    return toPCM16k(samples, rate, [](float x) -> qint16 {
        // Converting NaN or an out-of-range float to an integer is undefined, so values from 1
        // upwards and NaN are settled here and the lower end is clamped below. 0.5 becomes 16383,
        // and -1 becomes -32767.
        if (!(x < 1.0f)) // also NaN
            return 32767;
        return qint16(std::max(x, -1.0f) * 32767.0f);
    });
}

QByteArray downsampleInt16ToPCM16k(std::span<const qint16> samples, double rate)
{
    // The samples already have the target format, so only the rate changes.
    return toPCM16k(samples, rate, [](qint16 x) { return x; });
}
}
