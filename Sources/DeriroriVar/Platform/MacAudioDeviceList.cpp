#include "Platform/MacAudioDeviceList.h"

#include "Platform/AudioDefaults.h"
#include "Support/Text.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

QList<VoiceModelTab::Device> listed(const QList<QAudioDevice> &devices)
{
    QList<VoiceModelTab::Device> list;
    for (const QAudioDevice &device : devices) {
        const QString name = Text::trimmed(device.description());
        if (!name.isEmpty())
            list.append({QString::fromUtf8(device.id()), name});
    }
    return list;
}

} // namespace

namespace MacAudioDeviceList {

QList<VoiceModelTab::Device> inputDevices()
{
    return listed(QMediaDevices::audioInputs());
}

QList<VoiceModelTab::Device> outputDevices()
{
    return listed(QMediaDevices::audioOutputs());
}

void useInput(const QString &uniqueID, AudioDefaults &defaults)
{
    const QString wanted = Text::trimmed(uniqueID);
    if (wanted.isEmpty())
        return;
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        const QString id = QString::fromUtf8(device.id());
        if (id == wanted) {
            defaults.setDefaultSource(id);
            return;
        }
    }
}

void useInput(const QString &uniqueID)
{
    PactlDefaults pactl;
    useInput(uniqueID, pactl);
}

}
