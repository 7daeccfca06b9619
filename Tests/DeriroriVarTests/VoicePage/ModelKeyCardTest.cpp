#include "VoicePageKit.h"

#include "Chat/LLMDefaults.h"
#include "Dialog/OwnModel.h"
#include "Records/KeyStore.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/TraceLines.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

const QString goodKey = QStringLiteral("sk-5a7c9e1b3d5f7a9c1e3b5d7f9a1c3e5b");
const QString badKey = QStringLiteral("sk-0f2e4d6c8b0a2f4e6d8c0b2a4f6e8d0c");

// The pupil's own vendor, on another host than the gateway: it answers the good key only.
struct Vendor {
    Vendor()
    {
        server.route("POST", "/v1/chat/completions", [](const HttpRequest &r) {
            if (r.header("authorization") != "Bearer " + goodKey.toUtf8())
                return HttpResponse::json(401, R"({"error":{"message":"Authentication Fails"}})");
            return HttpResponse::json(200, R"({"choices":[{"message":{"content":"好"}}]})");
        });
    }
    [[nodiscard]] QString base() const { return server.baseUrl() + QStringLiteral("/v1"); }
    LoopbackHttpServer server{"127.0.0.2"};
};

class ModelKeyCardTest : public VoicePageTest {
protected:
    // Replaces a field's text as the pupil types it.
    void typeInto(const QString &name, const QString &text)
    {
        click(name);
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, view.get(), Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, view.get(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    [[nodiscard]] std::optional<QString> keptKey() const
    {
        return runTask(kit.secrets->read(KeyStore::service, KeyStore::account));
    }
    // Presses "测试并保存" and waits for its line.
    QString testAndSave()
    {
        const QString before = text(QStringLiteral("ModelKeyNote"));
        click(QStringLiteral("ModelKeyTestSave"));
        EXPECT_TRUE(runUntil([&] {
            const QString now = text(QStringLiteral("ModelKeyNote"));
            return item(QStringLiteral("ModelKeyTestSave"))->isEnabled() && now != QStringLiteral("正在测试…") && now != before;
        }));
        return text(QStringLiteral("ModelKeyNote"));
    }

    Vendor vendor;
};

} // namespace

// A pupil without an account picks "自定义", sets a base and a model and tests the key: a base
// that would carry the key off this computer in the clear, a missing model and a key the vendor
// refuses keep nothing; a key that answers keeps the key, the preset, the base and the model
// together, a cancel of the window keeps them too, and the next question goes there.
TEST_F(ModelKeyCardTest, ACustomModelIsKeptOnlyOnceItsTestPasses)
{
    showVoicePage();
    const DeskSettings before = live();
    choose(QStringLiteral("ModelKeyPreset"), OwnModel::customLabel);
    EXPECT_TRUE(item(QStringLiteral("ModelKeyBase"))->isEnabled());

    struct Case {
        const char *name;
        QString base;
        QString model;
        QString key;
        QString note; // the start of the line under the card
        qsizetype asked;
    };
    const Case cases[] = {
        {"http to another computer", QStringLiteral("http://llm.example.org/v1"), QStringLiteral("loop-model"), goodKey,
         OwnModel::badBase, 0},
        {"no model", vendor.base(), QString(), goodKey, OwnModel::noModel, 0},
        {"a key the vendor refuses", vendor.base(), QStringLiteral("loop-model"), badKey,
         QStringLiteral("失败：HTTP 401 Key 无效或已失效"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype asked = vendor.server.requests().size();
        typeInto(QStringLiteral("ModelKeyBase"), c.base);
        typeInto(QStringLiteral("ModelKeyModel"), c.model);
        typeInto(QStringLiteral("SettingsModelKeyField"), c.key);
        EXPECT_TRUE(testAndSave().startsWith(c.note)) << text(QStringLiteral("ModelKeyNote")).toStdString();
        EXPECT_EQ(vendor.server.requests().size(), asked + c.asked);
        EXPECT_EQ(live().modelPreset, before.modelPreset);
        EXPECT_EQ(live().modelBase, before.modelBase);
        EXPECT_EQ(live().modelName, before.modelName);
        EXPECT_EQ(keptKey(), std::nullopt);
    }

    typeInto(QStringLiteral("SettingsModelKeyField"), goodKey);
    const QString line = testAndSave();
    EXPECT_TRUE(line.startsWith(QStringLiteral("连接成功（loop-model，"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("已保存，提问就用它"))) << line.toStdString();
    EXPECT_EQ(vendor.server.requests().last().header("authorization"), "Bearer " + goodKey.toUtf8());
    EXPECT_EQ(live().modelPreset, QStringLiteral("custom"));
    EXPECT_EQ(live().modelBase, vendor.base());
    EXPECT_EQ(live().modelName, QStringLiteral("loop-model"));
    EXPECT_TRUE(runUntil([&] { return keptKey() == goodKey; }));
    ASSERT_TRUE(runUntil([&] { return text(QStringLiteral("ModelKeyRoute")).contains(QStringLiteral("127.0.0.2")); }));
    EXPECT_EQ(text(QStringLiteral("ModelKeyRoute")), QStringLiteral("现在提问用：127.0.0.2 · loop-model（自己的 Key）"));
    scrollIntoView(item(QStringLiteral("ModelKeyCard")));
    shot(QStringLiteral("voice-page-model-key-custom"));
    // Neither the trace nor the card's texts hold the key.
    const QString secret = goodKey.mid(3, 12);
    EXPECT_FALSE(traceLines(kit.env).join(u'\n').contains(secret));
    EXPECT_TRUE(traceLines(kit.env).contains(QStringLiteral("status model key test ok=1 preset=custom route=127.0.0.2 · loop-model")));
    EXPECT_FALSE(text(QStringLiteral("ModelKeyNote")).contains(secret));

    click(QStringLiteral("SettingsCancel"));
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    EXPECT_EQ(live().modelPreset, QStringLiteral("custom"));
    EXPECT_EQ(live().modelBase, vendor.base());
    EXPECT_EQ(live().modelName, QStringLiteral("loop-model"));
    EXPECT_EQ(session->start().apiKey, goodKey);
}

// The card says where questions go: the pupil's own key while nothing else answers, the gateway
// with the weekly key while one is valid (the key kept for when it is not), or that nothing
// answers yet.
TEST_F(ModelKeyCardTest, TheCardSaysWhichRouteAnswers)
{
    struct Case {
        const char *name;
        bool ownKey;
        bool weeklyKey;
        QString route;
    };
    const Case cases[] = {
        {"nothing yet", false, false, QStringLiteral("现在还没有能回答的模型：填好 Key、测试通过后就能提问")},
        {"the own key", true, false, QStringLiteral("现在提问用：127.0.0.2 · loop-model（自己的 Key）")},
        {"the own key and a weekly key", true, true,
         QStringLiteral("现在提问用：系统大模型（系统周密钥）。你的 Key（127.0.0.2 · loop-model）在没有周密钥时接上")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ownKey) {
            session->records()->editSettings([&](DeskSettings &s) {
                s.modelPreset = QStringLiteral("custom");
                s.modelBase = vendor.base();
                s.modelName = QStringLiteral("loop-model");
            });
            session->start().apiKey = goodKey;
            session->records()->setKeyReady(true);
        }
        session->chat()->setStatusLine(QString());
        showVoicePage();
        if (c.weeklyKey) {
            // As a fetch that ends with a key leaves it: kept, and the views told.
            ASSERT_TRUE(runTask(kit.services->weeklyKey().remember(
                QStringLiteral("wk-card-1"), QDateTime::currentDateTimeUtc().addDays(6), QStringLiteral("ok"), QString())));
            session->records()->setSystemKeyTick(session->records()->systemKeyTick() + 1);
        }
        ASSERT_TRUE(runUntil([&] { return text(QStringLiteral("ModelKeyRoute")) == c.route; }))
            << text(QStringLiteral("ModelKeyRoute")).toStdString();
        EXPECT_EQ(text(QStringLiteral("ModelKeyCaption")),
                  "粘贴你自己的大模型 API Key，选好服务商和模型，点「测试并保存」：测通了才把 Key 和模型一起存下。"
                  "有有效的系统周密钥时，提问先走系统大模型；没有周密钥时，提问用你自己的 Key。"
                  "Key 只存在这台电脑上，提问时只发给你选的服务商。清空这一栏不会删掉已经存好的 Key。");
        // A missing weekly key is news only when nothing else answers.
        if (!c.ownKey)
            EXPECT_EQ(status(), LLMDefaults::chatMissing);
        else
            EXPECT_EQ(status(), QString());
        if (c.weeklyKey) {
            scrollIntoView(item(QStringLiteral("ModelKeyCard")));
            shot(QStringLiteral("voice-page-model-key-weekly"));
        }
        session->sheets()->setShowSettings(false);
    }
}
