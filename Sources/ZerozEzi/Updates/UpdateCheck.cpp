/*
 * Decides from a manifest and the local version whether an update can be offered, and words the
 * result for the user. classify finds the manifest's version, compares it, and collects the other
 * release fields only when it is newer. note then puts such a release through the platform,
 * address and checksum tests in turn, so a newer version can still end in a refusal. Nothing is
 * downloaded or opened here, and nothing is kept between calls.
 */
#include "UpdateCheck.h"

#include "Services/SharedDefaults.h"
#include "Support/Json.h"
#include "Support/Text.h"
#include "Updates/UpdateInstall.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>

namespace UpdateCheck {
namespace {

// The order is the priority within one object: "version" is tried before "latest", and "tag" comes
// last.
const QStringList versionKeys{QStringLiteral("version"), QStringLiteral("latest"), QStringLiteral("marketing"),
                              QStringLiteral("app_version"), QStringLiteral("tag")};
const QStringList urlKeys{QStringLiteral("url"), QStringLiteral("download"), QStringLiteral("download_url"),
                          QStringLiteral("href")};
const QStringList shaKeys{QStringLiteral("sha256"), QStringLiteral("sha256sum"), QStringLiteral("checksum")};
const QStringList notesKeys{QStringLiteral("notes"), QStringLiteral("note"), QStringLiteral("message")};
const QStringList platformKeys{QStringLiteral("platform"), QStringLiteral("os")};

// A key counts only when it holds a string that is not blank.
std::optional<QString> firstString(const QList<QJsonObject> &objects, const QStringList &keys)
{
    // Objects are the outer loop, so a late key in an early object beats an early key in a later
    // one: {"tag": "1.3", "data": {"version": "1.4"}} gives 1.3.
    for (const QJsonObject &o : objects) {
        for (const QString &key : keys) {
            if (const auto s = Json::string(o, key)) {
                const QString t = Text::trimmed(*s);
                if (!t.isEmpty())
                    return t;
            }
        }
    }
    return std::nullopt;
}

// Release fields look in "data" before "version"; the version itself the other way round.
QList<QJsonObject> dictionaries(const QJsonObject &top)
{
    QList<QJsonObject> out{top};
    const auto data = Json::object(top, QStringLiteral("data"));
    if (data)
        out << *data;
    if (const auto v = Json::object(top, QStringLiteral("version")))
        out << *v;
    if (data) {
        if (const auto dv = Json::object(*data, QStringLiteral("version")))
            out << *dv;
    }
    return out;
}

// Each field is searched on its own, so the fields may come from different objects. One that is
// found nowhere becomes empty text, not an error: an empty platform later counts as a Mac, while
// an empty address stops the offer.
Release release(const QJsonObject &top, const QString &version)
{
    const auto objects = dictionaries(top);
    return Release{
        version,
        firstString(objects, urlKeys).value_or(QString()),
        firstString(objects, shaKeys).value_or(QString()),
        firstString(objects, notesKeys).value_or(QString()),
        firstString(objects, platformKeys).value_or(QString()),
    };
}

// ASCII digits only. QChar::isDigit also takes the digits of other scripts, and compareDigits
// could not order a mix of them by value.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Digit strings without leading zeros compare by length, then text; no overflow on long runs.
int compareDigits(QStringView a, QStringView b)
{
    // The last digit is kept, so "000" becomes "0" instead of an empty run.
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    // With the zeros gone, the longer run is the larger number: "10" beats "9", which text order
    // would turn round.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Segments of "1.+2.03" -> "1", "2", "03"; absent when a segment is empty or not all digits.
std::optional<QList<QStringView>> numericSegments(QStringView text)
{
    // The segments are views into the caller's text, which must outlive the list.
    QList<QStringView> out;
    for (QStringView segment : text.split(u'.')) {
        // One plus sign is dropped. "+" alone is then empty, and "++1" still holds a plus sign, so
        // both make the result absent.
        if (segment.startsWith(u'+'))
            segment = segment.mid(1);
        if (segment.isEmpty())
            return std::nullopt;
        for (QChar c : segment) {
            if (!isDigit(c))
                return std::nullopt;
        }
        out << segment;
    }
    return out;
}

int compareNumeric(const QList<QStringView> &a, const QList<QStringView> &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // The shorter version is filled up with zeros, so "1.2" equals "1.2.0" and is below
        // "1.2.1".
        const QStringView x = i < a.size() ? a.at(i) : QStringView(u"0");
        const QStringView y = i < b.size() ? b.at(i) : QStringView(u"0");
        if (const int c = compareDigits(x, y))
            return c;
    }
    return 0;
}

// Character by character, except that runs of digits compare by their value.
int compareText(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // "rc9" against "rc10" compares 9 with 10 here and gives -1; character order would put
        // "rc9" higher.
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isDigit(a.at(ei)))
                ++ei;
            while (ej < b.size() && isDigit(b.at(ej)))
                ++ej;
            if (const int c = compareDigits(a.sliced(i, ei - i), b.sliced(j, ej - j)))
                return c;
            // Equal runs can differ in length, as "07" and "7" do, so each side jumps to the end
            // of its own run.
            i = ei;
            j = ej;
            continue;
        }
        // Order is by UTF-16 code unit, so case matters: "B" sorts before "a".
        if (a.at(i) != b.at(j))
            return a.at(i).unicode() < b.at(j).unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    // One side has run out with no difference found, so the one with text left is greater:
    // "beta.1" comes after "beta".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// A version cut at its first dash, as views into the caller's text. For "1.2-" pre is present but
// empty, so the trailing dash still marks a pre-release.
struct Split {
    QStringView core;
    std::optional<QStringView> pre;
};

Split splitPreRelease(QStringView text)
{
    const qsizetype dash = text.indexOf(u'-');
    if (dash < 0)
        return {text, std::nullopt};
    return {text.first(dash), text.sliced(dash + 1)};
}

// Tries three readings from strict to loose, and both sides must fit one for it to be used: plain
// numbers, a numeric core with a pre-release, then text. "1.2" against "1.2-beta" fails the first,
// since "2-beta" is not all digits; in the second the cores are equal and the side without a
// pre-release wins, giving 1. "v1.10" against "v1.9" falls to the text reading, which also gives
// 1.
int compareVersions(QStringView a, QStringView b)
{
    const auto na = numericSegments(a);
    const auto nb = numericSegments(b);
    if (na && nb)
        return compareNumeric(*na, *nb);
    // "1.2-beta" is a step on the way to 1.2, so it sorts below it.
    const Split sa = splitPreRelease(a);
    const Split sb = splitPreRelease(b);
    const auto ca = numericSegments(sa.core);
    const auto cb = numericSegments(sb.core);
    if (ca && cb) {
        if (const int c = compareNumeric(*ca, *cb))
            return c;
        if (sa.pre && sb.pre)
            return compareText(*sa.pre, *sb.pre);
        if (sa.pre || sb.pre)
            return sa.pre ? -1 : 1;
        return 0;
    }
    return compareText(a, b);
}

// Serves only the wording in note; macDownloadURL takes the host to match from the base it is
// given.
QString trustedHost()
{
    return QUrl(SharedDefaults::factoryPublicBase()).host().toLower();
}

QString localTail(const QString &marketing)
{
    return QStringLiteral("。当前本机 ") + marketing;
}

} // namespace

