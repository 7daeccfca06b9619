#include "VoicePageKit.h"

#include "Ask/AskPipeline.h"
#include "Chat/LLMDefaults.h"
#include "Clients/ModelClient.h"
#include "Dialog/FirstRunModel.h"
#include "Dialog/OwnModel.h"
#include "Records/KeyStore.h"
#include "Support/FileChecks.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/SelfSignedHttps.h"
#include "Support/TraceLines.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

// Named, not anonymous: the tests below derive from the fixture.
namespace modelkeycard {

const QString goodKey = QStringLiteral("sk-5a7c9e1b3d5f7a9c1e3b5d7f9a1c3e5b");
const QString badKey = QStringLiteral("sk-0f2e4d6c8b0a2f4e6d8c0b2a4f6e8d0c");
// What the window's save says of a typed key that has not passed its test.
const QString untestedKeyLine =
    QStringLiteral("新 Key 没有保存：它还没有在「我的大模型 Key」里通过「测试并保存」，Key 和模型都没有改。");

// The pupil's own vendor, on another host than the gateway: it answers the good key only, a
// question streamed.
struct Vendor {
    explicit Vendor(const char *address = "127.0.0.2")
        : server(address)
    {
        server.route("POST", "/v1/chat/completions", [](const HttpRequest &r) {
            if (r.header("authorization") != "Bearer " + goodKey.toUtf8())
                return HttpResponse::json(401, R"({"error":{"message":"Authentication Fails"}})");
            if (r.body.contains(R"("stream":true)"))
                return HttpResponse::sse({R"(data: {"choices":[{"delta":{"content":"好"}}]})" "\n\n", "data: [DONE]\n\n"});
            return HttpResponse::json(200, R"({"choices":[{"message":{"content":"好"}}]})");
        });
    }
    [[nodiscard]] QString base() const { return server.baseUrl() + QStringLiteral("/v1"); }
    // The keys the vendor was sent, in order.
    [[nodiscard]] QByteArrayList keys() const
    {
        QByteArrayList out;
        for (const HttpRequest &r : server.requests())
            out << r.header("authorization").mid(7);
        return out;
    }
    LoopbackHttpServer server;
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

    // Pastes the text into the key field as the pupil's Ctrl+V does.
    void pasteKey(const QString &text)
    {
        click(QStringLiteral("SettingsModelKeyField"));
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    }
    // Asks a question on the desk's own ask road, to its end.
    void ask()
    {
        AskRequest r;
        r.user = QStringLiteral("3x+5=20 怎么解？");
        runTask(session->controller<AskPipeline>()->ask(r));
    }
    [[nodiscard]] QString settingsPath() const { return kit.root() + QStringLiteral("/settings.json"); }
    // The model route "settings.json" holds now.
    [[nodiscard]] QStringList routeOnDisk() const
    {
        const QJsonObject o = QJsonDocument::fromJson(bytesOf(settingsPath())).object();
        const DeskSettings d = DeskSettings::fromJson(o, DeskSettings::defaults(session->env())).settings;
        return {d.modelPreset, d.modelBase, d.modelName};
    }
    [[nodiscard]] QStringList routeLive() const { return {live().modelPreset, live().modelBase, live().modelName}; }
    // Presses the window's green save and waits for the window to close.
    void saveWindow()
    {
        click(QStringLiteral("SettingsSave"));
        ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    }

    Vendor vendor;
};

} // namespace modelkeycard

using namespace modelkeycard;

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

