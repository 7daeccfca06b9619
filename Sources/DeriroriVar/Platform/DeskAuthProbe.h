#pragma once
#include "DeskShell/DeskPermissions.h"

#include <QString>

#include <functional>
#include <memory>

// What the session may use of this computer: its microphone, its speech engine and a camera of
// its own. Linux asks no one: a device that opens counts as allowed, one that will not open as
// denied, no microphone at all as missing; nothing is ever "not determined", so no prompt is
// shown. Main thread; nothing here waits for the sound server.
class DeskAuthProbe {
public:
    virtual ~DeskAuthProbe() = default;
    // tryOpen: the desk is about to listen, so the default input is opened and closed again;
    // otherwise a listed input is enough (a microphone the pupil does not use is left shut).
    [[nodiscard]] virtual DeskAuth microphone(bool tryOpen) = 0;
    // Called, on any thread, when a state read earlier has changed since (an open tried in
    // the background came back otherwise).
    virtual void onChange(std::function<void()> changed) { (void)changed; }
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
    LinuxDeskAuthProbe();
    // The open is tried on a thread of its own that the quit does not join, one at a time;
    // until it comes back, the input counts as what the last try found (allowed at first).
    [[nodiscard]] DeskAuth microphone(bool tryOpen) override;
    void onChange(std::function<void()> changed) override;
    [[nodiscard]] DeskAuth speech() override;
    [[nodiscard]] DeskAuth camera(const QString &videoSource) override;
    // Nothing to ask: the answer is the state already read.
    void requestMicrophone(std::function<void()> answered) override { answered(); }
    void requestSpeech(std::function<void()> answered) override { answered(); }

private:
    struct Opens;
    std::shared_ptr<Opens> m_opens;
};
