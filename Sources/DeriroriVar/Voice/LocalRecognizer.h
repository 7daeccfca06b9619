#pragma once
#include "Support/Places.h"
#include "Voice/SpeechRecognizer.h"

#include <QString>

#include <memory>

struct SherpaRuntime;

// Chinese speech recognition on this computer: the sherpa-onnx runtime (its C library, loaded
// at run time) with a streaming model the pupil installs into the model folder, either
//   tokens.txt + model.onnx                             (a streaming zipformer CTC model), or
//   tokens.txt + encoder.onnx + decoder.onnx + joiner.onnx (a streaming transducer).
// Without the runtime or the model it is not available and says why; it never makes up a
// text. Each recognition decodes on a thread of its own.
class LocalRecognizer final : public SpeechRecognizer, public std::enable_shared_from_this<LocalRecognizer> {
public:
    struct Options {
        QString modelFolder;
        QString runtimeFolder; // holds libsherpa-onnx-c-api.so; empty: the loader's search path
        int threads = 1;
    };

    // Blocking (the model is read): call it off the main thread when a model is there.
    [[nodiscard]] static std::shared_ptr<LocalRecognizer> load(const Options &options);
    // Whether the folder holds the files of a model (nothing is read).
    [[nodiscard]] static bool hasModel(const QString &modelFolder);
    // <data root>/speech-model
    [[nodiscard]] static QString modelFolder(const QString &root);
    // VOZE_SHERPA_DIR when set, else where the set-up installed the runtime for this build.
    [[nodiscard]] static QString runtimeFolder(const EnvMap &env);

    ~LocalRecognizer() override;

    [[nodiscard]] bool isAvailable() const override;
    [[nodiscard]] QString problem() const override;
    [[nodiscard]] std::shared_ptr<RecognitionTask> start(OnResult onResult, OnError onError) override;

    inline static const QString modelFolderName = QStringLiteral("speech-model");

private:
    friend class LocalRecognition;
    LocalRecognizer() = default;

    std::shared_ptr<const SherpaRuntime> m_runtime;
    const void *m_recognizer = nullptr;
    QString m_problem;
};
