#include "AskRig.h"

#include "Account/AccountControl.h"
#include "Account/ModelKeyActions.h"
#include "Clients/AccountSession.h"
#include "Services/AccountGate.h"
#include "Services/KeyringOrFile.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/SilentSecretService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The desk's own keyring store against a keyring locked at start, whose prompt nobody answers
// (SilentSecretService on a private bus, in a copy of this executable): the sign-in at start,
// the key load and the ask road as the desk runs them.
namespace {

// The store the desk makes, with every removal asked of it counted.
class CountedRemovals final : public SecretStore {
public:
    explicit CountedRemovals(std::unique_ptr<SecretStore> inner)
        : m_inner(std::move(inner))
    {
        m_inner->whenAnswering(&m_listening, [this] { tellAnswering(); });
    }
    QCoro::Task<std::optional<QString>> read(QString service, QString account) override
    {
        co_return co_await m_inner->read(service, account);
    }
    QCoro::Task<bool> write(QString service, QString account, QString secret) override
    {
        co_return co_await m_inner->write(service, account, secret);
    }
    QCoro::Task<bool> remove(QString service, QString account) override
    {
        removals.append(service + u'/' + account);
        co_return co_await m_inner->remove(service, account);
    }
    [[nodiscard]] bool answering() const override { return m_inner->answering(); }
    void askAgain() override { m_inner->askAgain(); }

    QStringList removals; // "service/account"

private:
    std::unique_ptr<SecretStore> m_inner;
    QObject m_listening;
};

}

TEST(KeyringLockedAtStart, KeepsTheSignInAndHoldsTheQuestion)
{
    if (!insideSilentBusCopy())
        GTEST_SKIP() << "runs inside AKeyringLockedAtStart";
    SilentSecretService locked(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(locked.up());
    QTemporaryDir secretsHome;
    ASSERT_TRUE(secretsHome.isValid());
    // As the desk makes it: a short first wait, so a locked keyring does not hold the start.
    auto counted = std::make_unique<CountedRemovals>(std::make_unique<KeyringOrFile>(
        secretsHome.filePath(KeyringOrFile::fileName), std::chrono::seconds(5), std::chrono::milliseconds(500)));
    CountedRemovals &secrets = *counted;
    AskRig rig(AskRig::quickLimits(), std::move(counted));
    rig.weekly.value = {};
    const QString tokenEntry = AccountGate::tokenService + u'/' + AccountGate::tokenAccount;

    // Signed in as the desk leaves it: e-mail, bind code and issue time in the file, the token in
    // the keyring.
    const QString file = rig.kit.services->accountSession().sessionPath();
    const QByteArray bytes = R"({"bind_code":"123456","email":"pupil@example.cn","issued_at":1772600000,"token":""})";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    rig.store->records()->editSettings([](DeskSettings &s) {
        s.signedIn = true;
        s.accountEmail = QStringLiteral("pupil@example.cn");
        s.answerBindCode = QStringLiteral("123456");
    });

    // The key loads from the keyring, which does not answer; then the sign-in of the start.
    rig.store->records()->setKeyReady(false);
    rig.store->start().keyLoadStarted = false;
    rig.store->start().apiKey.clear();
    rig.store->controller<ModelKeyActions>()->startKeyLoad();
    ASSERT_TRUE(runUntil([&] { return rig.store->records()->keyReady(); }, 20000));
    EXPECT_FALSE(secrets.answering());
    auto *account = rig.store->controller<AccountControl>();
    account->bootStep(BootStep::AccountToken);
    ASSERT_TRUE(runUntil([&] { return account->startedUp(); }, 20000));
    EXPECT_EQ(bytesOf(file), bytes);
    EXPECT_EQ(secrets.removals.count(tokenEntry), 0) << secrets.removals.join(u' ').toStdString();
    EXPECT_GT(locked.calls(), 0) << "the desk asked the keyring";

    // A question meanwhile waits, saying why.
    AskRequest question;
    question.user = QStringLiteral("这题怎么做？");
    question.restoreText = question.user;
    rig.ask(question);
    EXPECT_TRUE(rig.providerRequests().isEmpty());
    ASSERT_EQ(rig.chat.messages().size(), 2);
    EXPECT_TRUE(rig.answer().text.contains(QStringLiteral("密钥环"))) << rig.answer().text.toStdString();
    EXPECT_NE(rig.answer().text, ChatPlain::noKeyLine);

    // Unlocked, holding nothing this desk asks for: now the question hears that no key came.
    locked.release();
    ASSERT_TRUE(runUntil([&] { return rig.answer().text == ChatPlain::noKeyLine; }, 20000))
        << rig.answer().text.toStdString();
    ASSERT_EQ(rig.chat.messages().size(), 2);
    EXPECT_EQ(rig.chat.messages().first().text, QStringLiteral("这题怎么做？"));
    EXPECT_TRUE(rig.providerRequests().isEmpty());
    EXPECT_EQ(bytesOf(file), bytes);
    EXPECT_EQ(secrets.removals.count(tokenEntry), 0) << secrets.removals.join(u' ').toStdString();
}

TEST(AKeyringLockedAtStart, KeepsTheSignInAndHoldsTheQuestion)
{
    if (insideSilentBusCopy())
        GTEST_SKIP() << "already the copy";
    PrivateBus bus(PrivateBus::Kind::Session);
    ASSERT_TRUE(bus.up());
    const ChildRun copy = silentBusCopy(QStringLiteral("KeyringLockedAtStart.*"), bus);
    ASSERT_TRUE(copy.finished) << copy.output.toStdString();
    EXPECT_EQ(copy.exitCode, 0) << copy.output.toStdString();
    EXPECT_TRUE(copy.output.contains("[  PASSED  ] 1 test")) << copy.output.toStdString();
    EXPECT_FALSE(copy.output.contains("SKIPPED")) << copy.output.toStdString();
}
