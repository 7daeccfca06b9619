#include "Upkeep/CheckupRun.h"

#include "Account/ModelKeyActions.h"
#include "Ask/AskPipeline.h"
#include "Clients/ModelClient.h"
#include "DeskShell/DeskPermissions.h"
#include "Mentor/ParentGate.h"
#include "Session/DeskServices.h"
#include "Session/SessionRoutines.h"
#include "Session/SessionStore.h"
#include "Speech/DeskMeansReading.h"
#include "Speech/Listening.h"
#include "Support/HttpClient.h"
#include "Support/Text.h"
#include "Voice/MicCapture.h"
#include "Session/AskTrace.h"
#include "Speech/ReadAloud.h"
#include "Voice/SpeechCatalog.h"
#include "Voice/SpeechReader.h"
#include "Voice/VoiceModelTab.h"
#include "Voice/SpeechWait.h"

#include <QPointer>
#include <QUrl>

namespace {

// The model's year window: a clock outside it makes every TLS certificate look wrong.
constexpr int firstSaneYear = 2024;
constexpr int lastSaneYear = 2032;
// Listing the speech voices takes well under a second on a working computer.
constexpr std::chrono::milliseconds voiceLimit{5000};
// The microphone's open gives up by itself after its own limit.
constexpr std::chrono::milliseconds micLimit{MicCapture::openLimitMs + 1000};

const QString noSoundOutput = QStringLiteral("没有找到扬声器，电脑读了也听不见");

// The reading rows where no sound output takes the computer's voice (espeak-ng then exits as
// if it had read), or where the test reading was not heard (unheard says why): a listed
// voice alone does not make them healthy.
QList<CheckRow> checkupRows(const CheckupEngine::Input &in, bool soundOutputOK, const QString &unheard)
{
    QList<CheckRow> out = CheckupEngine::evaluate(in);
    if ((soundOutputOK && unheard.isEmpty()) || in.ttsRoute == QLatin1String("phone"))
        return out;
    for (CheckRow &row : out) {
        if ((row.id == QLatin1String("tts") || row.id == QLatin1String("speaker")) && row.status == CheckRow::Status::Healthy) {
            row.status = CheckRow::Status::Problem;
            row.detail = soundOutputOK ? QStringLiteral("试听没有读出来：") + unheard : noSoundOutput;
        }
    }
    return out;
}

CheckupRun::Probes systemProbes()
{
    CheckupRun::Probes probes;
    probes.hosts = [] { return SessionRoutines::ipv4Hosts(); };
    probes.openMic = [] { return CheckupProbes::openDefaultMic(); };
    probes.micName = [] { return CheckupProbes::defaultMicName(); };
    probes.keyboardCount = [] { return CheckupProbes::keyboardCount(); };
    return probes;
}

} // namespace

CheckupRun::CheckupRun(SessionStore &store) : SessionController(store), m_probes(systemProbes())
{
    connect(store.sheets(), &SheetsState::sawKeyboardChanged, this, &CheckupRun::keysCame);
}

void CheckupRun::keysCame()
{
    RecordsState &records = *store().records();
    if (!store().sheets()->sawKeyboard() || !records.checkupRan())
        return;
    CheckupEngine::Input keys;
    keys.sawKeyboard = true;
    const QList<CheckRow> seen = CheckupEngine::evaluate(keys);
    const auto keyboard = std::find_if(seen.cbegin(), seen.cend(), [](const CheckRow &row) { return row.id == u"keyboard"; });
    QList<CheckRow> rows = records.checkup();
    for (CheckRow &row : rows) {
        if (row.id == u"keyboard" && row.status == CheckRow::Status::NotFound && keyboard != seen.cend())
            row = *keyboard;
    }
    records.setCheckup(rows);
}

void CheckupRun::runCheckup()
{
    m_token = QUuid::createUuid();
    RecordsState &records = *store().records();
    records.setCheckupRan(true);
    records.setCheckupBusy(true);
    QList<CheckRow> rows = records.checkup();
    for (CheckRow &row : rows) {
        row.status = CheckRow::Status::Running;
        row.detail = CheckupEngine::label(CheckRow::Status::Running);
    }
    records.setCheckup(rows);
    QCoro::connect(performCheckup(m_token), this, [] {});
}

