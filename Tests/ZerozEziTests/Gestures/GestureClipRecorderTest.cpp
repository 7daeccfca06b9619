/*
 * Checks the recorder that cuts short windows of hand frames out of a rolling buffer and saves
 * them as JSON clips, and at the end the live parameters made from the tuning presets. A typical
 * test feeds frames through Bench, reports an event or a mark at a chosen time, then compares the
 * recorder's lists and write count with the file on disk. Engine events wait in pending() until a
 * frame reaches the end of their window, while a clip made by a mark itself is written at once.
 */
#include "Gestures/CropqLiveParams.h"
#include "Gestures/GestureClipRecorder.h"
#include "LocalZone.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QTimeZone>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Clip = GestureClipRecorder::Clip;

// 2025-03-14 08:30:05 UTC, in seconds since 1970.
constexpr double t0 = 1741941005;
const QDateTime wallNow = QDateTime::fromSecsSinceEpoch(qint64(t0), QTimeZone::utc());

// A recorder writing below the test's root, with the wall clock at t0; the computer's zone is UTC.
struct Bench {
    // Members are initialised in the order they are declared: root is read from zone and the
    // recorder is built from root, so the order of these three must stay.
    LocalZone zone{"UTC"};
    QString root = zone.env().root() + QStringLiteral("/clips");
    GestureClipRecorder recorder{root, Clock{[] { return wallNow; }, [] { return qint64(0); }},
                                 {GestureClipRecorder::appVersionText(QStringLiteral("3.2"), QStringLiteral("45"))}};

    // Frames every tenth of a second, t0 + from/10 to t0 + to/10 inclusive.
    void frames(int from, int to)
    {
        const QJsonObject hand = GestureClipRecorder::handRow(QStringLiteral("left"), {{0.5, 0.5}}, {0.9}, std::nullopt);
        // Each time is computed from k instead of being summed up, so no rounding error builds up
        // and the tests can compare exactly: k = -30 gives t0 - 3.
        for (int k = from; k <= to; ++k)
            recorder.add(t0 + k / 10.0, QList<QJsonObject>{hand}, QStringLiteral("IDLE"), QString());
    }
    [[nodiscard]] QString path(const QString &name) const { return root + QStringLiteral("/20250314/") + name + ".json"; }
    // A missing or unreadable file gives an empty object. Its values are undefined, which is not
    // the same as null, so an isNull() check on a label still fails when nothing was written.
    [[nodiscard]] QJsonObject file(const QString &name) const
    {
        return Json::parseObject(Files::readAll(path(name)).bytes).value_or(QJsonObject());
    }
};

QList<double> times(const QJsonArray &frames)
{
    QList<double> out;
    for (const QJsonValue &f : frames)
        out.append(f.toObject().value("t").toDouble());
    return out;
}

QList<double> times(const QList<QJsonObject> &frames)
{
    QJsonArray array;
    for (const QJsonObject &f : frames)
        array.append(f);
    return times(array);
}

// A failed ASSERT ends only this helper and marks the test as failed; the calling test carries on.
// Links are not followed, so a link gets the time itself and its target keeps its own.
void setModified(const QString &path, const QDateTime &when)
{
    const timespec stamp{time_t(when.toSecsSinceEpoch()), 0};
    const timespec both[2]{stamp, stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), both, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

}

