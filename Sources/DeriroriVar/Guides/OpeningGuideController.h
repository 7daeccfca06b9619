#pragma once
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"

#include <QString>

#include <chrono>
#include <optional>

// The opening guide's run: when it starts by itself (once, 800 ms after neither the setup guide
// nor the settings window shows, while its done-marker says it is still needed), the clock it
// runs on, its 8.7 s end and the done-marker written by a run that reached that end. The
// drawing reads isVisible, frameTick and elapsedMs(). Main thread.
class OpeningGuideController : public SessionController {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(qint64 frameTick READ frameTick NOTIFY frameTickChanged)
public:
    explicit OpeningGuideController(SessionStore &store, SessionDelay after = SessionDelays::timer());

    [[nodiscard]] bool isVisible() const { return m_visible; }
    [[nodiscard]] qint64 frameTick() const { return m_frameTick; }
    // True while an automatic start is scheduled and not yet decided.
    [[nodiscard]] bool pending() const { return m_pending; }
    // Milliseconds since the current run started on the session's monotonic clock; 0 while
    // hidden or before any run.
    [[nodiscard]] double elapsedMs() const;
    // The done-marker in the desk's data root.
    [[nodiscard]] QString markerPath() const;

    // Starts or restarts a run; force plays even when the marker says done. path: the marker,
    // empty for the desk's own.
    void play(bool force, const QString &path = QString());
    // What the desk shows now; arms or voids the automatic start. The start page covers the
    // board like a sheet: a guide played behind it would be marked done unseen.
    void sync(bool setupGuideVisible, bool settingsVisible, bool startPageVisible = false);
    // The board is on screen: the first sync, and from now on every change of the setup-guide
    // or settings flag, or of the start page, syncs again.
    void boardShown();

    void setDelay(SessionDelay after) { m_after = std::move(after); }

    static constexpr std::chrono::milliseconds tickInterval{16}; // about 1/60 s
    inline static const QString doneLine = QStringLiteral("status opening guide done\n");

Q_SIGNALS:
    void isVisibleChanged();
    void frameTickChanged();

private:
    void finish(const QString &path, double elapsedMs);
    void scheduleTick(quint64 run);
    void setVisible(bool visible);
    void syncWithSheets();
    [[nodiscard]] bool needed(const QString &path) const;

    SessionDelay m_after;
    bool m_visible = false;
    qint64 m_frameTick = 0;
    std::optional<qint64> m_startMs;
    // Each run (and each end) takes a new number; a finish task or tick of an older run finds
    // it changed and does nothing.
    quint64 m_run = 0;
    // Each launch decision takes a new number, which voids a start scheduled under an older one.
    quint64 m_ticket = 0;
    bool m_pending = false;
    bool m_boardShown = false;
};
