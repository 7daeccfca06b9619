/*
 * Tests the update check from the manifest request to the opened package, against loopback
 * services. The UpdateFetch tests look at one probe at a time: which addresses are asked, what
 * note results, and whether a package is offered. The UpdateControl tests drive the same work
 * through a session store, where the first press checks and, once an offer stands, a further press
 * downloads, compares the digest and hands the file to the open hook. Work is finished when the
 * update phase is idle again, so the tests wait for that before they read the note, the button
 * title or the trace.
 */
#include "Clients/UpdateFetch.h"
#include "Session/SessionStore.h"
#include "Support/DeskVersion.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"
#include "Upkeep/UpdateControl.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The three manifest addresses are asked in the order main, mac, shared. The paths list in
// AddressSequences repeats that order, and its answers are matched to it by index.
const QString mainPath = QStringLiteral("/static/mac/zizivizo/latest.json");
const QString macPath = QStringLiteral("/static/mac/latest.json");
const QString sharedPath = QStringLiteral("/static/zizivizo/latest.json");
const QByteArray package = "a package of this desk";

// Gives the lower-case hex form, 64 characters for SHA-256, which is how the probe is expected to
// hand the digest back.
QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Packages on the test's own service count as installable here.
UpdateFetch::PackageRule loopbackPackages(const QString &base)
{
    // The slash after the base matters: without it a base ending in port 80 would also match an
    // address on port 8080. The base is captured by value because the rule outlives this call.
    return [base](const UpdateCheck::Release &release) -> std::optional<QUrl> {
        if (!release.downloadURL.startsWith(base + u'/'))
            return std::nullopt;
        return QUrl(release.downloadURL);
    };
}

