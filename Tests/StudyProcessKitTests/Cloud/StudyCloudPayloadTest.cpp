/*
 * Tests how a study record becomes an upload and how the server's answer is read. compact picks
 * the newest events and the images that fit a byte budget, trim shortens long texts, body writes
 * both lists as multipart form data, and interpret turns status and JSON into a reply. The central
 * test sends data through compact and body and lets Python's email parser take the result apart,
 * so that a mistake shared by writer and test cannot hide. Images are made from fixed seeds, so
 * sizes and bytes are the same in every run.
 */
#include "Cloud/StudyCloudPayload.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using StudyCloudPayload::File;

namespace {

// A store id for a number: 32 hex digits.
QString id(int n)
{
    // Padded with zeros to the width, in base 16: id(26) is thirty zeros followed by 1a.
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

// Bytes of a given size that hold every byte value, line breaks and dashes included.
QByteArray photo(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    // The bytes start undefined; the loop below sets each of them.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(random.bounded(256));
    // Six bytes from index 2 give way to six others, so the size stays as asked; from 8 bytes on
    // there is room for them. The inserted text resembles the start of a part delimiter, which a
    // careless writer or parser would trip over.
    if (size >= 8)
        bytes.replace(2, 6, "\r\n--\r\n");
    return bytes;
}

QList<QJsonObject> events(int n)
{
    QList<QJsonObject> out;
    // Counting starts at 1, so the event at index 50 has id(51).
    for (int i = 1; i <= n; ++i)
        out << QJsonObject{{"id", id(i)}, {"kind", "page"}, {"t", 1734000000.0 + i}, {"image_id", id(i)}};
    return out;
}

QStringList ids(const QList<File> &files)
{
    QStringList out;
    for (const File &f : files)
        out << f.first;
    return out;
}

// Python's email package parses the body on its own: every part's name, file name, type and
// bytes (base64), plus any defects it found.
QJsonObject parsedElsewhere(const StudyCloudPayload::Body &body, const QString &folder)
{
    const QString bodyPath = folder + QStringLiteral("/body.bin");
    QFile f(bodyPath);
    // A short write counts as failure too, since Python would then judge a truncated body. The
    // empty object returned makes the caller's multipart check fail.
    if (!f.open(QIODevice::WriteOnly) || f.write(body.data) != body.data.size())
        return {};
    // Closing flushes the buffered bytes, which Python must find on disk.
    f.close();
    // The body carries no message header of its own, so the script puts the content type and an
    // empty line in front before parsing. The part bytes come back as base64, because JSON cannot
    // hold arbitrary bytes.
    const char *script = R"(
import base64, json, sys
from email import policy
from email.parser import BytesParser
data = open(sys.argv[1], 'rb').read()
head = b'Content-Type: ' + sys.argv[2].encode() + b'\r\nMIME-Version: 1.0\r\n\r\n'
msg = BytesParser(policy=policy.HTTP).parsebytes(head + data)
parts = []
for part in msg.iter_parts():
    parts.append({
        'name': part.get_param('name', header='content-disposition'),
        'filename': part.get_filename(),
        'type': part.get_content_type(),
        'charset': part.get_content_charset(),
        'body': base64.b64encode(part.get_payload(decode=True)).decode(),
        'defects': [type(d).__name__ for d in part.defects],
    })
print(json.dumps({'multipart': msg.is_multipart(), 'boundary': msg.get_boundary(),
                  'defects': [type(d).__name__ for d in msg.defects], 'parts': parts}))
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), bodyPath, body.contentType});
    // A missing python3, a timeout or a failed script ends up here. The object then has no
    // multipart key, and the caller prints it with the error text.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {{"error", QString::fromUtf8(python.readAllStandardError())}};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

}

TEST(StudyCloudPayload, KeepsTheNewestEvents)
{
    const QList<QJsonObject> all = events(250);
    // 250 events with a limit of 200 drop the first 50, so index 50 leads.
    const auto kept = StudyCloudPayload::compact(all, {}, 200, 350000).events;
    ASSERT_EQ(kept.size(), 200);
    EXPECT_EQ(kept.first(), all.at(50)) << "events 51 to 250";
    EXPECT_EQ(kept.last(), all.last());
    // A limit of 0 means no limit, not an empty list.
    EXPECT_EQ(StudyCloudPayload::compact(all, {}, 0, 350000).events, all);
    EXPECT_EQ(StudyCloudPayload::compact(events(200), {}).events.size(), 200);
}

