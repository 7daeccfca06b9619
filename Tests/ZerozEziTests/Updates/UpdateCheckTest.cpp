/*
 * Checks the path from an update manifest to the line the user reads. The version and release
 * fields are picked out of JSON that may be laid out in several ways, the version is compared with
 * the running one, and classify turns that into an Outcome. For a newer release, the platform, the
 * download address and the digest decide whether it can be installed, and note words the result.
 * The last test covers the lines shown after a download was opened or failed. Everything here
 * works on values passed in, without a network request.
 */
#include "Updates/UpdateCheck.h"

#include "Support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Text that isn't a JSON object gives an empty object here, so other root types have to be built
// by hand in the tests.
QJsonValue manifest(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Has 64 hex digits, the length a SHA-256 digest needs. It must stand above release, which uses it
// as a default argument.
const QString sha = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// The parameters are ordered by how often the tests set them and differ from the field order:
// platform comes third here but last in Release, and digest comes last here but third there.
UpdateCheck::Release release(const QString &version, const QString &url, const QString &platform = {},
                             const QString &notes = {}, const QString &digest = sha)
{
    return UpdateCheck::Release{version, url, digest, notes, platform};
}

} // namespace

TEST(UpdateCheck, FindsTheVersionWhereverTheManifestPutsIt)
{
    struct Case { const char *name; const char *json; std::optional<QString> expected; };
    // Top-level keys are searched before data, and a version object counts as top level, so 1.7
    // wins over 1.8. Within one level latest goes before tag. Only strings that aren't blank after
    // trimming count; a number such as 3 is passed over and the search goes on to the next key. A
    // data value that is a plain string is not taken as a version.
    const Case cases[] = {
        {"top level", R"({"version":"1.3"})", QStringLiteral("1.3")},
        {"trimmed", R"({"version":"  1.3\n"})", QStringLiteral("1.3")},
        {"only in data", R"({"ok":true,"data":{"latest":"2.0"}})", QStringLiteral("2.0")},
        {"data is a string", R"({"ok":true,"data":"2.0"})", std::nullopt},
        {"data is a string after a top version", R"({"tag":"1.1","data":"2.0"})", QStringLiteral("1.1")},
        {"version object holding latest", R"({"version":{"latest":"1.4"}})", QStringLiteral("1.4")},
        {"latest beats tag", R"({"tag":"1.0","latest":"1.5"})", QStringLiteral("1.5")},
        {"top tag beats data version", R"({"tag":"1.0","data":{"version":"9.9"}})", QStringLiteral("1.0")},
        {"blank version falls to latest", R"({"version":"  ","latest":"1.6"})", QStringLiteral("1.6")},
        {"number skipped", R"({"version":3,"app_version":"3.0"})", QStringLiteral("3.0")},
        {"version object before data", R"({"version":{"tag":"1.7"},"data":{"version":"1.8"}})", QStringLiteral("1.7")},
        {"data.version object", R"({"data":{"version":{"marketing":"1.9"}}})", QStringLiteral("1.9")},
        {"nothing", R"({"url":"/a.dmg"})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateCheck::version(manifest(c.json)), c.expected);
    }
    // The root has to be an object: a bare string or an array gives no version, even if the array
    // holds an object with one.
    EXPECT_EQ(UpdateCheck::version(QJsonValue(QStringLiteral("1.2"))), std::nullopt);
    EXPECT_EQ(UpdateCheck::version(QJsonDocument::fromJson("[{\"version\":\"1\"}]").array()), std::nullopt);
}

TEST(UpdateCheck, ReleaseFieldsPreferDataOverVersionObject)
{
    // Each field is looked up by itself, so one release can be put together from several places.
    // The address comes from data although the version object has one too, the platform comes from
    // the version object because data has none, and the number under sha256 is skipped in favour
    // of the checksum string, which is trimmed.
    const auto outcome = UpdateCheck::classify(QStringLiteral("1.0"), manifest(R"({
        "version": {"latest": "1.1", "url": "/from-version.dmg", "os": "mac"},
        "data": {"download_url": "/from-data.dmg", "checksum": " abc ", "message": "新功能"},
        "sha256": 12
    })"));
    EXPECT_EQ(outcome, UpdateCheck::Outcome::newer(
                           UpdateCheck::Release{QStringLiteral("1.1"), QStringLiteral("/from-data.dmg"),
                                                QStringLiteral("abc"), QStringLiteral("新功能"), QStringLiteral("mac")}));
}

TEST(UpdateCheck, ComparesVersions)
{
    using O = UpdateCheck::Order;
    struct Case { const char *name; QString a, b; O expected; };
    // The result tells how a stands to b. Numeric pieces are compared by value, with missing ones
    // as zero, so 1.10 is above 1.9. They may exceed 64 bits, so they can't simply be converted to
    // an integer. A suffix matters only when the numbers are equal: 1.2-beta is below 1.2 but
    // above 1.1.9. If a side isn't numeric, both are compared as text in which digit runs still
    // count by value. That puts 1..2 below 1.2, because the second dot sorts before the digit 2.
    const Case cases[] = {
        {"missing piece is zero", QStringLiteral("1.2"), QStringLiteral("1.2.0"), O::Same},
        {"numeric pieces", QStringLiteral("1.10"), QStringLiteral("1.9"), O::Descending},
        {"major wins", QStringLiteral("2"), QStringLiteral("1.99.99"), O::Descending},
        {"plus sign accepted", QStringLiteral("+1.2"), QStringLiteral("1.2"), O::Same},
        {"leading zeros", QStringLiteral("1.02"), QStringLiteral("1.2"), O::Same},
        {"longer than 64 bits", QStringLiteral("1.99999999999999999999999"), QStringLiteral("1.99999999999999999999998"),
         O::Descending},
        {"pre-release below its release", QStringLiteral("1.2-beta"), QStringLiteral("1.2"), O::Ascending},
        {"pre-release below 1.2.0", QStringLiteral("1.2-rc1"), QStringLiteral("1.2.0"), O::Ascending},
        {"pre-release above the one before", QStringLiteral("1.2-beta"), QStringLiteral("1.1.9"), O::Descending},
        {"pre-releases by numeric text", QStringLiteral("1.2-rc10"), QStringLiteral("1.2-rc9"), O::Descending},
        {"leading v is text", QStringLiteral("v1.0"), QStringLiteral("9.9"), O::Descending},
        {"text with digit runs", QStringLiteral("v1.10"), QStringLiteral("v1.9"), O::Descending},
        {"empty piece makes it text", QStringLiteral("1..2"), QStringLiteral("1.2"), O::Ascending},
        {"case-sensitive", QStringLiteral("V1"), QStringLiteral("v1"), O::Ascending},
        {"equal text", QStringLiteral("beta"), QStringLiteral("beta"), O::Same},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateCheck::compare(c.a, c.b), c.expected);
    }
}