// Empty notes leave the key out altogether, so the same helper serves manifests with and without
// release notes.
QByteArray manifest(const QString &version, const QString &url, const QString &sha, const QString &notes = {})
{
    QJsonObject o{{"version", version}, {"url", url}, {"sha256", sha}, {"platform", "mac"}};
    if (!notes.isEmpty())
        o.insert("notes", notes);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TEST(UpdateFetch, AddressSequences)
{
    const QString marketing = DeskVersion::marketing();
    struct Case {
        const char *name;
        // A row may list fewer than three answers when the probe should stop early; the remaining
        // addresses then get no route.
        QList<HttpResponse> answers; // for the three addresses in order
        QString note;
        // Whether an offer made by an earlier check may stand. It is true just for the row where
        // all three addresses answer 503, since nothing was learnt there. In the row with 500, 404
        // and a stall, the single 404 is enough for "not published", so it is false.
        bool preserve;
        QString offer = {};
    };
    LoopbackHttpServer probeServer; // only for the offer's address
    const QString url = probeServer.baseUrl() + QStringLiteral("/pkg/zizivizo-99.0.0.zip");
    const QString sha = digestOf(package);
    const Case cases[] = {
        {"404, then a manifest",
         {HttpResponse::json(404, "{}"), HttpResponse::json(200, manifest("99.0.0", url, sha, "更快的拍题"))},
         QStringLiteral("升级到 99.0.0。更快的拍题"), false, QStringLiteral("99.0.0")},
        {"500, 404 and a time-out: not published",
         {HttpResponse::json(500, "{}"), HttpResponse::json(404, "{}"), HttpResponse::stall()},
         UpdateCheck::note(marketing, UpdateCheck::Outcome::unpublished()), false},
        {"503 everywhere",
         {HttpResponse::text(503, "busy"), HttpResponse::text(503, "busy"), HttpResponse::text(503, "busy")},
         UpdateCheck::note(marketing, UpdateCheck::Outcome::failed(QStringLiteral("HTTP 503"))), true},
        {"a body that is no JSON, then 204", {HttpResponse::text(200, "<html>"), HttpResponse::text(204, "")},
         UpdateCheck::note(marketing, UpdateCheck::Outcome::unpublished()), false},
        {"the same version", {HttpResponse::json(200, manifest(marketing, url, sha))},
         UpdateCheck::note(marketing, UpdateCheck::Outcome::current()), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each row starts with no routes and no recorded requests, so the
        // request count below belongs to this row alone.
        LoopbackHttpServer service;
        const QStringList paths{mainPath, macPath, sharedPath};
        for (qsizetype i = 0; i < c.answers.size(); ++i)
            service.route("GET", paths[i].toUtf8(), c.answers[i]);
        HttpClient http;
        // The package rule is tied to probeServer and not to the row's service, because the
        // addresses in the table were built before the row's service existed.
        const UpdateProbe probe = runTask(UpdateFetch::probe(http, service.baseUrl(), marketing,
                                                             loopbackPackages(probeServer.baseUrl()), {300, 600}));
        EXPECT_EQ(probe.note, c.note);
        EXPECT_EQ(probe.preserveOffer, c.preserve);
        EXPECT_EQ(probe.offerVersion, c.offer);
        if (!c.offer.isEmpty()) {
            EXPECT_EQ(probe.offerURL, url);
            EXPECT_EQ(probe.offerSHA256, sha);
            EXPECT_EQ(service.requests().size(), 2); // the third address is not asked
        }
        EXPECT_EQ(service.requests().value(0).header("accept"), "application/json");
    }
}

TEST(UpdateFetch, AManifestOfMacPackagesOnlyIsDescribedNotOffered)
{
    // The notes carry blanks on both sides, and the expected text below has them trimmed. The
    // address is a bare path, which does not matter here because noPackageHere supplies no package
    // for it.
    const UpdateCheck::Release mac{QStringLiteral("99.0.0"), QStringLiteral("/static/mac/zizivizo-99.0.0.dmg"),
                                   QString(64, u'a'), QStringLiteral("  新的语音设置  "), QStringLiteral("mac")};
    const UpdateProbe probe =
        UpdateFetch::make(QStringLiteral("0.8.75"), UpdateCheck::Outcome::newer(mac), UpdateFetch::noPackageHere);
    EXPECT_EQ(probe.note, QStringLiteral("清单上有更新 99.0.0。当前本机 0.8.75。清单里没有这台电脑能装的安装包。"
                                         "不会下载。 更新说明：新的语音设置"));
    EXPECT_TRUE(probe.offerVersion.isEmpty());
    EXPECT_TRUE(probe.offerURL.isEmpty());

    // A package without a digest is never offered, whatever the rule says.
    UpdateCheck::Release unchecked = mac;
    // The rule passed next returns an address for whatever it is given, which leaves the missing
    // digest as the only reason to refuse. The notes are still shown, as the last check confirms.
    unchecked.sha256.clear();
    const UpdateProbe refused = UpdateFetch::make(QStringLiteral("0.8.75"), UpdateCheck::Outcome::newer(unchecked),
                                                  [](const UpdateCheck::Release &) { return QUrl("http://127.0.0.1/a.zip"); });
    EXPECT_TRUE(refused.offerVersion.isEmpty());
    EXPECT_TRUE(refused.note.endsWith(QStringLiteral(" 更新说明：新的语音设置")));
}

// The update card's session work over a loopback service that offers a package.
class UpdateControlTest : public ::testing::Test {
protected:
    // The hooks have to be in place before the first press, because they decide which service is
    // asked, where the file is saved and what opens it. Only the package gets its route here; each
    // test supplies its own manifest.
    void SetUp() override
    {
        store = kit.open();
        control = store->controller<UpdateControl>();
        UpdateControl::Hooks hooks;
        hooks.base = service.baseUrl();
        hooks.packages = loopbackPackages(service.baseUrl());
        // Tight limits let a check against a stalled address end soon enough for the tests that
        // wait for idle.
        hooks.limits = {300, 600};
        hooks.folder = kit.env.root() + QStringLiteral("/update");
        hooks.open = [this](const QString &file) {
            opened.append(file);
            return openWorks;
        };
        control->setHooks(hooks);
        service.route("GET", "/pkg/zizivizo-99.0.0.zip", HttpResponse::text(200, package, "application/zip"));
    }

    // Serves a manifest for the package with the given digest and presses once, which only checks.
    // Passing the digest of other bytes prepares a mismatch that shows up at the next press, when
    // the file is downloaded.
    void offer(const QString &sha)
    {
        service.route("GET", mainPath.toUtf8(),
                      HttpResponse::json(200, manifest("99.0.0", service.baseUrl() + "/pkg/zizivizo-99.0.0.zip", sha)));
        press();
    }
    // The card's button, then the wait until the phase is idle again.
    void press()
    {
        control->press();
        // Waiting for idle works because the phase leaves idle during the press() call itself, as
        // OneAttemptAtATime confirms; otherwise this could succeed before any work had begun.
        ASSERT_TRUE(runUntil([this] { return records().updatePhase() == QLatin1String("idle"); }));
    }
    RecordsState &records() { return *store->records(); }
    // Keeps just the lines that contain "status update", so whatever else the session traces does
    // not disturb exact comparisons.
    QStringList trace() const { return traceLines(kit.env).filter(QStringLiteral("status update")); }

    SessionKit kit;
    LoopbackHttpServer service;
    // Declared after kit and service, so it is destroyed before them. The control pointer below
    // belongs to this store and is valid only as long as the store is.
    std::unique_ptr<SessionStore> store;
    UpdateControl *control = nullptr;
    QStringList opened;
    bool openWorks = true;
};

TEST_F(UpdateControlTest, ACheckedPackageIsHandedToTheSystem)
{
    EXPECT_EQ(records().updateButtonTitle(), QStringLiteral("检查更新"));
    // The manifest may write its digest with a "sha256:" prefix and in capitals. The download
    // further down still passes the comparison, so both are evened out before the digests are
    // compared.
    offer(QStringLiteral("sha256:") + digestOf(package).toUpper());
    EXPECT_EQ(records().updateButtonTitle(), QStringLiteral("升级到 99.0.0"));
    EXPECT_EQ(records().updateNote(), QStringLiteral("升级到 99.0.0。点此下载并打开安装包。不会删除用户数据。"));

    QStringList phases;
    // Connected after the check has finished, so the list holds the phases of the upgrade alone
    // and does not start with "checking".
    QObject::connect(&records(), &RecordsState::updatePhaseChanged, [&] { phases.append(records().updatePhase()); });
    press();
    EXPECT_EQ(phases, (QStringList{"downloading", "opening", "idle"}));
    const QString file = kit.env.root() + QStringLiteral("/update/zizivizo-99.0.0.zip");
    // The file name is the last part of the package address, placed in the hooks' folder.
    // Comparing the whole list also shows that the file was opened once.
    EXPECT_EQ(opened, QStringList{file});
    QFile got(file);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), package);
    EXPECT_EQ(records().updateNote(), UpdateCheck::openedNote(QStringLiteral("99.0.0"), "zizivizo-99.0.0.zip", true));
    // The offer stays: the button downloads again.
    EXPECT_EQ(records().updateButtonTitle(), QStringLiteral("升级到 99.0.0"));
    EXPECT_TRUE(trace().contains(QStringLiteral("status update download 99.0.0")));
    EXPECT_TRUE(trace().contains(QStringLiteral("status update open zizivizo-99.0.0.zip")));
}