TEST(StudyCloudPayload, ImageBudget)
{
    struct Case {
        const char *name;
        QList<File> files; // oldest first
        QStringList kept;
    };
    // Images are picked from the newest back, but returned oldest first. The first one picked may
    // have up to 1000000 bytes; later ones must keep the total within 350000. So 100000 + 200000
    // fits and 500000 more does not. After 1200000 is skipped, 60000 leads and 300000 would make
    // 360000. A misfit does not end the search: 300000 + 300000 is too much, but the older 10000
    // still goes in. Of two copies the newer stays at its own place.
    const Case cases[] = {
        {"the newest two fit 350 KB, the oldest not",
         {{id(1), photo(500000, 1)}, {id(2), photo(200000, 2)}, {id(3), photo(100000, 3)}}, {id(2), id(3)}},
        {"a newest image of 900 KB goes alone",
         {{id(1), photo(1000, 1)}, {id(2), photo(900000, 2)}}, {id(2)}},
        {"exactly 1 MB may be the first",
         {{id(1), photo(1000000, 1)}}, {id(1)}},
        {"a newest image above 1 MB is skipped; the next older one leads",
         {{id(1), photo(300000, 1)}, {id(2), photo(60000, 2)}, {id(3), photo(1200000, 3)}}, {id(2)}},
        {"a smaller older image still fits after a skip",
         {{id(1), photo(10000, 1)}, {id(2), photo(300000, 2)}, {id(3), photo(300000, 3)}}, {id(1), id(3)}},
        {"the newer of two copies wins",
         {{id(1), photo(10, 1)}, {id(2), photo(10, 2)}, {id(1), photo(20, 3)}}, {id(2), id(1)}},
        {"empty and foreign ids are skipped",
         {{QString(), photo(10, 1)}, {id(2), QByteArray()}, {QStringLiteral("x\"\r\nname=\"evil"), photo(10, 3)}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(StudyCloudPayload::compact({}, c.files).files), c.kept);
    }
    // The ids of both copies are equal, so only the bytes can tell which one was kept.
    const QList<File> copies{{id(1), photo(10, 1)}, {id(1), photo(20, 2)}};
    EXPECT_EQ(StudyCloudPayload::compact({}, copies).files.first().second, copies.last().second);
}

TEST(StudyCloudPayload, TrimsLongTexts)
{
    // The limit counts visible characters. The thumb with its skin tone is one of them but takes
    // four UTF-16 units, so this text has 4000 characters in 4003 units and must pass uncut.
    const QString thumbs = QString(4000, QChar(0x5B57)).left(3999) + QStringLiteral("👍🏽");
    // A text of 4000 characters stays, and 4001 lose the last one while the other keys remain. A
    // text that is a number, or none at all, passes through unchanged.
    const QList<QJsonObject> in{
        {{"text", QString(4000, QChar(0x5B57))}},
        {{"text", QString(4001, QChar(0x5B57))}, {"kind", "page"}},
        {{"text", thumbs + QStringLiteral("👍🏽")}},
        {{"text", 12}},
        {{"kind", "hands"}},
    };
    const QList<QJsonObject> out = StudyCloudPayload::trim(in);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], (QJsonObject{{"text", QString(4000, QChar(0x5B57))}, {"kind", "page"}}));
    EXPECT_EQ(out[2].value("text").toString(), thumbs) << "a character is not cut in half";
    EXPECT_EQ(out[3], in[3]);
    EXPECT_EQ(out[4], in[4]);
}

TEST(StudyCloudPayload, BodyParsesWithAnIndependentParser)
{
    TestEnvironment env;
    // The scheduler's case: 200 events of the record and the photos that fit.
    QList<QJsonObject> record = events(230);
    // Index 229 is the newest event, so it survives the cut to 200. Its first 4000 characters
    // remain, which removes the slash, quote and backslash at the end.
    record[229].insert(QStringLiteral("text"), QString(4100, QChar(0x5B57)) + QStringLiteral("/\"\\"));
    // The newer copy of id(3) has 10 bytes, and 40000 more make 40010. Adding 320000 would give
    // 360010, above the budget, so id(1) stays out.
    const QList<File> photos{{id(1), photo(320000, 1)}, {id(2), photo(40000, 2)}, {id(3), photo(30000, 3)},
                             {id(3), photo(10, 4)}};
    const auto compacted = StudyCloudPayload::compact(record, photos);
    ASSERT_EQ(ids(compacted.files), (QStringList{id(2), id(3)}));
    const auto body = StudyCloudPayload::body(compacted.events, compacted.files);

    const QJsonObject parsed = parsedElsewhere(body, env.root());
    ASSERT_TRUE(parsed.value("multipart").toBool()) << QJsonDocument(parsed).toJson().toStdString();
    EXPECT_EQ(parsed.value("defects").toArray(), QJsonArray{});
    // Rebuilding the header from the boundary Python read shows that both sides agree on it, with
    // no quotes around it.
    EXPECT_EQ(QStringLiteral("multipart/form-data; boundary=") + parsed.value("boundary").toString(), body.contentType);
    const QJsonArray parts = parsed.value("parts").toArray();
    // One part for the events and one for each of the two images.
    ASSERT_EQ(parts.size(), 3);

    const QJsonObject eventsPart = parts[0].toObject();
    EXPECT_EQ(eventsPart.value("name").toString(), QStringLiteral("events"));
    EXPECT_EQ(eventsPart.value("type").toString(), QStringLiteral("application/json"));
    EXPECT_EQ(eventsPart.value("charset").toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(eventsPart.value("defects").toArray(), QJsonArray{});
    const QJsonArray sent = QJsonDocument::fromJson(QByteArray::fromBase64(eventsPart.value("body").toString().toLatin1())).array();
    ASSERT_EQ(sent.size(), 200);
    // 230 events less 200 leaves 30 dropped, so the record's index 30 is sent first.
    EXPECT_EQ(sent.first().toObject(), record.at(30));
    EXPECT_EQ(sent.last().toObject().value("text").toString(), QString(4000, QChar(0x5B57)));

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Part 0 holds the events, so image i is part i + 1, in the order of compacted.files.
        const QJsonObject part = parts[i + 1].toObject();
        EXPECT_EQ(part.value("name").toString(), QStringLiteral("images"));
        EXPECT_EQ(part.value("filename").toString(), compacted.files[i].first + QStringLiteral(".jpg"));
        EXPECT_EQ(part.value("type").toString(), QStringLiteral("image/jpeg"));
        // Equal bytes show that the line breaks and dashes inside a photo neither ended the part
        // early nor were altered.
        EXPECT_EQ(QByteArray::fromBase64(part.value("body").toString().toLatin1()), compacted.files[i].second);
        EXPECT_EQ(part.value("defects").toArray(), QJsonArray{});
    }
}

