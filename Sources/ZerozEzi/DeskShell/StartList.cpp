/*
 * Turns remembered phones and the latest scan into what the start page shows, and into the bytes
 * that are stored. decode yields the remembered list, remember merges a scan into it and encode
 * writes it back; deviceRows and methodRows build the rows, from which hint picks its sentence.
 * firstPaint runs the same row builders with no scan and then overwrites their verdicts. No state
 * is kept between calls: the caller passes in the lists and the current time.
 */
#include "StartList.h"

#include "Support/Json.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <algorithm>

namespace StartList {

namespace {

const QString separator = QStringLiteral(" · ");

QList<Known> newestFirst(QList<Known> list)
{
    // Stable, so phones with the same lastSeen keep the order they came in; remember and
    // deviceRows both rely on that.
    std::stable_sort(list.begin(), list.end(), [](const Known &a, const Known &b) { return a.lastSeen > b.lastSeen; });
    return list;
}

// Away and Checking share the last rank, so sorting by it leaves their relative order alone.
int stateRank(RowState state)
{
    if (state == RowState::Connected)
        return 0;
    if (state == RowState::Online)
        return 1;
    return 2;
}

} // namespace

// These words are the stored form, and kindFromString compares against them. Changing one makes
// decode drop phones saved under the old word.
QString toString(Kind kind)
{
    switch (kind) {
    case Kind::IPhone: return QStringLiteral("iphone");
    case Kind::Android: return QStringLiteral("android");
    }
    return {};
}

std::optional<Kind> kindFromString(const QString &text)
{
    for (const Kind kind : {Kind::IPhone, Kind::Android}) {
        if (toString(kind) == text)
            return kind;
    }
    return std::nullopt;
}

QString toString(RowState state)
{
    switch (state) {
    case RowState::Connected: return QStringLiteral("connected");
    case RowState::Online: return QStringLiteral("online");
    case RowState::Away: return QStringLiteral("away");
    case RowState::Checking: return QStringLiteral("checking");
    }
    return {};
}

std::optional<RowState> rowStateFromString(const QString &text)
{
    for (const RowState state : {RowState::Connected, RowState::Online, RowState::Away, RowState::Checking}) {
        if (toString(state) == text)
            return state;
    }
    return std::nullopt;
}

QString shortLabel(const QString &link)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("adb"), QStringLiteral("USB 调试")},
        {QStringLiteral("usbmux"), QStringLiteral("iPhone 数据线")},
        {QStringLiteral("lan"), QStringLiteral("Wi-Fi 局域网")},
    };
    // An unknown word gives an empty string, which linksText takes as the sign to leave it out.
    return labels.value(link);
}

QList<Known> remember(const QList<Known> &known, const QList<Live> &live, double now)
{
    // Ties in lastSeen keep a fixed order: this scan's phones in scan order, then the
    // remembered ones in stored order.
    QList<Known> merged;
    // Maps each key to its index in merged, so a repeat is found without searching the list. The
    // indexes hold only until the sort below.
    QHash<QString, qsizetype> at;
    for (const Live &phone : live) {
        const Known entry{phone.key, phone.kind, phone.name, phone.links, now};
        if (const auto it = at.constFind(phone.key); it != at.constEnd()) {
            // A key that appears twice in one scan keeps its first position but takes the later
            // entry's data.
            merged[*it] = entry;
        } else {
            at.insert(phone.key, merged.size());
            merged.append(entry);
        }
    }
    for (const Known &phone : known) {
        // Skips stored phones the scan has just replaced as well as later repeats of a stored key.
        if (at.contains(phone.key))
            continue;
        at.insert(phone.key, merged.size());
        merged.append(phone);
    }
    merged = newestFirst(merged);
    // Cutting after the sort drops the entries seen longest ago: 12 remembered phones and one new
    // one make 13, and the last of them goes.
    if (merged.size() > keep)
        merged.resize(keep);
    return merged;
}

QList<Known> forget(const QList<Known> &known, const QString &key)
{
    QList<Known> out;
    for (const Known &phone : known) {
        if (phone.key != key)
            out.append(phone);
    }
    return out;
}