TEST_F(UpdateControlTest, TheManifestsNotesStayOnTheCheckTraceLine)
{
    // The notes hold a carriage return, a line feed and U+2028. Each turns into one space, which
    // gives two spaces before "status forged" and one before "x". If the line feed got through,
    // the trace line would end after the first words of the notes and the comparison would fail.
    const QString notes = QStringLiteral("更快\r\nstatus forged\u2028x");
    service.route("GET", mainPath.toUtf8(),
                  HttpResponse::json(200, manifest("99.0.0", service.baseUrl() + "/pkg/zizivizo-99.0.0.zip",
                                                   digestOf(package), notes)));
    press();
    EXPECT_EQ(trace(), QStringList{QStringLiteral("status update 升级到 99.0.0。更快  status forged x")});
}

TEST_F(UpdateControlTest, AFileThatIsNotTheManifestsIsDeletedUnopened)
{
    // The manifest is valid and leads to an offer; only the downloaded bytes disagree with it. The
    // mismatch therefore appears at the second press, after the file has been written and before
    // it would be opened.
    offer(digestOf("another package"));
    press();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(QFile::exists(kit.env.root() + QStringLiteral("/update/zizivizo-99.0.0.zip")));
    EXPECT_EQ(records().updateNote(), UpdateCheck::shaMismatch(QStringLiteral("99.0.0")));
    EXPECT_TRUE(trace().contains(QStringLiteral("status update sha256 mismatch")));
}

