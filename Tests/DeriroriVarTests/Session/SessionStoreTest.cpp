/*
 * Checks how a desk session starts from the records it finds on disk and how its published state
 * notifies. Each record test plants files through a SessionKit, opens a session and then compares
 * what the session publishes with the files left in the folder and, in some tests, the trace
 * lines. Planting has to come before open(), because the loaded values are checked as soon as it
 * returns. The account session tests also use the kit's keyring and run its asynchronous calls to
 * completion with runTask. The closing tests touch no disk and drive LinkState and RecordsState
 * directly, counting their signals.
 */
#include "Records/DeskFiles.h"
#include "Services/AccountGate.h"
#include "Session/SessionStore.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/RefusingSecrets.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

// A file that cannot be opened gives the same empty bytes as an empty file, so a caller that cares
// about existence has to check it separately, as the tests do by listing the folder first.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Missing, malformed and non-object files all collapse into an empty object, where toInt() gives 0
// and toString() an empty string. An expected non-empty value therefore also proves that the file
// exists and parses.
QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Starts from a complete default record and overwrites one key, so the planted file differs from a
// first-start record in that field alone.
QByteArray settingsWith(const char *key, const QJsonValue &value)
{
    QJsonObject o = DeskSettings::defaults({}).toJson();
    o.insert(QLatin1String(key), value);
    return QJsonDocument(o).toJson();
}

// Lists regular files only: folders, FIFOs and hidden names are left out, so a test that plants
// such things has to list the folder with wider filters.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class SessionRecordsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no records carry over between tests. Tests
    // that loop over cases build a kit per case for the same reason.
    SessionKit kit;
};

TEST_F(SessionRecordsTest, AFirstStartWritesTheDefaultsAndPublishesTheInitialState)
{
    const auto session = kit.open();
    // The default is checked on disk as well as in memory, because defaults that were never
    // written would look the same through the session alone.
    const QJsonObject onDisk = readObject(kit.root() + QStringLiteral("/settings.json"));
    EXPECT_EQ(onDisk.value(QStringLiteral("fps")).toInt(), 10);
    EXPECT_EQ(session->records()->settings().fps, 10);
    EXPECT_TRUE(session->records()->history().isEmpty());
    EXPECT_EQ(session->parentPlain().parentRecord, ParentRecord());
    EXPECT_EQ(session->link()->linkStatus(), QStringLiteral("等待手机"));
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("空闲"));
    EXPECT_TRUE(session->link()->usingSample());
    EXPECT_EQ(session->voice()->voiceCardTitle(), QStringLiteral("正在倾听您的提问..."));
    EXPECT_EQ(session->parentState()->parentNote(), QStringLiteral("未绑定。点「答案」后选择局域网。"));
    EXPECT_EQ(session->records()->updateButtonTitle(), QStringLiteral("检查更新"));
    // open() builds the session without booting it; booting is a separate call.
    EXPECT_FALSE(session->start().booted);
    // Construction starts nothing and traces nothing.
    EXPECT_TRUE(traceLines(kit.env).isEmpty());
    EXPECT_EQ(session->stream().boundControlPort(), 0);
}

