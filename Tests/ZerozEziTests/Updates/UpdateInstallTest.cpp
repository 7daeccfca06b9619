/*
 * Drives update downloads end to end against a loopback HTTP server and real files under a
 * test-owned root. The download tests register a route, run the task to its end with runTask, then
 * compare both the returned value and what really lies in the update folder. Expected digests come
 * from the sha256sum program, so a hashing mistake in the tested code cannot confirm itself. The
 * plain cases at the end need no server and cover digest text and file hashing alone.
 */
#include "Updates/UpdateCheck.h"
#include "Updates/UpdateInstall.h"

#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The tool prints 64 hex digits followed by the file name, so the first 64 characters are the
// digest. The "--" keeps a path that begins with a dash from being read as an option. If the tool
// cannot start, the result is empty and the comparison in the calling test fails.
QString sha256sum(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("sha256sum"), {QStringLiteral("--"), file});
    p.waitForFinished(10000);
    return QString::fromLatin1(p.readAllStandardOutput().left(64));
}

// Fills the body with a repeatable pattern that is not text. With seed 7 the first bytes are 7,
// 138 and 13 (2 * 131 + 7 = 269, less 256). As 131 is odd, each run of 256 bytes holds every byte
// value once, zero included, so a body cut at a NUL or treated as text would not compare equal.
QByteArray package(int size, char seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 131 + seed) & 0xff);
    return out;
}

// A package served in pieces, so the file is written while it arrives.
HttpResponse streamed(const QByteArray &body)
{
    HttpResponse r;
    r.kind = HttpResponse::Kind::Stream;
    r.headers = {{"Content-Type", "application/octet-stream"}};
    // mid() shortens the last piece by itself: 300 KiB gives four pieces of 65536 bytes and one of
    // 45056.
    for (qsizetype at = 0; at < body.size(); at += 64 * 1024)
        r.chunks.append({body.mid(at, 64 * 1024), 0});
    return r;
}

class UpdateInstallTest : public ::testing::Test {
protected:
    QUrl url(const char *path) const { return QUrl(server.baseUrl() + QLatin1String(path)); }
    // No test creates this as a real directory, so download has to make it, along with its parent
    // where that is absent.
    QString folder() const { return env.root() + QStringLiteral("/tmp/zizivizo-update"); }
    // Hidden files are listed too, so a partial download left under a dot name would also show up.
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }

    // Members are built in this order and destroyed in reverse: the client goes before the server,
    // and the environment outlives both.
    TestEnvironment env;
    LoopbackHttpServer server;
    HttpClient http;
};

} // namespace

TEST_F(UpdateInstallTest, DownloadsIntoPrivateFolderWithDigestMatchingSha256sum)
{
    const QByteArray body = package(300 * 1024, 7);
    server.route("GET", "/static/mac/app.dmg", streamed(body));
    const auto got = runTask(UpdateInstall::download(http, url("/static/mac/app.dmg"), QStringLiteral("1.3"), folder()));
    // An assertion rather than an expectation, because the lines below open and hash got.file.
    ASSERT_EQ(got.kind, UpdateInstall::Download::Kind::File) << got.reason.toStdString();
    EXPECT_EQ(got.file, folder() + QStringLiteral("/zizivizo-1.3.dmg"));
    QFile f(got.file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), body);
    EXPECT_EQ(got.sha256, sha256sum(got.file));
    // Hashing the finished file again must agree with the digest that download reported, so what
    // was hashed is also what reached the disk.
    EXPECT_EQ(UpdateInstall::sha256Hex(got.file), sha256sum(got.file));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 gives access to the owner
    // and to nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The extension is taken from the address, and an address without one falls back to dmg. The
// version stays the same throughout, so only the extension can make the names differ.
TEST_F(UpdateInstallTest, KeepsThePackagesOwnExtension)
{
    server.route("GET", "/a.pkg", HttpResponse::text(200, "pkg"));
    server.route("GET", "/a.zip", HttpResponse::text(200, "zip"));
    server.route("GET", "/a", HttpResponse::text(200, "none"));
    EXPECT_EQ(QFileInfo(runTask(UpdateInstall::download(http, url("/a.pkg"), QStringLiteral("2"), folder())).file).fileName(),
              QStringLiteral("zizivizo-2.pkg"));
    EXPECT_EQ(QFileInfo(runTask(UpdateInstall::download(http, url("/a.zip"), QStringLiteral("2"), folder())).file).fileName(),
              QStringLiteral("zizivizo-2.zip"));
    EXPECT_EQ(QFileInfo(runTask(UpdateInstall::download(http, url("/a"), QStringLiteral("2"), folder())).file).fileName(),
              QStringLiteral("zizivizo-2.dmg"));
}

