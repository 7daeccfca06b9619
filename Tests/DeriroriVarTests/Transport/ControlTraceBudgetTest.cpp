#include "Support/LiveProof.h"
#include "Support/SteppedClock.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/ControlMessages.h"
#include "Transport/ControlTraceBudget.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <gtest/gtest.h>

namespace {
qsizetype countStarting(const QStringList &lines, const QString &start)
{
    return std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); });
}

// A control line a flooder sends, each text as long as a peer's text may be.
QByteArray longProbe()
{
    const QString words(ControlMessages::peerTextLength, u'w');
    return QJsonDocument(QJsonObject{{"op", "pad-probe"}, {"preset", words}, {"name", words}, {"result", words}})
        .toJson(QJsonDocument::Compact);
}

// The phone's n-th line, and what the desk traces of it.
QByteArray phoneLine(int n)
{
    return QJsonDocument(QJsonObject{{"op", "orientation"}, {"ui", n}}).toJson(QJsonDocument::Compact);
}
QString phoneTrace(int n)
{
    return QStringLiteral("status phone preview ui=%1 preview=-1 flip=0 grav=0").arg(n);
}
// The trace still begins with the desk's start and holds each of the phone's lines.
void expectStartAndPhoneKept(const QStringList &lines, int phoneLines)
{
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("status app start"));
    for (int n = 0; n < phoneLines; ++n)
        EXPECT_TRUE(lines.contains(phoneTrace(n))) << n;
}
}

// One address floods the control channel at 100 traced lines a second for 150 s, each as long
// as a peer's line may be, while the phone says a line every 5 s: the trace keeps its first
// line and every line of the phone, and tells the flood's pause once. The flooder traces again
// only once the rest of the desk has written enough for its share to come back.
TEST(ControlTraceBudget, OnePeersSteadyFloodLeavesTheTracesStartAndTheOtherPeers)
{
    TestEnvironment env;
    SteppedClock time;
    ControlTraceBudget budget(time.clock);
    ControlMessages messages;
    const QHostAddress flooder(QStringLiteral("192.168.50.3"));
    const QHostAddress phone(QStringLiteral("192.168.50.2"));
    const auto feed = [&](const QByteArray &line, const QHostAddress &peer) {
        messages.handle(line, ControlPeer::Wifi, [&](const QString &words) { budget.trace(peer, words); });
    };
    const QString paused = QStringLiteral("status control trace paused peer=192.168.50.3");
    const QString resumed = QStringLiteral("status control trace resumed peer=192.168.50.3 untraced=");
    const QByteArray probe = longProbe();
    const QString floodTrace = QStringLiteral("status pad ack op=pad-probe");

    LiveProof::status(QStringLiteral("app start"));
    constexpr int perSecond = 100;
    constexpr int seconds = 150;
    int phoneLines = 0;
    for (int i = 0; i < perSecond * seconds; ++i) {
        if (i % (5 * perSecond) == 0)
            feed(phoneLine(phoneLines++), phone);
        feed(probe, flooder);
        time.advance(1.0 / perSecond);
    }

    QStringList lines = traceLines(env);
    ASSERT_NO_FATAL_FAILURE(expectStartAndPhoneKept(lines, phoneLines));
    EXPECT_EQ(countStarting(lines, paused), 1);
    EXPECT_EQ(countStarting(lines, resumed), 0);
    const qsizetype floodLines = countStarting(lines, floodTrace);
    EXPECT_GE(floodLines, ControlTraceBudget::burst / 2);

    // Quiet for a minute: the rate is whole again, but the share is not, so the flooder's next
    // line is still counted, not traced.
    time.advance(60);
    feed(probe, flooder);
    lines = traceLines(env);
    EXPECT_EQ(countStarting(lines, floodTrace), floodLines);
    EXPECT_EQ(countStarting(lines, resumed), 0);

    // The desk writes on; the flooder's old lines leave its share, and its next line ends the
    // pause with the count of what went untraced.
    for (int i = 0; i < 6000; ++i)
        LiveProof::status(QStringLiteral("desk line %1 ").arg(i) + QString(60, u'd'));
    time.advance(1);
    feed(probe, flooder);
    lines = traceLines(env);
    const QString untraced = QString::number(perSecond * seconds + 1 - floodLines);
    EXPECT_EQ(lines.filter(resumed).value(0), resumed + untraced);
    EXPECT_EQ(lines.last().left(floodTrace.size()), floodTrace);
}