TEST(GestureClipRecorder, SendClipWaitsForItsAfterWindow)
{
    Bench b;
    b.frames(-100, 0);
    b.recorder.event("send", t0, QString(), QRectF(0.1, 0.2, 0.3, 0.25), {{"source", "VirtualClutch"}});
    b.frames(1, 9);
    // The newest frame is at t0 + 0.9, short of the window's end at t0 + 1; the next frame falls
    // exactly on it and completes the clip.
    EXPECT_EQ(b.recorder.pending().size(), 1);
    EXPECT_EQ(b.recorder.written(), 0);
    b.frames(10, 10);
    EXPECT_TRUE(b.recorder.pending().isEmpty());
    EXPECT_EQ(b.recorder.written(), 1);

    const QString name = QStringLiteral("20250314-083005-000_send");
    ASSERT_EQ(b.recorder.recent().size(), 1);
    EXPECT_EQ(b.recorder.recent().first().name, name);
    const QJsonObject clip = b.file(name);
    QStringList keys = clip.keys();
    EXPECT_EQ(keys, (QStringList{"app_version", "extra", "frames", "kind", "label", "model", "name", "reason", "rect",
                                 "schema", "t_event"}));
    EXPECT_EQ(clip.value("schema"), QJsonValue("gclip.v1"));
    EXPECT_EQ(clip.value("kind"), QJsonValue("send"));
    EXPECT_EQ(clip.value("t_event"), QJsonValue(t0));
    EXPECT_EQ(clip.value("rect"), QJsonValue(QJsonArray{0.1, 0.2, 0.3, 0.25}));
    EXPECT_TRUE(clip.value("label").isNull());
    EXPECT_EQ(clip.value("extra"), QJsonValue(QJsonObject{{"source", "VirtualClutch"}}));
    EXPECT_EQ(clip.value("name"), QJsonValue(name));
    EXPECT_EQ(clip.value("app_version"), QJsonValue("3.2 (45)"));
    EXPECT_EQ(clip.value("model"), QJsonValue("mediapipe"));
    const QList<double> t = times(clip.value("frames").toArray());
    // The window is 3 s before to 1 s after the event, both ends included: 30 frames, the one at
    // t0 and 10 more.
    ASSERT_EQ(t.size(), 41);
    EXPECT_EQ(t.first(), t0 - 3);
    EXPECT_EQ(t.last(), t0 + 1);
    // Compact, one line.
    EXPECT_FALSE(Files::readAll(b.path(name)).bytes.contains('\n'));
}

TEST(GestureClipRecorder, ClipsWithoutALaterFrameStayPending)
{
    // Only frame times finish a clip, as Bench's clock never moves. The start at t0 gets its frame
    // at t0 + 1 with k = 10; the last frame, k = 14, is too early for the drop.
    Bench b;
    b.frames(0, 5);
    b.recorder.event("start", t0, "BothPinch", std::nullopt, {});
    b.recorder.event("drop", t0 + 0.5, "hand lost", std::nullopt, {});
    b.frames(6, 14);
    // The start is finished, the drop still waits for t0 + 1.5.
    ASSERT_EQ(b.recorder.recent().size(), 1);
    EXPECT_EQ(b.recorder.recent().first().kind, QStringLiteral("start"));
    ASSERT_EQ(b.recorder.pending().size(), 1);
    EXPECT_EQ(b.recorder.pending().first().kind, QStringLiteral("drop"));
    EXPECT_TRUE(b.file("20250314-083005-000_start").value("rect").isNull());
    EXPECT_EQ(b.file("20250314-083005-000_start").value("extra"), QJsonValue(QJsonObject()));
}

TEST(GestureClipRecorder, BlocksCloserThanFiveSecondsAreDropped)
{
    Bench b;
    struct Case { double at; bool kept; };
    // Exactly 5 s is far enough: 15 is kept after 10, while 19.99 is 4.99 s after 15. No frames
    // are added, so nothing leaves pending() and its growth shows whether a block was kept.
    const Case cases[] = {{0, true}, {4.9, false}, {10, true}, {15, true}, {19.99, false}};
    for (const auto &c : cases) {
        const qsizetype before = b.recorder.pending().size();
        b.recorder.event("block", t0 + c.at, "hands were not open first", std::nullopt, {});
        EXPECT_EQ(b.recorder.pending().size() - before, c.kept ? 1 : 0) << c.at;
    }
}

