#pragma once
#include "Recorder/CropqRecorder.h"
#include "Upload/CropqUploader.h"

#include "Gestures/GestureTuning.h"
#include "Gestures/Hand21.h"

#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What the bridge reads from the live desk for each event.
class CropqSessionView
{
public:
    virtual ~CropqSessionView() = default;
    [[nodiscard]] virtual bool usingSample() const = 0;   // the built-in sample page is shown
    [[nodiscard]] virtual bool phoneIsMaster() const = 0;
    [[nodiscard]] virtual int frameWidth() const = 0;
    [[nodiscard]] virtual int frameHeight() const = 0;
    [[nodiscard]] virtual int rotation() const = 0;
    [[nodiscard]] virtual GestureTuning tuning() const = 0;
};

// The desk's one entry to the crop-quality record: owns the store, recorder and uploader,
// keeps the on/off flag, and turns boxes framed by gesture into events. A held box waits to
// be claimed by the ask, rejected by the text gate, abandoned, or dropped after 20 s.
// Main thread, except noteLLM.
class CropqMac : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 pendingMs = 20000;

    struct Options {
        QString directory; // the account's data home
        std::shared_ptr<CropqTransport> transport;
        QUrl url = CropqUploader::endpoint();
        std::function<QDateTime()> now; // current time when empty
        // Runs fire on the main thread about ms from now; a single-shot timer when empty.
        std::function<void(qint64 ms, std::function<void()> fire)> after;
        CropqRecorder::Options recorder;
    };

    explicit CropqMac(Options options, QObject *parent = nullptr);
    ~CropqMac() override;

    // nullptr: no live session; the context takes fixed values and the stable tuning.
    void setSession(const CropqSessionView *session) { m_session = session; }
    [[nodiscard]] const CropqSessionView *session() const { return m_session; }

    void start();
    [[nodiscard]] bool isEnabled() const;
    void setEnabled(bool on);
    void hold(const QRectF &rect, bool sendNow);
    void sample(const QList<Hand21> &hands, const QDateTime &now, bool drafting, double pinchEnter);
    void noteDrop(const QString &reason);
    void abandonPending();
    void finishOCR();
    // True when the sent box waits for the model's rating, which the caller then asks for.
    [[nodiscard]] bool claim(bool jpeg, bool grade, const QString &visual);
    void noteLLM(const CropqLLM &llm, const QString &model);

    [[nodiscard]] CropqStore &store() const { return *m_store; }
    [[nodiscard]] CropqRecorder &recorder() const { return *m_recorder; }
    [[nodiscard]] CropqUploader &uploader() const { return *m_uploader; }
    [[nodiscard]] bool hasPending() const { return m_pending.has_value(); }

    // Each side to three decimals within 0 to 1; a negative size is turned round first.
    [[nodiscard]] static CropqRect rounded(const QRectF &rect);

private:
    struct Held {
        CropqSnap snap;
        QRectF rect;
        QString source;
        bool sendNow = false;
        QString mode;
        int frameW = 0, frameH = 0;
        int rotation = 0;
    };

    [[nodiscard]] CropqContext context(const std::optional<Held> &held) const;
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] double sinceReference(const QDateTime &at) const;
    [[nodiscard]] std::optional<Held> takePending();

    std::function<QDateTime()> m_now;
    std::function<void(qint64, std::function<void()>)> m_after;
    const CropqSessionView *m_session = nullptr;
    mutable std::mutex m_flagLock;
    bool m_enabled = false;
    std::shared_ptr<CropqStore> m_store;
    std::unique_ptr<CropqRecorder> m_recorder;
    std::unique_ptr<CropqUploader> m_uploader;
    std::optional<Held> m_pending;
    int m_pendingGen = 0;
};
