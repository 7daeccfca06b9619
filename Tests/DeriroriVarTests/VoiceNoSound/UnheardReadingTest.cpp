// The desk's reading road with its real engines where the reading goes out and nobody hears it:
// a speech tool that ends at once having written nothing, a speaker the sound server holds
// suspended or muted, a speech service that takes the reading and never begins it, no sound
// server at all. The pupil must be told within seconds that it failed, and why, and the
// checkup's reading row must not call it healthy.
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/SilentSpeechService.h"
#include "Support/SocketListener.h"
#include "Support/SpeechDispatcher.h"
#include "Support/SpeechToolDesk.h"
#include "Upkeep/CheckupRun.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>

namespace {

// Between the desk and the real speech service: passes everything both ways but the service's
// event notes (the 7xx lines), so the service takes every reading and is never heard to begin one.
class NeverBeginsRelay {
public:
    NeverBeginsRelay(const QString &path, QString service)
        : m_service(std::move(service)), m_listener(path, [this](int fd) { relay(fd); })
    {
    }
    [[nodiscard]] bool listening() const { return m_listener.listening(); }
    [[nodiscard]] int withheld() const { return m_withheld.load(); }
    // Readings the desk handed to the service.
    [[nodiscard]] int readings() const { return m_readings.load(); }

private:
    void relay(int client)
    {
        const int up = TestSockets::connectUnix(m_service);
        if (up < 0)
            return;
        m_listener.track(up);
        QByteArray fromService; // a line not yet whole
        TestSockets::pump(client, up, [this, &fromService](int from, const QByteArray &bytes) {
            if (from == 0) {
                const QByteArray command = bytes.toUpper();
                if (command.startsWith("SPEAK\r\n") || command.contains("\nSPEAK\r\n"))
                    ++m_readings;
                return bytes;
            }
            fromService += bytes;
            QByteArray out;
            qsizetype end = 0;
            while ((end = fromService.indexOf('\n')) >= 0) {
                const QByteArray line = fromService.left(end + 1);
                fromService.remove(0, end + 1);
                if (line.startsWith('7'))
                    ++m_withheld;
                else
                    out += line;
            }
            return out;
        });
        m_listener.untrack(up);
        ::close(up);
    }

