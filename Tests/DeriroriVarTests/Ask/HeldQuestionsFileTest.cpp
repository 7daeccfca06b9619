#include "AskRig.h"

#include "Drawer/ConversationArchive.h"
#include "Support/AsNobody.h"
#include "Support/DeskWindowLoad.h"
#include "Support/FileChecks.h"
#include "Support/HeldBackKeyring.h"
#include "Support/LoopStall.h"
#include "Support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <iostream>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// The questions a quit left waiting for the keyring ("held_questions.json") as the next start
// finds them: damaged in every way a record can be, or very many.
namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
}

// A question as the desk files it, with words long enough that 25,000 make about 5 MB.
QJsonObject heldQuestion(int n)
{
    const QString text = QStringLiteral("第%1题：一个长方形的长是 %2 厘米，宽比长少 3 厘米，它的周长和面积各是多少？请写出过程。")
                             .arg(n)
                             .arg(n % 97 + 5);
    return {{QStringLiteral("user"), text}, {QStringLiteral("visual"), QStringLiteral("socratic")},
            {QStringLiteral("restoreText"), text}};
}

QByteArray heldFile(int count)
{
    QJsonArray questions;
    for (int n = 1; n <= count; ++n)
        questions.append(heldQuestion(n));
    return QJsonDocument(QJsonObject{{QStringLiteral("questions"), questions}}).toJson(QJsonDocument::Compact);
}

// The users of the questions the file holds, in order; none when it holds no JSON.
QStringList heldUsers(const QString &path)
{
    QStringList users;
    // Only a file of its own is read: a FIFO or a link to a device would hold the test.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {QStringLiteral("<no file>")};
    const QJsonArray questions =
        QJsonDocument::fromJson(bytesOf(path)).object().value(QStringLiteral("questions")).toArray();
    for (const QJsonValue &q : questions)
        users.append(q.toObject().value(QStringLiteral("user")).toString());
    return users;
}

// What stands in the data root under a kept-aside name of the held questions' file.
QStringList keptAside(const QString &root)
{
    return QDir(root).entryList({AskPipeline::heldFileName + QStringLiteral(".unreadable-*")},
                                QDir::AllEntries | QDir::System | QDir::Hidden);
}

// A desk whose keyring has not answered and that has no key in hand: every question waits.
struct HeldDesk {
    HeldDesk()
        : rig(AskRig::quickLimits(), [] {
            auto keyring = std::make_unique<HeldBackKeyring>();
            keyring->setSilent();
            return keyring;
        }())
    {
        rig.weekly.value = {};
        rig.store->start().apiKey.clear();
    }
    [[nodiscard]] QString path() const { return rig.kit.root() + u'/' + AskPipeline::heldFileName; }
    void ask(const QString &text)
    {
        AskRequest question;
        question.user = text;
        question.restoreText = text;
        rig.ask(question);
    }
    [[nodiscard]] QStringList texts() const
    {
        QStringList all;
        for (const ChatMessage &m : rig.chat.messages())
            all.append(m.text);
        return all;
    }

    AskRig rig;
};

}

