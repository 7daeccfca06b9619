#include "Account/SkillKeyInstall.h"
#include "Dialog/DialogSkills.h"
#include "Services/CapabilityStore.h"
#include "Services/Keyring.h"
#include "Speech/DialogSkillsControl.h"
#include "Speech/VoiceRoute.h"
#include "Support/FileChecks.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RefusingSecrets.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"
#include "Voice/SpeechCatalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Keys in the forms the vendors publish; none of them real.
const QString deepSeekKey = QStringLiteral("sk-4f1c9a7e2b6d4c0e8a3f5b7d9e1c2a4b");
const QString routerKey = QStringLiteral("sk-or-v1-7d2e9c4b1a6f3e8d5c2b9a7f4e1d6c3b");
const QString anthropicKey = QStringLiteral("sk-ant-api03-Zx8Kq2Lm5Np7Rt9Vw1Yb3Dc6Fg8Hj0");
// Read when a test runs: the vendor table must not be built before the library's own constants.
QString vendorBase(const char *id)
{
    return DialogSkills::provider(QString::fromLatin1(id))->base;
}

QByteArray modelList(const QStringList &ids)
{
    QJsonArray data;
    for (const QString &id : ids)
        data.append(QJsonObject{{QStringLiteral("id"), id}});
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
}

// Every vendor, as one loopback server: its model list and its chat answer are the test's.
// The bases the desk asked for are kept, so a key can be seen to reach its own vendor only.
struct Vendor {
    Vendor()
    {
        server.route("GET", "/v1/models", [this](const HttpRequest &) { return models; });
        server.route("POST", "/v1/chat/completions", [this](const HttpRequest &) { return chat; });
    }
    SkillKeyInstall::Address address()
    {
        return [this](const QString &base) {
            asked.append(base);
            return server.baseUrl() + QStringLiteral("/v1");
        };
    }
    LoopbackHttpServer server;
    HttpResponse models = HttpResponse::json(200, modelList({QStringLiteral("deepseek-reasoner"), QStringLiteral("deepseek-chat")}));
    HttpResponse chat = HttpResponse::json(200, R"({"choices":[{"message":{"content":"pong"}}]})");
    QStringList asked;
};

// A session with the key installation pointed at the loopback vendor. The pupil picked the
// vendor named (the model base is its own, as after a first-run key); none: the settings stay
// the fresh defaults.
struct KeyRig {
    explicit KeyRig(std::unique_ptr<SecretStore> secrets = nullptr, const char *picked = "deepseek")
        : kit(std::move(secrets))
    {
        if (picked)
            pick(vendorBase(picked));
        keys.setAddress(vendor.address());
        keys.hooks().pushUndo = [this](const QString &label, std::function<void()> restore) {
            undo.append({label, std::move(restore)});
        };
    }
    // Pastes a key inside a sentence and waits for the progress bubble's last line.
    QString paste(const QString &key, const QString &around = QStringLiteral("这是我的 key：%1 帮我换上"))
    {
        const DialogSkills::KeyScan scan = DialogSkills::scanKeys(around.arg(key));
        EXPECT_EQ(scan.keys, QStringList{key});
        QSignalSpy settled(&keys, &SkillKeyInstall::keySettled);
        keys.applySkillKey(scan.keys.first(), scan.display);
        EXPECT_TRUE(runUntil([&] { return !settled.isEmpty(); }));
        return settled.isEmpty() ? QString() : settled.first().first().toString();
    }
    void pick(const QString &base)
    {
        store->records()->editSettings([&](DeskSettings &s) { s.modelBase = base; });
    }
    [[nodiscard]] CapabilityStore &caps() const { return kit.services->capabilityStore(); }
    [[nodiscard]] QString selected() const { return runTask(caps().getSelected(CapabilityKind::Llm)); }
    [[nodiscard]] bool picked() const { return runTask(caps().isPicked(CapabilityKind::Llm)); }
    [[nodiscard]] QList<CapabilityStore::Row> rows() const { return runTask(caps().load()).personal; }
    [[nodiscard]] std::optional<QString> secret(const QString &rowId) const
    {
        return runTask(caps().loadSecret(QStringLiteral("personal:") + rowId));
    }
    [[nodiscard]] QByteArray capabilityFile() const { return bytesOf(caps().path()); }