// Builds the live rows in scan order, then the absent phones newest first, and finally lifts the
// connected one. Names and links of a live phone come from the scan, not from its remembered
// entry.
QList<DeviceRow> deviceRows(const QList<Known> &known, const QList<Live> &live, const QString &saved,
                            const QString &connected, double now, const QTimeZone &zone)
{
    QList<DeviceRow> rows;
    // Collected while the live rows are built, so that the second loop does not list the same
    // phone again as away.
    QSet<QString> liveKeys;
    for (const Live &phone : live) {
        liveKeys.insert(phone.key);
        const bool isConnected = phone.key == connected;
        QString detail = isConnected ? QStringLiteral("已连接") : QStringLiteral("可以连接");
        if (const QString links = linksText(phone.links); !links.isEmpty())
            detail += separator + links;
        rows.append({phone.key, phone.kind, phone.name, isConnected ? RowState::Connected : RowState::Online, true,
                     phone.key == saved, detail, false});
    }
    for (const Known &phone : newestFirst(known)) {
        if (liveKeys.contains(phone.key))
            continue;
        // Grows part by part, for example "不在线 · 上次 Wi-Fi 局域网 · 5 分钟前". A phone without known
        // links or without a sighting time simply lacks that part.
        QString detail = QStringLiteral("不在线");
        if (const QString links = linksText(phone.links); !links.isEmpty())
            detail += QStringLiteral(" · 上次 ") + links;
        if (const QString ago = when(phone.lastSeen, now, zone); !ago.isEmpty())
            detail += separator + ago;
        rows.append({phone.key, phone.kind, phone.name, RowState::Away, false, phone.key == saved, detail, true});
    }
    // Must be stable: it moves the connected row to the top while the other live rows keep scan
    // order and the away rows stay newest first.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DeviceRow &a, const DeviceRow &b) { return stateRank(a.state) < stateRank(b.state); });
    return rows;
}

QList<MethodRow> methodRows(const Facts &facts)
{
    const QString ready = QStringLiteral("可以用");
    // Only "device" lights the row; any state not named below keeps the general cable advice.
    const bool adbLit = facts.adb == u"device";
    QString adbWhy = QStringLiteral("没插数据线，或手机没开 USB 调试");
    if (facts.adb == u"unauthorized")
        adbWhy = QStringLiteral("手机上还没点「允许 USB 调试」");
    else if (facts.adb == u"offline")
        adbWhy = QStringLiteral("手机掉线了，拔下数据线再插上");
    // A way that is not for the phone the pupil has is no fault to mend: the row says so instead
    // of asking for a phone of the other kind. adb sees Android phones only, on the cable or over
    // Wi-Fi.
    const bool android = facts.adb != u"none" || facts.wifi;
    // Applies only when the iPhone cable is the sole sign of a phone. With adb "none", usbmux true
    // and wifi false, the adb row says it is not needed and the usbmux row is lit.
    if (facts.adb == u"none" && facts.usbmux && !facts.wifi)
        adbWhy = QStringLiteral("给安卓手机用的。iPhone 不用管这一条");
    const QString usbmuxWhy = android ? QStringLiteral("给 iPhone 用的。安卓手机不用管这一条")
                                      : QStringLiteral("没插 iPhone，或 iPhone 上没点「信任」");
    return {
        {QStringLiteral("adb"), QStringLiteral("安卓 · 数据线"), QStringLiteral("最稳 · 延迟最低"), adbLit,
         adbLit ? ready : adbWhy, QStringLiteral("连接")},
        {QStringLiteral("usbmux"), QStringLiteral("iPhone · 数据线"), QStringLiteral("最稳 · 插上就用"), facts.usbmux,
         facts.usbmux ? ready : usbmuxWhy, QStringLiteral("手机端")},
        {QStringLiteral("lan"), QStringLiteral("手机 · Wi-Fi"), QStringLiteral("免插线 · 可能波动"), facts.wifi,
         facts.wifi ? ready : QStringLiteral("手机和电脑不在同一个 Wi-Fi，或手机上没打开voze"), QStringLiteral("连接")},
    };
}

QString hint(const QList<DeviceRow> &rows, const QList<MethodRow> &methods)
{
    // The order matters: a connected row is clickable too, so testing clickable first would hide
    // this text.
    if (std::any_of(rows.cbegin(), rows.cend(), [](const DeviceRow &r) { return r.state == RowState::Connected; }))
        return QStringLiteral("已连上。点上面的手机可以换一台。");
    if (std::any_of(rows.cbegin(), rows.cend(), [](const DeviceRow &r) { return r.clickable; }))
        return QStringLiteral("点一台亮着的手机就开始。也可以在手机上点「电脑来算」。");
    if (std::any_of(methods.cbegin(), methods.cend(), [](const MethodRow &m) { return m.lit; }))
        return QStringLiteral("连接方式已就绪，在手机上打开voze就会出现在左边。");
    return QStringLiteral("插上数据线，或让手机和电脑连同一个 Wi-Fi，再在手机上打开voze。");
}