QCoro::Task<> CheckupRun::performCheckup(QUuid token)
{
    QPointer self(this);
    if (auto *keys = store().controller<ModelKeyActions>())
        co_await keys->waitForKey();
    if (!self || !current(token))
        co_return;

    SessionStore &s = store();
    const int year = s.clock().now().toLocalTime().date().year();
    const QStringList hosts = m_probes.hosts();
    const NetworkCheck::Result net =
        co_await CheckupProbes::network(s.services().http(), hosts, s.env(), m_probes.network);
    if (!self || !current(token))
        co_return;

    const CheckupProbes::MicFact mic = co_await micFact();
    if (!self || !current(token))
        co_return;

    // The voice listing is a child process: it is read on the speech road's workers, and a
    // listing that has not come by the limit counts as no voice.
    std::function<QString()> voiceName = m_probes.chineseVoice;
    if (!voiceName)
        voiceName = [] { return SpeechCatalog::chineseVoiceName(); };
    const std::optional<QString> listedVoice = co_await SpeechWork::run<QString>(std::move(voiceName), voiceLimit);
    if (!self || !current(token))
        co_return;
    // Asks the sound server; one that does not answer by the limit counts as no output.
    std::function<bool()> soundOutput = m_probes.soundOutput;
    if (!soundOutput)
        soundOutput = [] { return CheckupProbes::soundOutputFound(); };
    const std::optional<bool> sounding = co_await SpeechWork::run<bool>(std::move(soundOutput), voiceLimit);
    if (!self || !current(token))
        co_return;

    const DeskSettings settings = s.records()->settings();
    CheckupEngine::Input in;
    in.host = ParentGate::preferredLAN(hosts);
    in.year = year;
    in.sawKeyboard = s.sheets()->sawKeyboard();
    in.shortcuts = settings.shortcuts;
    in.asrRoute = settings.asrRoute;
    in.ttsRoute = settings.ttsRoute;
    in.micEnabled = settings.micEnabled;
    in.speakerEnabled = settings.speakerEnabled;
    in.networkOK = net.ok;
    in.networkDetail = net.detail;
    in.micOpenOK = mic.openOK;
    in.micAuth = mic.auth;
    in.micName = mic.name;
    in.micAuthorized = mic.auth == toString(DeskAuth::Authorized) && mic.openOK;
    const auto *listening = s.controller<Listening>();
    in.speechAvailable = listening && listening->recognizerAvailable();
    in.speechAuthOK = s.start().speechAuth == DeskAuth::Authorized;
    in.speechReady = in.speechAuthOK && in.speechAvailable;
    // The row names the voice's language, as the voice page does, not the engine's code for it.
    const QString voice = listedVoice.value_or(QString());
    in.chineseVoiceOK = !voice.isEmpty();
    in.ttsVoiceName = in.chineseVoiceOK ? SpeechCatalog::voiceLanguage(voice) : QString();
    const bool soundOutputOK = sounding.value_or(false);
    // Only a reading that went out to the speaker makes the reading rows healthy: the test is
    // read on the computer as its answers are, unless it reads an answer now.
    QString unheard;
    const bool readsHere = settings.speakerEnabled && settings.ttsRoute != QLatin1String("phone")
        && !VoiceModelTab::isZaruz(settings.ttsRoute) && in.chineseVoiceOK;
    if (soundOutputOK && readsHere && !s.voice()->speaking() && !s.services().reader().isSpeaking()) {
        if (m_probes.hearing) {
            unheard = co_await m_probes.hearing();
        } else {
            unheard = co_await hearOnComputer();
        }
        if (!self || !current(token))
            co_return;
    }
    in.dictationTitle = QStringLiteral("电脑系统听写");
    in.controlLinked = s.stream().controlUp();
    in.keyboardCount = m_probes.keyboardCount();
    const std::optional<QImage> &frame = s.link()->frame();
    in.hasFrame = frame && !frame->isNull() && !s.link()->usingSample();
    in.frameLuma = in.hasFrame ? CheckupProbes::frameLuma(*frame) : -1;
    in.phoneLinked = in.controlLinked || in.hasFrame;
    in.source = PictureSources::of(settings.videoSource, s.stream().linkedPhonePlatform());

    in.modelLocal = HttpClient::isLoopbackHost(QUrl(Text::trimmed(settings.modelBase)).host());

    const bool keyed = co_await hasKey();
    if (!self || !current(token))
        co_return;
    in.hasKey = keyed;
    in.modelPending = keyed && year >= firstSaneYear && year <= lastSaneYear && (net.ok || in.modelLocal);

    s.records()->setCheckup(checkupRows(in, soundOutputOK, unheard));
    QCoro::connect(followUp(in, soundOutputOK, unheard, settings.modelBase, s.start().apiKey, settings.modelName, token),
                   this, [] {});
}