TEST(GestureClipRecorder, FalseMarkRelabelsAndUndoes)
{
    Bench b;
    const QString name = QStringLiteral("20250314-083005-000_send");
    b.frames(-30, 0);
    b.recorder.event("send", t0, QString(), QRectF(0, 0, 1, 1), {{"source", "air"}});
    b.frames(1, 10);
    ASSERT_EQ(b.recorder.written(), 1);

    EXPECT_EQ(b.recorder.markFalse(t0 + 12), QStringLiteral("已记误触（send）"));
    EXPECT_EQ(b.recorder.recent().first().label, QStringLiteral("false"));
    EXPECT_EQ(b.file(name).value("label"), QJsonValue("false"));
    // written() counts writes, not clips: relabelling a finished clip writes its file again.
    EXPECT_EQ(b.recorder.written(), 2);

    EXPECT_EQ(b.recorder.markFalse(t0 + 15), QStringLiteral("已撤销误触"));
    EXPECT_EQ(b.recorder.lastNote(), QStringLiteral("已撤销误触"));
    EXPECT_FALSE(b.recorder.recent().first().label);
    EXPECT_TRUE(b.file(name).value("label").isNull());
    EXPECT_EQ(b.recorder.written(), 3);

    // The undo was used up: a later mark labels the clip again.
    EXPECT_EQ(b.recorder.markFalse(t0 + 21), QStringLiteral("已记误触（send）"));
    EXPECT_EQ(b.recorder.recent().first().label, QStringLiteral("false"));
    // More than 30 s after it, the send is no longer relabelled: the last seconds are kept instead.
    EXPECT_EQ(b.recorder.markFalse(t0 + 31), QStringLiteral("已记误触（最近 4 秒）"));
    EXPECT_EQ(b.recorder.recent().last().kind, QStringLiteral("manual_false"));
}

TEST(GestureClipRecorder, FalseMarkOnAPendingClip)
{
    Bench b;
    b.frames(-10, 0);
    b.recorder.event("drop", t0, "released early", std::nullopt, {});
    // The clip still lacks its later frames, so the mark only sets the label in memory. The file
    // is then written once, label included, when the frame at t0 + 1 arrives.
    EXPECT_EQ(b.recorder.markFalse(t0 + 0.5), QStringLiteral("已记误触（drop）"));
    EXPECT_EQ(b.recorder.written(), 0);
    b.frames(1, 10);
    EXPECT_EQ(b.recorder.written(), 1);
    EXPECT_EQ(b.file("20250314-083005-000_drop").value("label"), QJsonValue("false"));
    // A block is never what the pupil means.
    b.recorder.event("block", t0 + 2, "shake", std::nullopt, {});
    // The block is newer but is passed over. This mark comes 7.5 s after the first and is not
    // taken as an undo, while a mark 5 s after another still is, as the next test shows.
    EXPECT_EQ(b.recorder.markFalse(t0 + 8), QStringLiteral("已记误触（drop）"));
}

TEST(GestureClipRecorder, FalseMarkWithoutAnEngineClipKeepsTheLastSeconds)
{
    Bench b;
    b.frames(-50, 0);
    // With no engine clip to relabel, the mark makes its own clip and writes it without waiting
    // for later frames. It starts 3 s before the mark and ends at t0, hence 31 frames.
    EXPECT_EQ(b.recorder.markFalse(t0), QStringLiteral("已记误触（最近 4 秒）"));
    const QString name = QStringLiteral("20250314-083005-000_manual_false");
    QJsonObject clip = b.file(name);
    EXPECT_EQ(clip.value("label"), QJsonValue("false"));
    EXPECT_EQ(clip.value("reason"), QJsonValue(""));
    const QList<double> t = times(clip.value("frames").toArray());
    ASSERT_EQ(t.size(), 31);
    EXPECT_EQ(t.first(), t0 - 3);

    EXPECT_EQ(b.recorder.markFalse(t0 + 5), QStringLiteral("已撤销误触"));
    // A clip that exists only because of the mark does not go back to a null label as an engine
    // clip does; it stays on disk as undone.
    EXPECT_EQ(b.file(name).value("label"), QJsonValue("undone"));
}

TEST(GestureClipRecorder, UndoIsWrittenEvenWithoutFrames)
{
    // The camera was off: the clip holds no frames, but its file must still show the undo.
    Bench b;
    b.recorder.markFalse(t0);
    const QString name = QStringLiteral("20250314-083005-000_manual_false");
    EXPECT_EQ(b.file(name).value("frames"), QJsonValue(QJsonArray()));
    EXPECT_EQ(b.recorder.markFalse(t0 + 1), QStringLiteral("已撤销误触"));
    EXPECT_EQ(b.file(name).value("label"), QJsonValue("undone"));
    EXPECT_EQ(b.recorder.written(), 2);
}

