/*
 * Turns microphone audio into text on this machine with the sherpa-onnx runtime, opened through
 * dlopen. Loading checks the model folder, opens the library and creates one recognizer; each
 * start then makes a stream on it and a task with a thread of its own. Captured audio passes
 * through a locked queue to that thread, which feeds and decodes the stream and calls back with
 * the text. A task shares ownership of its recognizer, so the recognizer outlives the streams made
 * on it.
 */
#include "LocalRecognizer.h"

#include "Platform/MicPcm.h"

#include <QAudioBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>

#ifndef VOZE_SHERPA_DIR
#define VOZE_SHERPA_DIR ""
#endif

namespace {

Q_LOGGING_CATEGORY(lcLocal, "voze.local-asr")

// Our own view of the leading part of the runtime's recogniser configuration. The runtime
// fills every field left zero with its default, and its later fields only ever grow at the
// end of their structs, so a zeroed block larger than the whole configuration with this head
// in front is what the runtime reads.
struct FeatureHead {
    std::int32_t sampleRate;
    std::int32_t featureDim;
};
struct ModelHead {
    const char *transducerEncoder;
    const char *transducerDecoder;
    const char *transducerJoiner;
    const char *paraformerEncoder;
    const char *paraformerDecoder;
    const char *zipformer2Ctc;
    const char *tokens;
    std::int32_t numThreads;
    const char *provider;
    std::int32_t debug;
};
// Handed to the runtime by address, so the order and types of the fields in both heads must match
// the runtime's own: one moved or inserted here shifts everything after it.
struct ConfigBlock {
    FeatureHead feature;
    ModelHead model;
    std::byte rest[4096]; // the runtime's own fields after ours, all left at their defaults
};
// Just the leading pointer of the runtime's result is read; the memory stays the runtime's and
// goes back through destroyResult.
struct ResultHead {
    const char *text;
};

constexpr int sampleRate = 16000;

QString fileIn(const QString &folder, const char *name)
{
    return QDir(folder).filePath(QString::fromLatin1(name));
}

bool exists(const QString &path)
{
    return QFileInfo(path).isFile();
}

// model.onnx decides: a folder that holds the three transducer files as well is still taken as
// CTC.
bool isCtc(const QString &folder)
{
    return exists(fileIn(folder, "model.onnx"));
}

// The runtime ends the process when a CTC model's tokens have no blank symbol: checked first.
bool tokensHaveBlank(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        // The symbol is what stands before the first space: "<blk> 0" gives "<blk>". An empty line
        // gives an empty symbol and is passed over.
        const QByteArray symbol = file.readLine(4096).trimmed().split(' ').value(0);
        if (symbol == "<blk>" || symbol == "<eps>" || symbol == "<blank>")
            return true;
    }
    return false;
}

} // namespace

// The runtime's functions, looked up once; the library stays loaded for the process's life
// (onnxruntime does not take being unloaded well).
struct SherpaRuntime {
    const void *(*createRecognizer)(const ConfigBlock *) = nullptr;
    void (*destroyRecognizer)(const void *) = nullptr;
    const void *(*createStream)(const void *) = nullptr;
    void (*destroyStream)(const void *) = nullptr;
    void (*acceptWaveform)(const void *, std::int32_t, const float *, std::int32_t) = nullptr;
    std::int32_t (*isReady)(const void *, const void *) = nullptr;
    void (*decode)(const void *, const void *) = nullptr;
    const ResultHead *(*result)(const void *, const void *) = nullptr;
    void (*destroyResult)(const ResultHead *) = nullptr;
    void (*inputFinished)(const void *) = nullptr;