// Two outcomes are told apart here. A file that is no JSON object is kept aside and replaced by
// defaults, while one that parses is corrected in place without an extra copy. Each case checks
// that the session and the rewritten file agree, so a correction made only in memory would fail.
TEST_F(SessionRecordsTest, SettingsThatCannotBeUsedAreReplacedAndAMigratedRecordIsWrittenBack)
{
    struct Case {
        const char *name;
        QByteArray file;
        // These defaults describe a session on default settings, so a row states only where it
        // differs from that.
        bool keptAside = false;
        QString asrRoute = QStringLiteral("computer");
        QString displayName = {};
    };
    // The third row parses well but names a route that is no longer accepted: "cloud" has to come
    // back as "computer" both from the session and from the file. The last row shows that a usable
    // value, the display name, passes through unchanged.
    const Case cases[] = {
        {"not json", "{\"fps\": 12,", true},
        {"not an object", "[1, 2]", true},
        {"retired recognition route", settingsWith("asrRoute", QStringLiteral("cloud")), false,
         QStringLiteral("computer")},
        {"current record", settingsWith("displayName", QStringLiteral("小明")), false, QStringLiteral("computer"),
         QStringLiteral("小明")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh kit per case keeps one case's set-aside file from being counted in the next.
        SessionKit own;
        own.writeRecord(QStringLiteral("settings.json"), c.file);
        const auto session = own.open();
        EXPECT_EQ(session->records()->settings().asrRoute, c.asrRoute);
        EXPECT_EQ(session->records()->settings().displayName, c.displayName);
        const QJsonObject onDisk = readObject(own.root() + QStringLiteral("/settings.json"));
        EXPECT_EQ(onDisk.value(QStringLiteral("asrRoute")).toString(), c.asrRoute);
        EXPECT_EQ(onDisk.value(QStringLiteral("displayName")).toString(), c.displayName);
        // The filter matches part of a name, so whatever follows "unreadable" does not matter.
        // Exactly one match counts as kept aside.
        const bool aside = filesIn(own.root()).filter(QStringLiteral("settings.json.unreadable")).size() == 1;
        EXPECT_EQ(aside, c.keptAside);
    }
}

// History is salvaged item by item: one bad entry costs only itself, yet it is enough for the
// original file to be kept byte for byte, so what was dropped can still be found.
TEST_F(SessionRecordsTest, ADamagedHistoryKeepsItsGoodItemsAndTheFileAsItWas)
{
    // The two literals join into one array of two items. The second has text where the first has a
    // number for "at", and an id of another form, so one item of the two survives.
    const QByteArray damaged =
        R"([{"at":725760000,"body":"b","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"一元二次方程"},)"
        R"({"at":"yesterday","body":"b","id":"x","title":"bad"}])";
    kit.writeRecord(HistoryItem::fileName, damaged);
    const auto session = kit.open();
    ASSERT_EQ(session->records()->history().size(), 1);
    EXPECT_EQ(session->records()->history().first().title, QStringLiteral("一元二次方程"));
    // The dot at the end of the filter leaves out a plain history.json and matches only names with
    // a further suffix.
    const QStringList aside = filesIn(kit.root()).filter(QStringLiteral("history.json."));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(kit.root() + QLatin1Char('/') + aside.first()), damaged);
}

// An account session file no release wrote (a NUL in its e-mail, or no JSON object at all) is
// kept aside as it was and traced like the desk's other damaged records; the damaged e-mail
// never reaches the settings, and the sign-in the keyring holds stays.
TEST_F(SessionRecordsTest, ADamagedAccountSessionIsKeptAsideAndNotCopiedIntoTheSettings)
{
    struct Case {
        const char *name;
        QByteArray file;
        QString bindCode; // what is sound in the file and stays
    };
    // In the first row the raw string keeps the escape as six characters, which is valid JSON that
    // decodes to a NUL. The second needs the byte appended on its own, since a C string ends at
    // its first NUL. JSON forbids a bare control character inside a string, yet the bind code is
    // expected to survive there too.
    const Case cases[] = {
        {"an escaped NUL in the e-mail",
         R"({"bind_code":"123456","email":"kid\u0000@example.com","issued_at":1772600000,"token":""})", "123456"},
        {"a NUL byte in the e-mail",
         QByteArray(R"({"bind_code":"123456","email":"kid)") + '\0'
             + QByteArray(R"(@example.com","issued_at":1772600000,"token":""})"),
         "123456"},
        {"no JSON object", R"({"email":"kid@example.com",)", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionKit own;
        // The keyring is filled before open() because the planted files carry no token: the
        // sign-in seen afterwards can only have come from here.
        ASSERT_TRUE(runTask(own.secrets->write(AccountGate::tokenService, AccountGate::tokenAccount,
                                               QStringLiteral("tok-kept"))));
        own.writeRecord(QStringLiteral("settings.json"), settingsWith("displayName", QStringLiteral("小明")));
        const QString home = own.env.rodazaHome();
        // writeFile is handed a path relative to the environment's root, so the absolute home path
        // is converted first.
        own.env.writeFile(QDir(own.env.root()).relativeFilePath(home + QStringLiteral("/account_session.json")), c.file);
        const auto session = own.open();

        const DeskSettings &settings = session->records()->settings();
        EXPECT_EQ(settings.accountToken, QStringLiteral("tok-kept"));
        EXPECT_TRUE(settings.signedIn);
        EXPECT_FALSE(settings.accountEmail.contains(QChar(0))) << settings.accountEmail.toStdString();
        // Cutting the address at the NUL would satisfy the check above and still leave "kid"
        // behind, so the start of the address is looked for as well.
        EXPECT_FALSE(settings.accountEmail.contains(QStringLiteral("kid"))) << settings.accountEmail.toStdString();
        const QByteArray onDisk = readFile(own.root() + QStringLiteral("/settings.json"));
        // A NUL can reach the file as a raw byte or as its JSON escape, so both forms are searched
        // for.
        EXPECT_FALSE(onDisk.contains("\\u0000") || onDisk.contains('\0')) << onDisk.toStdString();
        const QStringList aside = filesIn(home).filter(QStringLiteral("account_session.json.unreadable-"));
        EXPECT_EQ(aside.size(), 1) << filesIn(home).join(u' ').toStdString();
        // value(0) gives an empty name when nothing was kept aside, where first() would not be
        // allowed on an empty list. The non-fatal check above can then fail and the rest still
        // run.
        EXPECT_EQ(readFile(home + QLatin1Char('/') + aside.value(0)), c.file);
        EXPECT_TRUE(traceLines(own.env).contains(QStringLiteral("status records unreadable kept=") + aside.value(0)))
            << traceLines(own.env).join(u'\n').toStdString();
        // Asked again after the damaged file was set aside, the service still knows 123456 in the
        // first two cases and has an empty code where no object could be read.
        EXPECT_EQ(runTask(own.services->accountSession().loadSession()).bindCode, c.bindCode);
    }
}