TEST(GestureClipRecorder, MissedMarksLookBack)
{
    Bench b;
    b.frames(-150, 0);
    // The buffer never reaches more than 10 s behind the newest frame.
    EXPECT_EQ(times(b.recorder.frames()).first(), t0 - 10);

    struct Case { const char *name; double backS; QString note; qsizetype frames; double first; };
    // Both ends count, so 4 s give 41 frames and 8 s give 81. 12.4 s reach past the 10 s buffer
    // and get its 101 frames; the note rounds to 12 while back_s keeps 12.4.
    const Case cases[] = {
        {"Shift with F9", 4, "已记该出没出（最近 4 秒）", 41, t0 - 4},
        {"voice", GestureClipRecorder::missedVoiceS, "已记该出没出（最近 8 秒）", 81, t0 - 8},
        {"longer than the buffer", 12.4, "已记该出没出（最近 12 秒）", 101, t0 - 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(b.recorder.markMissed(t0, c.backS), c.note);
        EXPECT_EQ(b.recorder.lastNote(), c.note);
        const Clip clip = b.recorder.recent().last();
        EXPECT_EQ(clip.kind, QStringLiteral("missed"));
        EXPECT_EQ(clip.label, QStringLiteral("missed"));
        EXPECT_EQ(clip.extra, (QJsonObject{{"back_s", c.backS}}));
        const QList<double> t = times(clip.frames);
        ASSERT_EQ(t.size(), c.frames);
        EXPECT_EQ(t.first(), c.first);
        EXPECT_EQ(t.last(), t0);
    }
    // Missed marks cannot be undone.
    EXPECT_EQ(b.recorder.markFalse(t0 + 1), QStringLiteral("已记误触（最近 4 秒）"));
}

TEST(GestureClipRecorder, KeepsTheLastTwentyClips)
{
    Bench b;
    for (int i = 0; i < 25; ++i)
        b.recorder.markMissed(t0 + i, 4);
    // The five oldest clips have dropped out of the list, but they were written all the same, so
    // written() still says 25.
    const QList<Clip> recent = b.recorder.recent();
    ASSERT_EQ(recent.size(), 20);
    EXPECT_EQ(recent.first().tEvent, t0 + 5);
    EXPECT_EQ(recent.last().tEvent, t0 + 24);
    EXPECT_EQ(b.recorder.written(), 25);
}

TEST(GestureClipRecorder, HandRows)
{
    // 0.875 and -0.03125 are exact in binary: their halves round away from zero.
    const QList<QPointF> points{{0.123456, 0.98766}, {-0.03125, 1}};
    // Coordinates are rounded to four decimals, confidences to two and the ratio below to three:
    // 0.98766 becomes 0.9877 and 0.2346 becomes 0.235. Without features the row has no pose keys
    // at all.
    const QJsonObject plain = GestureClipRecorder::handRow("h0", points, {0.875, 0.333}, std::nullopt);
    EXPECT_EQ(plain, (QJsonObject{{"id", "h0"},
                                  {"p", QJsonArray{QJsonArray{0.1235, 0.9877}, QJsonArray{-0.0313, 1}}},
                                  {"c", QJsonArray{0.88, 0.33}}}));
    PCHand features;
    features.pinchRatio = 0.2346;
    features.isPinching = true;
    const QJsonObject full = GestureClipRecorder::handRow("left", points, {0.9, 0.9}, features);
    EXPECT_EQ(full.value("ratio"), QJsonValue(0.235));
    EXPECT_EQ(full.value("pinch"), QJsonValue(true));
    EXPECT_EQ(full.value("open"), QJsonValue(false));
    EXPECT_EQ(full.value("fist"), QJsonValue(false));
    EXPECT_EQ(full.keys().size(), 7);
}

TEST(GestureClipRecorder, NamesFollowTheComputersZone)
{
    LocalZone local("UTC");
    struct Case { const char *zone; double t; QString name; QString day; };
    // Names and folders use local time at the event. 6.5 h after t0 it is 15:00:05 UTC, already
    // 00:00:05 of the next day in Tokyo. Milliseconds are cut off, not rounded: .9999 gives 999,
    // where rounding up would carry into the next second.
    const Case cases[] = {
        {"UTC", t0 + 0.25, "20250314-083005-250_send", "20250314"},
        {"Asia/Tokyo", t0 + 0.25, "20250314-173005-250_send", "20250314"},
        {"America/New_York", t0 + 0.25, "20250314-043005-250_send", "20250314"},
        {"Asia/Tokyo", t0 + 6.5 * 3600 + 0.9999, "20250315-000005-999_send", "20250315"},
        {"America/Los_Angeles", t0 - 9 * 3600, "20250313-163005-000_send", "20250313"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        local.set(c.zone);
        EXPECT_EQ(GestureClipRecorder::clipName("send", c.t), c.name);
        GestureClipRecorder recorder(local.env().root() + QStringLiteral("/clips"));
        EXPECT_EQ(recorder.folder(c.t), local.env().root() + QStringLiteral("/clips/") + c.day);
        EXPECT_TRUE(QFileInfo(*recorder.folder(c.t)).isDir());
    }
}

TEST(GestureClipRecorder, DefaultFolderIsInTheServiceData)
{
    LocalZone local("UTC");
    // This recorder gets no clock, yet the expected path is fixed, since folder and name come from
    // the event's time and not from the current time.
    GestureClipRecorder recorder;
    EXPECT_FALSE(recorder.root());
    // RODAZA_HOME does not move the clips.
    EXPECT_EQ(recorder.folder(t0), local.env().dataHome() + QStringLiteral("/Rodaza/gesture_clips/20250314"));
    recorder.markMissed(t0, 4);
    EXPECT_TRUE(QFileInfo::exists(local.env().dataHome()
                                  + QStringLiteral("/Rodaza/gesture_clips/20250314/20250314-083005-000_missed.json")));
}

TEST(GestureClipRecorder, PrunesOnlyOldDayFoldersOnce)
{
    Bench b;
    const QString outside = b.zone.env().root() + QStringLiteral("/outside");
    ASSERT_TRUE(Files::writeAtomically(outside + "/keep.txt", "mine"));
    const QDateTime old = wallNow.addDays(-22);
    for (const char *entry : {"20250101", "notes", "20250210"})
        ASSERT_TRUE(QDir().mkpath(b.root + "/" + entry));
    ASSERT_TRUE(Files::writeAtomically(b.root + "/20250101/20250101-000000-000_send.json", "{}"));
    ASSERT_TRUE(Files::writeAtomically(b.root + "/readme.txt", "hello"));
    ASSERT_TRUE(QFile::link(outside, b.root + "/20240101"));
    // Times are set only after everything has been created, because adding an entry to a folder
    // renews the folder's own modification time.
    for (const char *entry : {"20250101/20250101-000000-000_send.json", "20250101", "notes", "readme.txt", "20240101"})
        setModified(b.root + "/" + entry, old);
    // The name is 32 days old but the folder was modified 20 days ago, and it is kept: age goes by
    // the modification time, not by the name.
    setModified(b.root + "/20250210", wallNow.addDays(-20));

    ASSERT_TRUE(b.recorder.folder(t0));
    EXPECT_FALSE(QFileInfo::exists(b.root + "/20250101"));
    // notes is not named like a day, readme.txt is no folder and 20240101 is a link, so they stay
    // despite their age. exists() follows links, so it also shows that the link's target is still
    // there.
    for (const char *kept : {"20250210", "notes", "readme.txt", "20240101", "20250314"})
        EXPECT_TRUE(QFileInfo::exists(b.root + "/" + kept)) << kept;
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));

    // Once per recorder.
    ASSERT_TRUE(QDir().mkpath(b.root + "/20250102"));
    setModified(b.root + "/20250102", old);
    b.recorder.markMissed(t0, 4);
    EXPECT_TRUE(QFileInfo::exists(b.root + "/20250102"));
    GestureClipRecorder fresh(b.root, Clock{[] { return wallNow; }, [] { return qint64(0); }});
    ASSERT_TRUE(fresh.folder(t0));
    EXPECT_FALSE(QFileInfo::exists(b.root + "/20250102"));
}

