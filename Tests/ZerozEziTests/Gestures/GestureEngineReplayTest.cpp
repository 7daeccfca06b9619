/*
 * Runs seeded random input through the gesture engine in two set-ups and through the box machine
 * alone, and boils each run down to 23 lines of text. HandStream makes the hands and time steps,
 * RecordingSink collects the engine's clip calls and Digest hashes and counts. allStreams() does
 * the runs once; one test compares the lines with the recorded file, the other looks only at the
 * counts. Each run takes its random numbers from a single generator, so adding, dropping or
 * reordering one draw changes everything after it and calls for a newly written file.
 */
#include "Gestures/GestureClipSink.h"
#include "Gestures/GestureEngine.h"
#include "HandScript.h"
#include "Support/Printers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

// Long randomised hand streams through the engine and the pinch-box machine, every output of
// every picture written down and digested per block of pictures. The digests in
// "engine-streams.txt" were taken from these streams; any change in what the engine decides,
// down to the last bit of a rectangle or a status text, shows as the first block that differs.
// VOZE_WRITE_STREAMS=1 writes the file afresh instead of comparing.

namespace {

// Together these give 20 block lines per stream. The block size must divide the number of
// pictures, or the last ones would show only in the whole digest. Changing either makes the
// recorded file stale.
constexpr int pictures = 20000;
constexpr int blockSize = 1000;
const QString streamsFile = QStringLiteral(VOZE_TEST_DATA_DIR "/engine-streams.txt");

// 17 significant digits tell any two different doubles apart, so a change in the last bit changes
// the text: 0.1 is written as 0.10000000000000001.
QString num(double v)
{
    return QString::number(v, 'g', 17);
}

QString rectText(const QRectF &r)
{
    return num(r.x()) + u',' + num(r.y()) + u',' + num(r.width()) + u',' + num(r.height());
}

QString pointText(QPointF p)
{
    return num(p.x()) + u',' + num(p.y());
}

QString eventText(const std::optional<BoxEvent> &e)
{
    if (!e)
        return QStringLiteral("-");
    const char *kind = e->kind == BoxEvent::Kind::Draft ? "D" : e->kind == BoxEvent::Kind::Commit ? "C" : "X";
    return QLatin1String(kind) + u' ' + rectText(e->rect);
}

// Every call the engine makes on its clip sink, written down in order.
struct RecordingSink : GestureClipSink {
    QStringList lines;

    void add(double t, const QList<GestureClipHandRow> &hands, const QString &phase, const QString &status) override
    {
        QString line = QStringLiteral("add ") + num(t) + u' ' + phase + u' ' + status;
        for (const GestureClipHandRow &h : hands) {
            line += QStringLiteral(" [") + h.id;
            for (const QPointF &p : h.points)
                line += u' ' + pointText(p);
            for (const double c : h.confidence)
                line += u' ' + num(c);
            if (h.hand) {
                const PCHand &f = *h.hand;
                line += QStringLiteral(" f ") + f.id + u' ' + pointText(f.indexTip) + u' ' + num(f.pinchRatio) + u' '
                    + QString::number(f.isPinching) + QString::number(f.isFist) + QString::number(f.isOpenPalm)
                    + QString::number(f.isTightPinch) + u' ' + num(f.tipSpeed);
            }
            line += u']';
        }
        lines.append(line);
    }
    void event(const QString &kind, double t, const QString &reason, const std::optional<QRectF> &rect,
               const QJsonObject &extra) override
    {
        lines.append(QStringLiteral("event ") + kind + u' ' + num(t) + u' ' + reason + u' '
                     + (rect ? rectText(*rect) : QStringLiteral("-")) + u' ' + extra.value("source").toString());
    }
};

// Hands of the generated stream: up to three, each with its own pose and a drifting index tip.
// Poses persist for a while and often change for both hands at once, so that boxes are framed,
// sent and dropped.
class HandStream {
public:
    explicit HandStream(quint32 seed) : m_rng(seed) {}

