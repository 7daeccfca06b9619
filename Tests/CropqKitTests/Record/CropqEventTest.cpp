/*
 * Checks how an OpenBox becomes a single JSON line: its exact bytes, null for absent values, the
 * length limit and the rounding. dropped() builds an event with fixed id, time and context, so
 * that the result can be compared with a literal; the other encoding tests start from it and
 * change what they need.
 */
#include "Record/CropqEvent.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

CropqContext context()
{
    CropqContext c;
    c.deviceModel = QStringLiteral("台式/x86_64");
    c.appVersion = QStringLiteral("1.2");
    c.mode = QStringLiteral("pc_master");
    c.algoVersion = QStringLiteral("mac-1.2");
    // Inserted out of order on purpose.
    c.params.insert(QStringLiteral("require_arm"), 1);
    // The expected line has pinch_enter before require_arm, so the output order must come from the
    // key names and not from insertion.
    c.params.insert(QStringLiteral("pinch_enter"), 0.3);
    c.rotation = 90;
    c.source = QStringLiteral("live");
    c.frameW = 1280;
    c.frameH = 720;
    return c;
}

// The rect, the formed time and the right hand's lowest ratio are left unset on purpose: the
// expected line shows zeros for the first two and null for the last.
OpenBox dropped()
{
    OpenBox b;
    b.eventId = QStringLiteral("0f8e2c1a-1111-4222-8333-444455556666");
    b.kind = QStringLiteral("box_dropped");
    b.snap.tBothMs = 120;
    b.snap.tReleaseMs = 480;
    b.snap.minL = 0.312;
    // Each row lacks one optional value, which must be written as null so that the later columns
    // keep their places.
    b.snap.trace = {CropqSample{0, 0.5, std::nullopt, 0.25, 0.75, 0, 0},
                    CropqSample{100, std::nullopt, 0.4, 0, 0, 0.6, 0.5}};
    b.ctx = context();
    b.dropReason = QStringLiteral("hand_lost");
    b.llm = CropqLLM::na();
    b.ts = QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC);
    b.reboxMs = 8000;
    b.ocrGate = QStringLiteral("none");
    return b;
}

TEST(CropqEvent, DroppedBoxIsWrittenByteForByte)
{
    // The pieces join into one line without breaks. Keys are in alphabetical order at each level,
    // a slash is written as "\/", and the Chinese text stays plain UTF-8.
    const QByteArray expected =
        R"({"algo":{"name":"pinch_box","params":{"pinch_enter":0.3,"require_arm":1},"version":"mac-1.2"},)"
        R"("app_version":"1.2","box":{"frame_h":720,"frame_w":1280,"h":0,"rotation":90,"source":"live","w":0,"x":0,"y":0},)"
        R"("device_model":"台式\/x86_64","event_id":"0f8e2c1a-1111-4222-8333-444455556666",)"
        R"("gesture":{"drop_reason":"hand_lost","formed_by":"none","min_ratio_l":0.312,"min_ratio_r":null,)"
        R"("t_both_pinched_ms":120,"t_formed_ms":0,"t_release_ms":480,)"
        R"("trace":[[0,0.5,null,0.25,0.75,0,0],[100,null,0.4,0,0,0.6,0.5]]},)"
        R"("install_id":"inst-1","kind":"box_dropped",)"
        R"("llm":{"complete":false,"issues":[],"model":"","q":0,"tag":"n\/a"},"mode":"pc_master",)"
        R"("ocr":{"chars":0,"conf":0,"dir":0,"gate":"none"},)"
        R"("outcome":{"cleared_within_ms":null,"rebox_within_ms":8000},)"
        R"("platform":"mac","schema":"cropq.v1","ts_ms":1765000000123})";
    const OpenBox b = dropped();
    // encode() gives the bytes for the trace it is handed; jsonLine() applies the length limit and
    // may return nothing. For a short event both must agree.
    EXPECT_EQ(b.encode(b.snap.trace, QStringLiteral("inst-1")), expected);
    EXPECT_EQ(b.jsonLine(QStringLiteral("inst-1")), QString::fromUtf8(expected));
}

