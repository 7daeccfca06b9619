/*
 * Checks how a ParentRecord is read from parent.json, turned into a running ParentFlow and stored
 * again. Loading fills absent fields with defaults, but answers a file it cannot read with the
 * locked record, which it writes back at once while the old bytes are kept aside. From there
 * restore() builds the flow and says whether the record has to be rewritten, and stored() makes a
 * record from a flow, leaving out the held answer. Times are seconds since 1970, and the tests
 * pass in a fixed current time.
 */
#include "Records/ParentRecord.h"
#include "Support/FileChecks.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QDateTime recordNow(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

ParentRecord defaults()
{
    return {};
}

}

class ParentRecordTest : public ::testing::Test {
protected:
    QString root() const { return env.root() + QStringLiteral("/data/Zizivizo"); }
    QString file() const { return root() + QStringLiteral("/parent.json"); }
    void put(const QByteArray &bytes) const { env.writeFile(QStringLiteral("data/Zizivizo/parent.json"), bytes); }
    TestEnvironment env;
};

TEST_F(ParentRecordTest, ReadsWhatIsThereAndDefaultsTheRest)
{
    ParentRecord onlyPhone;
    onlyPhone.phone = QStringLiteral("13812345678");
    // Starts from the record with only a phone and fills in the binding and grant fields. The half
    // second in grantUntil shows that fractions survive the JSON; a double holds .5 exactly, so
    // plain equality works.
    ParentRecord bound = onlyPhone;
    bound.token = QStringLiteral("TOKEN");
    bound.secret = QStringLiteral("s3cret");
    bound.phase = QStringLiteral("idle");
    bound.grant = QStringLiteral("week");
    bound.grantUntil = 1772600000.5;
    bound.pendingSince = 1772590000;
    struct Case {
        const char *name;
        QByteArray json;
        ParentRecord expected;
    };
    // Gives a default record that differs in its port alone, so a comparison also proves that a
    // bad port leaves the other fields as they were.
    const auto port = [](quint16 p) {
        ParentRecord r;
        r.lastPort = p;
        return r;
    };
    // Ports from 1024 to 65535 are taken as they are, and anything outside becomes 39216. The
    // range has to be checked before the number is narrowed to quint16, where 65536 would turn
    // into 0.
    const Case cases[] = {
        {"only a phone", R"({"phone":"13812345678"})", onlyPhone},
        {"null counts as missing", R"({"phone":"13812345678","grant":null})", onlyPhone},
        {"port 1023", R"({"lastPort":1023})", port(39216)},
        {"port 80", R"({"lastPort":80})", port(39216)},
        {"port 65536", R"({"lastPort":65536})", port(39216)},
        {"port 1024", R"({"lastPort":1024})", port(1024)},
        {"port 65535", R"({"lastPort":65535})", port(65535)},
        {"everything with its secret", Json::write(bound.toJson()), bound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(c.json);
        const auto loaded = ParentRecord::load(root(), recordNow);
        EXPECT_EQ(loaded.record, c.expected);
        // A port out of range is put right quietly: the file does not count as damaged and no copy
        // is made. The next test has the values that do count as damage.
        EXPECT_EQ(loaded.keptAside, std::nullopt);
    }
    QFile::remove(file());
    EXPECT_EQ(ParentRecord::load(root(), recordNow).record, defaults()) << "no file";
    EXPECT_FALSE(QFile::exists(file()));
}

// A damaged record must not open the gate: it reads as nobody bound and no grant, and that
// is written at once, so a start after a crash reads it the same way.
TEST_F(ParentRecordTest, AnUnreadableRecordNeverReleasesAnswers)
{
    // A wrong type, a port with a fraction, a torn object, an array and plain text. The third one
    // lacks its closing brace: the part that can still be read says "always", but no field of a
    // damaged file may be used.
    const QByteArray cases[] = {
        R"({"grant":5})",
        R"({"lastPort":40000.5})",
        R"({"phone":"13812345678","token":"T","grant":"always")",
        R"(["phone"])",
        "parent",
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        put(bytes);
        const auto loaded = ParentRecord::load(root(), recordNow);
        // Locked is not the same as default. A default record lets answers through until a parent
        // binds, as TokensSecretsAndGrants shows, so falling back to the defaults here would open
        // the gate.
        EXPECT_EQ(loaded.record, ParentRecord::locked());
        ASSERT_TRUE(loaded.keptAside);
        QFile aside(*loaded.keptAside);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), bytes);
        QFile::remove(*loaded.keptAside);

        const ParentFlow flow = loaded.record.restore(ParentRecord::newToken()).flow;
        EXPECT_FALSE(flow.grantAllowsAuto(recordNow));
        // Asked again five years on, so that a grant which merely starts later or runs for a long
        // time would show up as well.
        EXPECT_FALSE(flow.grantAllowsAuto(recordNow.addYears(5)));
        EXPECT_FALSE(flow.bound());
        const ParentRecord::Loaded rewritten{ParentRecord::locked(), std::nullopt};
        EXPECT_EQ(ParentRecord::load(root(), recordNow), rewritten) << "the locked record was written in its place";
    }
}

