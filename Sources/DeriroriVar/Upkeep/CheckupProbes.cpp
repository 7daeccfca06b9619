#include "Upkeep/CheckupProbes.h"

#include "Imaging/ImageWorkPictures.h"
#include "Mentor/ParentGate.h"
#include "Platform/SoundServer.h"
#include "Services/SharedDefaults.h"
#include "Voice/MicCapture.h"
#include "Voice/PulsePlayback.h"

#include <QFile>
#include <QNetworkInformation>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace CheckupProbes {
namespace {

QString pathWord(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Local:
        return NetworkCheck::pathSatisfied;
    case QNetworkInformation::Reachability::Disconnected:
        return NetworkCheck::pathUnsatisfied;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return NetworkCheck::pathUnknown;
}

} // namespace

QCoro::Task<QString> pathStatus(std::chrono::milliseconds limit)
{
    // Without a reachability backend (no network manager) the path cannot be told.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        co_return NetworkCheck::pathUnknown;
    QPointer<QNetworkInformation> info = QNetworkInformation::instance();
    if (!info)
        co_return NetworkCheck::pathUnknown;
    if (info->reachability() != QNetworkInformation::Reachability::Unknown)
        co_return pathWord(info->reachability());
    // A backend that has just been loaded reports its first word a moment later.
    const auto changed = co_await qCoro(info.data(), &QNetworkInformation::reachabilityChanged, limit);
    if (!changed || !info)
        co_return NetworkCheck::pathUnknown;
    co_return pathWord(*changed);
}

QCoro::Task<NetworkCheck::Result> network(const HttpClient &http, QStringList addresses, EnvMap env,
                                          NetworkLimits limits)
{
    NetworkCheck::Facts facts;
    facts.host = ParentGate::preferredLAN(addresses);
    // Both run from here on; the health request does not wait for the path.
    QCoro::Task<QString> path = pathStatus(limits.path);
    QCoro::Task<QString> wan = wanStatus(http, SharedDefaults::productPublicBase(env), limits.health);
    facts.path = co_await path;
    facts.wan = co_await wan;
    facts.proxy = proxyClause(env);
    co_return NetworkCheck::decide(facts);
}

bool soundOutputFound(const QString &pcmListPath)
{
    if (!PulsePlayback::sinkFor(std::nullopt).isEmpty())
        return true;
    // Without a sound server, espeak-ng plays straight to a device: "00-00: ALC … : playback 1".
    QFile list(pcmListPath);
    return list.open(QIODevice::ReadOnly) && list.readAll().contains(": playback");
}

// The microphone a recording opens, as the sound server lists it now; empty without one.
QString defaultMicName()
{
    const SoundServer::Facts facts = SoundServer::now();
    for (const SoundServer::Device &device : facts.inputs) {
        if (device.name == facts.defaultInput)
            return device.description;
    }
    return {};
}

MicFact openDefaultMic()
{
    MicFact fact{QStringLiteral("authorized"), false, {}};
    fact.name = defaultMicName();
    if (fact.name.isEmpty())
        return fact;
    MicCapture mic;
    const std::optional<QString> failed = mic.start();
    fact.openOK = !failed && mic.isRunning();
    mic.stop();
    return fact;
}

int keyboardCount(const QString &listPath)
{
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly))
        return -1;
    return keyboardCountIn(QString::fromUtf8(list.readAll()));
}

int keyboardCountIn(const QString &deviceList)
{
    int count = 0;
    // One block per device; its "B: KEY=" line is the key bitmap, most significant word first.
    for (const QString &block : deviceList.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        for (const QString &line : block.split(u'\n')) {
            if (!line.startsWith(QLatin1String("B: KEY=")))
                continue;
            const QStringList words = line.mid(7).split(u' ', Qt::SkipEmptyParts);
            bool ok = false;
            const quint64 lowest = words.isEmpty() ? 0 : words.last().toULongLong(&ok, 16);
            // Keys 1 to 31 (Esc, the digits, the top letter rows): a power button has none.
            if (ok && (lowest & 0xFFFFFFFEULL) == 0xFFFFFFFEULL)
                ++count;
        }
    }
    return count;
}

double frameLuma(const QImage &image)
{
    if (image.width() < 1 || image.height() < 1)
        return -1;
    return ImageWork::lumaMoments(image, 48).first;
}

}