// The address field has one name, 接口地址（Base URL）, and the key test's line uses it; its advice
// names only what the pupil set: a typed address one level too high is told, the first-run
// vendor's own address (which the pupil never typed) is not.
TEST_F(ModelKeyCardTest, TheAddressHasOneNameAndTheAdviceNamesOnlyWhatThePupilSet)
{
    // The first-run vendor is the loopback vendor, at an address of its own without a version
    // part, where nothing answers.
    ModelPreset firstRun = *ModelClient::defaultFirstRun();
    firstRun.base = vendor.server.baseUrl() + QStringLiteral("/api");
    firstRun.model = QStringLiteral("loop-model");
    session->services().models().setFirstRun(firstRun);
    showVoicePage();
    QQuickItem *label = item(QStringLiteral("ModelKeyBaseLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("接口地址（Base URL）"));
    EXPECT_LE(label->implicitWidth(), label->width() + 0.5) << "the name is cut";

    struct Case {
        const char *name;
        QString preset; // the entry of the card's 服务商 menu
        QString base;   // typed, for 自定义
        QString note;   // the whole line under the card
    };
    const Case cases[] = {
        {"自定义, an address without its /v1", OwnModel::customLabel, vendor.server.baseUrl(),
         QStringLiteral("失败：HTTP 404 找不到这个地址或模型。接口地址（Base URL）可能少了结尾的 /v1")},
        {"the first-run vendor's own address", FirstRunModel::displayName, QString(),
         QStringLiteral("失败：HTTP 404 找不到这个地址或模型")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        choose(QStringLiteral("ModelKeyPreset"), c.preset);
        if (!c.base.isEmpty()) {
            typeInto(QStringLiteral("ModelKeyBase"), c.base);
            typeInto(QStringLiteral("ModelKeyModel"), QStringLiteral("loop-model"));
        }
        typeInto(QStringLiteral("SettingsModelKeyField"), goodKey);
        EXPECT_EQ(testAndSave(), c.note);
        scrollIntoView(item(QStringLiteral("ModelKeyCard")));
        shot(QStringLiteral("voice-page-address-") + QString::fromUtf8(c.name).replace(u' ', u'-').remove(u','));
    }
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

// A keyring that has not answered yet may hold the saved keys: the card does not send the pupil
// to fill in a key of their own, it says the keyring holds them back; once the keyring answers,
// it reads the route again.
TEST_F(ModelKeyCardTest, TheCardWaitsForTheKeyringInsteadOfAskingForAKey)
{
    kit.secrets->setSilent(true);
    showVoicePage();
    const QString waiting =
        QStringLiteral("现在提问要等系统密钥环：保存的密钥还没有交出来，解锁密钥环（输入电脑的登录密码）后自动接上。");
    ASSERT_TRUE(runUntil([&] { return text(QStringLiteral("ModelKeyRoute")) == waiting; }))
        << text(QStringLiteral("ModelKeyRoute")).toStdString();
    shotOf(QStringLiteral("ModelKeyCard"), QStringLiteral("voice-page-model-key-keyring-wait"));

    // Nothing was kept in it: now that is known.
    kit.secrets->setSilent(false);
    EXPECT_TRUE(runUntil([&] {
        return text(QStringLiteral("ModelKeyRoute")) == QStringLiteral("现在还没有能回答的模型：填好 Key、测试通过后就能提问");
    })) << text(QStringLiteral("ModelKeyRoute")).toStdString();
}

// A pupil with a working key for a vendor of their own tries another key or another vendor on
// the card and the test fails; the window's green save then keeps the working key, the route
// and where the next question goes, and says that the new key was not kept.
TEST_F(ModelKeyCardTest, TheWindowsSaveKeepsNoKeyWhoseTestFailed)
{
    SelfSignedHttps school("127.0.0.4");
    ASSERT_TRUE(school.isReady());
    showVoicePage();
    choose(QStringLiteral("ModelKeyPreset"), OwnModel::customLabel);
    typeInto(QStringLiteral("ModelKeyBase"), vendor.base());
    typeInto(QStringLiteral("ModelKeyModel"), QStringLiteral("loop-model"));
    typeInto(QStringLiteral("SettingsModelKeyField"), goodKey);
    ASSERT_TRUE(testAndSave().startsWith(QStringLiteral("连接成功"))) << text(QStringLiteral("ModelKeyNote")).toStdString();
    ASSERT_TRUE(runUntil([&] { return keptKey() == goodKey; }));
    saveWindow();
    const QStringList route = routeLive();
    ASSERT_EQ(routeOnDisk(), route);

    struct Case {
        const char *name;
        QString base;
        QString key;
        QString note; // the line under the card after the test
        bool paste = false;
    };
    const Case cases[] = {
        {"a key the vendor refuses", vendor.base(), badKey, QStringLiteral("失败：HTTP 401 Key 无效或已失效")},
        {"a vendor nothing answers at", QStringLiteral("http://127.0.0.3:9/v1"), badKey, QStringLiteral("失败：网络不可达")},
        {"a vendor whose certificate is not trusted", school.baseUrl() + QStringLiteral("/v1"), badKey,
         QStringLiteral("失败：服务商的 HTTPS 证书不受信任，没有连上，Key 没有发出")},
        {"a pasted key with a line break", vendor.base(), goodKey.left(12) + QStringLiteral("\n") + goodKey.mid(12),
         QStringLiteral("失败：Key 中间有换行，没有发出。请重新复制 Key，粘贴成一行"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        showVoicePage();
        choose(QStringLiteral("ModelKeyPreset"), OwnModel::customLabel);
        typeInto(QStringLiteral("ModelKeyBase"), c.base);
        typeInto(QStringLiteral("ModelKeyModel"), QStringLiteral("loop-model"));
        if (c.paste)
            pasteKey(c.key);
        else
            typeInto(QStringLiteral("SettingsModelKeyField"), c.key);
        EXPECT_TRUE(testAndSave().startsWith(c.note)) << text(QStringLiteral("ModelKeyNote")).toStdString();
        const qsizetype asked = vendor.server.requests().size();
        saveWindow();
        EXPECT_EQ(status(), untestedKeyLine);
        EXPECT_EQ(keptKey(), goodKey);
        EXPECT_EQ(session->start().apiKey, goodKey);
        EXPECT_EQ(routeLive(), route);
        EXPECT_EQ(routeOnDisk(), route);
        ask();
        // The answer and its expansion, if the length gate asks for one.
        ASSERT_GT(vendor.server.requests().size(), asked) << "the next question goes to the kept vendor";
        for (const QByteArray &key : vendor.keys().mid(asked))
            EXPECT_EQ(key, goodKey.toUtf8());
        EXPECT_EQ(school.requests(), 0);
    }
}

// A fresh home: the pupil picks "自定义", a school server whose certificate is not trusted, a
// model and a key; the test fails. The green save moves the model nowhere, keeps no key, and
// the next question sends no key to the first-run vendor.
TEST_F(ModelKeyCardTest, AFreshHomesFailedTestSendsTheKeyNowhereElse)
{
    SelfSignedHttps school("127.0.0.4");
    ASSERT_TRUE(school.isReady());
    Vendor firstRun("127.0.0.5");
    std::optional<ModelPreset> preset = ModelClient::defaultFirstRun();
    ASSERT_TRUE(preset);
    preset->base = firstRun.base();
    kit.services->models().setFirstRun(preset);
    runTask(session->saveSettings());
    const QByteArray before = bytesOf(settingsPath());

    showVoicePage();
    choose(QStringLiteral("ModelKeyPreset"), OwnModel::customLabel);
    typeInto(QStringLiteral("ModelKeyBase"), school.baseUrl() + QStringLiteral("/v1"));
    typeInto(QStringLiteral("ModelKeyModel"), QStringLiteral("m1"));
    typeInto(QStringLiteral("SettingsModelKeyField"), goodKey);
    EXPECT_TRUE(testAndSave().startsWith(QStringLiteral("失败："))) << text(QStringLiteral("ModelKeyNote")).toStdString();
    saveWindow();
    EXPECT_EQ(status(), untestedKeyLine);
    EXPECT_EQ(bytesOf(settingsPath()), before) << "settings.json as it was";
    EXPECT_EQ(keptKey(), std::nullopt);
    EXPECT_EQ(session->start().apiKey, QString());
    ask();
    EXPECT_TRUE(firstRun.server.requests().isEmpty()) << "no key went to the first-run vendor";
    EXPECT_EQ(school.requests(), 0);
}

// At the settings window's own size, "测试并保存" pressed at the foot of the page area: the line
// that follows shows whole above the window's bottom bar, and a reply cut to its first
// characters says that it was cut.
TEST_F(ModelKeyCardTest, TheResultLineShowsWholeAboveTheBottomBar)
{
    LoopbackHttpServer school("127.0.0.6");
    school.route("POST", "/v1/chat/completions", [](const HttpRequest &) {
        return HttpResponse::json(200, R"({"choices":[{"message":{"content":"好（models.myschool.test）"}}]})");
    });
    showVoicePage();
    choose(QStringLiteral("ModelKeyPreset"), OwnModel::customLabel);
    typeInto(QStringLiteral("ModelKeyBase"), school.baseUrl() + QStringLiteral("/v1"));
    typeInto(QStringLiteral("ModelKeyModel"), QStringLiteral("m1"));
    typeInto(QStringLiteral("SettingsModelKeyField"), goodKey);

    // The button's foot on the page area's foot, as a pupil scrolling down to it leaves it.
    QQuickItem *area = item(QStringLiteral("SettingsPageArea"));
    QQuickItem *button = item(QStringLiteral("ModelKeyTestSave"));
    ASSERT_NE(area, nullptr);
    ASSERT_NE(button, nullptr);
    auto *flick = area->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(flick, nullptr);
    const auto sceneRect = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    (void)view->grabWindow();
    const qreal shift = sceneRect(button).bottom() - sceneRect(area).bottom();
    flick->setProperty("contentY", flick->property("contentY").toReal() + shift);
    (void)view->grabWindow();
    ASSERT_LE(std::abs(sceneRect(button).bottom() - sceneRect(area).bottom()), 1.0);

    const QString line = testAndSave();
    EXPECT_TRUE(line.startsWith(QStringLiteral("连接成功（m1，"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("：好（models.myschool.te… · 已保存，提问就用它"))) << line.toStdString();
    QQuickItem *note = item(QStringLiteral("ModelKeyNote"));
    ASSERT_NE(note, nullptr);
    QQuickItem *bar = item(QStringLiteral("SettingsSave"));
    ASSERT_NE(bar, nullptr);
    const bool shown = runUntil([&] {
        (void)view->grabWindow();
        return note->isVisible() && note->height() > 0 && sceneRect(area).contains(sceneRect(note));
    });
    EXPECT_TRUE(shown) << "the line lies at " << sceneRect(note).top() << "–" << sceneRect(note).bottom()
                       << ", the page area ends at " << sceneRect(area).bottom();
    EXPECT_LT(sceneRect(note).bottom(), sceneRect(bar).top()) << "above the bottom bar";
    EXPECT_FALSE(note->property("truncated").toBool());
    shot(QStringLiteral("voice-page-model-key-result-at-the-foot"));
}

// The line said while no weekly key answers sends the pupil by the names the settings window
// shows: a tab after "设置 →", then the cards and buttons of that tab's page.
TEST_F(ModelKeyCardTest, TheNoKeyLineNamesWhatTheWindowShows)
{
    showVoicePage();
    ASSERT_EQ(status(), LLMDefaults::chatMissing);
    // Every text the window shows, its tabs' titles apart.
    const auto texts = [this](bool tabs) {
        QStringList found;
        QList<QQuickItem *> open{view->contentItem()};
        while (!open.isEmpty()) {
            QQuickItem *at = open.takeLast();
            if (!at->isVisible())
                continue;
            open += at->childItems();
            if (at->objectName().startsWith(QStringLiteral("settings-tab-")) != tabs)
                continue;
            for (const char *property : {"text", "title"}) {
                const QVariant value = at->property(property);
                if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                    found.append(value.toString());
            }
        }
        return found;
    };
    static const QRegularExpression quoted(QStringLiteral("「([^」]+)」"));
    const QString arrow = QStringLiteral("设置 → ");
    int names = 0;
    for (auto it = quoted.globalMatch(status()); it.hasNext(); ++names) {
        const QString name = it.next().captured(1);
        SCOPED_TRACE(name.toStdString());
        if (name.startsWith(arrow)) {
            const QString tab = name.mid(arrow.size());
            // A tab's title may start with its emoji.
            EXPECT_TRUE(runUntil([&] {
                const QStringList titles = texts(true);
                return std::any_of(titles.cbegin(), titles.cend(),
                                   [&](const QString &t) { return t == tab || t.endsWith(u' ' + tab); });
            })) << texts(true).join(u'|').toStdString();
            continue;
        }
        // A card's heading may go on in brackets after its name.
        EXPECT_TRUE(runUntil([&] {
            const QStringList shown = texts(false);
            return std::any_of(shown.cbegin(), shown.cend(),
                               [&](const QString &t) { return t == name || t.startsWith(name + u'（'); });
        }));
    }
    EXPECT_GE(names, 3);
}

// The status line said no weekly key answers; the pupil saves a key that answers in the same
// visit of the settings window: the line then says the route that answers now.
TEST_F(ModelKeyCardTest, TheStatusLineFollowsTheRouteOnceAKeyIsSaved)
{
    showVoicePage();
    ASSERT_EQ(status(), LLMDefaults::chatMissing);
    choose(QStringLiteral("ModelKeyPreset"), OwnModel::customLabel);
    typeInto(QStringLiteral("ModelKeyBase"), vendor.base());
    typeInto(QStringLiteral("ModelKeyModel"), QStringLiteral("loop-model"));
    typeInto(QStringLiteral("SettingsModelKeyField"), goodKey);
    (void)testAndSave();
    ASSERT_TRUE(runUntil([&] { return runTask(kit.secrets->read(KeyStore::service, KeyStore::account)) == goodKey; }));
    EXPECT_TRUE(runUntil([&] { return status() == QStringLiteral("现在提问用：127.0.0.2 · loop-model（自己的 Key）"); }))
        << status().toStdString();
}