TEST_F(UpdateInstallTest, FailuresLeaveNoFile)
{
    server.route("GET", "/missing.dmg", HttpResponse::text(404, "not here"));
    // 204 is a success status, so this case gets past the status check and has to be caught by the
    // missing body.
    server.route("GET", "/empty.dmg", HttpResponse::text(204, ""));
    // 204800 bytes against a cap of 102400: the first 65536-byte piece fits and the second brings
    // the total to 131072. Part of the package has therefore arrived when the limit is hit, and
    // that part must be gone afterwards.
    server.route("GET", "/big.dmg", streamed(package(200 * 1024, 1)));
    server.route("GET", "/dropped.dmg", HttpResponse::close());
    struct Case { const char *name; const char *path; qint64 cap; QString reason; };
    const Case cases[] = {
        {"not found", "/missing.dmg", UpdateInstall::defaultByteCap, QStringLiteral("HTTP 404")},
        {"empty body", "/empty.dmg", UpdateInstall::defaultByteCap, QStringLiteral("下载的文件是空的")},
        {"above the cap", "/big.dmg", 100 * 1024, QStringLiteral("安装包超过 102400 字节")},
        {"connection dropped", "/dropped.dmg", UpdateInstall::defaultByteCap, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = runTask(UpdateInstall::download(http, url(c.path), QStringLiteral("1.3"), folder(), c.cap));
        EXPECT_EQ(got.kind, UpdateInstall::Download::Kind::Failed);
        // An empty reason in the table means the wording is not fixed: a dropped connection only
        // has to report something.
        if (c.reason.isEmpty())
            EXPECT_FALSE(got.reason.isEmpty());
        else
            EXPECT_EQ(got.reason, c.reason);
        EXPECT_TRUE(got.file.isEmpty());
        EXPECT_EQ(files(), QStringList());
    }
}

TEST_F(UpdateInstallTest, LaterDownloadOfTheSameVersionReplacesTheFile)
{
    // The handler holds this local by reference, so no request may reach the route once the test
    // body has ended.
    int served = 0;
    server.route("GET", "/app.dmg", [&served](const HttpRequest &) {
        return HttpResponse::text(200, ++served == 1 ? "first" : "second");
    });
    runTask(UpdateInstall::download(http, url("/app.dmg"), QStringLiteral("1.3"), folder()));
    const auto second = runTask(UpdateInstall::download(http, url("/app.dmg"), QStringLiteral("1.3"), folder()));
    // Comparing the whole list also rules out a leftover temporary file or a second copy under a
    // numbered name.
    EXPECT_EQ(files(), QStringList{QStringLiteral("zizivizo-1.3.dmg")});
    QFile f(second.file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));
}

TEST_F(UpdateInstallTest, VersionNeverLeadsOutOfTheFolder)
{
    // The route would answer, so the empty request list further down shows that the version is
    // refused before any network traffic.
    server.route("GET", "/app.dmg", HttpResponse::text(200, "x"));
    for (const QString &version : {QStringLiteral("../../evil"), QStringLiteral("1/2"), QStringLiteral(""),
                                  QStringLiteral("1.3 beta"), QStringLiteral("版本")}) {
        SCOPED_TRACE(version.toStdString());
        const auto got = runTask(UpdateInstall::download(http, url("/app.dmg"), version, folder()));
        EXPECT_EQ(got.reason, QStringLiteral("版本号含有不能用作文件名的字符"));
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files), QStringList());
    // Dots, hyphens and underscores are allowed in a version, and the extension is put in lower
    // case.
    EXPECT_EQ(UpdateInstall::fileName(QStringLiteral("1.3-beta_2"), url("/a.DMG")), QStringLiteral("zizivizo-1.3-beta_2.dmg"));
}

// A symbolic link sits where the folder should be. Its target belongs to the same user, so the
// link itself is the ground for refusal, and the target must stay empty. The parent directory is
// made first because QFile::link does not create it.
TEST_F(UpdateInstallTest, RefusesAFolderItDoesNotOwnAlone)
{
    server.route("GET", "/app.dmg", HttpResponse::text(200, "x"));
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(env.root() + QStringLiteral("/tmp")));
    ASSERT_TRUE(QFile::link(elsewhere, folder()));
    const auto got = runTask(UpdateInstall::download(http, url("/app.dmg"), QStringLiteral("1.3"), folder()));
    EXPECT_EQ(got.reason, QStringLiteral("临时文件夹不能用"));
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList());
}

TEST_F(UpdateInstallTest, DefaultFolderFollowsTheTemporaryFolder)
{
    // Must be set before the call, since updateFolder derives its answer from the temporary folder
    // in effect.
    env.set("TMPDIR", env.root());
    EXPECT_EQ(UpdateInstall::updateFolder(), env.root() + QStringLiteral("/zizivizo-update"));
}