// Whatever stands at the file's name that is no readable file of questions is kept aside as it
// is (never through a link, and never left to be written over), traced, and the question held
// next is in the file at quit.
TEST(HeldQuestionsFile, ADamagedFileIsKeptAsideAndTheNextHeldQuestionOutlastsAQuit)
{
    enum class Kind { File, Folder, Fifo, Link };
    struct Case {
        const char *name;
        std::function<void(const QString &path)> make;
        Kind kind;
        bool needsUser; // the superuser reads a file of mode 000 all the same
    };
    const QByteArray two = heldFile(2);
    const Case cases[] = {
        {"cut short", [&](const QString &path) { writeBytes(path, two.left(two.size() / 2)); }, Kind::File, false},
        {"binary", [](const QString &path) { writeBytes(path, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 20)); },
         Kind::File, false},
        {"a folder",
         [](const QString &path) {
             ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
         },
         Kind::Folder, false},
        {"mode 000",
         [&](const QString &path) {
             writeBytes(path, two);
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
         },
         Kind::File, true},
        {"a FIFO", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         Kind::Fifo, false},
        {"a link to /dev/zero",
         [](const QString &path) { ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0); },
         Kind::Link, false},
    };
    struct stat zeroBefore {};
    ASSERT_EQ(::stat("/dev/zero", &zeroBefore), 0);
    // Set in the copy that runs one row as another user.
    const QString only = qEnvironmentVariable("VOZE_HELD_ROW");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!only.isEmpty() && only != QString::fromUtf8(c.name))
            continue;
        if (c.needsUser && ::geteuid() == 0) {
            // CI runs as root: the row runs in a copy of this test as a user who is not.
            QTemporaryDir home;
            ASSERT_TRUE(home.isValid());
            const ChildRun row = rerunAsNobody(QStringLiteral("HeldQuestionsFile.ADamagedFile*"), home.path(),
                                               {{QStringLiteral("VOZE_HELD_ROW"), QString::fromUtf8(c.name)}});
            ASSERT_TRUE(row.finished) << row.output.toStdString();
            EXPECT_EQ(row.exitCode, 0) << row.output.toStdString();
            EXPECT_TRUE(row.output.contains("[  PASSED  ] 1 test")) << row.output.toStdString();
            continue;
        }
        if (!only.isEmpty()) {
            ASSERT_TRUE(insideAsNobody()) << "the row runs as root";
        }
        HeldDesk desk;
        ASSERT_TRUE(QDir().mkpath(desk.rig.kit.root()));
        ASSERT_NO_FATAL_FAILURE(c.make(desk.path()));
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(desk.path()).constData(), &before), 0);
        const QByteArray bytes = c.kind == Kind::File ? [&] {
            ::chmod(QFile::encodeName(desk.path()).constData(), 0600);
            const QByteArray b = bytesOf(desk.path());
            ::chmod(QFile::encodeName(desk.path()).constData(), before.st_mode & 07777);
            return b;
        }() : QByteArray();

        desk.rig.pipeline.bootStep(BootStep::KeyLoad);
        if (!runUntil([&] { return !keptAside(desk.rig.kit.root()).isEmpty(); }, 5000)) {
            ADD_FAILURE() << "left in place: "
                          << QDir(desk.rig.kit.root()).entryList(QDir::AllEntries | QDir::System).join(u' ').toStdString();
            desk.ask(QStringLiteral("新的一题：12×15 等于多少？"));
            desk.rig.store.reset();
            EXPECT_EQ(heldUsers(desk.path()), QStringList{QStringLiteral("新的一题：12×15 等于多少？")})
                << "the question held next was lost at quit";
            continue;
        }
        const QStringList kept = keptAside(desk.rig.kit.root());
        ASSERT_EQ(kept.size(), 1);
        const QString aside = desk.rig.kit.root() + u'/' + kept.first();
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(aside).constData(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "kept as it was";
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (c.kind == Kind::File) {
            ::chmod(QFile::encodeName(aside).constData(), 0600);
            EXPECT_EQ(bytesOf(aside), bytes);
        }
        if (c.kind == Kind::Link) {
            EXPECT_EQ(QFileInfo(aside).symLinkTarget(), QStringLiteral("/dev/zero"));
        }
        // The trace line follows the move off the main thread: on a busy machine a moment later.
        EXPECT_TRUE(runUntil([&] {
            return !desk.rig.trace().filter(QStringLiteral("status records unreadable kept=") + kept.first()).isEmpty();
        }, 5000)) << desk.rig.trace().join(u'\n').toStdString();

        // The next question waits, and a quit keeps it.
        desk.ask(QStringLiteral("新的一题：12×15 等于多少？"));
        EXPECT_TRUE(desk.texts().contains(QStringLiteral("新的一题：12×15 等于多少？")));
        desk.rig.store.reset();
        EXPECT_EQ(heldUsers(desk.path()), QStringList{QStringLiteral("新的一题：12×15 等于多少？")})
            << bytesOf(desk.path()).toStdString();
        EXPECT_EQ(keptAside(desk.rig.kit.root()), kept) << "what was kept aside stays";
    }
    // A link was moved, never followed: the device is as it was.
    struct stat zeroAfter {};
    ASSERT_EQ(::stat("/dev/zero", &zeroAfter), 0);
    EXPECT_EQ(zeroAfter.st_mode, zeroBefore.st_mode);
}