    QList<Hand21> next()
    {
        // One picture in 40 draws the number of hands anew: 75 times in 100 it is two, otherwise 0
        // to 3 with equal chance, so about 81 draws in 100 give two hands.
        if (m_rng.bounded(40) == 0)
            m_count = int(m_rng.bounded(100) < 75 ? 2 : m_rng.bounded(4));
        if (m_rng.bounded(10) == 0) {
            // One pose is drawn for all slots, and each slot takes it 60 times in 100 or else
            // draws its own. This is what makes both hands change together.
            const int pose = int(m_rng.bounded(poseCount));
            for (Slot &s : m_slots)
                s.pose = m_rng.bounded(100) < 60 ? pose : int(m_rng.bounded(poseCount));
        }
        // Now and then the hands come close for a while, so that small and flat boxes are framed
        // too, or both jump elsewhere, as a detector that lost them would show.
        if (m_close == 0 && m_rng.bounded(150) == 0) {
            // The hands stay close for 20 to 59 pictures. The second is put within 0.08 across and
            // 0.05 down of the first; m_apart keeps its old place, and it jumps back there when
            // the count reaches 0.
            m_close = 20 + int(m_rng.bounded(40));
            m_apart = m_slots[1].tip;
            m_slots[1].tip = m_slots[0].tip + QPointF((m_rng.generateDouble() - 0.5) * 0.16, (m_rng.generateDouble() - 0.5) * 0.1);
        } else if (m_close > 0 && --m_close == 0) {
            m_slots[1].tip = m_apart;
        }
        if (m_rng.bounded(300) == 0) {
            for (Slot &s : m_slots)
                s.tip = {0.1 + m_rng.generateDouble() * 0.8, 0.1 + m_rng.generateDouble() * 0.6};
        }
        QList<Hand21> hands;
        for (int i = 0; i < m_count; ++i) {
            Slot &s = m_slots[size_t(i)];
            if (m_rng.bounded(25) == 0)
                s.pose = int(m_rng.bounded(poseCount));
            if (m_rng.bounded(60) == 0)
                s.chirality = int(m_rng.bounded(3));
            // Usually the tip moves at most 0.006 per picture along each axis; one time in 50 it
            // may move up to 0.06.
            const double step = m_rng.bounded(50) == 0 ? 0.12 : 0.012;
            s.tip.rx() = std::clamp(s.tip.x() + (m_rng.generateDouble() - 0.5) * step, 0.02, 0.98);
            s.tip.ry() = std::clamp(s.tip.y() + (m_rng.generateDouble() - 0.5) * step, 0.02, 0.8);
            QList<QPointF> p = HandScript::points(s.tip, poseOf(s.pose), ratioScale);
            QHash<VisionJointName, HandJoint> joints;
            const double confidence = m_rng.bounded(150) == 0 ? 0.2 : 0.9;
            for (int j = 0; j < 21; ++j)
                joints.insert(VisionJointName(j), HandJoint{p.at(j).x(), p.at(j).y(), confidence});
            // Now and then one joint fades: a weak arm, a lost tip, a hand without points.
            if (m_rng.bounded(20) == 0)
                joints[VisionJointName(m_rng.bounded(21))].confidence = m_rng.bounded(2) ? 0.2 : 0;
            static const QString chiralities[] = {QStringLiteral("left"), QStringLiteral("right"),
                                                  QStringLiteral("unknown")};
            hands.append(*Hand21::fromJoints(joints, chiralities[s.chirality]));
        }
        // Detection order is not left to right.
        if (hands.size() >= 2 && m_rng.bounded(2))
            std::swap(hands[0], hands[1]);
        return hands;
    }

