/*
 * Compares the property list writer with Python's plistlib byte for byte, and checks which XML the
 * reader accepts and which it refuses. The reference texts come from a python3 child process, so
 * the tests using them need Python installed. Written values are read back and must equal the
 * originals. The reader takes more kinds than the writer: a real number can be read but is refused
 * for writing.
 */
#include "PhoneLink/MuxMessage.h"
#include "PhoneLink/MuxPlist.h"
#include "Support/ChildProcess.h"
#include "Support/Printers.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// What Python's plistlib makes of values given as JSON, in one run: the reference for the
// XML form.
QList<QByteArray> plistlibDumps(const QVariantList &values)
{
    // The documents are joined with a zero byte, which XML cannot contain, so splitting on it
    // cannot cut one apart.
    static const QString script = QStringLiteral(
        "import json, plistlib, sys\n"
        "sys.stdout.buffer.write(b'\\0'.join(plistlib.dumps(v) for v in json.loads(sys.argv[1])))\n");
    // The values travel as JSON, so a case can use just what JSON can express; dates and binary
    // data need a script of their own.
    const QByteArray json = QJsonDocument::fromVariant(values).toJson(QJsonDocument::Compact);
    const auto outcome = ChildProcess::run(QStringLiteral("python3"), {"-c", script, QString::fromUtf8(json)}, 30'000);
    EXPECT_TRUE(outcome.started) << "python3 is not installed";
    // A failed expectation is recorded but does not stop the helper; the caller compares the
    // number of documents before using them.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.constData();
    return outcome.out.split('\0');
}

QByteArray pythonOut(const QString &script)
{
    const auto outcome = ChildProcess::run(QStringLiteral("python3"), {"-c", script}, 30'000);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.constData();
    return outcome.out;
}

} // namespace

TEST(MuxPlist, RequestsAreWrittenByteForByteAsPlistlibWritesThem)
{
    // This request is spelled out in full, so its exact form is checked without Python. The keys
    // stand in sorted order, which is how a QVariantMap iterates.
    const QByteArray listDevices =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>ClientVersionString</key>\n\t<string>zizivizo</string>\n"
        "\t<key>MessageType</key>\n\t<string>ListDevices</string>\n"
        "\t<key>ProgName</key>\n\t<string>zizivizo</string>\n"
        "</dict>\n"
        "</plist>\n";
    EXPECT_EQ(MuxPlist::toXml(MuxMessage::listDevices()), listDevices);

    struct Case {
        const char *name;
        QVariant value;
    };
    // The large id is 2^32 - 1, which would not fit a signed 32-bit integer.
    const Case cases[] = {
        {"list devices", MuxMessage::listDevices()},
        {"connect to the video port", MuxMessage::connect(3, 47210)},
        {"connect with a large id", MuxMessage::connect(4'294'967'295LL, 28288)},
        {"nested and empty containers",
         QVariantMap{{"a", QVariantList{}},
                     {"b", QVariantMap{}},
                     {"c", QVariantList{qint64(1), QVariantMap{{"x", QStringLiteral("y")}}, QVariantList{true, false}}}}},
        {"text that needs escaping", QVariantMap{{"k&<>", QStringLiteral("a & b < c > d \"q\" 'p'")}}},
        {"non-ASCII text and negative numbers", QVariantMap{{"名字", QStringLiteral("手机 · iPhone")}, {"n", qint64(-42)}}},
        {"tabs and line feeds in text", QVariantMap{{"t", QStringLiteral("a\tb\nc")}}},
    };
    // Collecting the values first lets one Python run serve all cases; the shared index then pairs
    // each case with its reference.
    QVariantList values;
    for (const auto &c : cases)
        values.append(c.value);
    const QList<QByteArray> reference = plistlibDumps(values);
    // This has to stop the test, because the loop would otherwise index past the end of a shorter
    // reference list.
    ASSERT_EQ(reference.size(), values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto ours = MuxPlist::toXml(values[i]);
        ASSERT_TRUE(ours.has_value());
        EXPECT_EQ(*ours, reference[i]);
        EXPECT_EQ(MuxPlist::fromXml(*ours), values[i]);
    }
}

TEST(MuxPlist, ReadsEveryKindPlistlibWrites)
{
    // The reply has the shape of a device list but carries kinds that JSON lacks. The number named
    // Big is -(2^53 + 1), which a double would round, so it shows whether integers are read
    // without passing through one.
    const QByteArray xml = pythonOut(QStringLiteral(
        "import datetime, plistlib, sys\n"
        "reply = {'DeviceList': [{'DeviceID': 7, 'MessageType': 'Attached', 'Properties': {\n"
        "    'ConnectionType': 'USB', 'SerialNumber': '00008101-001A2B3C4D5E001E', 'LocationID': 336592896,\n"
        "    'Blob': b'\\x00\\x01\\xff', 'When': datetime.datetime(2024, 5, 1, 12, 30, 0), 'Ratio': 0.25,\n"
        "    'Paired': True, 'Name': '小明的 iPhone', 'Big': -9007199254740993}}]}\n"
        "sys.stdout.buffer.write(plistlib.dumps(reply))\n"));
    const auto value = MuxPlist::fromXml(xml);
    ASSERT_TRUE(value.has_value());
    const QVariantMap entry = value->toMap().value("DeviceList").toList().value(0).toMap();
    EXPECT_EQ(MuxPlist::integer(entry.value("DeviceID")), 7);
    const QVariantMap properties = entry.value("Properties").toMap();
    EXPECT_EQ(properties.value("ConnectionType"), QStringLiteral("USB"));
    EXPECT_EQ(properties.value("Name"), QStringLiteral("小明的 iPhone"));
    EXPECT_EQ(MuxPlist::integer(properties.value("LocationID")), 336592896);
    EXPECT_EQ(MuxPlist::integer(properties.value("Big")), -9007199254740993LL);
    // The explicit length is needed because the first byte is zero and would end a plain C string.
    EXPECT_EQ(properties.value("Blob").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(properties.value("When").toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(12, 30), QTimeZone::utc()));
    EXPECT_EQ(properties.value("Ratio").typeId(), QMetaType::Double);
    EXPECT_EQ(properties.value("Ratio").toDouble(), 0.25);
    EXPECT_EQ(properties.value("Paired"), QVariant(true));
    // A real or a bool is not an integer, however it reads.
    EXPECT_EQ(MuxPlist::integer(properties.value("Ratio")), std::nullopt);
    EXPECT_EQ(MuxPlist::integer(properties.value("Paired")), std::nullopt);
}

TEST(MuxPlist, MalformedInputIsNoValue)
{
    // The tags are balanced, so the depth of 40 is the one reason for refusing this text.
    QByteArray deep;
    for (int i = 0; i < 40; ++i)
        deep += "<array>";
    for (int i = 0; i < 40; ++i)
        deep += "</array>";
    struct Case {
        const char *name;
        QByteArray xml;
    };
    // Several of these are well-formed XML and must be refused by the property list rules instead:
    // keys and values have to alternate, a string holds no elements, and plist holds exactly one
    // value. The long integer exceeds 9223372036854775807 and must not be wrapped or cut down to
    // fit.
    const Case cases[] = {
        {"empty", ""},
        {"not XML", "hello"},
        {"the binary form", QByteArray("bplist00\xd1\x01\x02", 11)},
        {"no plist element", "<dict/>"},
        {"an empty plist", "<plist></plist>"},
        {"unterminated", "<plist><dict><key>a</key><string>b</string>"},
        {"a key without a value", "<plist><dict><key>a</key></dict></plist>"},
        {"a value without a key", "<plist><dict><string>a</string></dict></plist>"},
        {"text inside a dict", "<plist><dict>loose<key>a</key><true/></dict></plist>"},
        {"an integer that is none", "<plist><integer>12x</integer></plist>"},
        {"an integer beyond 64 bits", "<plist><integer>99999999999999999999</integer></plist>"},
        {"bad base64", "<plist><data>!!!</data></plist>"},
        {"an unknown element", "<plist><set/></plist>"},
        {"markup inside a string", "<plist><string>a<b/>c</string></plist>"},
        {"two values", "<plist><string>a</string><string>b</string></plist>"},
        {"nesting deeper than 32", "<plist>" + deep + "</plist>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MuxPlist::fromXml(c.xml), std::nullopt);
    }
}

TEST(MuxPlist, ValuesXmlCannotCarryAreNotWritten)
{
    // XML 1.0 has no way to write most control characters, not even as references, so the whole
    // value is refused instead of losing a character. The next check does the same for a key.
    EXPECT_EQ(MuxPlist::toXml(QVariantMap{{"k", QStringLiteral("bell\a")}}), std::nullopt);
    EXPECT_EQ(MuxPlist::toXml(QVariantMap{{"k\x01", QStringLiteral("v")}}), std::nullopt);
    EXPECT_EQ(MuxPlist::toXml(QVariantMap{{"k", 0.5}}), std::nullopt);
    // A carriage return survives the trip, where a bare one would be read back as a line feed.
    const QVariant withReturn = QVariantMap{{"k", QStringLiteral("a\r\nb")}};
    // If writing were refused, the empty text would be read as no value and the comparison would
    // fail, with no empty optional being dereferenced.
    EXPECT_EQ(MuxPlist::fromXml(MuxPlist::toXml(withReturn).value_or("")), withReturn);
}