// The release keeps the manifest's address as raw text, and it becomes a URL only through
// macDownloadURL's checks, run again on each call.
std::optional<QUrl> Release::macArtifactURL() const
{
    return macDownloadURL(downloadURL);
}

std::optional<QString> version(const QJsonValue &manifest)
{
    if (!manifest.isObject())
        return std::nullopt;
    const QJsonObject top = manifest.toObject();
    // The list order is the search order: the top object, its "version" object, "data", then the
    // "version" object inside "data". So {"version": {"latest": "1.4"}} gives 1.4, because a
    // "version" that is no string is passed over as a key and searched as an object.
    QList<QJsonObject> objects{top};
    if (const auto v = Json::object(top, QStringLiteral("version")))
        objects << *v;
    if (top.contains(QStringLiteral("data"))) {
        const auto data = Json::object(top, QStringLiteral("data"));
        if (!data) // a "data" that is not an object ends the search
            return firstString(objects, versionKeys);
        objects << *data;
        if (const auto dv = Json::object(*data, QStringLiteral("version")))
            objects << *dv;
    }
    return firstString(objects, versionKeys);
}

Order compare(const QString &a, const QString &b)
{
    const int c = compareVersions(a, b);
    return c < 0 ? Order::Ascending : c > 0 ? Order::Descending : Order::Same;
}

