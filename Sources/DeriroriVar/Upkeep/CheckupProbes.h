#pragma once
#include "Checkup/CheckupProbes.h"
#include "Checkup/NetworkCheck.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <chrono>

#include <qcoro/qcorotask.h>

class HttpClient;

// The checkup's probes of this computer, beside the service probes of the rules library: the
// network path, the whole network row, the default microphone, the keyboards and the picture's
// brightness. None throws or keeps state; a failure is a value ("unknown", "fail", -1, false).
namespace CheckupProbes {

// The default microphone as the checkup sees it.
struct MicFact {
    QString auth; // a permission word: "authorized", "denied", … or "skipped"
    bool openOK = false;
    QString name; // empty without a device
    bool operator==(const MicFact &) const = default;
};

struct NetworkLimits {
    std::chrono::milliseconds path{1500}; // no reachability word by then: "unknown"
    HealthLimits health;
};

// "satisfied" when the system reaches a network (online, or a local one), "unsatisfied" when
// it is disconnected, "unknown" when it cannot tell within the limit. Main thread.
[[nodiscard]] QCoro::Task<QString> pathStatus(std::chrono::milliseconds limit);
// The network row's verdict: the preferred local address of addresses, the path and the
// service's health asked at once, then the proxy clause. http must outlive the task.
[[nodiscard]] QCoro::Task<NetworkCheck::Result> network(const HttpClient &http, QStringList addresses, EnvMap env,
                                                        NetworkLimits limits = {});
// Opens the default input briefly and closes it again; blocking, so run it off the main thread.
// auth is "authorized": the caller asks only when the permission is granted.
[[nodiscard]] MicFact openDefaultMic();
// A sound server answers with an output, or the kernel lists a playback device; blocking (up
// to two seconds), so run it off the main thread.
[[nodiscard]] bool soundOutputFound(const QString &pcmListPath = QStringLiteral("/proc/asound/pcm"));
// The default input's name, empty when there is none.
[[nodiscard]] QString defaultMicName();
// The keyboards among the input devices the kernel lists ("/proc/bus/input/devices"); -1 when
// the list cannot be read.
[[nodiscard]] int keyboardCount(const QString &listPath = QStringLiteral("/proc/bus/input/devices"));
// The same over the list's text: a device counts when it has every key from Esc to S, as the
// system's own keyboard test asks.
[[nodiscard]] int keyboardCountIn(const QString &deviceList);
// Mean of (R + G + B) / 3 over a grid of about 48 × 48 pixels, drawn on black; -1 for an empty
// picture.
[[nodiscard]] double frameLuma(const QImage &image);
}
