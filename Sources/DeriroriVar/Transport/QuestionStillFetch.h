#pragma once
#include "Imaging/QuestionStillCrop.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class PendingStill;

// A question's full-resolution still: asks the phone for one on the control channel, waits at
// most 4.5 s, and cuts the question out of what comes back. There is no fallback to the
// preview: no usable still gives nothing, and the session's still note says why. Main thread;
// the cut runs on the pool.
class QuestionStillFetch : public QObject
{
    Q_OBJECT
public:
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual PendingStill &pendingStill() = 0;
        virtual void setStillNote(const QString &note) = 0;
        virtual void sendToPhone(const QJsonObject &message) = 0;
    };
    // Runs fn on the main thread after ms; empty: a timer.
    using Later = std::function<void(int ms, std::function<void()> fn)>;
    using Done = std::function<void(const std::optional<QByteArray> &jpeg)>;

    static constexpr int timeoutMs = 4500;

    explicit QuestionStillFetch(Host &host, Later later = {}, QObject *parent = nullptr);

    // done runs exactly once, on the main thread, unless this object is gone first. A newer
    // request takes over the phone's next still; this one then ends at its own time limit.
    void request(const StillTaken &taken, Done done);
    // The same, awaited; nothing as well when this object goes away meanwhile.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> fetch(StillTaken taken);

private:
    void answer(const QByteArray &bytes, bool fallback, const StillTaken &taken, const Done &done);

    Host &m_host;
    Later m_later;
};