// Something at the account session file's name that is no readable file of sane size is kept
// aside as it stands (a link as a link, never followed), traced, and the sign-in the keyring
// holds stays; what the pupil's next sign-in writes lands in the file's place.
TEST_F(SessionRecordsTest, AnAccountSessionThatIsNoReadableFileIsKeptAsideAndTold)
{
    struct Case {
        const char *name;
        // Creates the object at the path itself. An ASSERT inside it returns only from this
        // function, which is why the caller wraps the call in ASSERT_NO_FATAL_FAILURE.
        std::function<void(const QString &path)> make;
        bool regular; // a file whose bytes the copy kept aside holds
    };
    // The padding is 20 * 1024 * 1024 = 20,971,520 bytes inside otherwise well-formed JSON, so
    // size is the only thing that sets this file apart.
    const QByteArray huge = QByteArray(R"({"bind_code":"123456","email":"kid@example.com","pad":")")
                            + QByteArray(20 * 1024 * 1024, 'x') + QByteArray(R"("})");
    // Reading first and checking later would not end well here: opening a FIFO for reading
    // normally blocks until a writer appears, and /dev/zero never reaches an end. The folder has a
    // child, so removing it as an empty directory would fail.
    const Case cases[] = {
        {"a folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside"))); }, false},
        {"a FIFO", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, false},
        {"a link to /dev/zero",
         [](const QString &path) { ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0); }, false},
        {"20 MB",
         [&](const QString &path) {
             QFile out(path);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             ASSERT_EQ(out.write(huge), huge.size());
         },
         true},
    };
    // chmod follows links, so tightening the permissions of the linked path would change the
    // device itself. Its mode is taken now and compared after all cases.
    struct stat zeroBefore {};
    ASSERT_EQ(::stat("/dev/zero", &zeroBefore), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionKit own;
        ASSERT_TRUE(runTask(own.secrets->write(AccountGate::tokenService, AccountGate::tokenAccount,
                                               QStringLiteral("tok-kept"))));
        own.writeRecord(QStringLiteral("settings.json"), settingsWith("displayName", QStringLiteral("小明")));
        const QString home = own.env.rodazaHome();
        const QString path = home + QStringLiteral("/account_session.json");
        // mkfifo, symlink and QFile do not create parent folders, so the home folder has to exist
        // before the case runs.
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_NO_FATAL_FAILURE(c.make(path));
        struct stat before {};
        // lstat describes the link itself, where stat would describe /dev/zero.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        const auto session = own.open();

        EXPECT_EQ(session->records()->settings().accountToken, QStringLiteral("tok-kept"));
        EXPECT_TRUE(session->records()->settings().signedIn);
        // QDir::System is needed for the FIFO and the link to a device, and AllEntries for the
        // folder.
        const QStringList aside = QDir(home).entryList({QStringLiteral("account_session.json.unreadable-*")},
                                                       QDir::AllEntries | QDir::System | QDir::Hidden);
        if (aside.size() != 1) {
            ADD_FAILURE() << "not kept aside: " << QDir(home).entryList(QDir::AllEntries | QDir::System).join(u' ').toStdString();
            // An ASSERT would leave the whole test; continuing lets the remaining kinds still be
            // tried.
            continue;
        }
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(home + u'/' + aside.first()).constData(), &after), 0);
        // Only the file type bits are compared, so a change of permissions is allowed.
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "kept as it was";
        // The same inode means the object was renamed. A copy would have been given a new one.
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (c.regular) {
            EXPECT_EQ(readFile(home + u'/' + aside.first()), huge);
        }
        EXPECT_TRUE(traceLines(own.env).contains(QStringLiteral("status records unreadable kept=") + aside.first()))
            << traceLines(own.env).join(u'\n').toStdString();
        // The next sign-in is kept in the file's place.
        EXPECT_EQ(runTask(own.services->accountSession().saveSession(QStringLiteral("tok-next"), QStringLiteral("kid@example.com"),
                                                                     QStringLiteral("654321"), std::nullopt)),
                  AccountSession::TokenKept::Keyring);
        // The huge file holds 123456, so reading 654321 shows that the new record is used and not
        // the old one.
        EXPECT_EQ(runTask(own.services->accountSession().loadSession()).bindCode, QStringLiteral("654321"));
    }
    struct stat zeroAfter {};
    ASSERT_EQ(::stat("/dev/zero", &zeroAfter), 0);
    EXPECT_EQ(zeroAfter.st_mode, zeroBefore.st_mode);
}

