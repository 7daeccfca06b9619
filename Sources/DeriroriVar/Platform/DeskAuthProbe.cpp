#include "DeskAuthProbe.h"

#include "Platform/LocalUSBCamera.h"
#include "Platform/SoundReach.h"
#include "Platform/SoundServer.h"
#include "Platform/SpeakerSinks.h"

#include <QMap>
#include <QStandardPaths>
#include <QThreadPool>

#include <pulse/simple.h>

#include <mutex>
#include <utility>

// The last open tried of each input, and the one under way.
struct LinuxDeskAuthProbe::Opens {
    std::mutex lock;
    QMap<QByteArray, bool> opened;
    bool trying = false;
    std::function<void()> changed;
};

LinuxDeskAuthProbe::LinuxDeskAuthProbe() : m_opens(std::make_shared<Opens>()) {}

void LinuxDeskAuthProbe::onChange(std::function<void()> changed)
{
    const std::lock_guard hold(m_opens->lock);
    m_opens->changed = std::move(changed);
}

DeskAuth LinuxDeskAuthProbe::microphone(bool tryOpen)
{
    // The microphone the sound server lists now: one that went with the server is missing.
    const QByteArray input = SoundServer::now().defaultInput.toUtf8();
    if (input.isEmpty())
        return DeskAuth::Missing;
    if (!tryOpen)
        return DeskAuth::Authorized;
    const std::lock_guard hold(m_opens->lock);
    const bool opened = m_opens->opened.value(input, true);
    if (!std::exchange(m_opens->trying, true)) {
        static QThreadPool *const pool = new QThreadPool; // never waited for
        // Counted from here, so the open counts as waiting before its thread has even begun.
        auto wait = std::make_shared<SoundReach::Wait>();
        pool->start([opens = m_opens, input, opened, wait]() mutable {
            // Opened and closed again on a connection of its own, as a recording would open it.
            const pa_sample_spec sample{PA_SAMPLE_FLOAT32LE, 16000, 1};
            pa_simple *stream = pa_simple_new(nullptr, PulseSpeakerSinks::clientName().constData(), PA_STREAM_RECORD,
                                              input.constData(), "microphone check", &sample, nullptr, nullptr, nullptr);
            const bool opensNow = stream != nullptr;
            if (stream)
                pa_simple_free(stream);
            wait.reset();
            std::function<void()> changed;
            {
                const std::lock_guard done(opens->lock);
                opens->trying = false;
                opens->opened.insert(input, opensNow);
                if (opensNow != opened)
                    changed = opens->changed;
            }
            if (changed)
                changed();
        });
    }
    return opened ? DeskAuth::Authorized : DeskAuth::Denied;
}

DeskAuth LinuxDeskAuthProbe::speech()
{
    return QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() ? DeskAuth::Denied
                                                                                  : DeskAuth::Authorized;
}

DeskAuth LinuxDeskAuthProbe::camera(const QString &videoSource)
{
    static const QString prefix = QStringLiteral("cam:");
    if (!videoSource.startsWith(prefix))
        return DeskAuth::NotDetermined;
    // A camera that is gone cannot open either: the pupil sees the same warning.
    return CameraAccessCheck::probe(videoSource.mid(prefix.size())) == CameraAccess::Allowed ? DeskAuth::Authorized
                                                                                             : DeskAuth::Denied;
}
