/*
 * Checks how a bubble marked as a false touch is removed from the chat and kept as a numbered
 * sample on disk. record() picks the next stem from the JSON names already in the folder and
 * writes the record, with a crop beside it when there is picture data. The returned names then
 * lead the tests back to the files, and doneLineFor() turns the same result into the line to show.
 * Tests that write files use a TestEnvironment of their own, so numbering starts afresh in each.
 */
#include "Capture/FireShotBook.h"
#include "Gestures/FalseTouchSample.h"
#include "LocalZone.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimeZone>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using FalseTouchSample::Bubble;

// 2025-03-14 08:30:05 UTC.
const QDateTime moment(QDate(2025, 3, 14), QTime(8, 30, 5), QTimeZone::utc());

// Text that does not parse comes back as an empty object, so a broken record shows up as missing
// keys instead of stopping the test.
QJsonObject readRecord(const QString &path)
{
    return Json::parseObject(Files::readAll(path).bytes).value_or(QJsonObject());
}

}

TEST(FalseTouchSample, DropIDs)
{
    // Each question is followed by a different kind of neighbour: a finished reply, one still
    // streaming, one with only white space (U+2028 is a line separator), an empty parent message,
    // and nothing at all.
    const QList<Bubble> chat{
        {"q1", "user", false, "第一题"},
        {"a1", "assistant", false, "答案"},
        {"q2", "user", false, "第二题"},
        {"a2", "assistant", true, "正在"},
        {"q3", "user", false, "第三题"},
        {"a3", "assistant", false, " \n\u2028"},
        {"q4", "user", false, "第四题"},
        {"p4", "parent", false, ""},
        {"q5", "user", false, "最后"},
    };
    struct Case { const char *name; QString target; QStringList expected; };
    // The marked message goes, and the reply right after it goes too if it is still streaming or
    // blank. For q2 the reply already has text, but its streaming flag is enough. For q4 the next
    // message is blank but not from the assistant, so it stays. An id that is not in the chat
    // drops nothing.
    const Case cases[] = {
        {"finished reply stays", "q1", {"q1"}},
        {"streaming reply goes too", "q2", {"q2", "a2"}},
        {"blank reply goes too", "q3", {"q3", "a3"}},
        {"a parent message is not a reply", "q4", {"q4"}},
        {"the last message alone", "q5", {"q5"}},
        {"a reply marked itself", "a2", {"a2"}},
        {"unknown id", "zz", {}},
        {"empty id", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FalseTouchSample::dropIDs(chat, c.target), c.expected);
    }
}

TEST(FalseTouchSample, NextStem)
{
    struct Case { const char *name; QStringList names; QString expected; };
    // The number is read from all the digits left once ".json" is taken out, then the highest one
    // plus one is padded to four digits: "ft12a3" reads as 123 and gives ft0124. A number that
    // does not fit a signed 64-bit integer is passed over, and so is the largest one that does,
    // because adding one would overflow. In both cases ft0003 then decides, giving ft0004.
    const Case cases[] = {
        {"empty folder", {}, "ft0001"},
        {"highest record, pictures ignored", {"ft0009.json", "ft0003.json", "ft0012-crop.jpg"}, "ft0010"},
        {"past four digits", {"ft9999.json"}, "ft10000"},
        {"digits anywhere in the name", {"ft12a3.json"}, "ft0124"},
        {"any JSON name counts", {"ft0002.json", "notes-2024.json"}, "ft2025"},
        {"every .json removed first", {"ft0005.json.json"}, "ft0006"},
        {"only names ending in .json", {"ft0040.json.bak", "ft0041.JSON"}, "ft0001"},
        {"no digits", {"readme.json"}, "ft0001"},
        {"too large to read is skipped", {"ft0003.json", "ft99999999999999999999.json"}, "ft0004"},
        {"the largest number leaves no next one", {"ft0003.json", "ft9223372036854775807.json"}, "ft0004"},
        {"just below the largest", {"ft9223372036854775806.json"}, "ft9223372036854775807"},
        {"other scripts' digits do not read", {"ft0003.json", "ft\u0663\u0664.json"}, "ft0004"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FalseTouchSample::nextStem(c.names), c.expected);
    }
}

TEST(FalseTouchSample, ShanghaiStampOnAForeignClock)
{
    LocalZone local("UTC");
    for (const char *zone : {"America/New_York", "Pacific/Kiritimati", "UTC"}) {
        SCOPED_TRACE(zone);
        // The machine's zone changes on each round while the expected stamp stays the same, so a
        // stamp that leaned on local time would fail.
        local.set(zone);
        EXPECT_EQ(FalseTouchSample::shanghaiStamp(moment), QStringLiteral("2025-03-14T16:30:05+08:00"));
        // The same instant in local form, 04:30:05 in New York for example, must still come out as
        // 16:30:05 in Shanghai.
        EXPECT_EQ(FalseTouchSample::shanghaiStamp(moment.toLocalTime()), QStringLiteral("2025-03-14T16:30:05+08:00"));
    }
    // Past midnight in Shanghai the date moves on.
    EXPECT_EQ(FalseTouchSample::shanghaiStamp(QDateTime(QDate(2025, 12, 31), QTime(16, 0, 0), QTimeZone::utc())),
              QStringLiteral("2026-01-01T00:00:00+08:00"));
}