TEST(CropqEvent, SentBoxCarriesRectRatingAndModel)
{
    OpenBox b = dropped();
    b.kind = QStringLiteral("box_sent");
    b.snap = CropqSnap::empty();
    b.box = CropqRect{0.125, 0.25, 0.5, 0.375};
    b.dropReason.reset();
    b.llm = CropqLLM{0.8, true, {QStringLiteral("cut_off"), QStringLiteral("blurry")}, QStringLiteral("ok")};
    // Set on the box and not in the rating, yet written inside the "llm" group.
    b.model = QStringLiteral("m/1");
    b.reboxMs.reset();
    b.clearedMs = 19999;
    b.ocrGate = QStringLiteral("pass");
    const QString line = *b.jsonLine(QStringLiteral("i"));
    for (const char *part : {R"("h":0.375,"rotation":90,"source":"live","w":0.5,"x":0.125,"y":0.25})",
                             R"("drop_reason":null,"formed_by":"none","min_ratio_l":null,"min_ratio_r":null,)",
                             R"("trace":[]})",
                             R"("llm":{"complete":true,"issues":["cut_off","blurry"],"model":"m\/1","q":0.8,"tag":"ok"})",
                             R"("outcome":{"cleared_within_ms":19999,"rebox_within_ms":null})"})
        EXPECT_TRUE(line.contains(QString::fromUtf8(part))) << part << "\n" << line.toStdString();
    // Lines are stored one event each, so a line feed inside would split the event.
    EXPECT_FALSE(line.contains(u'\n'));
}

// The line never passes 4095 bytes: the newest trace rows go first, and an event that does
// not fit without any is not written.
TEST(CropqEvent, LineCapDropsNewestRowsFirst)
{
    OpenBox b = dropped();
    b.snap.trace.clear();
    // Times from 1000 to 1059 make a row start with "[1", which occurs nowhere else in the line;
    // counting it below counts the rows.
    for (int i = 0; i < 60; ++i)
        b.snap.trace.append(CropqSample{1000 + i, 0.123, 0.456, 0.123, 0.456, 0.789, 0.987});
    // An empty version gives the base length. Each "v" put there later is one byte and needs no
    // escaping, so the padding sets the line length exactly.
    b.ctx.appVersion.clear();
    const qsizetype bare = b.encode(b.snap.trace, QStringLiteral("i")).size();
    ASSERT_LT(bare, OpenBox::maxLineBytes);

    struct Case {
        const char *name;
        qsizetype padding;
        qsizetype rows; // -1: not written
    };
    // The first case fills the line to the limit and keeps 60 rows. One byte more costs a whole
    // row, leaving 59. With 5000 bytes of padding the version alone is past the limit, so there is
    // no line.
    const Case cases[] = {
        {"exactly 4095 bytes keeps every row", OpenBox::maxLineBytes - bare, 60},
        {"4096 bytes loses the newest row", OpenBox::maxLineBytes - bare + 1, 59},
        {"too long even without rows", 5000, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        b.ctx.appVersion = QString(c.padding, u'v');
        const std::optional<QString> line = b.jsonLine(QStringLiteral("i"));
        if (c.rows < 0) {
            EXPECT_FALSE(line);
            continue;
        }
        ASSERT_TRUE(line);
        // Measured in UTF-8, since the device model's two Chinese characters take six bytes.
        EXPECT_LE(line->toUtf8().size(), OpenBox::maxLineBytes);
        EXPECT_EQ(line->count(QStringLiteral("[1")), c.rows);
        // The oldest row is kept, and row 1059 is the first to go.
        EXPECT_TRUE(line->contains(QStringLiteral("[1000,")));
        EXPECT_EQ(line->contains(QStringLiteral("[1059,")), c.rows == 60);
    }
}

// Rounding to the even neighbour would give 2 and -2 for the first two. 0.0005 is half a
// thousandth and goes up to 0.001.
TEST(CropqEvent, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(CropqRound::whole(2.5), 3);
    EXPECT_EQ(CropqRound::whole(-2.5), -3);
    EXPECT_EQ(CropqRound::thousandths(0.0005), 0.001);
    EXPECT_EQ(CropqRound::thousandths(0.1234), 0.123);
}

} // namespace
