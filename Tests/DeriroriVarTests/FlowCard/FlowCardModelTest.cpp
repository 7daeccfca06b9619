/*
 * Runs VoiceFlowCardModel on a fresh desk for each case, with loopback HTTP servers standing where
 * the models, the account and the gateway would answer. A test puts picks, account models, devices
 * or settings into the desk, calls the model, and reads the outcome from its rows, trial lines,
 * the trace, the settings and the requests that arrived. Rows go by index: 0 is the input device,
 * 1 recognition, 2 the language model, 3 reading aloud, 4 the output device. Calls that give back
 * a task are driven to their end with runTask; after those that do not, a test waits with runUntil
 * wherever the effect comes later.
 */
#include "FlowDesk.h"

#include "Clients/SystemFallbackStore.h"
#include "Settings/VoiceFlowCardModel.h"
#include "Support/FileChecks.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The card's model on a desk of its own, shown once its rows are there.
struct CardDesk : FlowDesk {
    // hubOn is the catalogue switch and accountBase the address of the account's server, empty
    // where a test needs none. The wait at the end matters because row() on a model without rows
    // gives an empty map, which would look like a menu without entries.
    explicit CardDesk(bool hubOn = true, const QString &accountBase = {})
        : FlowDesk(hubOn, accountBase)
    {
        model.setParts(parts());
        model.setSession(store.get());
        EXPECT_TRUE(runUntil([this] { return !model.rows().isEmpty(); }));
    }

    // A personal item of kind served by server, picked as the one in use.
    void personal(CapabilityKind kind, const QString &base)
    {
        // The document is loaded, changed and saved whole, so what else it holds is kept; its
        // personal list, though, is replaced, leaving "mine" as the one item.
        CapabilityStore::Doc doc = runTask(hub().store().load());
        doc.personal = {{{"id", "mine"},
                         {"capability", CapabilityKinds::toString(kind)},
                         {"name", "我的"},
                         {"baseUrl", base},
                         {"model", "m-1"},
                         {"apiKey", "sk-flow"},
                         {"local", "1"}}};
        // A save that worked gives back something false. When it fails, the assertion leaves
        // before the pick, which would otherwise name an item that was not stored.
        ASSERT_FALSE(runTask(hub().store().save(doc)));
        // A pick names a personal item by its id behind "personal:", so the item "mine" becomes
        // "personal:mine".
        pick(kind, QStringLiteral("personal:mine"));
    }
    // An index out of range gives an empty map instead of a crash, so a wrong row shows up as
    // missing values.
    [[nodiscard]] QVariantMap row(int index) const { return model.rows().value(index).toMap(); }
    // The ids come in the menu's order, so comparing them with a list checks the order too.
    [[nodiscard]] QStringList ids(int index) const
    {
        QStringList out;
        for (const QVariant &option : row(index).value(QStringLiteral("options")).toList())
            out.append(option.toMap().value(QStringLiteral("id")).toString());
        return out;
    }

    // As a member of the derived struct it is destroyed before the FlowDesk part, so the session
    // it was given outlives it.
    VoiceFlowCardModel model;
};

