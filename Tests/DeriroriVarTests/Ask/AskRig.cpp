/*
 * Builds a whole desk session around loopback servers, so that ask tests drive the real pipeline
 * against scripted answers. One gateway server lives for the entire process and is started before
 * the first test, while each rig owns a provider of its own. A test sets a provider route or a
 * gateway handler, calls ask(), then reads the requests, the chat messages and what the signal
 * hooks have collected. The gateway's handler is shared by all rigs, so building a rig clears it.
 */
#include "AskRig.h"

#include "Services/SharedDefaults.h"
#include "Session/DeskServices.h"
#include "Speech/DialogSkillsControl.h"

#include <gtest/gtest.h>

Gateway &Gateway::instance()
{
    static Gateway gateway;
    return gateway;
}

Gateway::Gateway()
{
    // m_server is a member and so already constructed here, which base() relies on for the
    // address.
    qputenv("RODAZA_GATEWAY_BASE", base().toUtf8());
    // The handler is looked up on each request, so a test can change the answer at any time. It
    // runs with m_lock held, and the mutex is not recursive: a handler that calls answer() would
    // lock up.
    m_server.route("*", "/v1/chat/completions", [this](const HttpRequest &request) {
        std::lock_guard lock(m_lock);
        return m_handler ? m_handler(request) : HttpResponse::text(500, "no answer set");
    });
}

void Gateway::answer(LoopbackHttpServer::Handler handler)
{
    std::lock_guard lock(m_lock);
    m_handler = std::move(handler);
}

namespace {
// Set before any test reads the built-in presets.
struct GatewayFirst : ::testing::Environment {
    void SetUp() override { (void)Gateway::instance(); }
};
// GoogleTest takes ownership of the environment, so nothing here may delete it.
const auto *gatewayFirst = ::testing::AddGlobalTestEnvironment(new GatewayFirst);

EnvMap askEnv()
{
    EnvMap env = Places::processEnvironment();
    env.insert(QStringLiteral("RODAZA_GATEWAY_BASE"), Gateway::instance().base());
    return env;
}
}

// Members are built in the order of their declaration in the header. The comma expression sets the
// variable before kit.open() runs, so the session opens with it in place.
AskRig::AskRig(ModelClient::Limits limits, std::unique_ptr<SecretStore> secrets)
    : kit(std::move(secrets))
    , store((kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0")), kit.open()))
    , route(kit.services->capabilityHub(), kit.services->providers(), weekly, kit.services->accountSession(),
            kit.services->http(), askEnv())
    // Ratings go to the desk's crop-quality record, as the app's model client sends them.
    , models(kit.services->http(), route, limits,
             [this](const CropqLLM &rating, const QString &model) { kit.services->cropq().noteLLM(rating, model); },
             std::nullopt, Clock::system(), askEnv())
    , pipeline(*store->controller<AskPipeline>())
    , chat(*store->chat())
{
    weekly.value = {QStringLiteral("wk-1"), true, std::nullopt, QStringLiteral("ok"), Gateway::instance().base()};
    pipeline.setModels(&models);
    pipeline.setWeeklyKey(&weekly);
    store->records()->editSettings([this](DeskSettings &s) {
        s.modelPreset = QStringLiteral("custom");
        // Another host name than the gateway's: the routing tells providers apart by host.
        s.modelBase = QStringLiteral("http://localhost:%1/v1").arg(provider.port());
        s.modelName = QStringLiteral("own-model");
        s.alwaysRead = true;
    });
    store->start().apiKey = QStringLiteral("sk-own");
    store->records()->setKeyReady(true);
    store->start().keyLoadStarted = true;
    QObject::connect(&pipeline, &AskPipeline::speakRequested,
                     [this](const QString &text, const QUuid &, bool) { spoken.append(text); });
    QObject::connect(&pipeline, &AskPipeline::archiveRequested, [this] { ++archived; });
    QObject::connect(store->chat(), &ChatState::statusLineChanged, [this] { statuses.append(chat.statusLine()); });
    // The usage tip that follows each answer is off here, so that the answer stays the last
    // bubble; the tips' own tests switch it on. Its user defaults stay in this test's home.
    auto &skills = *store->controller<DialogSkillsControl>();
    // The factory holds the path by value and opens the same file on each call, so settings
    // written through one QSettings can be read through the next.
    skills.setDefaults([path = kit.env.root() + QStringLiteral("/skills.ini")] {
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    });
    DialogSkills::TipState tips = skills.tips();
    tips.enabled = false;
    skills.setTips(tips);
    // Drops the handler a former test left behind; until this test sets its own, the gateway
    // answers 500.
    Gateway::instance().answer({});
}

ModelClient::Limits AskRig::quickLimits()
{
    using namespace std::chrono_literals;
    ModelClient::Limits l;
    l.firstToken = 400ms;
    l.stall = 600ms;
    l.tick = 20ms;
    return l;
}

void AskRig::ask(AskRequest request)
{
    runTask(pipeline.ask(std::move(request)));
}

void AskRig::revealAll()
{
    // The cap ends the loop even if the reveal never finishes, so a test then fails on its checks
    // instead of hanging.
    for (int i = 0; i < 100000 && pipeline.reveal().isRunning(); ++i)
        pipeline.reveal().tickReveal();
}

QByteArray sse(const QString &text)
{
    // For "x" this gives data: {"choices":[{"delta":{"content":"x"}}]} and a blank line. Compact
    // JSON has no line breaks, which would split the event.
    const QJsonObject o{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", text}}}}}}};
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

QJsonObject bodyOf(const HttpRequest &request)
{
    // A body that is not a JSON object gives an empty object, so the checks see empty values.
    return QJsonDocument::fromJson(request.body).object();
}