// Many addresses at once, beside the phone in use that says a line every 5 s: 64 of them each
// flooding the control channel at 10 lines a second (below one peer's rate, so only their
// shares would hold them one by one), or 7,000 each traced once, as refused dials are. Together
// they hold one share: the trace keeps its first line and every line of the phone, the pause is
// told once for all of them, and once they are quiet and the desk has written on, the next
// stranger's line ends it with the count of what went untraced.
TEST(ControlTraceBudget, ManyPeersAtOnceShareOneShareBesideThePhoneInUse)
{
    struct Case {
        const char *name;
        int peers;
        int linesEach;
        int perSecond; // all of them together
        bool refusals; // one refusal line per address, instead of control lines
    };
    const Case cases[] = {
        {"64 addresses flooding the control channel", 64, 600, 640, false},
        {"7,000 addresses refused once each", 7000, 1, 100, true},
    };
    const QHostAddress phone(QStringLiteral("10.20.0.2"));
    const auto address = [](int n) {
        return QHostAddress(QStringLiteral("10.21.%1.%2").arg(n / 250).arg(n % 250 + 1));
    };
    const QByteArray probe = longProbe();
    const QString strangerTrace = QStringLiteral("status pad ack op=pad-probe");
    const QString refusedTrace = QStringLiteral("status control refused from wifi peer ");
    const QString paused = QStringLiteral("status control trace paused for other peers");
    const QString resumed = QStringLiteral("status control trace resumed for other peers untraced=");
    const QString peerPaused = QStringLiteral("status control trace paused peer=");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        SteppedClock time;
        ControlTraceBudget budget(time.clock);
        ControlMessages messages;
        const auto say = [&](const QHostAddress &peer, ControlTraceBudget::Speaker speaker, const QByteArray &line) {
            messages.handle(line, ControlPeer::Wifi, [&](const QString &w) { budget.trace(peer, w, speaker); });
        };
        const auto stranger = [&](int n) {
            const QHostAddress peer = address(n);
            if (c.refusals)
                budget.trace(peer, refusedTrace.mid(7) + peer.toString() + QStringLiteral("; the phone in use is ")
                                       + phone.toString());
            else
                say(peer, ControlTraceBudget::Speaker::Other, probe);
        };
        const auto strangersTraced = [&](const QStringList &lines) {
            qint64 bytes = 0;
            for (const QString &l : lines)
                if (l.startsWith(strangerTrace) || l.startsWith(refusedTrace))
                    bytes += l.toUtf8().size() + 1;
            return bytes;
        };

        LiveProof::status(QStringLiteral("app start"));
        const int total = c.peers * c.linesEach;
        int phoneLines = 0;
        for (int i = 0; i < total; ++i) {
            if (i % (5 * c.perSecond) == 0)
                say(phone, ControlTraceBudget::Speaker::PhoneInUse, phoneLine(phoneLines++));
            stranger(i % c.peers);
            time.advance(1.0 / c.perSecond);
        }

        QStringList lines = traceLines(env);
        ASSERT_NO_FATAL_FAILURE(expectStartAndPhoneKept(lines, phoneLines));
        EXPECT_EQ(countStarting(lines, paused), 1);
        EXPECT_EQ(countStarting(lines, peerPaused), 0);
        EXPECT_EQ(countStarting(lines, resumed), 0);
        const qint64 bytes = strangersTraced(lines);
        EXPECT_GT(bytes, ControlTraceBudget::othersShareBytes / 2);
        EXPECT_LE(bytes, ControlTraceBudget::othersShareBytes);
        const qsizetype traced = countStarting(lines, strangerTrace) + countStarting(lines, refusedTrace);

        // Quiet, and the desk writes on: a new address's line ends the pause with the count.
        time.advance(60);
        for (int i = 0; i < 6000; ++i)
            LiveProof::status(QStringLiteral("desk line %1 ").arg(i) + QString(60, u'd'));
        stranger(c.peers);
        lines = traceLines(env);
        EXPECT_EQ(lines.filter(resumed), QStringList{resumed + QString::number(total - traced)});
    }
}
