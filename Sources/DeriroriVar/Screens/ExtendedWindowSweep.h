#pragma once
#include "Session/SessionDelay.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class ScreenSource;
struct ScreenFacts;

// The board's watch over second-screen desk windows, which it never opens: each screen check
// writes one trace line about the screens, once they are read, and sweeps stray windows 0.3,
// 1.0, 2.5 and 5.0 s later (each check adds its own four; every one runs). Main thread.
class ExtendedWindowSweep : public QObject {
    Q_OBJECT
public:
    explicit ExtendedWindowSweep(QObject *parent = nullptr);
    ~ExtendedWindowSweep() override;

    // Where the screens are read and where the sweeps wait (tests).
    void setSource(std::unique_ptr<ScreenSource> source);
    void setDelay(SessionDelay after) { m_after = std::move(after); }

    // The screens' line for this display setting, then the four sweeps.
    void check(const QString &display);
    // Closes every window titled "扩展画面" or identified "extended", shown or hidden, and
    // traces how many of them were on screen, when any were.
    static void sweep();

    // "status extend sync mode=automatic screens=2 distinct=2 spread=1 names=A|B\n"
    [[nodiscard]] static QString syncLine(const QString &display, const QList<ScreenFacts> &screens);
    static constexpr std::chrono::milliseconds sweepsAfter[] = {std::chrono::milliseconds(300),
                                                                std::chrono::milliseconds(1000),
                                                                std::chrono::milliseconds(2500),
                                                                std::chrono::milliseconds(5000)};

private:
    std::unique_ptr<ScreenSource> m_source;
    SessionDelay m_after = SessionDelays::timer();
};
