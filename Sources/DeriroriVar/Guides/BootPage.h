#pragma once
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"

#include <QUrl>

#include <chrono>
#include <optional>

// Where the boot animation's page comes from and the timers its view runs on: the page
// compiled into the desk ("boot_animation.html", with whatever lies beside it) unless a test
// names another or none. Main thread.
class BootPage : public SessionController {
    Q_OBJECT
public:
    explicit BootPage(SessionStore &store);

    // None when the desk carries no boot page.
    [[nodiscard]] const std::optional<QUrl> &page() const { return m_page; }
    void setPage(std::optional<QUrl> page) { m_page = std::move(page); }
    [[nodiscard]] const SessionDelay &delay() const { return m_after; }
    void setDelay(SessionDelay after) { m_after = std::move(after); }

    // The compiled-in page, or none when the build left it out.
    [[nodiscard]] static std::optional<QUrl> builtIn();

    // The longest the boot phase waits for the page.
    static constexpr std::chrono::milliseconds fallback{2700};
    // How long the desk's own drawing of the mark plays before the page's view is made.
    static constexpr std::chrono::milliseconds markRun{1650};

private:
    std::optional<QUrl> m_page = builtIn();
    SessionDelay m_after = SessionDelays::timer();
};