TEST(FalseTouchSample, RecordsABubbleWithBoxAndCrop)
{
    // Must come before defaultFolder() is called, since the folder is expected inside this
    // environment's data home.
    TestEnvironment env;
    const QString folder = FalseTouchSample::defaultFolder();
    EXPECT_EQ(folder, env.dataHome() + QStringLiteral("/Zizivizo/VornFires"));
    // The length counts 4 bytes of header, 14 of text and 2 of ending, and has to change with
    // them. The bytes are not valid UTF-8, so passing them through a string on the way to disk
    // would alter them.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 fake picture \xFF\xD9", 20);
    const auto written = FalseTouchSample::record(folder, QStringLiteral("mac"),
                                                  FalseTouchSample::Box{0.1, 0.2, 0.3, 0.25, QStringLiteral("box-7")},
                                                  QStringLiteral("msg-1"), jpeg, FalseTouchSample::bubbleText, false, moment);
    ASSERT_TRUE(written);
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ(*written, (FalseTouchSample::Written{QStringLiteral("ft0001"), folder + QStringLiteral("/ft0001.json"),
                                                   QStringLiteral("ft0001-crop.jpg")}));
    QFile crop(folder + QStringLiteral("/ft0001-crop.jpg"));
    ASSERT_TRUE(crop.open(QIODevice::ReadOnly));
    EXPECT_EQ(crop.readAll(), jpeg);
    // Neither the group nor other users may read the record.
    EXPECT_EQ(QFileInfo(written->jsonPath).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    QFile file(written->jsonPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Indentation and spacing are lost once the text is parsed, so the layout is checked on the
    // raw bytes first.
    const QByteArray bytes = file.readAll();
    // Pretty, sorted keys.
    EXPECT_TRUE(bytes.startsWith("{\n  \"captured_at\" : \"2025-03-14T16:30:05+08:00\",\n  \"crop\" : \"ft0001-crop.jpg\""))
        << bytes.toStdString();
    const auto sample = Json::parseObject(bytes);
    ASSERT_TRUE(sample);
    const QJsonObject expectedPayload{
        {"event", "box_commit"}, {"gesture_id", "box_draw"}, {"frame_ref", "full_frame_normalized"},
        {"source", "user_false_touch_button"}, {"user_marked", true}, {"label", "误触删除"}, {"message_id", "msg-1"},
        {"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.25}, {"box_id", "box-7"},
    };
    const QJsonObject expected{
        {"fireshot_id", "ft0001"}, {"captured_at", "2025-03-14T16:30:05+08:00"}, {"text", "用户标记误触删除"},
        {"phase", "user_false_touch"}, {"label", "误触删除"}, {"user_marked", true}, {"platform", "mac"},
        {"payload", expectedPayload}, {"crop", "ft0001-crop.jpg"},
    };
    // Whole objects are compared, so an extra key fails the test just as a missing or changed one
    // does.
    EXPECT_EQ(*sample, expected);
}

TEST(FalseTouchSample, RecordsVariants)
{
    struct Case {
        const char *name;
        std::optional<FalseTouchSample::Box> box;
        std::optional<QByteArray> crop;
        bool pending = false;
        bool hasBox = false, hasCrop = false;
    };
    // Empty picture bytes count as no picture: no crop file is written and the record has no
    // "crop" key. The box and the picture are independent, so each can be there without the other.
    const Case cases[] = {
        {"staged shot without box or picture", std::nullopt, std::nullopt, true},
        {"empty picture bytes", FalseTouchSample::Box{0, 0, 1, 1, "b"}, QByteArray(), false, true},
        {"bubble with picture", std::nullopt, QByteArray("jpeg"), false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh environment for each case makes every record ft0001, which the check for the
        // crop file below relies on.
        TestEnvironment env;
        // None of these nested folders exists yet, so record() has to create the whole path.
        const QString folder = env.root() + QStringLiteral("/deep/er/VornFires");
        const auto written = FalseTouchSample::record(folder, "mac", c.box, c.pending ? QString() : "m",
                                                      c.crop, FalseTouchSample::pendingText, c.pending, moment);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->cropName.has_value(), c.hasCrop);
        const QJsonObject sample = readRecord(written->jsonPath);
        const QJsonObject payload = sample.value("payload").toObject();
        EXPECT_EQ(sample.contains("crop"), c.hasCrop);
        EXPECT_EQ(QFileInfo::exists(folder + "/ft0001-crop.jpg"), c.hasCrop);
        // The five box keys come and go together; a partial box would fail for the key named in
        // the message.
        for (const char *key : {"x", "y", "w", "h", "box_id"})
            EXPECT_EQ(payload.contains(key), c.hasBox) << key;
        // For a bubble the key is left out altogether, not written as false.
        EXPECT_EQ(payload.contains("pending"), c.pending);
        if (c.pending) {
            EXPECT_EQ(payload.value("pending"), QJsonValue(true));
        }
        // A missing key also reads as an empty string, so a staged shot passes whether the id is
        // empty or absent.
        EXPECT_EQ(payload.value("message_id").toString(), c.pending ? QString() : QStringLiteral("m"));
    }
}

TEST(FalseTouchSample, NumbersAfterWhatIsThereAndSurvivesFailures)
{
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/VornFires");
    // The record numbered 7 sets the next stem to ft0008. The crop numbered 31 must not count, or
    // the next one would be ft0032.
    env.writeFile("VornFires/ft0007.json", "{}");
    env.writeFile("VornFires/ft0031-crop.jpg", "old");
    // A crop that cannot be written (a folder sits on its name) only leaves "crop" out.
    ASSERT_TRUE(QDir().mkpath(folder + "/ft0008-crop.jpg"));
    // The sample matters more than its picture: the record is still written and reported, and both
    // the result and the JSON leave the crop out, so neither points to a file that was not made.
    const auto first = FalseTouchSample::record(folder, "mac", std::nullopt, "m", QByteArray("jpeg"), "t", false, moment);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->stem, QStringLiteral("ft0008"));
    EXPECT_FALSE(first->cropName);
    EXPECT_FALSE(readRecord(first->jsonPath).contains("crop"));
    // The record just written counts as well, although its crop failed, so the number moves on to
    // 9.
    const auto second = FalseTouchSample::record(folder, "mac", std::nullopt, "m", std::nullopt, "t", false, moment);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stem, QStringLiteral("ft0009"));
    EXPECT_EQ(readRecord(env.root() + "/VornFires/ft0007.json"), QJsonObject()); // never replaced

    EXPECT_EQ(FalseTouchSample::doneLineFor(second), QStringLiteral("已删掉这张题图，并记下这次误触。"));

    // A file where the folder should be: nothing is recorded, and no success line is shown.
    env.writeFile("blocked", "x");
    // A folder cannot be created below a regular file, so record() returns nothing, and
    // doneLineFor() passes that on as no line.
    const auto blocked = FalseTouchSample::record(env.root() + "/blocked/VornFires", "mac", std::nullopt, "m",
                                                  std::nullopt, "t", false, moment);
    EXPECT_FALSE(blocked);
    EXPECT_FALSE(FalseTouchSample::doneLineFor(blocked));
}

TEST(FalseTouchSample, KeptCropPruningLeavesSamplesAlone)
{
    TestEnvironment env;
    const QString folder = FalseTouchSample::defaultFolder();
    // Leaves six files, three records and three crops, all of which share the folder with the
    // dated pictures below.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(FalseTouchSample::record(folder, "mac", std::nullopt, "m", QByteArray("jpeg"), "t", false, moment));
    ASSERT_TRUE(Files::writeAtomically(folder + "/20250101-000000-000-air.jpg", "kept"));
    ASSERT_TRUE(Files::writeAtomically(folder + "/20250102-000000-000-air.jpg", "kept"));
    const QStringList names = QDir(folder).entryList(QDir::Files);
    // With a limit of 1, only the older of the two dated pictures is dropped. The three sample
    // crops are JPEGs too, but they neither use up the limit nor get dropped.
    EXPECT_EQ(FireShotBook::namesToDrop(names, 1), QStringList{"20250101-000000-000-air.jpg"});
    // Only sample names contain "ft", so this list has three crops against a limit of 1, and still
    // nothing is dropped.
    EXPECT_TRUE(FireShotBook::namesToDrop(names.filter("ft"), 1).isEmpty());
}

TEST(FalseTouchSample, ThreadsRecordingAtOnceGetTheirOwnNumbers)
{
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/VornFires");
    constexpr int threads = 6;
    constexpr int each = 5;
    // Sized before the threads start, so the vector never moves, and each worker appends only to
    // its own list. That is why no lock is needed here.
    std::vector<QStringList> stems(threads);
    {
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            // The index is captured by value because the loop variable goes on changing while the
            // workers run.
            workers.emplace_back([&, i] {
                for (int k = 0; k < each; ++k) {
                    const auto w = FalseTouchSample::record(folder, "mac", std::nullopt, QString::number(i),
                                                            QByteArray("jpeg"), "t", false, moment);
                    // A failed call adds nothing, so it shows up below as a list shorter than
                    // five.
                    if (w)
                        stems[size_t(i)].append(w->stem);
                }
            });
        }
        // The lists may only be read after every worker has finished, and destroying a thread that
        // was not joined would end the program.
        for (auto &w : workers)
            w.join();
    }
    QSet<QString> all;
    for (const auto &list : stems) {
        EXPECT_EQ(list.size(), each);
        for (const QString &s : list)
            all.insert(s);
    }
    // Two threads given the same number would shrink the set below 6 * 5 = 30. The first and last
    // stems show where the numbering starts and ends, and the file count shows that no record
    // replaced another.
    EXPECT_EQ(all.size(), threads * each);
    EXPECT_TRUE(all.contains("ft0001"));
    EXPECT_TRUE(all.contains("ft0030"));
    EXPECT_EQ(QDir(folder).entryList({"*.json"}, QDir::Files).size(), threads * each);
}