// The steps build on one another: the offer made at the start has to outlast a failed opening, a
// failed download and a failed check, and goes away only when an address says that nothing is
// published.
TEST_F(UpdateControlTest, FailuresLeaveTheOffer)
{
    offer(digestOf(package));

    // The system does not open the file: it stays where it is.
    openWorks = false;
    press();
    EXPECT_EQ(records().updateNote(),
              UpdateCheck::upgradeFailed(QStringLiteral("99.0.0"),
                                         QStringLiteral("系统没有打开 zizivizo-99.0.0.zip。临时文件还在，可以在文件管理器里打开")));
    EXPECT_TRUE(QFile::exists(kit.env.root() + QStringLiteral("/update/zizivizo-99.0.0.zip")));
    EXPECT_TRUE(trace().contains(QStringLiteral("status update open fail")));

    // The package is gone from the service.
    service.route("GET", "/pkg/zizivizo-99.0.0.zip", HttpResponse::text(404, "gone"));
    press();
    EXPECT_EQ(records().updateNote(), UpdateCheck::upgradeFailed(QStringLiteral("99.0.0"), QStringLiteral("HTTP 404")));
    EXPECT_TRUE(trace().contains(QStringLiteral("status update download fail")));

    // A later check reads no manifest: the offer still stands.
    service.route("GET", mainPath.toUtf8(), HttpResponse::text(503, "busy"));
    service.route("GET", macPath.toUtf8(), HttpResponse::text(503, "busy"));
    service.route("GET", sharedPath.toUtf8(), HttpResponse::text(503, "busy"));
    // Uses checkUpdate() and not press(), because with an offer standing the button would start a
    // download instead of a check.
    control->checkUpdate();
    ASSERT_TRUE(runUntil([this] { return records().updatePhase() == QLatin1String("idle"); }));
    EXPECT_EQ(records().updateNote(),
              UpdateCheck::note(DeskVersion::marketing(), UpdateCheck::Outcome::failed(QStringLiteral("HTTP 503")))
                  + QStringLiteral(" 仍可点「升级到 99.0.0」。"));
    EXPECT_EQ(records().updateButtonTitle(), QStringLiteral("升级到 99.0.0"));

    // Not published any more: the offer is withdrawn.
    service.route("GET", mainPath.toUtf8(), HttpResponse::json(404, "{}"));
    // Only the main address has changed to 404; the other two still answer 503. One clear "not
    // published" outweighs the failures, so the offer is dropped, whereas three times 503 kept it.
    control->checkUpdate();
    ASSERT_TRUE(runUntil([this] { return records().updatePhase() == QLatin1String("idle"); }));
    EXPECT_EQ(records().updateButtonTitle(), QStringLiteral("检查更新"));
}

TEST_F(UpdateControlTest, OneAttemptAtATime)
{
    // The stalled address keeps the first check running while the calls below are made. The other
    // two addresses have no route, and the check still asks them.
    service.route("GET", mainPath.toUtf8(), HttpResponse::stall());
    control->press();
    EXPECT_EQ(records().updatePhase(), QStringLiteral("checking"));
    EXPECT_EQ(records().updateButtonTitle(), QStringLiteral("正在检查…"));
    // Both calls arrive during a running check and are dropped, not queued. Had they started
    // checks of their own, the count below would be above three.
    control->press();
    control->checkUpdate();
    ASSERT_TRUE(runUntil([this] { return records().updatePhase() == QLatin1String("idle"); }));
    EXPECT_EQ(service.requests().size(), 3); // one check, its three addresses

    // Without an offer the upgrade downloads nothing.
    control->confirmUpgrade();
    // The refusal is decided within the call: the note is already there and the phase is still
    // idle, with no event loop run in between.
    EXPECT_EQ(records().updateNote(), QStringLiteral("没有可打开的安装包。没有下载。"));
    EXPECT_EQ(records().updatePhase(), QStringLiteral("idle"));
}

} // namespace
