#pragma once
#include "Record/CropqEvent.h"
#include "Sampler/CropqSampler.h"
#include "Store/CropqStore.h"

#include <QDateTime>

#include <functional>
#include <memory>

// Turns the moments of a question box into crop-quality events and hands each finished line
// to the store. At most one event is open; it is written when the next one opens, when the
// caller finalises it, or 20 s after it opened. Callers on any thread never wait: the work
// runs on the recorder's own serial queue (or at once, for an inline recorder).
class CropqRecorder
{
public:
    static constexpr qint64 holdMs = 20000;

    using Clock = std::function<QDateTime()>;
    // Calls fire once, about ms from now; fire may be called from any thread. Tests put their
    // own here to run the 20 s hold without waiting.
    using Arm = std::function<void(qint64 ms, std::function<void()> fire)>;

    struct Options {
        bool sync = false; // run every operation at once on the caller's thread; no timer
        Clock now;         // the current time when empty
        Arm arm;           // a timer on the recorder's queue when empty
    };

    CropqRecorder(std::shared_ptr<CropqStore> store, Options options);
    ~CropqRecorder();
    CropqRecorder(const CropqRecorder &) = delete;
    CropqRecorder &operator=(const CropqRecorder &) = delete;

    // "hand_lost" stays; any other reason is "released_unformed".
    [[nodiscard]] static QString dropReason(const QString &reason);

    [[nodiscard]] CropqStore &store() const;
    void setNow(Clock now);

    void noteSent(const CropqSnap &snap, const CropqRect &rect, const CropqContext &ctx, const QString &ocrGate,
                  const CropqLLM &llm);
    // "hand_lost" stays; any other reason becomes "released_unformed".
    void noteDropped(const CropqSnap &snap, const QString &reason, const CropqContext &ctx);
    void noteOCR(const CropqSnap &snap, const CropqRect &rect, const CropqContext &ctx, qint64 chars);
    // The rating for an open sent box still waiting for one.
    void noteLLM(const CropqLLM &llm, const QString &model);
    void noteCleared();
    void finalizeOpen();
    // Off drops the open event unwritten and deletes the stored ones.
    void setRecording(bool on);
    // Runs body on the queue after everything queued before it, and waits for it.
    void sync(const std::function<void()> &body);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};