    // Mostly steady pictures, some uneven, a few long gaps; longer ones while a hand is away.
    double step()
    {
        // engineStream() calls step() before next(), so m_count is still the previous picture's.
        // With fewer than two hands a gap of 0.5 to 11.5 s comes 20 times in 400, otherwise once
        // in 400.
        const quint32 r = m_rng.bounded(400);
        if (r == 0 || (m_count < 2 && r < 20))
            return 0.5 + m_rng.generateDouble() * 11;
        if (r < 40)
            return 0.01 + m_rng.generateDouble() * 0.08;
        return 1.0 / 32;
    }

    // Lets the driving loop draw from the same generator, so each extra roll shifts all hands and
    // times that follow.
    quint32 roll(quint32 below) { return m_rng.bounded(below); }

private:
    // Must match poseOf(): 0 to 5 have a case of their own and 6 takes the default.
    static constexpr int poseCount = 7;
    static constexpr double ratioScale = 1.2;
    static HandScript::Pose poseOf(int pose)
    {
        switch (pose) {
        case 0: return HandScript::pinch;
        case 1: return HandScript::open;
        case 2: return HandScript::half;
        case 3: return HandScript::fist;
        case 4: return {0.5, 1.3, 1.0, 1.0, 1.0}; // let go without opening
        case 5: return {0.36, 1.3, 1.0, 1.0, 1.0}; // held only by a latch
        default: return {0.6, 1.5, 1.5, 1.0, 1.0}; // open by ratio, not by palm
        }
    }
    struct Slot {
        int pose = 1;
        int chirality = 2;
        QPointF tip;
    };
    QRandomGenerator m_rng;
    int m_count = 2;
    int m_close = 0;
    QPointF m_apart;
    std::array<Slot, 3> m_slots{Slot{1, 0, {0.25, 0.35}}, Slot{1, 1, {0.65, 0.5}}, Slot{1, 2, {0.45, 0.2}}};
};

// Digests a stream of lines per block of pictures; also counts what happened, so a stream
// that never reaches some outcome does not pass unnoticed.
struct Digest {
    QStringList out;
    QCryptographicHash block{QCryptographicHash::Sha256};
    QCryptographicHash whole{QCryptographicHash::Sha256};
    QMap<QString, int> counts;