QCoro::Task<> CheckupRun::followUp(CheckupEngine::Input input, bool soundOutputOK, QString unheard, QString base,
                                   QString key, QString model, QUuid token)
{
    QPointer self(this);
    if (input.modelPending) {
        const ModelClient &models = m_models ? *m_models : store().services().models();
        const QString line = co_await models.probe(base, key, model);
        if (!self)
            co_return;
        input.modelReachable = SessionRoutines::probeAnswered(line);
        input.modelEmpty = SessionRoutines::probeEmptyText(line);
    }
    input.modelPending = false;
    if (!current(token))
        co_return;
    // Keys that came while the model was asked count too.
    input.sawKeyboard = input.sawKeyboard || store().sheets()->sawKeyboard();
    const QList<CheckRow> rows = checkupRows(input, soundOutputOK, unheard);
    store().records()->setCheckup(rows);
    store().records()->setCheckupBusy(false);
    DeskMeansReading::keepCheckup(store(), rows);
}

QCoro::Task<CheckupProbes::MicFact> CheckupRun::micFact()
{
    SessionStore &s = store();
    const DeskSettings &settings = s.records()->settings();
    if (!settings.micEnabled || settings.asrRoute == QLatin1String("phone"))
        co_return CheckupProbes::MicFact{QStringLiteral("skipped"), false, {}};
    const DeskAuth auth = s.start().microphoneAuth;
    const QString word = toString(auth);
    if (auth != DeskAuth::Authorized)
        co_return CheckupProbes::MicFact{word, false, {}};
    // A microphone the desk is listening with is not opened a second time.
    if (s.voice()->listening())
        co_return CheckupProbes::MicFact{word, true, m_probes.micName()};
    // Opened on the speech road's workers, which the quit does not wait for; a sound server that
    // has not opened it by the limit leaves it counted as not opening.
    const std::optional<CheckupProbes::MicFact> opened =
        co_await SpeechWork::run<CheckupProbes::MicFact>(m_probes.openMic, micLimit);
    co_return opened.value_or(CheckupProbes::MicFact{word, false, {}});
}

QCoro::Task<QString> CheckupRun::hearOnComputer()
{
    QPointer self(this);
    // A reader of its own: the desk's may be asked to read an answer meanwhile.
    const std::unique_ptr<SpeechReader> reader = SpeechReader::desktop(store().services().speakerOutput());
    SpeechWait<bool> ended;
    reader->setOnFinish([ended](bool ok) { ended.give(ok); });
    QObject::connect(reader.get(), &SpeechReader::heard, reader.get(), [ended] { ended.give(true); });
    const SpeechStart start = co_await reader->speak(hearText, 1.0);
    if (!self)
        co_return {};
    std::optional<bool> heard = false;
    if (start == SpeechStart::Started)
        heard = co_await ended.until(hearLimit);
    reader->setOnFinish({});
    reader->stop();
    if (!self)
        co_return {};
    if (heard.value_or(false)) {
        AskTrace::trace(QStringLiteral("checkup hear ok engine=") + reader->engine());
        co_return {};
    }
    QString why = ReadAloud::unheardReason(reader->unheardWhy());
    if (why.isEmpty())
        why = reader->gaveUp() || !heard ? QStringLiteral("朗读没有回应") : QStringLiteral("没有声音输出");
    AskTrace::trace(QStringLiteral("checkup hear fail engine=") + reader->engine() + QStringLiteral(" why=") + why);
    co_return why;
}

QCoro::Task<bool> CheckupRun::hasKey()
{
    SessionStore &s = store();
    if (!s.records()->keyReady())
        co_return false;
    if (auto *ask = s.controller<AskPipeline>()) {
        const bool usable = co_await ask->canSend();
        co_return usable;
    }
    co_return !s.start().apiKey.isEmpty();
}
