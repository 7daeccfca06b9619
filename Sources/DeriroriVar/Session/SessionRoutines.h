#pragma once
#include "Platform/AudioFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Small rules the session's features share; none keeps state.
namespace SessionRoutines {
// The recording format for dictation: the input's own when usable, else the device format
// after connecting the input to the muted mix (traced "status mic format repaired rate=… ch=…");
// none when neither is usable.
[[nodiscard]] std::optional<AudioFormat> prepareDictationFormat(DictationInput &input);
// Every numeric IPv4 address of this computer in interface order, loopback and interfaces
// that are down included, an address on two interfaces twice; empty when none can be listed.
[[nodiscard]] QStringList ipv4Hosts();
// The picture as PNG; none when the bytes are no picture.
[[nodiscard]] std::optional<QByteArray> pngEncoded(const QByteArray &data);
// A probe line that reports a reachable service answering HTTP 200: "连通 · … HTTP 200 …".
[[nodiscard]] bool probeAnswered(const QString &text);
// The same with an empty reply: "连通 · … HTTP 200 … 空回复".
[[nodiscard]] bool probeEmptyText(const QString &text);
// The text the model is asked with for a staged shot: the typed text, or the solve prompt
// when nothing was typed (blanks count as typed).
[[nodiscard]] QString stagedShotPrompt(const QString &typed);
}
