#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// A recording format as the dictation input reports it.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioFormat &) const = default;
    [[nodiscard]] bool usable() const { return sampleRate > 0 && channels > 0; }
};

// The microphone side of dictation as the format repair sees it; the voice work gives the
// real one.
class DictationInput {
public:
    virtual ~DictationInput() = default;
    [[nodiscard]] virtual AudioFormat outputFormat() = 0; // what the input hands on
    [[nodiscard]] virtual AudioFormat inputFormat() = 0;  // what the device delivers
    // Mutes the mix (the microphone is never heard) and connects the input to it in format.
    virtual void silenceAndConnect(const AudioFormat &format) = 0;
};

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
