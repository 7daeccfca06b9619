#pragma once
#include "Platform/ScreenFacts.h"

// Screens as a test lays them out; nullopt stands for a desktop that cannot list them.
class GivenScreens : public ScreenSource
{
public:
    explicit GivenScreens(std::optional<QList<ScreenFacts>> screens) : m_screens(std::move(screens)) {}
    std::optional<QList<ScreenFacts>> screens() override { return m_screens; }

private:
    std::optional<QList<ScreenFacts>> m_screens;
};

// A numbered screen with a panel identity, 1920 x 1080 at the origin.
inline ScreenFacts givenScreen(const QString &name, quint32 vendor = 0x10ac, quint32 model = 0x4123)
{
    ScreenFacts s;
    s.name = name;
    s.displayNumber = 1;
    s.vendor = vendor;
    s.model = model;
    s.frame = QRectF(0, 0, 1920, 1080);
    return s;
}

// The laptop's own panel, built in, at the origin.
inline ScreenFacts givenPanel()
{
    ScreenFacts panel = givenScreen(QStringLiteral("eDP-1"), 0, 0);
    panel.builtin = true;
    return panel;
}

// An attached monitor to the right of the panel.
inline ScreenFacts givenMonitorBeside()
{
    ScreenFacts monitor = givenScreen(QStringLiteral("HDMI-1"));
    monitor.frame.translate(1920, 0);
    return monitor;
}