TEST_F(UpdateInstallTest, PrepareHandsOnOnlyAMatchingPackage)
{
    const QByteArray body = package(10 * 1024, 3);
    server.route("GET", "/app.dmg", HttpResponse::text(200, body));
    const QString scratch = env.writeFile(QStringLiteral("scratch.bin"), body);
    const QString digest = sha256sum(scratch);
    // A well-formed digest of different content. It passes the format check, so the mismatch case
    // really reaches the comparison after the download.
    const QString other = sha256sum(env.writeFile(QStringLiteral("other.bin"), "other"));

    // The prefix and the capitals show that prepare normalizes the expected digest before
    // comparing it.
    const auto ready = runTask(UpdateInstall::prepare(http, url("/app.dmg"), QStringLiteral("1.3"),
                                                  QStringLiteral("sha256:") + digest.toUpper(), folder()));
    EXPECT_EQ(ready, (UpdateInstall::Prepared{true, folder() + QStringLiteral("/zizivizo-1.3.dmg"), {}, {}}));

    const auto mismatch = runTask(UpdateInstall::prepare(http, url("/app.dmg"), QStringLiteral("1.4"), other, folder()));
    EXPECT_EQ(mismatch, (UpdateInstall::Prepared{false, {}, UpdateCheck::shaMismatch(QStringLiteral("1.4")),
                                                 QStringLiteral("update sha256 mismatch")}));
    // The package was downloaded in full before its digest proved wrong, so prepare has to delete
    // it. Version 1.4 keeps its name apart from the good 1.3 file.
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/zizivizo-1.4.dmg")));

    const auto failed = runTask(UpdateInstall::prepare(http, url("/nothing.dmg"), QStringLiteral("1.5"), digest, folder()));
    EXPECT_EQ(failed, (UpdateInstall::Prepared{false, {}, UpdateCheck::upgradeFailed(QStringLiteral("1.5"), QStringLiteral("HTTP 404")),
                                               QStringLiteral("update download fail")}));

    // An unusable digest is refused before downloading. The count of requests must not move even
    // though the route exists.
    const qsizetype before = server.requests().size();
    for (const QString &bad : {QString(), QStringLiteral("abc"), digest.left(63)}) {
        const auto refused = runTask(UpdateInstall::prepare(http, url("/app.dmg"), QStringLiteral("1.6"), bad, folder()));
        EXPECT_EQ(refused, (UpdateInstall::Prepared{false, {}, UpdateCheck::shaUnreadable(QStringLiteral("1.6")),
                                                    QStringLiteral("update sha256 bad")}));
    }
    EXPECT_EQ(server.requests().size(), before);
}

TEST(UpdateInstall, NormalizesManifestDigests)
{
    const QString hex = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QString pairs;
    // Puts a colon after every other pair and a blank after the rest, giving "e3:b0 c4:42 " and so
    // on, with a blank at the end.
    for (int i = 0; i < 64; i += 2)
        pairs += hex.mid(i, 2) + (i % 4 ? u' ' : u':');
    struct Case { const char *name; QString text; QString expected; };
    // One leading "sha256:" is removed in either case, other characters that are not hex digits
    // are dropped, and exactly 64 digits must remain. In the last row the prefix stands in the
    // middle, so its a, 2, 5 and 6 count as digits, which makes 68 and gives an empty result.
    const Case cases[] = {
        {"plain", hex, hex},
        {"prefix and capitals", QStringLiteral(" SHA256:") + hex.toUpper() + QStringLiteral("\n"), hex},
        {"pairs with colons and blanks", pairs, hex},
        {"dashes", hex.left(32) + QStringLiteral("-") + hex.mid(32), hex},
        {"63 digits", hex.left(63), {}},
        {"65 digits", hex + QStringLiteral("0"), {}},
        {"a non-hex letter leaves 63", hex.left(30) + QStringLiteral("g") + hex.mid(31), {}},
        {"empty", QString(), {}},
        {"prefix only in the middle", hex.left(10) + QStringLiteral("sha256:") + hex.mid(10), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateInstall::normalizedSHA256(c.text), c.expected);
    }
}

TEST(UpdateInstall, FileDigests)
{
    TestEnvironment env;
    const QString empty = env.writeFile(QStringLiteral("empty"), QByteArray());
    EXPECT_EQ(UpdateInstall::sha256Hex(empty),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // A file that cannot be read gives no digest at all, so it cannot be mistaken for an empty
    // file, which has a valid one.
    EXPECT_EQ(UpdateInstall::sha256Hex(env.root() + QStringLiteral("/missing")), std::nullopt);
    UpdateInstall::discard(empty);
    EXPECT_FALSE(QFile::exists(empty));
    UpdateInstall::discard(empty); // already gone: nothing happens
}
