/*
 * Runs a LocalRecognizer on a small generated model and checks what it hears, what it says when it
 * cannot listen, and how a whole session uses it. makeTinyModel has a Python script write the
 * model, optionsFor pairs that folder with the runtime named by the process environment, and
 * recognize takes one task from start through append and endAudio to its final text. The last test
 * goes through ListenKit instead, where a WavMicSource feeds the session's Listening controller. A
 * model has to be in its folder before the recogniser or the session that uses it is made.
 */
#include "ListenKit.h"

#include "Voice/LocalRecognizer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString modelMaker = QStringLiteral(VOZE_TEST_DATA_DIR "/../../Support/tiny-ctc-model.py");

// The tiny loudness model in folder: it hears "你" wherever the sound is loud.
bool makeTinyModel(const QString &folder)
{
    QDir().mkpath(folder);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {modelMaker, folder});
    // waitForFinished is false on a timeout or when python3 did not start, so the exit code counts
    // only for a process that ended.
    const bool ran = p.waitForFinished(60'000) && p.exitCode() == 0;
    EXPECT_TRUE(ran) << p.readAllStandardError().toStdString();
    return ran && LocalRecognizer::hasModel(folder);
}

LocalRecognizer::Options optionsFor(const QString &folder)
{
    return {folder, LocalRecognizer::runtimeFolder(Places::processEnvironment())};
}

// Feeds pcm to one recognition in microphone-sized buffers, ends it and gives the final text.
QString recognize(LocalRecognizer &recognizer, const QByteArray &pcm)
{
    // The callback writes final under this lock, so it may run on another thread. Both are
    // declared before task and therefore outlive it.
    std::mutex lock;
    std::optional<QString> final;
    auto task = recognizer.start(
        [&](const QString &text, bool isFinal) {
            if (!isFinal)
                return;
            const std::lock_guard hold(lock);
            final = text;
        },
        [] {});
    EXPECT_NE(task, nullptr);
    // EXPECT_NE lets the function go on, so a null task has to leave here. The empty text returned
    // equals the one expected of silence; only the failed expectation tells them apart.
    if (!task)
        return {};
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // 2048 bytes are 1024 mono 16-bit samples, 64 ms at 16000 Hz. The last piece may be shorter,
    // since mid() stops at the end.
    for (qsizetype at = 0; at < pcm.size(); at += 2048)
        task->append(QAudioBuffer(pcm.mid(at, 2048), format));
    task->endAudio();
    const bool done = runUntil([&] {
        const std::lock_guard hold(lock);
        return final.has_value();
    });
    EXPECT_TRUE(done);
    task->cancel();
    const std::lock_guard hold(lock);
    return final.value_or(QStringLiteral("<none>"));
}

} // namespace

TEST(LocalRecognizer, HearsTheTokenInSpeechAndNothingInSilence)
{
    QTemporaryDir dir;
    ASSERT_TRUE(makeTinyModel(dir.path()));
    const auto recognizer = LocalRecognizer::load(optionsFor(dir.path()));
    ASSERT_TRUE(recognizer->isAvailable()) << recognizer->problem().toStdString()
                                           << " (scripts/setup installs the runtime)";
    EXPECT_TRUE(recognizer->problem().isEmpty());

    const QByteArray speech = spokenPcm(QStringLiteral("你好，今天我们学习数学"));
    ASSERT_GT(speech.size(), 32000);
    const QString heard = recognize(*recognizer, speech);
    EXPECT_FALSE(heard.isEmpty());
    // The number of tokens is left open: "你你" leaves nothing and passes, while "你好" leaves "好" and
    // fails.
    EXPECT_EQ(QString(heard).remove(QStringLiteral("你")), QString()) << heard.toStdString();

    EXPECT_EQ(recognize(*recognizer, QByteArray(32000 * 2, '\0')), QString()) << "silence is never a text";
}