// A damaged session file of a release that kept the token in it: the sign-in goes on and the
// token moves into the keyring as from any old clear copy, and the copy kept aside keeps the
// damage but not the token, which would outlive the sign-in and its sign-out.
TEST_F(SessionRecordsTest, ADamagedAccountSessionKeptAsideHoldsNoClearToken)
{
    // The same damage as an escaped NUL elsewhere, but with a token in the file and nothing put in
    // the keyring beforehand, so the token can only come from here.
    const QByteArray damaged =
        R"({"bind_code":"123456","email":"kid\u0000@example.com","issued_at":1772600000,"token":"tok-in-file"})";
    SessionKit own;
    own.writeRecord(QStringLiteral("settings.json"), settingsWith("displayName", QStringLiteral("小明")));
    const QString home = own.env.rodazaHome();
    own.env.writeFile(QDir(own.env.root()).relativeFilePath(home + QStringLiteral("/account_session.json")), damaged);
    const auto session = own.open();

    EXPECT_EQ(session->records()->settings().accountToken, QStringLiteral("tok-in-file"));
    EXPECT_EQ(runTask(own.secrets->read(AccountGate::tokenService, AccountGate::tokenAccount)),
              std::optional<QString>(QStringLiteral("tok-in-file")));
    const QStringList aside = filesIn(home).filter(QStringLiteral("account_session.json.unreadable-"));
    ASSERT_EQ(aside.size(), 1) << filesIn(home).join(u' ').toStdString();
    const QByteArray kept = readFile(home + QLatin1Char('/') + aside.first());
    EXPECT_TRUE(kept.contains(R"("email":"kid\u0000@example.com")")) << kept.toStdString();
    // Every listed file is searched, because a session file rewritten in the old place could hold
    // the token just as well as the copy set aside.
    for (const QString &name : filesIn(home)) {
        const QByteArray bytes = readFile(home + QLatin1Char('/') + name);
        EXPECT_FALSE(bytes.contains("tok-in-file")) << name.toStdString() << ": " << bytes.toStdString();
    }
}

// A record that exists but is cut short gives locked(), not the blank ParentRecord() of a first
// start. Treating damage like a missing file would lose that difference.
TEST_F(SessionRecordsTest, AnUnreadableParentRecordStartsLocked)
{
    kit.writeRecord(ParentRecord::fileName, "{\"phone\": 12");
    const auto session = kit.open();
    EXPECT_EQ(session->parentPlain().parentRecord, ParentRecord::locked());
}