    // On failure the answer is null and why holds the reason, so why must point to a string.
    static std::shared_ptr<const SherpaRuntime> open(const QString &folder, QString *why)
    {
        // With no folder the bare name goes to dlopen, which searches the loader's own paths; a
        // path with a slash is opened as given.
        const QString path = folder.isEmpty() ? QStringLiteral("libsherpa-onnx-c-api.so")
                                              : QDir(folder).filePath(QStringLiteral("libsherpa-onnx-c-api.so"));
        // RTLD_NOW resolves the library's functions here, so a missing one shows as a failed load
        // and not in the middle of a recognition.
        void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *why = QString::fromLocal8Bit(::dlerror());
            return nullptr;
        }
        auto runtime = std::make_shared<SherpaRuntime>();
        bool complete = true;
        // The slot's own type gives the cast, and one name not found leaves complete false for
        // good, so a runtime with gaps is refused before any pointer is called.
        const auto find = [&](auto &slot, const char *name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
            complete = complete && slot;
        };
        find(runtime->createRecognizer, "SherpaOnnxCreateOnlineRecognizer");
        find(runtime->destroyRecognizer, "SherpaOnnxDestroyOnlineRecognizer");
        find(runtime->createStream, "SherpaOnnxCreateOnlineStream");
        find(runtime->destroyStream, "SherpaOnnxDestroyOnlineStream");
        find(runtime->acceptWaveform, "SherpaOnnxOnlineStreamAcceptWaveform");
        find(runtime->isReady, "SherpaOnnxIsOnlineStreamReady");
        find(runtime->decode, "SherpaOnnxDecodeOnlineStream");
        find(runtime->result, "SherpaOnnxGetOnlineStreamResult");
        find(runtime->destroyResult, "SherpaOnnxDestroyOnlineRecognizerResult");
        find(runtime->inputFinished, "SherpaOnnxOnlineStreamInputFinished");
        if (!complete) {
            *why = QStringLiteral("%1 lacks the online recognition functions").arg(path);
            return nullptr;
        }
        return runtime;
    }
};

// One recognition: audio copied on the capture thread is queued, and a thread of its own
// converts, feeds and decodes it, reporting the text each time it changes.
class LocalRecognition final : public RecognitionTask {
public:
    LocalRecognition(std::shared_ptr<const LocalRecognizer> owner, const void *stream,
                     SpeechRecognizer::OnResult onResult, SpeechRecognizer::OnError onError)
        : m_owner(std::move(owner)), m_stream(stream), m_onResult(std::move(onResult)), m_onError(std::move(onError))
    {
        // Started in the body, not in the initializer list, so that the lock, queue and flags
        // declared after the callbacks exist before run() touches them.
        m_thread = std::thread([this] {
            // What the runtime throws is this recognition's error, not the desk's end.
            try {
                run();
            } catch (...) {
                // Called on the recognition thread. An exception out of m_onResult lands here too;
                // after a cancel nothing is reported.
                if (!cancelled() && m_onError)
                    m_onError();
            }
        });
    }

    ~LocalRecognition() override
    {
        // cancel() joins the thread first, so nothing uses the stream when it is destroyed. This
        // counts on the last reference being dropped outside the recognition's own thread, where
        // the join is skipped.
        cancel();
        m_owner->m_runtime->destroyStream(m_stream);
    }

    void append(const QAudioBuffer &buffer) override
    {
        // Copied before the lock is taken, so the capture thread holds it just for the push.
        std::optional<MicPcm::Copy> copy = MicPcm::firstChannel(buffer);
        if (!copy)
            return;
        {
            const std::lock_guard lock(m_lock);
            if (m_ended || m_cancelled)
                return;
            m_queue.push_back(std::move(*copy));
        }
        m_wake.notify_one();
    }

    void endAudio() override
    {
        {
            const std::lock_guard lock(m_lock);
            // The queue is left as it is: audio already taken in is still decoded for the final
            // text, while append() refuses more.
            m_ended = true;
        }
        m_wake.notify_one();
    }