TEST_F(ParentRecordTest, StoredPrivatelyWithoutTheHeldAnswer)
{
    // The steps build on each other: bind a phone, ask a question, hold its answer, then grant an
    // hour. bind, request and seal return a new flow, while applyGrant changes the flow in place.
    // The stars assume that bind and request succeed for these inputs.
    ParentFlow flow = ParentFlow::fresh(QStringLiteral("TOKEN"));
    flow = *flow.bind(QStringLiteral("138 1234 5678"), QStringLiteral("NEXT"), QStringLiteral("parent-secret"));
    flow = *flow.request(QStringLiteral("第 1 题"), recordNow);
    flow = flow.seal(QStringLiteral("答案是 42"));
    flow.applyGrant(ParentFlow::Grant::Hour, recordNow, QTimeZone::utc());

    ParentRecord before;
    before.lastPort = 40000;
    // stored() takes the record it is called on as its base: the refused port 1023 leaves the
    // 40000 from before in place, while 47000 below replaces it.
    const ParentRecord record = before.stored(flow, 1023);
    EXPECT_EQ(record.sealed, QString()) << "a held answer never reaches the disk";
    EXPECT_EQ(record.lastPort, 40000) << "a port of 1023 or below is not taken";
    EXPECT_EQ(before.stored(flow, 47000).lastPort, 47000);
    EXPECT_EQ(record.phase, QStringLiteral("pending"));
    EXPECT_EQ(record.secret, QStringLiteral("parent-secret"));
    EXPECT_EQ(record.pendingSince, double(recordNow.toSecsSinceEpoch()));
    EXPECT_EQ(record.grantUntil, double(recordNow.addSecs(3600).toSecsSinceEpoch()));

    ASSERT_TRUE(record.save(root()));
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(modeOf(root()), 0700);
    QFile stored(file());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Looks at the raw bytes, so the answer would be found under any key. Neither the port 40000
    // nor the stored times 1772600767 and 1772604367 contain the digits 42, so they cannot cause a
    // false hit.
    EXPECT_FALSE(stored.readAll().contains("42"));
    EXPECT_EQ(ParentRecord::load(root(), recordNow).record, record);
}

// A desk killed while it saved left a copy holding the secret beside the record; loading the
// record at the next start removes it.
TEST_F(ParentRecordTest, ACopyLeftByACrashedSaveGoesAtTheNextLoad)
{
    put(R"({"token":"TOKEN","secret":"parent-secret","phase":"idle"})");
    // Two forms of leftover name are covered, a suffix directly after the file name and one after
    // ".tmp". The record's own name is the start of both, and the last check makes sure that it is
    // not swept away with them.
    env.writeFile(QStringLiteral("data/Zizivizo/parent.json.x7Qp2M"), R"({"secret":"parent-secret"})");
    env.writeFile(QStringLiteral("data/Zizivizo/parent.json.tmp.k3Rt9W"), R"({"secret":"parent-secret"})");
    EXPECT_EQ(ParentRecord::load(root(), recordNow).record.secret, QStringLiteral("parent-secret"));
    EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".x7Qp2M")));
    EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".tmp.k3Rt9W")));
    EXPECT_TRUE(QFile::exists(file()));
}

