/*
 * Synthesised speech goes through the capability route the way live microphone audio would, and
 * the upload that comes out is checked against what went in. The samples are captured first, then
 * the route is armed with an endpoint on the kit's own server, and taking the transcript sends the
 * request. The recorded request is compared byte for byte with the samples and then read by
 * ffprobe as an independent judge.
 */
#include "../Clients/ModelKit.h"

#include "Support/Printers.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Failures here are recorded but do not stop the caller, which goes on with whatever the program
// printed, possibly nothing.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// A spoken turn, as the microphone gives it: speech from espeak-ng, made 16 kHz mono by sox,
// fed in 50 ms buffers; the provider gets it as one WAV file that ffprobe reads.
TEST(SpokenTurn, TheTurnReachesTheProviderAsOneWavFile)
{
    ModelKit m;
    const QString folder = m.environment.root();
    // The "--" ends the options, so the text can't be taken for one.
    run(QStringLiteral("espeak-ng"), {"-v", "cmn", "-w", folder + "/said.wav", "--", "你好，今天我们学分数"});
    // Raw output has no header, so every byte of the file is sample data and can be compared
    // directly with the upload.
    run(QStringLiteral("sox"), {folder + "/said.wav", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                                "-t", "raw", folder + "/said.raw"});
    QFile rawFile(folder + "/said.raw");
    ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
    const QByteArray pcm = rawFile.readAll();
    // One second is 16000 samples of 2 bytes, or 32000 bytes; an empty or tiny recording would
    // make the later comparisons prove little.
    ASSERT_GT(pcm.size(), 32000);

    m.server.route("POST", "/v1/audio/transcriptions", HttpResponse::json(200, R"({"text":"你好，今天我们学分数"})"));
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    m.route.startCapture();
    // The last piece may be shorter: 33000 bytes make 20 buffers of 1600 and one of 1000, so no
    // tail is lost.
    for (qsizetype at = 0; at < pcm.size(); at += 1600)
        m.route.noteMicBuffer(QAudioBuffer(pcm.mid(at, 1600), format));
    // Armed only after the audio was noted, so the route must have kept it from startCapture() on.
    m.route.armPersonal(CapabilityRoute::Endpoint{m.ownBase(), "sk-asr", "whisper-1", {}, false, "personal:mine",
                                                  CapabilitySource::Personal});
    EXPECT_EQ(runTask(m.route.takePersonalTranscript()), QStringLiteral("你好，今天我们学分数"));

    ASSERT_EQ(m.server.requests().size(), 1);
    const QByteArray wav = parts(m.server.requests().first()).value("file").second;
    // 44 bytes is a plain PCM WAV header: 12 for RIFF, 24 for the format chunk, 8 for the data
    // chunk's head.
    ASSERT_EQ(wav.size(), 44 + pcm.size());
    EXPECT_EQ(wav.mid(44), pcm);
    QFile sent(folder + "/sent.wav");
    ASSERT_TRUE(sent.open(QIODevice::WriteOnly));
    sent.write(wav);
    // Closing flushes the bytes before another process reads the file.
    sent.close();
    const QJsonObject stream = QJsonDocument::fromJson(run(QStringLiteral("ffprobe"),
                                                           {"-v", "error", "-show_streams", "-of", "json", sent.fileName()}))
                                   .object()
                                   .value("streams")
                                   .toArray()
                                   .first()
                                   .toObject();
    EXPECT_EQ(stream.value("codec_name").toString(), QStringLiteral("pcm_s16le"));
    EXPECT_EQ(stream.value("sample_rate").toString(), QStringLiteral("16000"));
    EXPECT_EQ(stream.value("channels").toInt(), 1);
    EXPECT_NEAR(stream.value("duration").toString().toDouble(), double(pcm.size()) / 32000.0, 0.01);
}

}
