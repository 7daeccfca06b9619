/*
 * Appends lines to a trace file through a writer whose clock the test sets, then compares the
 * file's bytes with what should be there. One test covers the folding of repeated poll lines into
 * counts, the other the size cap over hours of simulated traffic. Time passes by assignment to one
 * shared field, so the hours cost no real waiting.
 */
#include "Support/Files.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceWriter.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A writer on its own file with a clock the test moves.
struct TraceFixture {
    TestEnvironment env;
    qint64 nowMs = 0;
    // The second clock function reads nowMs through this, so the fixture must stay where it was
    // built. The first returns an invalid time, which no expected text depends on.
    TraceWriter writer{Clock{[] { return QDateTime(); }, [this] { return nowMs; }}};
    // Taken from env.root(), so env must be declared above it.
    QString path = env.root() + QStringLiteral("/trace/zizivizo-live.txt");

    void at(qint64 ms, const QString &line, TraceWriter::Repeats repeats)
    {
        nowMs = ms;
        writer.append(path, line, repeats);
    }
    [[nodiscard]] QByteArray text() const { return Files::readAll(path).bytes; }
    [[nodiscard]] qint64 size() const { return QFileInfo(path).size(); }
};

constexpr auto folded = TraceWriter::Repeats::Folded;
constexpr auto written = TraceWriter::Repeats::Written;
const QString noDevice = QStringLiteral("status usb no-device\n");

QString frameLine(int frames)
{
    return QStringLiteral("sample=0 shown=720x1280 jpeg=1280x720 frames=%1 in=%2 jpeg_bytes=93021 about1080=0 "
                          "lag_ms=18.4\n")
        .arg(frames)
        .arg(frames + 3);
}

} // namespace

// A poll's line shows once, then its repeats as a count at most once a minute; an event shows
// what is left of the count before it and ends the fold.
TEST(TraceWriter, FoldsAPollsRepeats)
{
    struct Step {
        qint64 ms;
        QString line;
        TraceWriter::Repeats repeats;
    };
    struct Case {
        const char *name;
        QList<Step> steps;
        QByteArray trace;
    };
    const QString q = QStringLiteral("status drain poll empty\n");
    const QString event = QStringLiteral("status link up\n");
    // Polls at 0 to 130 s make 131 lines: the first is shown, and the counts 59 + 60 + 11 stand
    // for the other 130.
    QList<Step> everySecond;
    for (qint64 s = 0; s <= 130; ++s)
        everySecond.append({s * 1000, noDevice, folded});
    everySecond.append({131'000, event, written});
    const Case cases[] = {
        {"a count a minute, the rest before the next event", everySecond,
         "status usb no-device\nstatus usb no-device ×59\nstatus usb no-device ×60\nstatus usb no-device ×11\n"
         "status link up\n"},
        {"two polls between them fold each",
         {{0, noDevice, folded}, {500, q, folded}, {1000, noDevice, folded}, {1500, q, folded},
          {2000, noDevice, folded}, {3000, event, written}},
         "status usb no-device\nstatus drain poll empty\nstatus usb no-device ×2\nstatus drain poll empty ×1\n"
         "status link up\n"},
        {"after an event the poll shows again",
         {{0, noDevice, folded}, {1000, event, written}, {2000, noDevice, folded}},
         "status usb no-device\nstatus link up\nstatus usb no-device\n"},
        {"a poll back after a quiet minute shows again",
         {{0, noDevice, folded}, {70'000, noDevice, folded}}, "status usb no-device\nstatus usb no-device\n"},
        {"events are never folded", {{0, event, written}, {1000, event, written}}, "status link up\nstatus link up\n"},
        {"a count never lands inside a line written in parts",
         {{0, noDevice, folded}, {1000, noDevice, folded}, {2000, QStringLiteral("status a"), written},
          {3000, QStringLiteral(" b\n"), written}},
         "status usb no-device\nstatus usb no-device ×1\nstatus a b\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so no file content or pending count carries over.
        TraceFixture t;
        for (const Step &s : c.steps)
            t.at(s.ms, s.line, s.repeats);
        EXPECT_EQ(t.text(), c.trace);
    }
}

// A day's worth of trace stays within the cap: an idle hour of USB polls folds to a line a
// minute, and hours of a streaming phone's frame lines lose their oldest lines, whole.
TEST(TraceWriter, AnIdleHourAndAStreamingPhoneStayUnderTheCap)
{
    TraceFixture t;
    qint64 ms = 0;
    for (; ms < 3600 * 1000; ms += 1000)
        t.at(ms, noDevice, folded);
    t.at(ms, QStringLiteral("status usb connect 47210 1\n"), written);
    const QByteArray idle = t.text();
    EXPECT_LT(idle.size(), 2 * 1024) << "3,600 polls";
    // The first line, 59 counts written by the minute, the rest before the event and the event
    // itself: 62 lines. In polls that is 1 + 59 + 58 × 60 + 60 = 3,600.
    EXPECT_EQ(idle.count('\n'), 1 + 59 + 1 + 1);
    EXPECT_TRUE(idle.endsWith("status usb no-device ×60\nstatus usb connect 47210 1\n"));

    qint64 largest = 0;
    int frames = 0;
    // Three hours at one line per 800 ms give 13,500 frame lines of about a hundred bytes.
    for (const qint64 end = ms + 3 * 3600 * 1000; ms < end; ms += 800) {
        t.at(ms, frameLine(++frames), written);
        if (frames % 75 == 1) // the link's statistics a minute
            t.at(ms, QStringLiteral("status link stats rx=%1 drops=0\n").arg(frames), written);
        // Measured in each round, since a look at the end would miss a peak between trims.
        largest = std::max(largest, t.size());
    }
    EXPECT_LE(largest, TraceWriter::capBytes);
    const QByteArray trace = t.text();
    // Whole lines are dropped, so a trim can end somewhat below its target; 256 bytes is more than
    // two of these lines.
    EXPECT_GE(trace.size(), TraceWriter::trimToBytes - 256) << "trimmed to leave room, not emptied";
    // 13,500 divides by 75, so no statistics line follows the last frame line. Another duration
    // could end differently.
    EXPECT_TRUE(trace.endsWith(frameLine(frames).toUtf8()));
    EXPECT_TRUE(trace.startsWith("sample=0 shown=") || trace.startsWith("status link stats")) << "whole first line";
    EXPECT_FALSE(trace.contains("usb no-device")) << "the oldest lines went first";
}