TEST(LocalRecognizer, SaysWhyItCannotListen)
{
    struct Case {
        const char *name;
        std::function<void(const QString &folder)> prepare;
        QString runtime; // empty: the installed one
        QString problemStart;
    };
    const Case cases[] = {
        {"no model", [](const QString &) {}, {}, QStringLiteral("没有安装中文语音识别模型（请放到 ")},
        {"tokens without a blank", // the runtime would end the process over this
         [](const QString &folder) {
             makeTinyModel(folder);
             // The rest of the model stays whole, so only the tokens are at fault. The file closes
             // as the lambda returns, before load reads it.
             QFile tokens(folder + "/tokens.txt");
             ASSERT_TRUE(tokens.open(QIODevice::WriteOnly | QIODevice::Truncate));
             tokens.write("你 0\n好 1\n");
         },
         {}, QStringLiteral("中文语音识别模型的 tokens.txt 不完整")},
        {"no runtime", [](const QString &folder) { makeTinyModel(folder); }, QStringLiteral("/nonexistent/runtime"),
         QStringLiteral("没有找到本机语音识别运行库")},
        {"a model that is no model",
         [](const QString &folder) {
             makeTinyModel(folder);
             QFile model(folder + "/model.onnx");
             ASSERT_TRUE(model.open(QIODevice::WriteOnly | QIODevice::Truncate));
             model.write("not a model");
         },
         {}, QStringLiteral("中文语音识别模型打不开")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The subfolder does not exist yet, so the "no model" case loads from a missing folder.
        const QString folder = dir.filePath(QStringLiteral("speech-model"));
        c.prepare(folder);
        LocalRecognizer::Options options = optionsFor(folder);
        if (!c.runtime.isEmpty())
            options.runtimeFolder = c.runtime;
        const auto recognizer = LocalRecognizer::load(options);
        EXPECT_FALSE(recognizer->isAvailable());
        EXPECT_TRUE(recognizer->problem().startsWith(c.problemStart)) << recognizer->problem().toStdString();
        // load returns an object even when it cannot listen, and start on it must give null
        // instead of a task.
        EXPECT_EQ(recognizer->start([](const QString &, bool) {}, [] {}), nullptr);
    }
}

// The whole road on this computer: the model in the data root, a spoken question from the
// microphone, the recognised text sent when the button is pressed again.
TEST(LocalRecognizer, TheDeskListensThroughTheModelInItsDataRoot)
{
    ListenKit k(true);
    ASSERT_TRUE(makeTinyModel(LocalRecognizer::modelFolder(k.kit.root())));
    k.mic.pcm = spokenPcm(QStringLiteral("你好，今天我们学习数学"));
    k.kit.env.set("VOZE_SHERPA_DIR", LocalRecognizer::runtimeFolder(Places::processEnvironment()));
    k.session = k.kit.open();
    k.listening = k.session->controller<Listening>();
    k.listening->setMicFactory([&k] {
        // The session owns the source; the kit keeps a plain pointer so that the test can ask it
        // later whether all sound was fed.
        auto made = std::make_unique<WavMicSource>(k.mic);
        k.mics.append(made.get());
        return made;
    });
    ASSERT_TRUE(runUntil([&] { return k.listening->recognizerAvailable(); }, 30'000))
        << k.listening->recognizerProblem().toStdString();

    k.click();
    ASSERT_TRUE(runUntil([&] { return k.session->voice()->listening(); }));
    ASSERT_TRUE(runUntil([&] { return k.session->chat()->input().startsWith(QStringLiteral("你")); }, 30'000))
        << k.trace().join('\n').toStdString();
    EXPECT_EQ(k.session->voice()->voiceSubtitle(), k.session->chat()->input());
    // The second click ends the turn, so it waits until the whole recording has gone in.
    ASSERT_TRUE(runUntil([&] { return k.lastMic()->fedAll(); }));
    k.click();
    const QStringList sent = k.trace("voice send");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().startsWith(QStringLiteral("status voice send chars="))) << sent.first().toStdString();
    EXPECT_TRUE(sent.first().contains(QStringLiteral("text=你"))) << sent.first().toStdString();
}
