#pragma once
#include "DeskShell/DeskPermissions.h"
#include "Session/SessionController.h"

#include <QUrl>

#include <functional>
#include <memory>

class DeskAuthProbe;

// The computer's microphone and speech engine are optional (the pupil may speak through the
// phone), so they are asked for only when the voice settings route sound or recognition
// through the computer; the one missing thing is published as the board's permission line.
class PermissionControl : public SessionController {
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl &)>;
    // Whether this computer has a settings panel to open for a "settings:<panel>" page.
    using PanelCheck = std::function<bool(const QString &panel)>;
    // No probe: this computer's (LinuxDeskAuthProbe); no opener: the desktop's settings panel
    // for "settings:" pages (SystemSettingsPanel), the URL opener for others.
    explicit PermissionControl(SessionStore &store, std::shared_ptr<DeskAuthProbe> probe = nullptr,
                               Opener open = {});
    ~PermissionControl() override;

    void bootStep(BootStep step) override;

    // Asks for what the settings need and is not decided yet; each answer refreshes.
    void requestDeskPermissions();
    // Reads the states again and publishes the line (the push-to-talk hint while a phone
    // turn waits for its text).
    void refreshPermissions();
    // The pupil tried to talk through a computer that has no microphone: from now on the line
    // says so. Before that a missing microphone is nobody's concern.
    void noteMicrophoneTried();
    // The banner's button: the line's settings page, or where this computer has no panel for
    // it ("怎么打开"), what to do written into the status line.
    Q_INVOKABLE void openPermissionSettings();

    // Tests put in a probe and an opener of their own.
    void setProbe(std::shared_ptr<DeskAuthProbe> probe);
    void setOpener(Opener open);
    void setPanelCheck(PanelCheck check);
    // What reads and asks for the states; the listening turn asks through it too.
    [[nodiscard]] DeskAuthProbe &probe() const { return *m_probe; }

    struct Needs {
        bool microphone = false; // the computer's microphone
        bool speech = false;     // the computer's speech recognition
    };
    [[nodiscard]] Needs needs() const;

private:
    void listenToProbe();

    std::shared_ptr<DeskAuthProbe> m_probe;
    // The line as the banner shows it: without a panel here, its button says what to do.
    [[nodiscard]] std::optional<DeskPermissionLine> onThisComputer(std::optional<DeskPermissionLine> line) const;

    Opener m_open;
    PanelCheck m_hasPanel;
    bool m_microphoneTried = false;
};