// 25,000 held questions (about 5 MB) are all back in the drawer, in order, while the desk
// window goes on answering; the file is not written while it is read.
TEST(HeldQuestionsFile, TwentyFiveThousandComeBackWhileTheWindowAnswers)
{
    constexpr int count = 25000;
    HeldDesk desk;
    const QByteArray bytes = heldFile(count);
    ASSERT_GT(bytes.size(), 4 * 1024 * 1024);
    desk.rig.kit.writeRecord(AskPipeline::heldFileName, bytes);
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, desk.rig.store.get(), window));
    desk.rig.chat.setChatOpen(true);

    const LoopStall stall;
    QTimer::singleShot(0, &desk.rig.pipeline, [&] { desk.rig.pipeline.bootStep(BootStep::KeyLoad); });
    const QString last = heldQuestion(count).value(QStringLiteral("user")).toString();
    ASSERT_TRUE(runUntil([&] { return !desk.rig.chat.messages().isEmpty() && desk.rig.chat.messages().size() > count; },
                         60000))
        << desk.rig.chat.messages().size();
    // A few frames of the drawer over them.
    runUntil([] { return false; }, 300);
    // The window never waits for the file: the main thread sleeps no longer than a loop's tick.
    EXPECT_LE(stall.longestSleepMs().value_or(0), 100) << "the main thread waited";
    // A frame's worth is the goal (HeldRestoreStallBench); on two busy cores shared with other
    // tests the processor alone stretches one turn past a second.
    EXPECT_LT(stall.longestMs(), 3000);
    std::cout << "longest turn of the loop " << stall.longestMs() << " ms, longest sleep " << stall.longestSleepMs().value_or(-1)
              << " ms\n";
    const QList<ChatMessage> &shown = desk.rig.chat.messages();
    ASSERT_EQ(shown.size(), count + 1);
    EXPECT_EQ(shown.first().text, heldQuestion(1).value(QStringLiteral("user")).toString());
    EXPECT_EQ(shown[count - 1].text, last);
    EXPECT_EQ(shown.last().text, AskPipeline::keyringWaitLine);
    EXPECT_TRUE(bytesOf(desk.path()) == bytes) << "the file was written while it was read";
    EXPECT_FALSE(desk.rig.trace().filter(QStringLiteral("chat keyring-wait restored=%1").arg(count)).isEmpty());
}

// The same file, a desk killed in the middle of reading it: nothing of it is lost.
TEST(HeldQuestionsFile, AKillDuringTheRestoreLosesNothing)
{
    if (qEnvironmentVariableIsSet("VOZE_HELD_DESK_ROOT"))
        GTEST_SKIP() << "already the desk";
    constexpr int count = 25000;
    TestEnvironment env;
    const QString root = env.root() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(root));
    const QByteArray bytes = heldFile(count);
    const QString path = root + u'/' + AskPipeline::heldFileName;
    writeBytes(path, bytes);

    QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
    childEnv.insert(QStringLiteral("VOZE_HELD_DESK_ROOT"), root);
    QProcess desk;
    desk.setProcessEnvironment(childEnv);
    desk.setProcessChannelMode(QProcess::MergedChannels);
    desk.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HeldQuestionsDesk.*")});
    ASSERT_TRUE(desk.waitForStarted(10000));
    QByteArray said;
    ASSERT_TRUE(runUntil([&] {
        said += desk.readAll();
        return said.contains("restoring") || desk.state() == QProcess::NotRunning;
    }, 60000)) << said.toStdString();
    ASSERT_EQ(desk.state(), QProcess::Running) << said.toStdString();
    // Half a second into the restore.
    runUntil([] { return false; }, 500);
    ::kill(pid_t(desk.processId()), SIGKILL);
    ASSERT_TRUE(desk.waitForFinished(10000));
    EXPECT_EQ(heldUsers(path).size(), count);
    EXPECT_TRUE(bytesOf(path) == bytes) << "the file was written while it was read";
}

// The desk the test above kills: it restores the file in the folder it is given and keeps on.
TEST(HeldQuestionsDesk, RestoresUntilKilled)
{
    const QString root = qEnvironmentVariable("VOZE_HELD_DESK_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "runs inside HeldQuestionsFile.AKillDuringTheRestoreLosesNothing";
    auto keyring = std::make_unique<HeldBackKeyring>();
    keyring->setSilent();
    SessionKit kit(std::move(keyring));
    SessionStore::Config config = kit.config();
    config.root = root;
    const std::unique_ptr<SessionStore> store = kit.open(config);
    QTimer::singleShot(0, store.get(), [&] {
        std::fputs("restoring\n", stdout);
        std::fflush(stdout);
        store->controller<AskPipeline>()->bootStep(BootStep::KeyLoad);
    });
    runUntil([] { return false; }, 60000);
}
