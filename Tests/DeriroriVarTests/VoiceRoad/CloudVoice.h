#pragma once
#include "Clients/CapabilityRoute.h"
#include "DeriroriVarTests/Voice/SinkRecorder.h"
#include "Speech/GatewaySpeech.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/PulseDaemon.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>


inline const QString builtInName = QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo");
inline const QString hdmiName = QStringLiteral("alsa_output.pci-0000_01_00.1.hdmi-stereo");
inline const QByteArray unauthorized = R"({"error":{"code":"invalid_api_key","message":"bad key"}})";

// seconds of silence as a 16 kHz clip
inline QByteArray quietClip(double seconds)
{
    return CapabilityRoute::wav(QByteArray(qsizetype(seconds * 16000) * 2, '\0'));
}

// A 16 kHz clip: quiet, then a tone (a quarter of full scale), then quiet again.
inline QByteArray toneAmidQuiet(double quietBefore, double tone, double quietAfter)
{
    const auto samples = [](double seconds) { return qsizetype(seconds * 16000); };
    const qsizetype from = samples(quietBefore), to = from + samples(tone);
    QByteArray pcm((to + samples(quietAfter)) * 2, '\0');
    for (qsizetype i = from; i < to; ++i)
        qToLittleEndian<qint16>(qint16(8192 * std::sin(double(i) * 0.2)), pcm.data() + i * 2);
    return CapabilityRoute::wav(pcm);
}

// What espeak-ng says for text, as a WAV clip; empty without the tool.
inline QByteArray spokenClip(const QString &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.wav");
    QProcess p;
    p.start(QStringLiteral("espeak-ng"), {"-v", "cmn", "-w", path, "--", text});
    if (!p.waitForFinished(30'000) || p.exitCode() != 0)
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Why the desk's voice cannot be played and recorded here (the test's sound server did not
// start, or a tool is missing); empty when it can.
inline std::string soundMissing(const PulseDaemon &room)
{
    if (!room.isRunning())
        return room.whyNot().toStdString();
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || QStandardPaths::findExecutable("parec").isEmpty()
        || QStandardPaths::findExecutable("sox").isEmpty())
        return "espeak-ng, parec or sox is not installed (scripts/setup installs them)";
    return {};
}

// A desk whose gateway is a loopback server and whose weekly key is valid unless a test
// says otherwise; the catalogue is off unless it is turned on.
struct CloudVoice {
    void open(bool catalogue, bool weeklyKey = true)
    {
        kit.env.set("RODAZA_CAP_HUB", catalogue ? QStringLiteral("1") : QStringLiteral("0"));
        kit.env.set("RODAZA_GATEWAY_BASE", gateway.baseUrl() + QStringLiteral("/v1"));
        if (weeklyKey) {
            ASSERT_TRUE(runTask(kit.services->weeklyKey().remember(QStringLiteral("sk-week-7781"),
                                                                  QDateTime::currentDateTimeUtc().addDays(7),
                                                                  QStringLiteral("ok"), gateway.baseUrl() + "/v1")));
        }
        session = kit.open();
        cloud = session->controller<GatewaySpeech>();
        ASSERT_NE(cloud, nullptr);
    }
    // Runs a cue on a thread of its own, as the page server does, while the main thread works.
    bool cue(const QString &text)
    {
        std::optional<bool> result;
        std::thread page([&] { result = cloud->speakForAnimationCue(text); });
        const bool ended = runUntil([&] { return result.has_value(); }, 20000);
        page.join();
        EXPECT_TRUE(ended);
        return result.value_or(false);
    }
    [[nodiscard]] QString status() const { return session->chat()->statusLine(); }
    [[nodiscard]] QStringList trace(const QString &part) const { return traceLines(kit.env).filter(part); }

    SessionKit kit;
    LoopbackHttpServer gateway;
    std::unique_ptr<SessionStore> session;
    GatewaySpeech *cloud = nullptr;
};



