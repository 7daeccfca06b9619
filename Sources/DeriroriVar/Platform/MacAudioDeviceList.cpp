#include "Platform/MacAudioDeviceList.h"

#include "Platform/AudioDefaults.h"
#include "Platform/SoundServer.h"
#include "Support/Text.h"

#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace {

// The server's names come trimmed, without blank ones.
QList<VoiceModelTab::Device> listed(const QList<SoundServer::Device> &devices)
{
    QList<VoiceModelTab::Device> list;
    for (const SoundServer::Device &device : devices)
        list.append({device.name, device.description});
    return list;
}

} // namespace

namespace MacAudioDeviceList {

QList<VoiceModelTab::Device> inputDevices()
{
    return listed(SoundServer::now().inputs);
}

QList<VoiceModelTab::Device> outputDevices()
{
    return listed(SoundServer::now().outputs);
}

std::optional<QString> listedInput(const QString &uniqueID)
{
    const QString wanted = Text::trimmed(uniqueID);
    if (wanted.isEmpty())
        return std::nullopt;
    for (const SoundServer::Device &device : SoundServer::now().inputs) {
        if (device.name == wanted)
            return device.name;
    }
    return std::nullopt;
}

void useInput(const QString &uniqueID, AudioDefaults &defaults)
{
    if (const auto id = listedInput(uniqueID))
        defaults.setDefaultSource(*id);
}

void useInputInBackground(const QString &uniqueID)
{
    // The server's device list is read here; only pactl, which waits on the server, goes to a pool of
    // its own. The shared pool is waited for at quit, and a stopped server holds pactl.
    const auto id = listedInput(uniqueID);
    if (!id)
        return;
    // The server has one default input for the whole computer, so the choices of every caller
    // queue for it together and the newest is the one that stays.
    static std::mutex turn;
    static std::atomic<quint64> newest = 0;
    const quint64 mine = ++newest;
    static QThreadPool *const pactlPool = new QThreadPool; // never waited for
    pactlPool->start([name = *id, mine] {
        const std::lock_guard hold(turn);
        if (mine != newest.load())
            return;
        PactlDefaults pactl;
        (void)pactl.setDefaultSource(name);
    });
}

}
