#pragma once
#include "Voice/VoiceModelTab.h"

#include <QList>
#include <QString>

#include <optional>

class AudioDefaults;

// The computer's microphones and speakers for the voice settings, as the sound server lists
// them (ids are its source and sink names), and the choice of the default microphone.
namespace MacAudioDeviceList {
// Inputs in the server's order; a device whose name is blank is left out; names trimmed.
[[nodiscard]] QList<VoiceModelTab::Device> inputDevices();
// Outputs in the server's order, the same way.
[[nodiscard]] QList<VoiceModelTab::Device> outputDevices();
// The listed input with this id, surrounding blanks ignored; none when no input has it.
// (" desk_mic ") -> "desk_mic"; ("hdmi_out") -> none.
[[nodiscard]] std::optional<QString> listedInput(const QString &uniqueID);
// Makes the listed input with this id the default input; an id that names no input changes
// nothing. Failures are not reported. Waits for defaults.
void useInput(const QString &uniqueID, AudioDefaults &defaults);
// The same through pactl on a worker thread, since the sound server may be slow to answer or
// not answer at all: returns at once. Choices reach the server one at a time, and one that a
// later choice overtook before it ran is left out. Main thread.
void useInputInBackground(const QString &uniqueID);
}