    Vendor vendor;
    SessionKit kit;
    std::unique_ptr<SessionStore> store = kit.open();
    SkillKeyInstall &keys = *store->controller<SkillKeyInstall>();
    ChatState &chat = *store->chat();
    QList<QPair<QString, std::function<void()>>> undo;
};

const QString switchedLine = QStringLiteral("已切换到 DeepSeek（你的 Key，模型 deepseek-chat）。说「换回去」可撤销");
}

TEST(KeyInstall, APastedKeyIsMaskedCheckedStoredAndSelected)
{
    KeyRig rig;
    const QString line = rig.paste(deepSeekKey);
    EXPECT_EQ(line, switchedLine);

    // Two bubbles: the sentence with the key masked, and the progress bubble with its end line.
    const QList<ChatMessage> &messages = rig.chat.messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.first().role, ChatRole::User);
    EXPECT_EQ(messages.first().text, QStringLiteral("这是我的 key：%1 帮我换上").arg(DialogSkills::maskTail(deepSeekKey)));
    EXPECT_TRUE(messages.first().local);
    EXPECT_EQ(messages.last().text, switchedLine);
    EXPECT_EQ(messages.last().revealCount, switchedLine.size()) << "shown whole at once";
    EXPECT_TRUE(rig.chat.chatOpen());

    // The vendor the settings use was the only one asked; the tutor now uses the pupil's item.
    EXPECT_EQ(rig.vendor.asked, (QStringList{vendorBase("deepseek"), vendorBase("deepseek")}));
    const QList<HttpRequest> requests = rig.vendor.server.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const HttpRequest &request : requests)
        EXPECT_EQ(request.header("authorization"), "Bearer " + deepSeekKey.toUtf8()) << "to the vendor only";
    EXPECT_EQ(rig.selected(), QStringLiteral("personal:chat-deepseek"));
    EXPECT_TRUE(rig.picked());
    const QList<CapabilityStore::Row> rows = rig.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first(), (CapabilityStore::Row{
                                {"id", "chat-deepseek"},       {"capability", "llm"},        {"name", "DeepSeek（我的）"},
                                {"protocol", "openai-compatible"}, {"baseUrl", vendorBase("deepseek")}, {"model", "deepseek-chat"},
                                {"vision", "0"},               {"checked", "1"},             {"local", "1"}}));
    EXPECT_EQ(rig.secret(QStringLiteral("chat-deepseek")), deepSeekKey);

    // The key is in the secret store only: not in the file, the transcript or the trace.
    EXPECT_FALSE(rig.capabilityFile().contains(deepSeekKey.toUtf8()));
    for (const ChatMessage &m : messages)
        EXPECT_FALSE(m.text.contains(deepSeekKey.left(12))) << m.text.toStdString();
    const QStringList trace = traceLines(rig.kit.env);
    EXPECT_TRUE(trace.contains(QStringLiteral("status chat key provider=deepseek model=deepseek-chat")));
    EXPECT_FALSE(trace.join(u'\n').contains(deepSeekKey.left(12)));

    // "换回去" puts back the system model: nothing had been picked before.
    ASSERT_EQ(rig.undo.size(), 1);
    EXPECT_EQ(rig.undo.first().first, QStringLiteral("模型"));
    rig.undo.first().second();
    EXPECT_TRUE(runUntil([&] { return rig.selected() == QStringLiteral("system:llm"); }));
    EXPECT_FALSE(rig.picked());
}

// On a desk without a microphone the line after a pasted key tells how to undo by typing.
TEST(KeyInstall, WithoutAMicrophoneTheSwitchedLineTeachesTyping)
{
    KeyRig rig;
    rig.store->controller<VoiceRoute>()->setParts({[] { return QStringList{SpeechCatalog::noMicrophone}; }, {}});
    // The dialog skills lend the desk's own wording, as at the desk's start.
    rig.store->controller<DialogSkillsControl>()->bootStep(BootStep::KeyLoad);
    const QString typed = QStringLiteral("已切换到 DeepSeek（你的 Key，模型 deepseek-chat）。输入「换回去」可撤销");
    EXPECT_EQ(rig.paste(deepSeekKey), typed);
    EXPECT_EQ(rig.chat.messages().last().text, typed);
}