TEST(GestureClipRecorder, UnwritableFolderCountsNothing)
{
    Bench b;
    // A plain file in the root's place makes it impossible to create the day folder. The mark
    // still returns its note and stays in recent(); only the write count shows the failure.
    ASSERT_TRUE(Files::writeAtomically(b.root, "a file where the folder should be"));
    EXPECT_EQ(b.recorder.markMissed(t0, 4), QStringLiteral("已记该出没出（最近 4 秒）"));
    EXPECT_EQ(b.recorder.written(), 0);
    EXPECT_EQ(b.recorder.recent().size(), 1);
}

TEST(GestureClipRecorder, ThreadsRecordingAtOnce)
{
    Bench b;
    constexpr int threads = 4;
    {
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&b, i] {
                const QJsonObject hand = GestureClipRecorder::handRow("h0", {{0.5, 0.5}}, {0.9}, std::nullopt);
                for (int k = 0; k < 200; ++k) {
                    // Each thread is shifted by 1 ms. The starts fall at about t0 + 1 and the last
                    // frames near t0 + 3.98, so every start gets the frame that finishes it,
                    // however the threads interleave.
                    const double t = t0 + k * 0.02 + i * 0.001;
                    b.recorder.add(t, QList<QJsonObject>{hand}, "AIMING", "");
                    if (k == 50)
                        b.recorder.event("start", t, "BothPinch", std::nullopt, {});
                    // Thread 0 has already recorded its own start at k = 50, so the mark finds a
                    // clip to relabel and makes none of its own.
                    if (k == 120 && i == 0)
                        b.recorder.markFalse(t);
                }
            });
        }
        for (auto &w : workers)
            w.join();
    }
    EXPECT_TRUE(b.recorder.pending().isEmpty());
    EXPECT_EQ(b.recorder.recent().size(), threads);
    // The relabelled start was written once more when it had been finished already.
    EXPECT_GE(b.recorder.written(), threads);
    EXPECT_LE(b.recorder.written(), threads + 1);
    QSet<QString> names;
    int labelled = 0;
    for (const Clip &c : b.recorder.recent()) {
        names.insert(c.name);
        labelled += c.label == QStringLiteral("false") ? 1 : 0;
    }
    EXPECT_EQ(labelled, 1);
    // Compared with the distinct names, not the thread count: names keep whole milliseconds and
    // the starts are 1 ms apart, so rounding in the times may give two of them one name and one
    // file.
    EXPECT_EQ(QDir(b.root + "/20250314").entryList({"*.json"}, QDir::Files).size(), names.size());
}

TEST(CropqLiveParams, StablePreset)
{
    const QMap<QString, double> stable = CropqLiveParams::dictionary(GestureTuning::stable);
    // QMap::value gives 0.0 for a missing key, so the number of keys is checked too. Flags such as
    // require_arm are stored as 1.0 or 0.0.
    EXPECT_EQ(stable.size(), 16);
    EXPECT_EQ(stable.value("pinch_enter"), 0.36);
    EXPECT_EQ(stable.value("require_arm"), 1.0);
    EXPECT_EQ(stable.value("speed_threshold"), 420.0);
    EXPECT_EQ(stable.value("hold_seconds"), GestureTuning::stable.holdSeconds);
    EXPECT_EQ(stable.value("armed_min"), GestureTuning::stable.armedMinBeforeCommit);
    EXPECT_EQ(stable.value("lost_pause"), 10.0);
    const QMap<QString, double> standard = CropqLiveParams::dictionary(GestureTuning::standard);
    EXPECT_EQ(standard.value("require_arm"), 0.0);
    EXPECT_EQ(standard.value("cooldown"), 0.45);
    EXPECT_EQ(standard.value("commit_min_width"), 0.03);
    EXPECT_EQ(standard.value("arm_confidence"), 0.25);
}