Outcome classify(const QString &marketing, const QJsonValue &manifest)
{
    const auto found = version(manifest);
    if (!found)
        return Outcome::noVersion();
    // Only identical text counts as current. A manifest's "1.2" against a local "1.2.0" compares
    // as the same but goes on to notNewer, whose note names the manifest's version.
    if (*found == marketing)
        return Outcome::current();
    // A version was found, so the manifest is an object and toObject gives its real content.
    if (compare(*found, marketing) == Order::Descending)
        return Outcome::newer(release(manifest.toObject(), *found));
    return Outcome::notNewer(*found);
}

bool isMacPlatform(const QString &platform)
{
    const QString p = Text::trimmed(platform).toLower();
    // A manifest that names no platform counts as a Mac one. "darwin" has to be accepted before
    // the loop, because it contains "win".
    if (p.isEmpty() || p == u"darwin")
        return true;
    for (const char *other : {"win", "linux", "android", "ios", "iphone"}) {
        if (p.contains(QLatin1String(other)))
            return false;
    }
    // A part match lets "macos-arm64" through, while an unknown name is refused. The loop has run
    // first, so a mixed value such as "mac, ios" is refused too.
    return p.contains(u"mac") || p == u"osx";
}

std::optional<QUrl> macDownloadURL(const QString &address)
{
    return macDownloadURL(address, SharedDefaults::factoryPublicBase());
}

std::optional<QUrl> macDownloadURL(const QString &address, const QString &trustedBase)
{
    const QString raw = Text::trimmed(address);
    if (raw.isEmpty())
        return std::nullopt;
    const QUrl base(trustedBase);
    const QString host = base.host().toLower();
    // Without a host in the base there is nothing to compare the address with, so no address is
    // accepted.
    if (host.isEmpty())
        return std::nullopt;
    QUrl url;
    if (raw.toLower().startsWith(u"https://")) {
        // Strict mode makes a malformed address invalid instead of repairing it, and the isValid
        // test below then refuses it.
        url = QUrl(raw, QUrl::StrictMode);
    } else if (raw.startsWith(u'/') && !raw.startsWith(u"//")) {
        // Dot segments vanish when resolving, so they are looked for before.
        if (QUrl(raw).path(QUrl::FullyDecoded).contains(u".."))
            return std::nullopt;
        // A path from the root takes scheme, host and port from the base and replaces the base's
        // own path. The checks below still apply, so a base that is not https gives no URL.
        url = base.resolved(QUrl(raw));
    } else {
        // Plain http, a path without a leading slash, and an address starting with "//", which
        // would bring its own host, all end here.
        return std::nullopt;
    }
    // Tested on the parsed URL, for both branches. The host must be equal apart from case, so a
    // subdomain of the base's host does not pass.
    if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().toLower() != host)
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    // QUrl reports -1 when no port is written; 443 is the https default written out.
    if (url.port() != -1 && url.port() != 443)
        return std::nullopt;
    // The path is decoded first, so that dots written as %2e are seen, and put in lower case, so
    // that ".DMG" passes. The query is not part of it: a file name given only there does not
    // count.
    const QString path = url.path(QUrl::FullyDecoded).toLower();
    const QString suffix = QFileInfo(path).suffix();
    if (path.contains(u"..") || !(suffix == u"dmg" || suffix == u"pkg" || suffix == u"zip"))
        return std::nullopt;
    return url;
}

bool isInstallable(const Release &release)
{
    // note tests platform and address itself before it asks this, so there a false can only come
    // from the checksum. A new condition here would need its own line in note, or it would be
    // reported as a missing sha256.
    return isMacPlatform(release.platform) && release.macArtifactURL().has_value()
        && !UpdateInstall::normalizedSHA256(release.sha256).isEmpty();
}