TEST(KeyInstall, EveryFailureEndsAsOneLineAndChangesNothing)
{
    struct Case {
        const char *name;
        QString key;
        const char *picked = "deepseek";
        QString base = {}; // when set, the settings' model base instead of the picked vendor's
        HttpResponse models = HttpResponse::json(200, modelList({QStringLiteral("deepseek-chat")}));
        HttpResponse chat = HttpResponse::json(200, R"({"choices":[{"message":{"content":"pong"}}]})");
        QString line;
        QStringList asked;
    };
    const Case cases[] = {
        {"a vendor without a table row", anthropicKey, "deepseek", {}, {}, {}, DialogSkills::unsupportedLine, {}},
        {"a shared prefix and a base of no vendor", deepSeekKey, nullptr, QStringLiteral("https://llm.example.invalid/v1"), {}, {},
         DialogSkills::pickVendorLine, {}},
        // The stored default names the system model, not the DeepSeek vendor: nobody picked.
        {"a shared prefix and the fresh settings", deepSeekKey, nullptr, {}, {}, {}, DialogSkills::pickVendorLine, {}},
        {"the picked vendor refuses the key", deepSeekKey, "moonshot", {}, HttpResponse::json(401, R"({"error":"bad key"})"),
         {}, DialogSkills::rejectedLine(QStringLiteral("Kimi")), {vendorBase("moonshot")}},
        {"no chat model listed", deepSeekKey, "deepseek", {},
         HttpResponse::json(200, modelList({QStringLiteral("text-embedding-3-small")})), {},
         QStringLiteral("DeepSeek 接受了这把 Key，但没有返回可用的对话模型"), {vendorBase("deepseek")}},
        {"the test ask fails", deepSeekKey, "deepseek", {}, HttpResponse::json(200, modelList({QStringLiteral("deepseek-chat")})),
         HttpResponse::json(402, R"({"error":"no balance"})"), {}, {vendorBase("deepseek"), vendorBase("deepseek")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeyRig rig(nullptr, c.picked);
        runTask(rig.caps().setSelected(CapabilityKind::Llm, QStringLiteral("system:llm")));
        if (!c.base.isEmpty())
            rig.pick(c.base);
        rig.vendor.models = c.models;
        rig.vendor.chat = c.chat;
        const QString line = rig.paste(c.key);
        if (c.line.isEmpty())
            EXPECT_TRUE(line.startsWith(QStringLiteral("DeepSeek 认出了这把 Key，但试问失败："))) << line.toStdString();
        else
            EXPECT_EQ(line, c.line);
        EXPECT_EQ(rig.chat.messages().last().text, line);
        EXPECT_EQ(rig.vendor.asked, c.asked);
        EXPECT_EQ(rig.selected(), QStringLiteral("system:llm"));
        EXPECT_FALSE(rig.picked());
        EXPECT_TRUE(rig.rows().isEmpty());
        EXPECT_EQ(rig.secret(QStringLiteral("chat-deepseek")), std::nullopt);
        EXPECT_TRUE(rig.undo.isEmpty()) << "a later 换回去 reverts nothing of this attempt";
    }
}

TEST(KeyInstall, AKeyGoesOnlyToTheVendorItsPrefixNames)
{
    KeyRig rig;
    rig.vendor.models = HttpResponse::json(200, modelList({QStringLiteral("openai/gpt-4o-mini"), QStringLiteral("deepseek/deepseek-chat")}));
    EXPECT_EQ(rig.paste(routerKey),
              QStringLiteral("已切换到 OpenRouter（你的 Key，模型 deepseek/deepseek-chat）。说「换回去」可撤销"));
    EXPECT_EQ(rig.vendor.asked, (QStringList{vendorBase("openrouter"), vendorBase("openrouter")})) << "whatever vendor the settings name";
    EXPECT_EQ(rig.selected(), QStringLiteral("personal:chat-openrouter"));
}

TEST(KeyInstall, ASecondKeyForTheSameVendorReplacesTheFirst)
{
    KeyRig rig;
    ASSERT_EQ(rig.paste(deepSeekKey), switchedLine);
    const QString second = QStringLiteral("sk-9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b");
    ASSERT_EQ(rig.paste(second), switchedLine);
    EXPECT_EQ(rig.rows().size(), 1);
    EXPECT_EQ(rig.secret(QStringLiteral("chat-deepseek")), second);
}

TEST(KeyInstall, ASecondKeyThatFailsLeavesTheWorkingOneInPlace)
{
    KeyRig rig;
    ASSERT_EQ(rig.paste(deepSeekKey), switchedLine);
    const QList<CapabilityStore::Row> before = rig.rows();
    const QString second = QStringLiteral("sk-9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b");
    rig.vendor.chat = HttpResponse::json(402, R"({"error":"no balance"})");
    const QString line = rig.paste(second);
    EXPECT_TRUE(line.startsWith(QStringLiteral("DeepSeek 认出了这把 Key，但试问失败："))) << line.toStdString();
    EXPECT_EQ(rig.rows(), before);
    EXPECT_EQ(rig.secret(QStringLiteral("chat-deepseek")), deepSeekKey);
    EXPECT_EQ(rig.selected(), QStringLiteral("personal:chat-deepseek"));
    EXPECT_TRUE(rig.picked());
    EXPECT_EQ(rig.undo.size(), 1) << "only the first switch can be undone";
}

TEST(KeyInstall, AClearedTranscriptDropsTheLineButNotTheInstallation)
{
    KeyRig rig;
    QSignalSpy settled(&rig.keys, &SkillKeyInstall::keySettled);
    const DialogSkills::KeyScan scan = DialogSkills::scanKeys(deepSeekKey);
    rig.keys.applySkillKey(scan.keys.first(), scan.display);
    rig.chat.setMessages({}); // a new conversation while the vendor is asked
    ASSERT_TRUE(runUntil([&] { return !settled.isEmpty(); }));
    EXPECT_TRUE(rig.chat.messages().isEmpty());
    EXPECT_EQ(rig.selected(), QStringLiteral("personal:chat-deepseek"));
}

TEST(KeyInstall, AKeyTheSecretStoreRefusesIsNotSwitchedTo)
{
    KeyRig rig(std::make_unique<RefusingSecrets>());
    const QString line = rig.paste(deepSeekKey);
    EXPECT_EQ(line, QStringLiteral("DeepSeek") + SkillKeyInstall::notKeptTail);
    EXPECT_EQ(rig.vendor.asked, (QStringList{vendorBase("deepseek"), vendorBase("deepseek")})) << "tried before it is kept";
    EXPECT_EQ(rig.selected(), QStringLiteral("system:llm"));
    EXPECT_TRUE(rig.rows().isEmpty());
    EXPECT_TRUE(rig.undo.isEmpty());
}

// Against a real Secret Service: CTest runs this folder through with-throwaway-keyring.sh (a
// private bus and a fresh keyring); anywhere else the case skips, so the pupil's own keyring
// is never touched.
TEST(KeyInstall, TheKeyLivesInTheKeyringAndNowhereElse)
{
    if (qEnvironmentVariable("VOZE_THROWAWAY_KEYRING") != QStringLiteral("1"))
        GTEST_SKIP() << "needs the throwaway keyring of with-throwaway-keyring.sh";
    KeyRig rig(std::make_unique<Keyring>());
    ASSERT_EQ(rig.paste(deepSeekKey), switchedLine);
    Keyring other;
    EXPECT_EQ(runTask(other.read(CapabilityStore::secretService, QStringLiteral("personal:chat-deepseek"))), deepSeekKey);
    EXPECT_FALSE(rig.capabilityFile().contains(deepSeekKey.toUtf8()));
    EXPECT_FALSE(rig.capabilityFile().isEmpty());
}