FirstPaint firstPaint(const QList<Known> &known, const QString &saved, double now, const QTimeZone &zone)
{
    FirstPaint paint;
    // Uses the remembered list with no live phones and no connected key, so every row comes out as
    // away, not clickable, and newest first. The loop then hides the away verdict, which no scan
    // has confirmed yet.
    paint.rows = deviceRows(known, {}, saved, QString(), now, zone);
    for (DeviceRow &row : paint.rows) {
        row.state = RowState::Checking;
        row.detail = QStringLiteral("正在查找…");
        row.removable = false;
    }
    // Default facts leave all three methods unlit; only their reasons need replacing.
    paint.methods = methodRows(Facts{});
    for (MethodRow &method : paint.methods)
        method.why = QStringLiteral("正在检查…");
    paint.hint = QStringLiteral("正在查找手机…");
    return paint;
}

QString linksText(const QStringList &links)
{
    QStringList labels;
    for (const QString &link : links) {
        if (const QString label = shortLabel(link); !label.isEmpty())
            labels.append(label);
    }
    return labels.join(QStringLiteral(" / "));
}

QString when(double seen, double now, const QTimeZone &zone)
{
    if (seen <= 0)
        return {};
    const double d = now - seen;
    // A negative difference, as after the clock was set back, also lands here and reads "刚刚".
    if (d < 90)
        return QStringLiteral("刚刚");
    // Division drops the fraction: 90 seconds give 1 minute and 3599 give 59. This comes before
    // the date test, so 23:50 seen from 00:20 reads "30 分钟前" although midnight has passed.
    if (d < 3600)
        return QString::number(qint64(d / 60)) + QStringLiteral(" 分钟前");
    // Both times are put in the same zone, because the date comparison below depends on where
    // midnight falls. Seen at 22:00 and read at 00:10, the dates differ and the result is "昨天
    // 22:00".
    const QDateTime seenAt = QDateTime::fromMSecsSinceEpoch(qint64(seen * 1000), zone);
    const QDateTime nowAt = QDateTime::fromMSecsSinceEpoch(qint64(now * 1000), zone);
    const QString clock = seenAt.toString(QStringLiteral("HH:mm"));
    if (seenAt.date() == nowAt.date())
        return QStringLiteral("今天 ") + clock;
    if (d < 172800)
        return QStringLiteral("昨天 ") + clock;
    return seenAt.toString(QStringLiteral("MM-dd HH:mm"));
}

QByteArray encode(const QList<Known> &known)
{
    // The brackets and commas are added here, with each phone written as its own object; an empty
    // list gives "[]".
    QByteArray out = "[";
    for (qsizetype i = 0; i < known.size(); ++i) {
        const Known &phone = known.at(i);
        if (i > 0)
            out += ',';
        out += Json::writeOrdered({
            {QStringLiteral("key"), phone.key},
            {QStringLiteral("kind"), toString(phone.kind)},
            {QStringLiteral("name"), phone.name},
            {QStringLiteral("links"), QJsonArray::fromStringList(phone.links)},
            {QStringLiteral("lastSeen"), phone.lastSeen},
        });
    }
    out += ']';
    return out;
}

QList<Known> decode(const QByteArray &stored)
{
    const auto array = Json::parseArray(stored);
    if (!array)
        return {};
    QList<Known> out;
    for (const QJsonValue &value : *array) {
        // A malformed record returns an empty list at once, discarding the records already read,
        // so callers never get half a list.
        if (!value.isObject())
            return {};
        const QJsonObject o = value.toObject();
        const auto key = Json::string(o, QStringLiteral("key"));
        const auto kind = Json::string(o, QStringLiteral("kind"));
        const auto name = Json::string(o, QStringLiteral("name"));
        const auto links = Json::array(o, QStringLiteral("links"));
        const auto lastSeen = Json::number(o, QStringLiteral("lastSeen"));
        if (!key || !kind || !name || !links || !lastSeen)
            return {};
        const std::optional<Kind> platform = kindFromString(*kind);
        // An unknown platform borrows IPhone for the moment, so that the record's links are still
        // checked. A link that is not a string empties the whole list even for a phone that would
        // be left out.
        Known phone{*key, platform.value_or(Kind::IPhone), *name, {}, *lastSeen};
        for (const QJsonValue &link : *links) {
            if (!link.isString())
                return {};
            phone.links.append(link.toString());
        }
        // A platform this desk does not know costs that one phone, not the whole list.
        if (platform)
            out.append(phone);
    }
    return out;
}

} // namespace StartList