QString note(const QString &marketing, const Outcome &outcome)
{
    // The tails open with their own full stop, so the texts put before them must end without one.
    const QString noInstall = localTail(marketing) + QStringLiteral("。不会下载安装。");
    switch (outcome.kind) {
    case Outcome::Kind::Failed: {
        const QString reason = Text::trimmed(outcome.text);
        return QStringLiteral("检查更新失败：") + (reason.isEmpty() ? QStringLiteral("无法连接") : reason) + noInstall;
    }
    case Outcome::Kind::NotNewer:
        return QStringLiteral("清单版本是 ") + outcome.text + noInstall;
    case Outcome::Kind::Unpublished:
        return QStringLiteral("已联网查询，暂时没有电脑书桌的升级清单（latest.json 未发布）") + noInstall;
    case Outcome::Kind::NoVersion:
        return QStringLiteral("已联网查询，清单里没有版本号") + noInstall;
    case Outcome::Kind::Current:
        return QStringLiteral("已是当前版本 ") + marketing;
    case Outcome::Kind::Newer:
        // Only a newer version leaves the switch, as its wording depends on the release fields;
        // the other kinds have returned by now.
        break;
    }
    const Release &r = outcome.release;
    const QString noDownload = QStringLiteral("。不会下载。");
    // The first failed test sets the text, so with a wrong platform and a bad address only the
    // platform is named.
    if (!isMacPlatform(r.platform))
        return QStringLiteral("清单平台不是这台电脑能装的（") + Text::trimmed(r.platform) + QStringLiteral("）") + localTail(marketing)
            + noDownload;
    if (!r.macArtifactURL())
        return QStringLiteral("清单上有更新 ") + r.version + localTail(marketing)
            + QStringLiteral("。没有可打开的安装包（只要 ") + trustedHost()
            + QStringLiteral(" 上的 .dmg / .pkg / .zip）") + noDownload;
    // A package nobody can check is never offered.
    if (!isInstallable(r))
        return QStringLiteral("清单上有更新 ") + r.version + localTail(marketing)
            + QStringLiteral("。清单没有可用的 sha256，无法核对安装包") + noDownload;
    const QString notes = Text::trimmed(r.notes);
    // Notes from the manifest take the place of the standard instructions, and only their
    // beginning is shown.
    if (!notes.isEmpty())
        return QStringLiteral("升级到 ") + r.version + QStringLiteral("。") + Text::graphemePrefix(notes, 40);
    return QStringLiteral("升级到 ") + r.version + QStringLiteral("。点此下载并打开安装包。请在系统提示里确认安装。不会删除用户数据。");
}

// Nothing is checked here: the sentence about the checksum simply follows the verified flag, so
// the caller must pass true only after a real comparison.
QString openedNote(const QString &version, const QString &fileName, bool verified)
{
    return QStringLiteral("升级到 ") + version + QStringLiteral("。已打开 ") + fileName + QStringLiteral("。")
        + (verified ? QStringLiteral("已核对 sha256。") : QStringLiteral("清单没有 sha256，未校验。"))
        + QStringLiteral("请在系统提示里确认安装。没有改动「应用程序支持」里的用户数据，程序也不会自己退出。装好后请重新打开voze。");
}

QString upgradeFailed(const QString &version, const QString &reason)
{
    // A blank reason gets a standard phrase, so the sentence never breaks off after its colon.
    const QString r = Text::trimmed(reason);
    return QStringLiteral("升级到 ") + version + QStringLiteral(" 没有完成：") + (r.isEmpty() ? QStringLiteral("无法完成") : r)
        + QStringLiteral("。没有打开安装包，也没有改动用户数据。");
}

// The text says the temporary file is deleted and was not opened, so the caller must have seen to
// both before showing it.
QString shaMismatch(const QString &version)
{
    return QStringLiteral("升级到 ") + version
        + QStringLiteral(" 没有完成：下载的文件和清单 sha256 不一致，已删除临时文件，没有打开。用户数据没有改动。");
}

// Differs from shaMismatch in that the manifest's checksum itself is unusable, so no comparison is
// mentioned.
QString shaUnreadable(const QString &version)
{
    return QStringLiteral("升级到 ") + version
        + QStringLiteral(" 没有完成：清单里的 sha256 不是 64 位十六进制，没有打开安装包。用户数据没有改动。");
}

} // namespace UpdateCheck