// With a keyring that refuses, the file holds the only copy of the token. It has to survive
// loading and also a later save that was about another field; a save that left it out, as if the
// keyring had it, would lose the sign-in.
TEST(SessionSecrets, ASecretTheKeyringRefusedStaysInTheFileThroughTheSessionsSaves)
{
    SessionKit kit(std::make_unique<RefusingSecrets>());
    kit.writeRecord(QStringLiteral("settings.json"), settingsWith("accountToken", QStringLiteral("tok-kept")));
    const auto session = kit.open();
    EXPECT_EQ(session->records()->settings().accountToken, QStringLiteral("tok-kept"));
    session->records()->editSettings([](DeskSettings &s) { s.displayName = QStringLiteral("小明"); });
    ASSERT_TRUE(runTask(session->saveSettings()));
    const QJsonObject onDisk = readObject(kit.root() + QStringLiteral("/settings.json"));
    EXPECT_EQ(onDisk.value(QStringLiteral("displayName")).toString(), QStringLiteral("小明"));
    EXPECT_EQ(onDisk.value(QStringLiteral("accountToken")).toString(), QStringLiteral("tok-kept"));
}

// Published values notify once per real change and never for an equal value.
TEST(SessionState, ASetterNotifiesOnlyWhenTheValueChanges)
{
    LinkState link;
    QSignalSpy status(&link, &LinkState::linkStatusChanged);
    // This is the value a new LinkState already holds, so no signal is due.
    link.setLinkStatus(QStringLiteral("等待手机"));
    EXPECT_EQ(status.count(), 0);
    link.setLinkStatus(QStringLiteral("数据线控制已连"));
    link.setLinkStatus(QStringLiteral("数据线控制已连"));
    EXPECT_EQ(status.count(), 1);

    QSignalSpy frame(&link, &LinkState::frameChanged);
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    link.setFrame(picture);
    link.setFrame(picture); // the same picture again
    EXPECT_EQ(frame.count(), 1);
    // QImage's == compares pixels and would call these two frames equal. The count going from 1 to
    // 2 shows that the setter tells images apart by more than their content.
    QImage equalPixels(4, 4, QImage::Format_RGB32);
    equalPixels.fill(Qt::red);
    link.setFrame(equalPixels); // a new frame, even with the same pixels
    EXPECT_EQ(frame.count(), 2);
    link.setFrame(std::nullopt);
    EXPECT_EQ(frame.count(), 3);

    RecordsState records;
    QSignalSpy settings(&records, &RecordsState::settingsChanged);
    // The editor runs but leaves the record equal, so what decides is the comparison of the values
    // and not the call.
    records.editSettings([](DeskSettings &s) { s.fps = s.fps; });
    EXPECT_EQ(settings.count(), 0);
    records.editSettings([](DeskSettings &s) { s.fps = 15; });
    EXPECT_EQ(settings.count(), 1);
}

// The phase takes precedence over the offer: 1.4.2 appears in the title while idle, but not while
// checking.
TEST(SessionState, TheUpdateButtonFollowsThePhaseAndTheOffer)
{
    struct Case {
        const char *phase;
        const char *offer;
        QString title;
    };
    const Case cases[] = {
        {"idle", "", QStringLiteral("检查更新")},
        {"idle", "1.4.2", QStringLiteral("升级到 1.4.2")},
        {"checking", "1.4.2", QStringLiteral("正在检查…")},
        {"downloading", "", QStringLiteral("正在下载")},
        {"opening", "", QStringLiteral("正在打开安装包")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        RecordsState records;
        QSignalSpy title(&records, &RecordsState::updateButtonTitleChanged);
        records.setUpdatePhase(QString::fromLatin1(c.phase));
        records.setUpdateOfferVersion(QString::fromLatin1(c.offer));
        EXPECT_EQ(records.updateButtonTitle(), c.title);
        // Starting from idle without an offer, each setter that changes its value notifies once:
        // idle with no offer gives 0, idle with 1.4.2 gives 1, checking with 1.4.2 gives 2. The
        // offer counts even when the title does not show it.
        EXPECT_EQ(title.count(), int(QLatin1String(c.phase) != QLatin1String("idle")) + int(*c.offer != 0));
    }
}
