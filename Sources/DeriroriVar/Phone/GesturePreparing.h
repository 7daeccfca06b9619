#pragma once
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"

#include <QString>
#include <optional>

// While hand tracking warms up on the phone board, the desk shows that gestures are not ready
// yet; once a board picture and tracked hands have both been seen it says for 2.5 s that
// gesture boxes can be drawn, then the status lines go back to the board's title. Armed when
// the phone board comes up, cleared when it goes. Main thread.
class GesturePreparing : public SessionController {
    Q_OBJECT
public:
    explicit GesturePreparing(SessionStore &store, SessionDelay after = SessionDelays::timer());

    // Waits for the first board picture and the first hands again.
    void arm();
    // A board picture or tracked hands arrived.
    void noteBoardPicture();
    void noteHands();
    // Ends preparing at once and drops a pending restore; announceReady shows the tip without one.
    Q_INVOKABLE void clear(bool announceReady);

    // Where the board window's status overlay goes; empty: there is no board window.
    void setOverlay(std::function<void(const std::optional<QString> &text)> overlay) { m_overlay = std::move(overlay); }
    void setDelay(SessionDelay after) { m_after = std::move(after); }

    [[nodiscard]] bool isPreparing() const { return m_isPreparing; }

    inline static const QString readyTip = QStringLiteral("可以用手势框题了");
    static constexpr std::chrono::milliseconds restoreAfter{2500};

private:
    void maybeFinish();
    void clearOverlay();

    SessionDelay m_after;
    std::function<void(const std::optional<QString> &)> m_overlay;
    bool m_isPreparing = false;
    bool m_sawCameraFrame = false;
    bool m_sawHands = false;
    // A restore is cancelled by moving this on: the pending one then finds it changed.
    quint64 m_restoreGeneration = 0;
};
