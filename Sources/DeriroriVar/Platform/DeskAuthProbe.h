#pragma once
#include "DeskShell/DeskPermissions.h"

#include <QString>

#include <functional>

// What the session may use of this computer: its microphone, its speech engine and a camera of
// its own. Linux asks no one: a device that opens counts as allowed, one that will not open as
// denied, no microphone at all as missing; nothing is ever "not determined", so no prompt is
// shown. Main thread.
class DeskAuthProbe {
public:
    virtual ~DeskAuthProbe() = default;
    // tryOpen: the desk is about to listen, so the default input is opened and closed again;
    // otherwise a listed input is enough (a microphone the pupil does not use is left shut).
    [[nodiscard]] virtual DeskAuth microphone(bool tryOpen) = 0;
    // The desk's own speech engine (espeak-ng) is there.
    [[nodiscard]] virtual DeskAuth speech() = 0;
    // videoSource "cam:<device>": that device; any other source: not determined.
    [[nodiscard]] virtual DeskAuth camera(const QString &videoSource) = 0;
    // The system's prompts; answered is called once, on any thread.
    virtual void requestMicrophone(std::function<void()> answered) = 0;
    virtual void requestSpeech(std::function<void()> answered) = 0;
};

class LinuxDeskAuthProbe final : public DeskAuthProbe {
public:
    [[nodiscard]] DeskAuth microphone(bool tryOpen) override;
    [[nodiscard]] DeskAuth speech() override;
    [[nodiscard]] DeskAuth camera(const QString &videoSource) override;
    // Nothing to ask: the answer is the state already read.
    void requestMicrophone(std::function<void()> answered) override { answered(); }
    void requestSpeech(std::function<void()> answered) override { answered(); }
};