    void line(const QString &text)
    {
        // The line end is hashed too, so text that moves from one line to the next still changes
        // the digest.
        const QByteArray bytes = text.toUtf8() + '\n';
        block.addData(bytes);
        whole.addData(bytes);
    }
    void endPicture(int i)
    {
        // i counts from 0, so picture 999 closes block 0 and picture 1000 begins block 1.
        if ((i + 1) % blockSize != 0)
            return;
        out.append(QStringLiteral("block %1 ").arg(i / blockSize) + QString::fromLatin1(block.result().toHex().left(24)));
        block.reset();
    }
    QStringList finish(const QString &name)
    {
        QStringList all{QStringLiteral("stream ") + name};
        QStringList seen;
        // QMap runs through its keys in sorted order, which keeps the counts line the same from
        // run to run.
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            seen.append(it.key() + u'=' + QString::number(it.value()));
        all.append(QStringLiteral("counts ") + seen.join(u' '));
        all += out;
        all.append(QStringLiteral("whole ") + QString::fromLatin1(whole.result().toHex()));
        return all;
    }
};

GestureEngine makeEngine(bool pcBox)
{
    return pcBox ? GestureEngine(true, false, GestureRules::builtIn()) : GestureEngine();
}

std::optional<BoxEvent> stepEngine(GestureEngine &e, const QList<Hand21> &hands, double now)
{
    return e.step(hands, now);
}

QString dropNote(const GestureEngine &e)
{
    return e.cropqNote() ? BoxDropNotes::toString(*e.cropqNote()) : QString();
}

QString machineReason(const PCBoxMachine &m)
{
    return m.lastReason().toString();
}

QStringList engineStream(const QString &name, bool pcBox, quint32 seed)
{
    HandStream stream(seed);
    // Declared before the engine, which is handed its address, so that the sink is destroyed after
    // the engine.
    RecordingSink sink;
    GestureEngine e = makeEngine(pcBox);
    if (pcBox)
        e.setClipSink(&sink);
    Digest d;
    double now = 700000000;
    const GestureTuning tunings[] = {GestureTuning::standard, GestureTuning::stable, GestureTuning::sensitive};
    for (int i = 0; i < pictures; ++i) {
        now += stream.step();
        if (stream.roll(3000) == 0) {
            const GestureTuning &t = tunings[stream.roll(3)];
            // Happens about 7 times in 20000 pictures, in the middle of the run, so a new tuning
            // meets whatever draft or phase the engine is in.
            e.apply(t);
            d.line(QStringLiteral("apply ") + num(t.holdSeconds) + u' ' + num(t.pinchEnter));
        }
        const auto out = stepEngine(e, stream.next(), now);
        QString line = QString::number(i) + u' ' + eventText(out) + u' ' + QString::number(e.lastDropWasMisTouch())
            + u' ' + dropNote(e) + u' ' + QString::number(e.hasDraft()) + QString::number(e.isArmed())
            + QString::number(e.isReleasing()) + QString::number(e.sawBothPinch()) + u' ' + e.pcStatus() + u' '
            + PCBoxMachine::toString(e.pcBox().phase()) + u' ' + machineReason(e.pcBox()) + QStringLiteral(" r");
        for (const double r : e.lastPinchRatios())
            line += u' ' + num(r);
        line += QStringLiteral(" c");
        for (const HandJoint &c : e.activeCorners())
            line += u' ' + num(c.x) + u',' + num(c.y) + u',' + num(c.confidence);
        d.line(line);
        for (const QString &s : std::as_const(sink.lines))
            d.line(s);
        // The sink was filled during this picture's step. Without clearing, the same calls would
        // be digested again with the next picture.
        sink.lines.clear();
        if (out)
            ++d.counts[out->kind == BoxEvent::Kind::Commit ? QStringLiteral("commit") : QStringLiteral("draft")];
        if (e.lastDropWasMisTouch())
            ++d.counts[QStringLiteral("drop-") + dropNote(e)];
        // The session's hands-drop rule: a forced commit now and then.
        if (!pcBox && stream.roll(50) == 0) {
            // Comes after the picture's own line, so any effect on the engine's state shows from
            // the next picture on. The pinch-box run never gets here and makes no draw for it.
            const auto forced = e.forceCommitDraft();
            d.line(QStringLiteral("force ") + (forced ? rectText(*forced) : QStringLiteral("-")));
            if (forced)
                ++d.counts[QStringLiteral("forced")];
        }
        d.endPicture(i);
    }
    return d.finish(name);
}

// The machine alone, fed features straight, as its own randomised test does.
QStringList machineStream(const QString &name, quint32 seed)
{
    QRandomGenerator rng(seed);
    PCBoxMachine m(GestureRules::builtIn());
    Digest d;
    // A letter's chance is how often it stands here: with ten characters, P comes up four times in
    // ten, O twice and the others once. The bound of 10 in the draws below must follow the length.
    const char poses[] = "PPPPLOOWH-";
    char a = 'O', b = 'O';
    double ax = 0.2, bx = 0.6, ay = 0.3, by = 0.5;
    double t = 0;
    for (int i = 0; i < pictures; ++i) {
        t += rng.bounded(20) == 0 ? rng.generateDouble() * 0.6 : 1.0 / 32;
        if (rng.bounded(8) == 0)
            a = poses[rng.bounded(10)];
        if (rng.bounded(8) == 0)
            b = poses[rng.bounded(10)];
        ax = std::clamp(ax + (rng.generateDouble() - 0.5) * 0.03, 0.0, 1.0);
        bx = std::clamp(bx + (rng.generateDouble() - 0.5) * 0.03, 0.0, 1.0);
        ay = std::clamp(ay + (rng.generateDouble() - 0.5) * 0.02, 0.0, 1.0);
        by = std::clamp(by + (rng.generateDouble() - 0.5) * 0.02, 0.0, 1.0);
        QList<PCHand> hands;
        // A hand with '-' is left out and draws no speed, so the pose also shifts the later draws.
        // The order stays a, then b, even when their x values have crossed.
        for (const auto &[pose, x, y] : {std::tuple{a, ax, ay}, std::tuple{b, bx, by}}) {
            if (pose == '-')
                continue;
            PCHand h = HandScript::handOf(pose, x, y);
            h.tipSpeed = rng.generateDouble() * 400;
            hands.append(h);
        }
        const QList<PCBoxEvent> events = m.step(hands, t);
        QString line = QString::number(i) + u' ' + PCBoxMachine::toString(m.phase()) + u' ' + m.status() + QStringLiteral(" | ")
            + machineReason(m) + u' ' + num(m.grabStartTime()) + u' ' + QString::number(int(m.clutch())) + u' '
            + (m.lastDraftRect() ? rectText(m.lastDraftRect()->toRectF()) : QStringLiteral("-"));
        for (const PCBoxEvent &e : events) {
            line += u' ' + PCBoxEvent::toString(e.kind) + u':' + e.source + u':'
                + (e.rect ? rectText(e.rect->toRectF()) : QStringLiteral("-"));
            ++d.counts[PCBoxEvent::toString(e.kind)];
        }
        d.line(line);
        // About ten times per stream the machine is reset in whatever phase it has reached, and
        // the pictures after it show whether old state leaks through.
        if (rng.bounded(2000) == 0) {
            m.reset();
            d.line(QStringLiteral("reset"));
        }
        d.endPicture(i);
    }
    return d.finish(name);
}

const QStringList &allStreams()
{
    // Run once, on first use, and shared by both tests. Each call has its own seed and a new
    // engine or machine, so the streams do not affect one another; their order here is their order
    // in the file.
    static const QStringList streams = engineStream(QStringLiteral("pinch-box engine"), true, 28)
        + engineStream(QStringLiteral("legacy engine"), false, 29)
        + engineStream(QStringLiteral("legacy engine, second run"), false, 30)
        + machineStream(QStringLiteral("pinch-box machine"), 31);
    return streams;
}

}