TEST(UpdateCheck, ClassifiesAgainstTheRunningVersion)
{
    using Out = UpdateCheck::Outcome;
    const auto url = QStringLiteral("/static/mac/app.dmg");
    struct Case { const char *name; QString manifestVersion; Out expected; };
    // The running version is 1.2. Only identical text counts as current; 1.2.0 has the same value
    // but is reported as not newer, so the note can name what the manifest says. 1.3-beta is
    // offered because its numbers are already higher, while 1.2-beta ranks below the running
    // version.
    const Case cases[] = {
        {"same text", QStringLiteral("1.2"), Out::current()},
        {"same value, other text", QStringLiteral("1.2.0"), Out::notNewer(QStringLiteral("1.2.0"))},
        {"higher", QStringLiteral("1.10"), Out::newer(release(QStringLiteral("1.10"), url))},
        {"pre-release of the running one", QStringLiteral("1.2-beta"), Out::notNewer(QStringLiteral("1.2-beta"))},
        {"pre-release of the next", QStringLiteral("1.3-beta"), Out::newer(release(QStringLiteral("1.3-beta"), url))},
        {"lower", QStringLiteral("1.1.9"), Out::notNewer(QStringLiteral("1.1.9"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No platform or notes are given, so the expected release has both empty, as the helper's
        // defaults do.
        QJsonObject o{{QStringLiteral("version"), c.manifestVersion}, {QStringLiteral("url"), url},
                      {QStringLiteral("sha256"), sha}};
        EXPECT_EQ(UpdateCheck::classify(QStringLiteral("1.2"), o), c.expected);
    }
    EXPECT_EQ(UpdateCheck::classify(QStringLiteral("1.2"), manifest(R"({"data":"x"})")), Out::noVersion());
}

TEST(UpdateCheck, AcceptsOnlyPackagesOnTheServiceHost)
{
    const QString base = QStringLiteral("https://rodaza.com");
    struct Case { const char *name; QString address; std::optional<QString> expected; };
    // An accepted address uses https, names exactly the service host on the default port, carries
    // no user name or password, and ends in .dmg, .pkg or .zip in either case. A path is resolved
    // against the base only if it starts with a single slash. Dot-dot is refused even when
    // percent-encoded, although resolving /static/../b.dmg would leave the harmless-looking
    // /b.dmg. The host is compared as a whole, so a longer name that merely begins with it fails.
    const Case cases[] = {
        {"absolute", QStringLiteral("https://rodaza.com/static/mac/app.dmg"),
         QStringLiteral("https://rodaza.com/static/mac/app.dmg")},
        {"path resolves", QStringLiteral(" /static/mac/app.dmg "), QStringLiteral("https://rodaza.com/static/mac/app.dmg")},
        {"capital scheme and extension", QStringLiteral("HTTPS://RODAZA.COM/a/App.DMG"),
         QStringLiteral("https://rodaza.com/a/App.DMG")},
        {"pkg", QStringLiteral("https://rodaza.com/a.pkg"), QStringLiteral("https://rodaza.com/a.pkg")},
        {"zip with port 443", QStringLiteral("https://rodaza.com:443/a.zip"), QStringLiteral("https://rodaza.com:443/a.zip")},
        {"empty", QStringLiteral("  "), std::nullopt},
        {"http", QStringLiteral("http://rodaza.com/a.dmg"), std::nullopt},
        {"exe", QStringLiteral("https://rodaza.com/a.exe"), std::nullopt},
        {"no extension", QStringLiteral("https://rodaza.com/dmg"), std::nullopt},
        {"port 8443", QStringLiteral("https://rodaza.com:8443/a.dmg"), std::nullopt},
        {"user name", QStringLiteral("https://me@rodaza.com/a.dmg"), std::nullopt},
        {"password", QStringLiteral("https://me:pw@rodaza.com/a.dmg"), std::nullopt},
        {"other host", QStringLiteral("https://evil.example/a.dmg"), std::nullopt},
        {"look-alike host", QStringLiteral("https://rodaza.com.evil.example/a.dmg"), std::nullopt},
        {"dot-dot in address", QStringLiteral("https://rodaza.com/a/../b.dmg"), std::nullopt},
        {"dot-dot in path", QStringLiteral("/static/../b.dmg"), std::nullopt},
        {"encoded dot-dot", QStringLiteral("https://rodaza.com/a/%2e%2e/b.dmg"), std::nullopt},
        {"scheme-relative", QStringLiteral("//rodaza.com/a.dmg"), std::nullopt},
        {"relative", QStringLiteral("static/a.dmg"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = UpdateCheck::macDownloadURL(c.address, base);
        // Compared as text, which also pins the spelling: scheme and host come out in lower case,
        // the path keeps its capitals, and an explicit port 443 stays.
        EXPECT_EQ(got ? std::optional(got->toString()) : std::nullopt, c.expected);
    }
    // A base without a usable host can't vouch for any address, so even a plain path gives
    // nothing.
    EXPECT_EQ(UpdateCheck::macDownloadURL(QStringLiteral("/a.dmg"), QStringLiteral("no host")), std::nullopt);
    // Without a configuration the service's built-in base is trusted.
    EXPECT_EQ(UpdateCheck::macDownloadURL(QStringLiteral("/a.dmg")), QUrl(QStringLiteral("https://rodaza.com/a.dmg")));
}

TEST(UpdateCheck, TellsMacPlatforms)
{
    struct Case { QString platform; bool mac; };
    // Names are trimmed and compared without regard to case. An empty platform counts as Mac, so
    // manifests that leave the field out still work. A suffix is accepted after mac, as in
    // mac-arm64, but darwin-x64 is refused.
    const Case cases[] = {
        {QStringLiteral("macOS"), true}, {QStringLiteral(""), true}, {QStringLiteral(" darwin "), true},
        {QStringLiteral("osx"), true}, {QStringLiteral("mac-arm64"), true}, {QStringLiteral("Windows"), false},
        {QStringLiteral("iOS"), false}, {QStringLiteral("iphone"), false}, {QStringLiteral("android"), false},
        {QStringLiteral("linux"), false}, {QStringLiteral("darwin-x64"), false}, {QStringLiteral("freebsd"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.platform.toStdString());
        EXPECT_EQ(UpdateCheck::isMacPlatform(c.platform), c.mac);
    }
}

TEST(UpdateCheck, OffersOnlyPackagesItCanCheck)
{
    const auto url = QStringLiteral("/static/mac/app.dmg");
    EXPECT_TRUE(UpdateCheck::isInstallable(release(QStringLiteral("2"), url)));
    // The digest may carry a SHA256: prefix and use capital letters; neither changes its value.
    EXPECT_TRUE(UpdateCheck::isInstallable(release(QStringLiteral("2"), url, {}, {}, QStringLiteral("SHA256:") + sha.toUpper())));
    // From here each release breaks one condition: the platform, the file type, a missing digest,
    // and a digest one digit short of 64.
    EXPECT_FALSE(UpdateCheck::isInstallable(release(QStringLiteral("2"), url, QStringLiteral("windows"))));
    EXPECT_FALSE(UpdateCheck::isInstallable(release(QStringLiteral("2"), QStringLiteral("/a.exe"))));
    EXPECT_FALSE(UpdateCheck::isInstallable(release(QStringLiteral("2"), url, {}, {}, QString())));
    EXPECT_FALSE(UpdateCheck::isInstallable(release(QStringLiteral("2"), url, {}, {}, sha.left(63))));
}

TEST(UpdateCheck, NotesForEveryOutcome)
{
    using Out = UpdateCheck::Outcome;
    const QString m = QStringLiteral("1.2");
    const QString url = QStringLiteral("/static/mac/app.dmg");
    // Ten characters repeated six times, 60 in all, which is longer than the 40 that a note keeps.
    const QString sixty = QStringLiteral("一二三四五六七八九十").repeated(6);
    struct Case { const char *name; Out outcome; QString expected; };
    // A failure reason is trimmed, and an empty one is replaced by a general reason. The three
    // newer releases that can't be installed each lack one thing, so each gets its own explanation
    // and ends by saying that nothing is downloaded. Release notes are trimmed before they are
    // cut, so the leading line break doesn't use up one of the 40 characters. Blank notes give the
    // general instructions instead.
    const Case cases[] = {
        {"failed", Out::failed(QStringLiteral(" 超时 ")), QStringLiteral("检查更新失败：超时。当前本机 1.2。不会下载安装。")},
        {"failed without reason", Out::failed(QString()), QStringLiteral("检查更新失败：无法连接。当前本机 1.2。不会下载安装。")},
        {"not newer", Out::notNewer(QStringLiteral("1.2.0")), QStringLiteral("清单版本是 1.2.0。当前本机 1.2。不会下载安装。")},
        {"unpublished", Out::unpublished(),
         QStringLiteral("已联网查询，暂时没有电脑书桌的升级清单（latest.json 未发布）。当前本机 1.2。不会下载安装。")},
        {"no version", Out::noVersion(), QStringLiteral("已联网查询，清单里没有版本号。当前本机 1.2。不会下载安装。")},
        {"current", Out::current(), QStringLiteral("已是当前版本 1.2")},
        {"other platform", Out::newer(release(QStringLiteral("1.3"), url, QStringLiteral(" Windows "))),
         QStringLiteral("清单平台不是这台电脑能装的（Windows）。当前本机 1.2。不会下载。")},
        {"no acceptable package", Out::newer(release(QStringLiteral("1.3"), QStringLiteral("http://x/a.dmg"))),
         QStringLiteral("清单上有更新 1.3。当前本机 1.2。没有可打开的安装包（只要 rodaza.com 上的 .dmg / .pkg / .zip）。不会下载。")},
        {"no digest", Out::newer(release(QStringLiteral("1.3"), url, {}, {}, QString())),
         QStringLiteral("清单上有更新 1.3。当前本机 1.2。清单没有可用的 sha256，无法核对安装包。不会下载。")},
        {"with notes cut to 40", Out::newer(release(QStringLiteral("1.3"), url, {}, QStringLiteral("\n") + sixty)),
         QStringLiteral("升级到 1.3。") + sixty.left(40)},
        {"without notes", Out::newer(release(QStringLiteral("1.3"), url, {}, QStringLiteral("  "))),
         QStringLiteral("升级到 1.3。点此下载并打开安装包。请在系统提示里确认安装。不会删除用户数据。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateCheck::note(m, c.outcome), c.expected);
    }
}

TEST(UpdateCheck, InstallNotes)
{
    // The last argument says whether the digest was compared. It changes only that sentence, so
    // the user can see if the opened file was checked.
    EXPECT_EQ(UpdateCheck::openedNote(QStringLiteral("1.3"), QStringLiteral("zizivizo-1.3.dmg"), true),
              QStringLiteral("升级到 1.3。已打开 zizivizo-1.3.dmg。已核对 sha256。请在系统提示里确认安装。"
                             "没有改动「应用程序支持」里的用户数据，程序也不会自己退出。装好后请重新打开voze。"));
    EXPECT_TRUE(UpdateCheck::openedNote(QStringLiteral("1.3"), QStringLiteral("f"), false)
                    .contains(QStringLiteral("。已打开 f。清单没有 sha256，未校验。请在")));
    // The reason is trimmed, and an empty one becomes 无法完成, so the sentence never ends at the
    // colon.
    EXPECT_EQ(UpdateCheck::upgradeFailed(QStringLiteral("1.3"), QStringLiteral(" HTTP 404 ")),
              QStringLiteral("升级到 1.3 没有完成：HTTP 404。没有打开安装包，也没有改动用户数据。"));
    EXPECT_EQ(UpdateCheck::upgradeFailed(QStringLiteral("1.3"), QString()),
              QStringLiteral("升级到 1.3 没有完成：无法完成。没有打开安装包，也没有改动用户数据。"));
    // A digest that differs and a digest that can't be read have separate texts. Only the first
    // mentions a deleted temporary file, since only there was a download compared.
    EXPECT_EQ(UpdateCheck::shaMismatch(QStringLiteral("1.3")),
              QStringLiteral("升级到 1.3 没有完成：下载的文件和清单 sha256 不一致，已删除临时文件，没有打开。用户数据没有改动。"));
    EXPECT_EQ(UpdateCheck::shaUnreadable(QStringLiteral("1.3")),
              QStringLiteral("升级到 1.3 没有完成：清单里的 sha256 不是 64 位十六进制，没有打开安装包。用户数据没有改动。"));
}