    QString m_service;
    std::atomic<int> m_withheld{0};
    std::atomic<int> m_readings{0};
    SocketListener m_listener;
};

// Lists the real voices, and for anything else ends at once with success, writing nothing.
const QByteArray endsAtOnce = "#!/bin/sh\ncase \"$1\" in --voices) exec @REAL@ \"$@\";; esac\nexit 0\n";
using SpeechTool::asIs;
using SpeechTool::longAnswer;
using SpeechTool::mute;

const QString speakerName = QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo");

bool soundCardListed()
{
    QFile pcm(QStringLiteral("/proc/asound/pcm"));
    return pcm.open(QIODevice::ReadOnly) && pcm.readAll().contains(": playback");
}

// The speech tool's desk, whose speech service is on no socket until the test names one, whose
// checkup asks a loopback service for the network, and whose pupil has a model key of their own.
struct UnheardDesk : SpeechToolDesk {
    UnheardDesk(const QByteArray &toolScript, bool catalogue) : SpeechToolDesk(toolScript)
    {
        kit.env.set("RODAZA_CAP_HUB", catalogue ? QStringLiteral("1") : QStringLiteral("0"));
        speakThrough(kit.env.root() + QStringLiteral("/no-speechd.sock"));
        health.route("GET", "/v1/health", HttpResponse::json(200, "{}"));
        kit.env.set("RODAZA_PUBLIC_URL", health.baseUrl());
    }
    void open()
    {
        SpeechToolDesk::open([](DeskSettings &s) { s.speakerEnabled = true; });
        session->start().apiKey = QStringLiteral("sk-own");
        session->start().keyLoadStarted = true;
        session->records()->setKeyReady(true);
    }
    // The checkup's reading row, run with this computer's reading and sound and fakes for the rest.
    CheckRow readingRow()
    {
        auto *run = session->controller<CheckupRun>();
        CheckupRun::Probes probes;
        probes.network.path = std::chrono::milliseconds(50);
        probes.hosts = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
        probes.openMic = [] { return CheckupProbes::MicFact{QStringLiteral("authorized"), true, QStringLiteral("Desk Mic")}; };
        probes.micName = [] { return QStringLiteral("Desk Mic"); };
        probes.keyboardCount = [] { return 1; };
        probes.chineseVoice = [] { return QStringLiteral("cmn"); };
        run->setProbes(probes);
        run->runCheckup();
        if (!runUntil([this] { return !session->records()->checkupBusy(); }, 90'000))
            return {};
        for (const CheckRow &row : session->records()->checkup())
            if (row.id == QLatin1String("tts"))
                return row;
        return {};
    }

    LoopbackHttpServer health;
};

} // namespace

TEST(UnheardReading, EachReadingNobodyHearsIsToldAsFailedWithItsReason)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty())
        GTEST_SKIP() << "espeak-ng or speech-dispatcher is not installed (scripts/setup installs them)";
    enum class Speaker { Plays, Suspended, Muted, NoServer };
    enum class Service { None, NeverBegins, StartsByItself };
    struct Case {
        const char *name;
        QByteArray tool;
        Speaker speaker = Speaker::Plays;
        Service service = Service::None;
        bool catalogue = false;
        QString told;
    };
    const Case cases[] = {
        {"an espeak-ng that exits 0 at once writing nothing", endsAtOnce, Speaker::Plays, Service::None, false,
         ReadAloud::silentLine},
        {"the only speaker suspended", asIs, Speaker::Suspended, Service::None, false, ReadAloud::silentLine},
        {"the only speaker muted", asIs, Speaker::Muted, Service::None, false, ReadAloud::mutedSpeakerLine},
        {"a speech service that takes the reading and never begins it", mute, Speaker::Plays, Service::NeverBegins, false,
         ReadAloud::noAnswerLine},
        {"no sound server, an own model key and no weekly key", asIs, Speaker::NoServer, Service::None, true,
         ReadAloud::noSpeakerLine},
        // The speech library starts the real service, which takes the reading and plays it into nothing.
        {"no sound server, a speech service that starts by itself", asIs, Speaker::NoServer, Service::StartsByItself,
         false, ReadAloud::noSpeakerLine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.service == Service::StartsByItself && soundCardListed()) {
            std::cout << "skipped " << c.name << ": this computer has a sound card\n";
            continue;
        }
        UnheardDesk desk(c.tool, c.catalogue);
        std::optional<PulseDaemon> pulse;
        if (c.speaker == Speaker::NoServer) {
            desk.kit.env.set("PULSE_SERVER", QStringLiteral("unix:") + desk.kit.env.root() + QStringLiteral("/no-sound-server"));
        } else {
            pulse.emplace(PulseDaemon::Setup{.sinks = {{speakerName, "Built-in Audio Analog Stereo"}}});
            if (!pulse->isRunning())
                GTEST_SKIP() << pulse->whyNot().toStdString();
        }
        if (c.speaker == Speaker::Suspended) {
            ASSERT_TRUE(pulse->pactl({QStringLiteral("suspend-sink"), speakerName, QStringLiteral("1")}));
        }
        if (c.speaker == Speaker::Muted) {
            ASSERT_TRUE(pulse->pactl({QStringLiteral("set-sink-mute"), speakerName, QStringLiteral("1")}));
        }
        std::optional<SpeechDispatcher> service;
        std::optional<NeverBeginsRelay> relay;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // Any service the speech library started for this row's runtime folder goes with the row.
        struct EndServices {
            QString runtime;
            bool on;
            ~EndServices()
            {
                if (on)
                    SpeechDispatcher(runtime).end();
            }
        } const endServices{runtime, c.service == Service::StartsByItself};
        if (c.service == Service::StartsByItself) {
            // As on a pupil's desktop: the library's own address and its own start of the service.
            desk.kit.env.set("SPEECHD_ADDRESS", QStringLiteral("unix_socket:") + runtime + QStringLiteral("/speech-dispatcher/speechd.sock"));
            desk.kit.env.unset("SPEECHD_CMD");
        }
        if (c.service == Service::NeverBegins) {
            service.emplace(runtime);
            ASSERT_GT(service->pid(), 0) << "the speech service did not start";
            relay.emplace(desk.kit.env.root() + QStringLiteral("/speechd-relay.sock"),
                          runtime + QStringLiteral("/speech-dispatcher/speechd.sock"));
            ASSERT_TRUE(relay->listening());
            desk.speakThrough(desk.kit.env.root() + QStringLiteral("/speechd-relay.sock"));
        }
        desk.open();

        QElapsedTimer took;
        took.start();
        desk.read->speak(longAnswer(300), QUuid::createUuid());
        // Where nothing can sound, the pupil is told so at once.
        if (c.speaker == Speaker::NoServer && desk.status() != ReadAloud::readingLine)
            EXPECT_EQ(desk.status(), c.told);
        else
            EXPECT_EQ(desk.status(), ReadAloud::readingLine);
        // Told within seconds on a quiet machine; the old road said it played for minutes.
        const bool told = runUntil([&] { return desk.status() != ReadAloud::readingLine; }, 40'000);
        const QString road = desk.trace(QStringLiteral("speak")).join(u'|');
        const qint64 tookMs = took.elapsed();
        ASSERT_TRUE(told) << "still told as playing after " << tookMs << " ms: " << road.toStdString();
        std::cout << c.name << ": told after " << tookMs << " ms\n";
        EXPECT_EQ(desk.status(), c.told) << "after " << took.elapsed() << " ms: " << road.toStdString();
        EXPECT_FALSE(desk.session->voice()->speaking());
        EXPECT_TRUE(desk.trace(QStringLiteral("speak onFinish restore finished=1")).isEmpty()) << "told as read to its end";
        if (c.speaker == Speaker::NoServer) {
            EXPECT_LE(tookMs, 5000) << "told after " << tookMs << " ms: " << road.toStdString();
        }
        if (relay) {
            EXPECT_GE(relay->withheld(), 1) << "the speech service sent no note to hold back";
            // The first reading here: opening the service lists its 13,000 voices, which takes
            // seconds, and once only (the listing may also have begun for an earlier row's
            // checkup, whose reader shares the service). Told within 5 s of the ask; where the
            // opening alone took most of that (a busy machine: the desk asked the service its
            // short question, or left out tries past its due time, counted from the ask), later.
            EXPECT_LE(desk.trace(QStringLiteral("status speak service voices listed")).size(), 1) << road.toStdString();
            const QStringList late = desk.trace(QStringLiteral("status speak past due"));
            const bool openedLate = !desk.trace(QStringLiteral("status speak service slow to open")).isEmpty();
            EXPECT_TRUE(tookMs <= 5000 || !late.isEmpty() || openedLate)
                << "told after " << tookMs << " ms, " << relay->readings() << " readings handed to the service: " << road.toStdString();
            for (const QString &line : late)
                EXPECT_TRUE(line.endsWith(QStringLiteral(" due=4000"))) << line.toStdString();
            EXPECT_LT(tookMs, 20'000);
            std::cout << "  " << road.toStdString() << "\n";
        }

        const CheckRow row = desk.readingRow();
        EXPECT_EQ(row.title, QStringLiteral("朗读"));
        EXPECT_EQ(row.status, CheckRow::Status::Problem) << row.detail.toStdString() << " | "
                                                          << desk.trace(QStringLiteral("checkup hear")).join(u'|').toStdString();
        EXPECT_NE(CheckupEngine::label(row.status), QStringLiteral("正常"));
        desk.session.reset();
        desk.kit.services.reset();
    }
}

// A speech service that answers the desk's greeting and then nothing more, on a desk with a
// weekly key: the gateway's system voice stands in, and when it cannot be heard either, the
// line still names why the computer's own voice did not read.
TEST(UnheardReading, AFallbackNamesWhyTheComputersOwnVoiceDidNotRead)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
    UnheardDesk desk(mute, true);
    PulseDaemon pulse({.sinks = {{speakerName, "Built-in Audio Analog Stereo"}}});
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    const QString socket = desk.kit.env.root() + QStringLiteral("/silent-speechd.sock");
    SilentSpeechService service(socket, SilentSpeechService::Mode::AnswersTheGreetingOnly, std::chrono::seconds(60));
    ASSERT_TRUE(service.listening());
    desk.speakThrough(socket);
    // The gateway answers the system voice with something that is no clip.
    LoopbackHttpServer gateway;
    gateway.route("POST", "/v1/audio/speech", HttpResponse::text(200, "no clip here", "audio/wav"));
    desk.kit.env.set("RODAZA_GATEWAY_BASE", gateway.baseUrl() + QStringLiteral("/v1"));
    ASSERT_TRUE(runTask(desk.kit.services->weeklyKey().remember(QStringLiteral("sk-week-7781"),
                                                                QDateTime::currentDateTimeUtc().addDays(7),
                                                                QStringLiteral("ok"), gateway.baseUrl() + "/v1")));
    desk.open();

    desk.read->speak(longAnswer(120), QUuid::createUuid());
    const auto underWay = [&desk] {
        return desk.status() == ReadAloud::readingLine || desk.status().startsWith(QStringLiteral("系统朗读中"));
    };
    ASSERT_TRUE(runUntil([&] { return !underWay(); }, 40'000)) << desk.status().toStdString();
    const QString road = desk.trace(QStringLiteral("speak")).join(u'|') + u'|' + desk.trace(QStringLiteral("hub tts")).join(u'|');
    EXPECT_FALSE(desk.trace(QStringLiteral("hub tts start")).isEmpty()) << "the system voice did not stand in: " << road.toStdString();
    EXPECT_TRUE(desk.status().contains(QStringLiteral("朗读没有回应")))
        << "told: " << desk.status().toStdString() << " | " << road.toStdString();
    EXPECT_FALSE(desk.session->voice()->speaking());
}
