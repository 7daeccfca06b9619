#pragma once
#include "Voice/VoiceModelTab.h"

#include <QList>
#include <QString>

class AudioDefaults;

// The computer's microphones and speakers for the voice settings, as the sound server lists
// them (ids are its source and sink names), and the choice of the default microphone.
// No state; any thread.
namespace MacAudioDeviceList {
// Inputs in the server's order; a device whose name is blank is left out; names trimmed.
[[nodiscard]] QList<VoiceModelTab::Device> inputDevices();
// Outputs in the server's order, the same way.
[[nodiscard]] QList<VoiceModelTab::Device> outputDevices();
// Makes the listed input with this id (surrounding blanks ignored) the default input; an id
// that names no input changes nothing. Failures are not reported.
void useInput(const QString &uniqueID, AudioDefaults &defaults);
void useInput(const QString &uniqueID);
}