    void cancel() override
    {
        {
            const std::lock_guard lock(m_lock);
            m_cancelled = true;
        }
        m_wake.notify_one();
        // A thread cannot join itself, so a cancel from within a callback just sets the flag and
        // run() leaves at its next check. From another thread this waits until run() is done, so
        // no callback comes afterwards; a callback must therefore not wait for the thread that
        // cancels.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    void run()
    {
        const SherpaRuntime &rt = *m_owner->m_runtime;
        const void *recognizer = m_owner->m_recognizer;
        QString last;
        for (;;) {
            std::deque<MicPcm::Copy> taken;
            bool ended = false;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return m_cancelled || m_ended || !m_queue.empty(); });
                if (m_cancelled)
                    return;
                // Takes the whole backlog at once, so append() is not held up while it is decoded.
                taken.swap(m_queue);
                // Read under the same lock as the swap: when it is true, taken holds the last of
                // the audio, since append() adds nothing after the end.
                ended = m_ended;
            }
            for (const MicPcm::Copy &copy : taken) {
                const QByteArray pcm = MicPcm::to16k(copy);
                const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
                // Two bytes make one sample: 3200 bytes give 1600 floats, a tenth of a second.
                // Dividing by 32768 brings them into -1 to just under 1, so 16384 becomes 0.5.
                std::vector<float> floats(size_t(pcm.size() / 2));
                for (size_t i = 0; i < floats.size(); ++i)
                    floats[i] = float(samples[i]) / 32768.0f;
                rt.acceptWaveform(m_stream, sampleRate, floats.data(), std::int32_t(floats.size()));
            }
            // Comes after the last samples are fed and before decoding, so the loop below can also
            // work off the tail of the speech.
            if (ended)
                rt.inputFinished(m_stream);
            // Checked between steps, so a cancel waits for the step under way and not for all that
            // is ready.
            while (rt.isReady(recognizer, m_stream) && !cancelled())
                rt.decode(recognizer, m_stream);
            const ResultHead *result = rt.result(recognizer, m_stream);
            // The text is copied into a QString before the result that owns it is destroyed.
            const QString text = result && result->text ? QString::fromUtf8(result->text) : QString();
            if (result)
                rt.destroyResult(result);
            if (cancelled())
                return;
            // The final text is reported even when it is empty or equals the last partial one, and
            // the thread ends with it.
            if (ended) {
                m_onResult(text, true);
                return;
            }
            // Texts "a", "a", "ab" make two calls; silence at the start makes none, as last begins
            // empty.
            if (text != last) {
                last = text;
                m_onResult(text, false);
            }
        }
    }

    bool cancelled()
    {
        // Takes m_lock, which is not recursive: never call this with the lock held.
        const std::lock_guard lock(m_lock);
        return m_cancelled;
    }

    const std::shared_ptr<const LocalRecognizer> m_owner;
    const void *const m_stream;
    const SpeechRecognizer::OnResult m_onResult;
    const SpeechRecognizer::OnError m_onError;
    std::mutex m_lock; // guards the queue and the two flags
    std::condition_variable m_wake;
    std::deque<MicPcm::Copy> m_queue;
    bool m_ended = false;
    bool m_cancelled = false;
    std::thread m_thread;
};

QString LocalRecognizer::modelFolder(const QString &root)
{
    return QDir(root).filePath(modelFolderName);
}

QString LocalRecognizer::runtimeFolder(const EnvMap &env)
{
    // The environment goes before the folder set at build time; an empty value falls back to that
    // one.
    const QString given = Places::envValue(env, QStringLiteral("VOZE_SHERPA_DIR"));
    return given.isEmpty() ? QStringLiteral(VOZE_SHERPA_DIR) : given;
}

bool LocalRecognizer::hasModel(const QString &folder)
{
    // Needed by both kinds of model. Just the presence of the files is checked here; a damaged one
    // shows when the recognizer is created.
    if (!exists(fileIn(folder, "tokens.txt")))
        return false;
    return isCtc(folder)
           || (exists(fileIn(folder, "encoder.onnx")) && exists(fileIn(folder, "decoder.onnx"))
               && exists(fileIn(folder, "joiner.onnx")));
}