// One trial must agree in every place it is told: the line of its kind, the map of lines, the
// trace and the single request at the server.
TEST(FlowCardTrial, ATrialTestsTheItemInUseAndReportsALineAndATrace)
{
    struct Case {
        const char *name;
        CapabilityKind kind;
        QByteArray path;
        HttpResponse answer;
        QString line;  // exact, or the start of it
        QString trace; // after "status cap try "
    };
    // For a voice the status alone does not decide: 200 with an empty body fails with bytes=0,
    // while the four bytes of "RIFF" pass with bytes=4. For the language model the cases turn on
    // the status, 200 against 401.
    const Case cases[] = {
        {"a language model that answers", CapabilityKind::Llm, "/v1/chat/completions",
         HttpResponse::json(200, R"({"choices":[]})"), "✓ 连通", "llm ok=true HTTP 200"},
        {"a language model that refuses the key", CapabilityKind::Llm, "/v1/chat/completions",
         HttpResponse::json(401, R"({"error":"bad key"})"), "✗ ", "llm ok=false HTTP 401"},
        {"a voice that says nothing", CapabilityKind::Tts, "/v1/audio/speech", HttpResponse::text(200, ""),
         "✗ 空音频", "tts ok=false bytes=0"},
        {"a voice that speaks", CapabilityKind::Tts, "/v1/audio/speech", HttpResponse::text(200, "RIFF"), "✓ 连通",
         "tts ok=true bytes=4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the desk, so it is still there while the desk is taken down.
        LoopbackHttpServer server;
        server.route("POST", c.path, c.answer);
        CardDesk desk;
        // The base already ends in /v1, so the probe has to add just /chat/completions or
        // /audio/speech to meet the route of the case.
        desk.personal(c.kind, server.baseUrl() + QStringLiteral("/v1"));

        runTask(desk.model.tryKind(c.kind));

        const QString line = desk.model.testLine(c.kind);
        // An expected line that ends in a space is only a beginning: the words after "✗ " are
        // free, but there must be some.
        if (c.line.endsWith(u' '))
            EXPECT_TRUE(line.startsWith(c.line) && line.size() > c.line.size()) << line.toStdString();
        else
            EXPECT_EQ(line, c.line);
        EXPECT_EQ(desk.model.testLines().value(CapabilityKinds::toString(c.kind)).toString(), line);
        // An empty string means that no trial is running, so the model has come to rest by the end
        // of the task.
        EXPECT_EQ(desk.model.testing(), QString());
        EXPECT_EQ(desk.trace(QStringLiteral("cap try")), QStringList{QStringLiteral("status cap try ") + c.trace});
        // Asserted, not just expected, because first() below needs a request to read.
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer sk-flow"));
    }
}

TEST(FlowCardTrial, AFailedLookupTestsTheStreamingRecogniserOnlyOnItsRoute)
{
    struct Case {
        const char *name;
        QString asrRoute;
        bool invalid; // the fallback tested is no catalogue id
    };
    const Case cases[] = {
        {"the streaming route", "asr-confucius-r2t2", true},
        {"the desk's own route", "computer", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CardDesk desk;
        // The test puts no such item into the catalogue, so looking the pick up fails and the
        // trial turns to the recognition route set next.
        desk.pick(CapabilityKind::Asr, QStringLiteral("unheard-of"));
        desk.edit([&](DeskSettings &s) { s.asrRoute = c.asrRoute; });
        runTask(desk.model.tryKind(CapabilityKind::Asr));
        const QString line = desk.model.testLine(CapabilityKind::Asr);
        EXPECT_TRUE(line.startsWith(QStringLiteral("✗ "))) << line.toStdString();
        // Both routes must fail, but only the streaming one with exactly this line; on "computer"
        // the same words would mean that the wrong thing was tested.
        EXPECT_EQ(line == QStringLiteral("✗ 无效能力项"), c.invalid) << line.toStdString();
    }
}

// The middle trial is made to fail with a 401, so a run that stopped at the first failure would
// never reach the voice.
TEST(FlowCardTrial, AllThreeRunInTurnEvenAfterAFailure)
{
    LoopbackHttpServer server;
    server.route("POST", "/v1/chat/completions", HttpResponse::json(401, "{}"));
    server.route("POST", "/v1/audio/speech", HttpResponse::text(200, "RIFFdata"));
    CardDesk desk;
    // A local recogniser sends nothing to the server, which leaves two requests for the three
    // trials.
    desk.pick(CapabilityKind::Asr, QStringLiteral("local:apple-speech"));
    CapabilityStore::Doc doc = runTask(desk.hub().store().load());
    const QString base = server.baseUrl() + QStringLiteral("/v1");
    // Both items are appended to the loaded document and saved before they are picked, as
    // "llm-mine" and "tts-mine"; the picks below add the "personal:" in front.
    for (const char *kind : {"llm", "tts"})
        doc.personal.append({{"id", QString::fromLatin1(kind) + "-mine"},
                             {"capability", QString::fromLatin1(kind)},
                             {"baseUrl", base},
                             {"apiKey", "sk-flow"},
                             {"local", "1"}});
    ASSERT_FALSE(runTask(desk.hub().store().save(doc)));
    desk.pick(CapabilityKind::Llm, QStringLiteral("personal:llm-mine"));
    desk.pick(CapabilityKind::Tts, QStringLiteral("personal:tts-mine"));
    QSignalSpy testing(&desk.model, &VoiceFlowCardModel::testingChanged);
    QStringList seen;
    // The signal also comes when testing() goes back to empty, so only the names of running trials
    // are kept. It is connected before the run so that the first one is not missed.
    QObject::connect(&desk.model, &VoiceFlowCardModel::testingChanged, [&] {
        if (!desk.model.testing().isEmpty())
            seen.append(desk.model.testing());
    });

    desk.model.runTryAll();
    desk.model.runTry(QStringLiteral("llm")); // refused while a trial runs
    // Reading is the last of the three, so its line marks the end of the whole run.
    ASSERT_TRUE(runUntil([&] { return !desk.model.testLine(CapabilityKind::Tts).isEmpty(); }));

    // The refused call leaves no mark: had it run, a second "llm" would stand here, with a fourth
    // trace line and a third request further down.
    EXPECT_EQ(seen, (QStringList{"asr", "llm", "tts"}));
    EXPECT_EQ(desk.model.testing(), QString());
    EXPECT_EQ(desk.model.testLine(CapabilityKind::Asr), QStringLiteral("✓ 本地引擎可用"));
    EXPECT_TRUE(desk.model.testLine(CapabilityKind::Llm).startsWith(QStringLiteral("✗ ")));
    EXPECT_EQ(desk.model.testLine(CapabilityKind::Tts), QStringLiteral("✓ 连通"));
    const QStringList lines = desk.trace(QStringLiteral("cap try"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("status cap try asr ok=true")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("status cap try llm ok=false")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("status cap try tts ok=true")));
    EXPECT_EQ(server.requests().size(), 2) << "one chat probe, one spoken word";
}

// Changing from one account model to another takes two messages: the old one is told it is no
// longer selected, the new one that it is. Both stay enabled.
TEST(FlowCardModel, PickingAnAccountModelTellsTheAccount)
{
    LoopbackHttpServer server;
    for (const QByteArray path : {"/v1/account/providers/7", "/v1/account/providers/8"})
        server.route("PUT", path, HttpResponse::json(200, R"({"ok":true})"));
    CardDesk desk(true, server.baseUrl());
    desk.signIn(QStringLiteral("tok-put"));
    auto seven = FlowDesk::accountModel("7", "七号", "https://seven.example/v1", "seven-mini");
    // Number 7 starts as the account's choice, which is why the pick of 8 has something to take
    // back.
    seven.selected = true;
    desk.providers({{"acct-7", seven},
                    {"acct-8", FlowDesk::accountModel("8", "八号", "https://eight.example/v1", "eight-pro")}});

    desk.model.pick(2, QStringLiteral("acct-8"));
    // pick() hands back no task to run, so the test waits until both requests are in.
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 2; }));

    // Keyed by path, because the order in which the two requests arrive is not part of the rule.
    QMap<QByteArray, bool> told;
    for (const HttpRequest &request : server.requests()) {
        EXPECT_EQ(request.method, QByteArray("PUT"));
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer tok-put"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        EXPECT_TRUE(body.value("enabled").toBool());
        told.insert(request.path(), body.value("selected").toBool());
    }
    const QMap<QByteArray, bool> expected{{"/v1/account/providers/7", false}, {"/v1/account/providers/8", true}};
    EXPECT_EQ(told, expected);
    // The pick lands in two places under two names: the settings keep the row's own id "acct-8",
    // the catalogue the same id as "personal:acct-8".
    EXPECT_EQ(desk.settings().modelPreset, QStringLiteral("acct-8"));
    EXPECT_EQ(desk.settings().modelName, QStringLiteral("eight-pro"));
    EXPECT_EQ(desk.selected(CapabilityKind::Llm), QStringLiteral("personal:acct-8"));
}