TEST(GestureEngineReplay, StreamsMatchTheRecordedDigests)
{
    const QStringList &actual = allStreams();
    if (qEnvironmentVariableIntValue("VOZE_WRITE_STREAMS") == 1) {
        // Writing mode replaces the file and ends as skipped, so it does not look like a
        // comparison that succeeded.
        QFile out(streamsFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((actual.join(u'\n') + u'\n').toUtf8());
        GTEST_SKIP() << "wrote " << streamsFile.toStdString();
    }
    QFile in(streamsFile);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << streamsFile.toStdString();
    // SkipEmptyParts drops the empty part after the final line end, which would otherwise count as
    // one line too many.
    const QStringList expected = QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Must hold before the loop, which indexes both lists with one counter: four streams of 23
    // lines make 92.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual.at(i), expected.at(i)) << "line " << i + 1;
}

TEST(GestureEngineReplay, StreamsReachEveryOutcome)
{
    const QStringList &streams = allStreams();
    for (const char *needed : {"commit=", "drop-released_unformed=", "forced=", "CLEAR=", "COMMIT="}) {
        SCOPED_TRACE(needed);
        // A key enters the counts only when it is first raised, so finding it means at least one
        // such outcome. One stream is enough. Case matters: commit= is counted for the engine,
        // COMMIT= for the machine alone.
        EXPECT_TRUE(std::any_of(streams.begin(), streams.end(), [&](const QString &line) {
            return line.startsWith(u"counts") && line.contains(QLatin1String(needed));
        }));
    }
}