std::shared_ptr<LocalRecognizer> LocalRecognizer::load(const Options &options)
{
    // The caller gets an object even on failure: then m_recognizer stays null and m_problem holds
    // the message to show.
    std::shared_ptr<LocalRecognizer> made(new LocalRecognizer);
    const QString folder = options.modelFolder;
    if (!hasModel(folder)) {
        made->m_problem = QStringLiteral("没有安装中文语音识别模型（请放到 %1）").arg(QDir::toNativeSeparators(folder));
        return made;
    }
    const QString tokens = fileIn(folder, "tokens.txt");
    if (isCtc(folder) && !tokensHaveBlank(tokens)) {
        made->m_problem = QStringLiteral("中文语音识别模型的 tokens.txt 不完整");
        return made;
    }
    QString why;
    made->m_runtime = SherpaRuntime::open(options.runtimeFolder, &why);
    if (!made->m_runtime) {
        qCWarning(lcLocal).noquote() << "no recognition runtime:" << why;
        made->m_problem = QStringLiteral("没有找到本机语音识别运行库");
        return made;
    }

    // The configuration keeps bare pointers into these arrays, so they must stay named locals that
    // live until createRecognizer returns.
    const QByteArray tokensPath = QFile::encodeName(tokens);
    const QByteArray ctc = QFile::encodeName(fileIn(folder, "model.onnx"));
    const QByteArray encoder = QFile::encodeName(fileIn(folder, "encoder.onnx"));
    const QByteArray decoder = QFile::encodeName(fileIn(folder, "decoder.onnx"));
    const QByteArray joiner = QFile::encodeName(fileIn(folder, "joiner.onnx"));
    // The braces zero the whole block, rest included; without them the runtime would read stray
    // bytes as settings.
    ConfigBlock config{};
    config.feature = {sampleRate, 80};
    if (isCtc(folder)) {
        config.model.zipformer2Ctc = ctc.constData();
    } else {
        config.model.transducerEncoder = encoder.constData();
        config.model.transducerDecoder = decoder.constData();
        config.model.transducerJoiner = joiner.constData();
    }
    config.model.tokens = tokensPath.constData();
    // Zero or a negative count becomes 1.
    config.model.numThreads = std::max(1, options.threads);
    config.model.provider = "cpu";
    // A damaged model makes the runtime throw through its C functions; that must not end
    // the desk.
    try {
        made->m_recognizer = made->m_runtime->createRecognizer(&config);
    } catch (const std::exception &e) {
        qCWarning(lcLocal).noquote() << "the model did not load:" << e.what();
        made->m_recognizer = nullptr;
    } catch (...) {
        made->m_recognizer = nullptr;
    }
    // Reached both when the runtime threw and when it answered null.
    if (!made->m_recognizer) {
        made->m_problem = QStringLiteral("中文语音识别模型打不开");
        return made;
    }
    qCInfo(lcLocal).noquote() << "local recognition ready:" << folder;
    return made;
}

LocalRecognizer::~LocalRecognizer()
{
    // A load that failed early has no runtime either; a recognizer is set only after its runtime.
    if (m_recognizer)
        m_runtime->destroyRecognizer(m_recognizer);
}

bool LocalRecognizer::isAvailable() const
{
    return m_recognizer != nullptr;
}

QString LocalRecognizer::problem() const
{
    return m_problem;
}

std::shared_ptr<RecognitionTask> LocalRecognizer::start(OnResult onResult, OnError onError)
{
    // Without a model the answer is null and onError is not called; a stream that cannot be made
    // calls it first, before this returns.
    if (!m_recognizer)
        return nullptr;
    const void *stream = m_runtime->createStream(m_recognizer);
    if (!stream) {
        if (onError)
            onError();
        return nullptr;
    }
    // shared_from_this() needs an object already held by a shared_ptr, as load() makes it.
    return std::make_shared<LocalRecognition>(shared_from_this(), stream, std::move(onResult), std::move(onError));
}