// Signed in, coming on screen sends the account's token to the server. Signed out, nothing is
// sent, and a preset that belongs to an account is given up for one that needs none.
TEST(FlowCardModel, ComingOnScreenSyncsTheAccountOnlyWhenSignedIn)
{
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        LoopbackHttpServer server; // answers nothing but 404
        CardDesk desk(true, server.baseUrl());
        if (signedIn)
            desk.signIn(QStringLiteral("tok-sync"));
        desk.edit([](DeskSettings &s) { s.modelPreset = QStringLiteral("acct-7"); });

        desk.model.appear();

        if (signedIn) {
            ASSERT_TRUE(runUntil([&] { return !server.requests().isEmpty(); }));
            EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer tok-sync"));
        } else {
            ASSERT_TRUE(runUntil([&] { return desk.settings().modelPreset == u"deepseek"; }));
            // The condition is never true, so this spends the full wait, giving a request that
            // comes late the time to show before the server is checked.
            runUntil([] { return false; }, 300);
            EXPECT_TRUE(server.requests().isEmpty());
        }
    }
}

// Signed in with a model of the account that the catalogue does not name as its choice: showing
// the card changes nothing of the settings; the window's next save writes "settings.json" byte
// for byte as it was.
TEST(FlowCardModel, ShowingTheCardKeepsTheAccountsModel)
{
    struct Case {
        const char *name;
        bool hubOn;
        // Without a value the test makes no pick at all, which is a different state from picking
        // the system's item.
        std::optional<QString> picked; // the catalogue's language-model pick
    };
    const Case cases[] = {
        {"the catalogue has no pick", true, std::nullopt},
        {"the catalogue picks the system model", true, "system:llm"},
        {"the catalogue switched off", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CardDesk desk(c.hubOn);
        desk.signIn();
        desk.providers({{"acct-7", FlowDesk::accountModel("7", "七号", "https://seven.example/v1", "seven-mini")}});
        if (c.picked)
            desk.pick(CapabilityKind::Llm, *c.picked);
        // As the pupil's pick of the account's model left it.
        desk.edit([](DeskSettings &s) {
            s.modelPreset = QStringLiteral("acct-7");
            s.modelBase = QStringLiteral("https://seven.example/v1");
            s.modelName = QStringLiteral("seven-mini");
        });
        // Saved once before the card runs, so the bytes compared at the end come from two saves by
        // the same code and differ only if the settings did.
        ASSERT_TRUE(runTask(desk.store->saveSettings()));
        const QString file = desk.kit.root() + QStringLiteral("/settings.json");
        const QByteArray before = bytesOf(file);
        const DeskSettings kept = desk.settings();

        // What the card runs when it comes on screen, each to its end.
        runTask(desk.model.choices()->reloadSavedNames());
        // Both tasks are run to their end instead of calling appear(), so no work is still under
        // way when the settings are compared.
        runTask(desk.model.startTask());

        // Covered by the comparison of the whole settings as well, but checked alone so that a
        // failure names the field.
        EXPECT_EQ(desk.settings().modelPreset, QStringLiteral("acct-7"));
        EXPECT_TRUE(desk.settings() == kept);
        ASSERT_TRUE(runTask(desk.store->saveSettings()));
        EXPECT_EQ(bytesOf(file), before);
    }
}

// The same account model is "acct-8" in the fixed rows and "personal:acct-8" in the catalogue's,
// so ids from one side do not fit the other. Each service menu ends with the entry for adding a
// model, switch on or off.
TEST(FlowCardModel, TheServiceMenusFollowTheCatalogueSwitch)
{
    struct Case {
        const char *name;
        bool hubOn;
        QStringList asr;
        QStringList llm;
        QStringList tts;
    };
    const Case cases[] = {
        {"off: the fixed rows", false, {"computer", "asr-confucius-r2t2", "__add_model__"},
         {"core", "acct-8", "__add_model__"}, {"computer", "@system", "__add_model__"}},
        {"on: the catalogue's items", true, {"system:asr", "local:apple-speech", "local:phone", "__add_model__"},
         {"system:llm", "personal:acct-8", "__add_model__"}, {"system:tts", "local:avspeech", "__add_model__"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CardDesk desk(c.hubOn);
        desk.signIn();
        desk.providers({{"acct-8", FlowDesk::accountModel("8", "八号", "https://eight.example/v1", "eight-pro")}});
        runTask(desk.model.refresh()); // the account rows into the catalogue, the personal list
        // The account's model appears in this menu, so it is the one waited for; the other two are
        // compared after it has settled.
        ASSERT_TRUE(runUntil([&] { return desk.ids(2) == c.llm; })) << desk.ids(2).join(u',').toStdString();
        EXPECT_EQ(desk.ids(1), c.asr);
        EXPECT_EQ(desk.ids(3), c.tts);
        EXPECT_EQ(desk.model.hubEnabled(), c.hubOn);
    }
}

// Before a refresh the device menus offer just the phone and the computer. Once devices are known,
// their "dev:" entries take the place of "computer".
TEST(FlowCardModel, DeviceMenusHaveDevicesOnlyAfterARefresh)
{
    CardDesk desk;
    EXPECT_EQ(desk.ids(0), (QStringList{"phone", "computer"}));
    EXPECT_EQ(desk.ids(4), (QStringList{"phone", "computer"}));
    EXPECT_FALSE(desk.model.card()->probedAudio);

    // Empty lists read are not the lists never read.
    runTask(desk.model.refresh());
    // The menus look the same after empty lists as before any reading, so this flag is what tells
    // the two apart.
    EXPECT_TRUE(desk.model.card()->probedAudio);
    EXPECT_EQ(desk.ids(0), (QStringList{"phone", "computer"}));

    // Of these four inputs two reach the menu: the second "usb" repeats an id and "blank" has a
    // name of spaces only. The trace still says in=4, as it counts what was read and not what is
    // shown.
    desk.inputs = {{"usb", "USB 麦克风"}, {"usb", "USB 麦克风（又一个）"}, {"blank", "  "}, {"builtin", "内置麦克风"}};
    desk.outputs = {{"sink", "耳机"}};
    runTask(desk.model.refresh());
    EXPECT_EQ(desk.ids(0), (QStringList{"phone", "dev:usb", "dev:builtin"}));
    EXPECT_EQ(desk.ids(4), (QStringList{"phone", "dev:sink"}));
    EXPECT_EQ(desk.trace(QStringLiteral("voice devices refresh")),
              (QStringList{"status voice devices refresh in=0 out=0", "status voice devices refresh in=4 out=1"}));

    // A device is found again by its remembered name.
    desk.model.pick(0, QStringLiteral("dev:builtin"));
    EXPECT_EQ(desk.row(0).value("current").toString(), QStringLiteral("dev:builtin"));
    // The desk is handed the device's bare id, without the "dev:" that marks it in the menu.
    EXPECT_EQ(desk.usedInputs, QStringList{"builtin"});
}

// The last entry of a service menu is an action, not a choice: it opens the personal page once and
// leaves the settings, the current entry and the trial line as they were.
TEST(FlowCardModel, AddingAModelKeepsTheChoiceAndTheTrialLines)
{
    CardDesk desk;
    // Gives the row a trial line to keep; whether the trial went well does not matter here.
    runTask(desk.model.tryKind(CapabilityKind::Asr));
    const QString line = desk.model.testLine(CapabilityKind::Asr);
    const DeskSettings before = desk.settings();
    const QVariantMap row = desk.row(1);

    desk.model.pick(1, QStringLiteral("__add_model__"));

    EXPECT_EQ(desk.personalPagesOpened, 1);
    EXPECT_TRUE(desk.settings() == before);
    EXPECT_EQ(desk.model.testLine(CapabilityKind::Asr), line);
    EXPECT_EQ(desk.row(1).value("current"), row.value("current"));
    // The current entry has not changed, so the new key is the difference in the row that lets the
    // menu be set back from the entry just clicked.
    EXPECT_NE(desk.row(1).value("key"), row.value("key")) << "the menu shows its current entry again";
}


// A pupil with neither an account nor a weekly key: the recognition and reading rows on the
// system's voice, which needs that key, say so instead of naming a voice that cannot answer,
// and their trial says how to get the key and what runs on this computer meanwhile, sending
// nothing and not to the page the pupil is on. With a weekly key the rows name the voice.
TEST(FlowCardModel, TheSystemVoicesSayWhatAPupilWithoutAWeeklyKeyCanUse)
{
    const QString noVoice = QStringLiteral("系统语音要系统保底 Key · 这台电脑还没有");
    struct Case {
        const char *name;
        bool weeklyKey;
        bool hubOn;
    };
    const Case cases[] = {
        {"no account, no weekly key", false, true},
        {"no account, no weekly key, the catalogue off", false, false},
        {"a weekly key", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer gateway;
        CardDesk desk(c.hubOn);
        // The fixed rows' reading on the gateway.
        if (!c.hubOn)
            desk.edit([](DeskSettings &s) { s.ttsRoute = QStringLiteral("@system"); });
        // The gateway address points at the loopback server, so a request sent there by mistake
        // would be counted at the end.
        desk.kit.env.set("RODAZA_GATEWAY_BASE", gateway.baseUrl() + QStringLiteral("/v1"));
        if (c.weeklyKey) {
            // The key runs out six days from now, so it is still valid for the whole test.
            ASSERT_TRUE(runTask(desk.kit.services->weeklyKey().remember(
                QStringLiteral("wk-flow-1"), QDateTime::currentDateTimeUtc().addDays(6), QStringLiteral("refreshed"),
                gateway.baseUrl() + QStringLiteral("/v1"))));
        }
        // The key store read, and answering: what the rows show is what this pupil has.
        desk.store->records()->setKeyReady(true);
        // Gives the label of the entry the row has as current, matched by id, or an empty string
        // when no entry matches; the empty string fails each comparison below.
        const auto shown = [&](int row) {
            const QVariantMap r = desk.row(row);
            for (const QVariant &option : r.value(QStringLiteral("options")).toList()) {
                if (option.toMap().value(QStringLiteral("id")) == r.value(QStringLiteral("current")))
                    return option.toMap().value(QStringLiteral("label")).toString();
            }
            return QString();
        };
        for (const int row : {1, 3}) {
            SCOPED_TRACE(row == 1 ? "识别" : "朗读");
            // The fixed rows' recognition runs on this computer.
            if (!c.hubOn && row == 1)
                continue;
            if (c.weeklyKey) {
                // Waits the full time before reading, so a row that first names the voice and then
                // withdraws it would be caught.
                runUntil([] { return false; }, 300);
                EXPECT_TRUE(shown(row).startsWith(QStringLiteral("系统默认 · "))) << shown(row).toStdString();
                EXPECT_TRUE(desk.row(row).value(QStringLiteral("hasBadge")).toBool());
                continue;
            }
            EXPECT_TRUE(runUntil([&] { return shown(row) == noVoice; })) << shown(row).toStdString();
            EXPECT_FALSE(desk.row(row).value(QStringLiteral("hasBadge")).toBool()) << "云端 官方免费 on a voice that cannot answer";
        }
        // Trials are run only without a weekly key and with the catalogue on; the other cases end
        // with what their rows show.
        if (c.weeklyKey || !c.hubOn)
            continue;
        for (const CapabilityKind kind : {CapabilityKind::Asr, CapabilityKind::Tts}) {
            runTask(desk.model.tryKind(kind));
            const QString line = desk.model.testLine(kind);
            EXPECT_TRUE(line.startsWith(QStringLiteral("✗ 系统语音要系统保底 Key，这台电脑还没有：在本页「系统保底」点「重新申请」")))
                << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("请到「语音和大模型」页"))) << line.toStdString();
        }
        // Reached after both trials of the case without a key: they must be turned down on this
        // computer, before anything is sent.
        EXPECT_TRUE(gateway.requests().isEmpty());
    }
}

} // namespace