TEST(ParentRecordRestore, AStartResumesFromTheRecord)
{
    struct Case {
        const char *name;
        ParentRecord record;
        ParentFlow::Phase phase;
        bool rewrite;
    };
    // Sets a token in every record, because a record without one asks for a rewrite by itself and
    // would blur that column. The question goes through fromUtf8, as Latin-1 would garble its
    // Chinese text.
    const auto make = [](const char *phase, const char *phone, const char *question = "") {
        ParentRecord r;
        r.token = QStringLiteral("TOKEN");
        r.phase = QLatin1String(phase);
        r.phone = QLatin1String(phone);
        r.question = QString::fromUtf8(question);
        return r;
    };
    // A start never resumes a pending request: with a phone it goes to Idle, without one to
    // Choose. An unknown phase is settled by the phone in the same way but asks for no rewrite. In
    // the last row the phase is fine, and the leftover question alone is the reason to rewrite.
    const Case cases[] = {
        {"pending with a phone", make("pending", "13812345678"), ParentFlow::Phase::Idle, true},
        {"pending without a phone", make("pending", ""), ParentFlow::Phase::Choose, true},
        {"unknown phase with a phone", make("waiting", "13812345678"), ParentFlow::Phase::Idle, false},
        {"unknown phase without a phone", make("waiting", ""), ParentFlow::Phase::Choose, false},
        {"lan stays", make("lan", ""), ParentFlow::Phase::Lan, false},
        {"a question left over", make("idle", "13812345678", "第 2 题"), ParentFlow::Phase::Idle, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto restored = c.record.restore(QStringLiteral("FRESH"));
        EXPECT_EQ(restored.flow.phase, c.phase);
        EXPECT_EQ(restored.rewrite, c.rewrite);
        EXPECT_EQ(restored.flow.question, QString());
        EXPECT_EQ(restored.flow.pendingSince, std::nullopt);
        // The token passed to restore() is used only where the record has none, so FRESH must not
        // appear here.
        EXPECT_EQ(restored.flow.token, QStringLiteral("TOKEN"));
    }
}

TEST(ParentRecordRestore, TokensSecretsAndGrants)
{
    ParentRecord r;
    const auto fresh = r.restore(ParentRecord::newToken());
    EXPECT_TRUE(fresh.rewrite) << "a record without a token is stored at once";
    // Thirty-two upper-case hexadecimal digits are 128 bits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(fresh.flow.token).hasMatch())
        << fresh.flow.token.toStdString();
    EXPECT_NE(ParentRecord::newToken(), ParentRecord::newToken());
    EXPECT_TRUE(fresh.flow.grantAllowsAuto(recordNow)) << "a new desk passes answers until a parent binds";

    // A bound record from before secrets existed: bound, but no request carries its empty secret.
    r.token = QStringLiteral("TOKEN");
    r.phone = QStringLiteral("13812345678");
    r.phase = QStringLiteral("idle");
    const ParentFlow old = r.restore(QStringLiteral("FRESH")).flow;
    EXPECT_TRUE(old.bound());
    // The token is right and the request's empty secret equals the stored one, so a plain
    // comparison would let it in. An empty stored secret must therefore be turned away by a rule
    // of its own.
    EXPECT_EQ(ParentGate::access(old.desk(), QStringLiteral("TOKEN"), QString()), ParentGate::Access::Expired);

    r.secret = QStringLiteral("s");
    r.grant = QStringLiteral("today");
    // The grant ends 60 s after recordNow: asked at 0 s it holds, and at 61 s it has run out.
    r.grantUntil = double(recordNow.addSecs(60).toSecsSinceEpoch());
    const ParentFlow timed = r.restore(QStringLiteral("FRESH")).flow;
    EXPECT_EQ(timed.secret, QStringLiteral("s"));
    EXPECT_TRUE(timed.grantAllowsAuto(recordNow));
    EXPECT_FALSE(timed.grantAllowsAuto(recordNow.addSecs(61)));

    // Only the word changes here. The token, the secret and an end time still ahead stay as they
    // were, so the refusal can only come from the unknown grant.
    r.grant = QStringLiteral("forever");
    const ParentFlow unknown = r.restore(QStringLiteral("FRESH")).flow;
    EXPECT_FALSE(unknown.grantAllowsAuto(recordNow)) << "a grant we cannot read lets nothing through";
}
