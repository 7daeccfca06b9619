/*
 * Turns the name of a stroke into the samples a finger would have produced; their distances and
 * times decide which command PhoneTouchStroke makes of them. script, sequence and hold build the
 * lists, and samples picks one by name. paced marks the strokes whose samples must arrive at their
 * own times, and direct covers the names that give a finished command instead.
 */
#include "PhonePadReplay.h"

namespace PhonePadReplay {

namespace {

using Phase = PhoneTouchSample::Phase;

// t is an offset in seconds from the start of the replay; script adds now to it.
struct Point {
    Phase phase;
    double x;
    double y;
    double t;
};

QList<PhoneTouchSample> script(std::initializer_list<Point> points, double now, int fingers = 1)
{
    QList<PhoneTouchSample> out;
    for (const Point &p : points)
        out.append(PhoneTouchSample(p.phase, p.x, p.y, now + p.t, fingers));
    return out;
}

// A three-tap pattern: tap i lands at 0.3 * i and lifts 0.08 s later.
QList<PhoneTouchSample> sequence(std::initializer_list<int> fingers, double now)
{
    QList<PhoneTouchSample> out;
    int i = 0;
    for (const int f : fingers) {
        // The lifts come 0.3 s apart, inside both waits of PhoneTapSequence (0.7 and 0.32), so the
        // three taps join into one pattern.
        out.append(PhoneTouchSample(Phase::Down, 120, 160, now + 0.3 * i, f));
        out.append(PhoneTouchSample(Phase::Up, 121, 161, now + 0.3 * i + 0.08, f));
        ++i;
    }
    return out;
}

QList<PhoneTouchSample> hold(double upAt, double now)
{
    // The Move at 0.32 s lies past the 0.30 hold time of the stable preset but short of the
    // conservative 0.48, where only the hold timer can start the recording.
    return script({{Phase::Down, 120, 200, 0}, {Phase::Move, 121, 201, 0.32}, {Phase::Up, 122, 202, upAt}}, now);
}

} // namespace

QList<PhoneTouchSample> samples(const QString &name, double now)
{
    if (name == QLatin1String("swipe-left"))
        return script({{Phase::Down, 200, 120, 0}, {Phase::Move, 140, 122, 0.05}, {Phase::Up, 140, 122, 0.08}}, now);
    if (name == QLatin1String("swipe-right"))
        return script({{Phase::Down, 80, 120, 0}, {Phase::Move, 150, 122, 0.05}, {Phase::Up, 150, 122, 0.08}}, now);
    // 12 points down pass the scroll step of stable (8) and fast (4) but not that of conservative
    // (16).
    if (name == QLatin1String("scroll"))
        return script({{Phase::Down, 100, 80, 0}, {Phase::Move, 100, 92, 0.05}, {Phase::Up, 100, 92, 0.08}}, now);
    // 22 points across stay below the stable swipeMin of 35, which leaves the stroke to become a
    // pointer move on release; fast, with 20, can take it as a swipe.
    if (name == QLatin1String("cursor"))
        return script({{Phase::Down, 40, 80, 0}, {Phase::Move, 62, 83, 0.05}, {Phase::Up, 62, 83, 0.08}}, now);
    // 22 points left: beyond swipeMin of fast (20), short of stable (35).
    if (name == QLatin1String("short-left"))
        return script({{Phase::Down, 200, 120, 0}, {Phase::Move, 178, 121, 0.05}, {Phase::Up, 178, 121, 0.08}}, now);
    // 40 points left: beyond swipeMin of stable (35), short of conservative (56).
    if (name == QLatin1String("mid-left"))
        return script({{Phase::Down, 200, 120, 0}, {Phase::Move, 160, 121, 0.05}, {Phase::Up, 160, 121, 0.08}}, now);
    if (name == QLatin1String("tap"))
        return script({{Phase::Down, 120, 160, 0}, {Phase::Up, 122, 161, 0.08}}, now);
    if (name == QLatin1String("tap-2"))
        return script({{Phase::Down, 120, 160, 0}, {Phase::Up, 121, 161, 0.08}}, now, 2);
    // The lifts are 0.28 s apart, just inside the 0.32 s wait after a one-finger tap; a wider
    // spacing would make two single taps.
    if (name == QLatin1String("double-tap"))
        return script({{Phase::Down, 120, 160, 0},
                       {Phase::Up, 121, 161, 0.08},
                       {Phase::Down, 120, 160, 0.28},
                       {Phase::Up, 121, 161, 0.36}},
                      now);
    if (name == QLatin1String("seq-221"))
        return sequence({2, 2, 1}, now);
    if (name == QLatin1String("seq-222"))
        return sequence({2, 2, 2}, now);
    if (name == QLatin1String("hold"))
        return hold(2.4, now);
    if (name == QLatin1String("hold-speak"))
        return hold(12, now);
    // The finger ends 80 points above its start, which reaches cancelUp in each preset: 50, 30
    // and, exactly, 80.
    if (name == QLatin1String("hold-cancel"))
        return script({{Phase::Down, 120, 240, 0},
                       {Phase::Move, 121, 241, 0.32},
                       {Phase::Move, 120, 160, 0.9},
                       {Phase::Up, 120, 160, 2.4}},
                      now);
    return {};
}

bool paced(const QString &name)
{
    // A new stroke that relies on the hold timer must be added here as well as to samples.
    return name == QLatin1String("hold") || name == QLatin1String("hold-cancel") || name == QLatin1String("hold-speak");
}

std::optional<PadCommand> direct(const QString &name)
{
    const QString source = QStringLiteral("phone-camera-pad");
    if (name == QLatin1String("view-zoom"))
        return PadCommand::named(QStringLiteral("view_zoom"), source, 1.25);
    if (name == QLatin1String("view-pan"))
        return PadCommand::named(QStringLiteral("view_pan"), source, 0, 40, -24);
    return std::nullopt;
}

} // namespace PhonePadReplay