TEST(StudyCloudPayload, BodyLayout)
{
    // These files go to body directly, without compact. Here the first copy of an id wins, whereas
    // compact keeps the newest, and the file without an id is left out.
    const auto first = StudyCloudPayload::body({}, {{id(7), "JPEG"}, {id(7), "again"}, {QString(), "x"}});
    const QRegularExpression type(QStringLiteral("^multipart/form-data; boundary=(----rodaza[0-9a-f]{32})$"));
    const auto m = type.match(first.contentType);
    ASSERT_TRUE(m.hasMatch()) << first.contentType.toStdString();
    const QByteArray b = m.captured(1).toLatin1();
    // Four dashes, the six letters and 32 hex digits make 42. In the data two more dashes precede
    // it, as multipart requires.
    EXPECT_EQ(b.size(), 42);
    // An empty event list is still written, as []. An empty line separates headers from content,
    // and the two dashes after the last boundary close the body; without them a parser would take
    // it for cut off.
    EXPECT_EQ(first.data, "--" + b + "\r\n"
                          "Content-Disposition: form-data; name=\"events\"\r\n"
                          "Content-Type: application/json; charset=utf-8\r\n\r\n"
                          "[]\r\n"
                          "--" + b + "\r\n"
                          "Content-Disposition: form-data; name=\"images\"; filename=\"" + id(7).toLatin1() + ".jpg\"\r\n"
                          "Content-Type: image/jpeg\r\n\r\n"
                          "JPEG\r\n"
                          "--" + b + "--\r\n")
        << "the first copy of an id is written";
    EXPECT_NE(StudyCloudPayload::body({}, {}).contentType, first.contentType) << "a fresh boundary every time";
}

TEST(StudyCloudPayload, ReadsTheReply)
{
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    // The extra key must not disturb reading.
    const QByteArray good = R"({"ok": true, "path": "/v1/study-process/0123456789abcdef0123456789abcdef", "extra": 1})";
    struct Case {
        const char *name;
        QString base;
        int status;
        QByteArray data;
        // An empty pair of braces in a row below means a reply that counts as failed and carries
        // no address.
        StudyCloudPayload::Reply expected;
    };
    // Success needs all of it at once: status exactly 200, ok as a JSON boolean, a path with 32
    // lower-case hex digits and a base with a scheme. The first row's base ends in a slash and the
    // path begins with one, yet the joined address has just one between them.
    const Case cases[] = {
        {"a good reply", QStringLiteral("https://study.example.cn/"), 200, good,
         {true, QStringLiteral("https://study.example.cn/v1/study-process/") + hex}},
        {"201 is no success", QStringLiteral("https://study.example.cn"), 201, good, {}},
        {"no path", QStringLiteral("https://study.example.cn"), 200, R"({"ok": true})", {}},
        {"upper-case path", QStringLiteral("https://study.example.cn"), 200,
         R"({"ok": true, "path": "/v1/study-process/0123456789ABCDEF0123456789ABCDEF"})", {}},
        {"ok as text", QStringLiteral("https://study.example.cn"), 200,
         R"({"ok": "true", "path": "/v1/study-process/0123456789abcdef0123456789abcdef"})", {}},
        {"ok false", QStringLiteral("https://study.example.cn"), 200,
         R"({"ok": false, "path": "/v1/study-process/0123456789abcdef0123456789abcdef"})", {}},
        {"not an object", QStringLiteral("https://study.example.cn"), 200, R"([true])", {}},
        {"not JSON", QStringLiteral("https://study.example.cn"), 200, "<html>", {}},
        {"a base without scheme", QStringLiteral("study.example.cn"), 200, good, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyCloudPayload::interpret(c.base, c.status, c.data), c.expected);
    }
}
