#include "ServicesFixture.h"
#include "Support/Json.h"
#include "Support/Printers.h"

#include <QFile>
#include <QFileInfo>

using CapabilityStoreTest = ServicesTest;

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

TEST_F(CapabilityStoreTest, NoFileReadsAsDefaults)
{
    const CapabilityStore::Doc doc = CapabilityStore::load();
    EXPECT_EQ(doc, CapabilityStore::Doc::defaults());
    EXPECT_EQ(doc.schema, 1);
    EXPECT_EQ(doc.selected.value(QStringLiteral("tts")), QStringLiteral("local:avspeech"));
    EXPECT_EQ(CapabilityStore::getSelected(CapabilityKind::Asr), QStringLiteral("local:apple-speech"));
    EXPECT_EQ(CapabilityStore::path(), env.dataHome() + QStringLiteral("/Rodaza/capabilities.json"));
}

TEST_F(CapabilityStoreTest, ReadsEachMemberOnItsOwn)
{
    struct Case {
        const char *name;
        QByteArray json;
        qint64 schema = 1;
        QMap<QString, QString> selected = CapabilityStore::defaultSelected();
        int rows = 0;
        QString syncedAt = {};
    };
    const Case cases[] = {
        {"empty selected takes the defaults", R"({"schema":1,"selected":{},"system":{},"personal":[],"personalSyncedAt":""})"},
        {"only llm stays only llm",
         R"({"schema":1,"selected":{"llm":"personal:a"},"system":{},"personal":[],"personalSyncedAt":""})", 1,
         {{"llm", "personal:a"}}},
        {"schema 0 reads as 1", R"({"schema":0,"selected":{},"system":{},"personal":[],"personalSyncedAt":""})"},
        {"schema 7 stays", R"({"schema":7,"selected":{},"system":{},"personal":[],"personalSyncedAt":""})", 7},
        // A missing or mistyped member no longer wipes the rest of the document.
        {"missing personalSyncedAt keeps the rows", R"({"schema":1,"selected":{},"system":{},"personal":[{"id":"a"}]})",
         1, CapabilityStore::defaultSelected(), 1},
        {"mistyped schema keeps the choice", R"({"schema":"2","selected":{"asr":"local:phone"},"personal":[{"id":"a"},7]})",
         1, {{"asr", "local:phone"}}, 1},
        {"stamp kept", R"({"personalSyncedAt":"2026-01-02T03:04:05Z"})", 1, CapabilityStore::defaultSelected(), 0,
         "2026-01-02T03:04:05Z"},
        {"not JSON", "{nope"},
        {"an array", "[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeDoc(c.json);
        const CapabilityStore::Doc doc = CapabilityStore::load();
        EXPECT_EQ(doc.schema, c.schema);
        EXPECT_EQ(doc.selected, c.selected);
        EXPECT_EQ(doc.personal.size(), c.rows);
        EXPECT_EQ(doc.personalSyncedAt, c.syncedAt);
    }
}

TEST_F(CapabilityStoreTest, SetSelectedWithoutFileKeepsOtherDefaults)
{
    ASSERT_FALSE(CapabilityStore::setSelected(CapabilityKind::Tts, QStringLiteral(" personal:x ")));
    const auto root = Json::parseObject(fileBytes(CapabilityStore::path()));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->keys(), (QStringList{"personal", "personalSyncedAt", "schema", "selected", "system"}));
    const CapabilityStore::Doc doc = CapabilityStore::load();
    EXPECT_EQ(doc.selected.value(QStringLiteral("tts")), QStringLiteral(" personal:x "));
    EXPECT_EQ(doc.selected.value(QStringLiteral("llm")), QStringLiteral("system:llm"));
    EXPECT_EQ(QFileInfo(CapabilityStore::path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(CapabilityStoreTest, SaveFailureIsReported)
{
    const QString blocker = env.writeFile(QStringLiteral("blocker"), "x");
    CapabilityStore::setHomeOverride(blocker + QStringLiteral("/inside"));
    EXPECT_TRUE(CapabilityStore::setSelected(CapabilityKind::Llm, QStringLiteral("system:llm")));
    CapabilityStore::setHomeOverride(std::nullopt);
}

TEST_F(CapabilityStoreTest, HomeOverrideIsTheFolderItself)
{
    CapabilityStore::setHomeOverride(env.root() + QStringLiteral("/caps"));
    EXPECT_EQ(CapabilityStore::path(), env.root() + QStringLiteral("/caps/capabilities.json"));
    ASSERT_FALSE(CapabilityStore::setSelected(CapabilityKind::Llm, QStringLiteral("system:llm")));
    EXPECT_TRUE(QFile::exists(env.root() + QStringLiteral("/caps/capabilities.json")));
    CapabilityStore::setHomeOverride(std::nullopt);
}

TEST_F(CapabilityStoreTest, PickedOnlyForExactlyOne)
{
    struct Case { const char *name; std::optional<QString> stored; bool picked; };
    const Case cases[] = {{"absent", {}, false}, {"one", "1", true}, {"01", "01", false}, {"true", "true", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            ASSERT_TRUE(CapabilityStore::saveSecret(QStringLiteral("picked:asr"), *c.stored));
        else
            CapabilityStore::deleteSecret(QStringLiteral("picked:asr"));
        EXPECT_EQ(CapabilityStore::isPicked(CapabilityKind::Asr), c.picked);
    }
    CapabilityStore::setPicked(CapabilityKind::Llm, true);
    EXPECT_EQ(secret(QStringLiteral("picked:llm")), QStringLiteral("1"));
    CapabilityStore::setPicked(CapabilityKind::Llm, false);
    EXPECT_EQ(secret(QStringLiteral("picked:llm")), std::nullopt);
}

TEST_F(CapabilityStoreTest, KeysNeverReachTheFile)
{
    CapabilityStore::Doc doc = CapabilityStore::Doc::defaults();
    doc.personal = {{{"id", "acct-1"}, {"apiKey", "sk-one"}, {"name", "甲"}},
                    {{"id", "x:y"}, {"apiKey", "sk-two"}},
                    {{"id", "acct-3"}, {"apiKey", ""}}};
    ASSERT_FALSE(CapabilityStore::save(doc));
    const QByteArray bytes = fileBytes(CapabilityStore::path());
    EXPECT_FALSE(bytes.contains("apiKey"));
    EXPECT_FALSE(bytes.contains("sk-"));
    EXPECT_EQ(secret(QStringLiteral("personal:acct-1")), QStringLiteral("sk-one"));
    EXPECT_EQ(secret(QStringLiteral("x:y")), QStringLiteral("sk-two"));
    EXPECT_EQ(secret(QStringLiteral("personal:acct-3")), std::nullopt);
    EXPECT_EQ(CapabilityStore::load().personal.first().value(QStringLiteral("name")), QStringLiteral("甲"));
}

TEST_F(CapabilityStoreTest, OldFileKeysMoveIntoTheKeyringOnRead)
{
    writeDoc(R"({"schema":1,"selected":{},"system":{},"personal":[{"id":"acct-9","apiKey":"sk-old"}],"personalSyncedAt":""})");
    const CapabilityStore::Doc doc = CapabilityStore::load();
    EXPECT_FALSE(doc.personal.first().contains(QStringLiteral("apiKey")));
    EXPECT_EQ(secret(QStringLiteral("personal:acct-9")), QStringLiteral("sk-old"));
    EXPECT_FALSE(fileBytes(CapabilityStore::path()).contains("sk-old"));
}

namespace {
// A keyring that refuses every write.
class RefusingSecrets final : public SecretBackend {
public:
    std::optional<QString> read(const QString &s, const QString &a) override { return inner.read(s, a); }
    bool write(const QString &, const QString &, const QString &) override { return false; }
    bool remove(const QString &s, const QString &a) override { return inner.remove(s, a); }
    MemorySecrets inner;
};
}

TEST_F(CapabilityStoreTest, KeyStaysInOldFileWhileTheKeyringRefuses)
{
    auto refusing = std::make_shared<RefusingSecrets>();
    ASSERT_TRUE(refusing->inner.write(CapabilityStore::secretService, QStringLiteral("picked:llm"), QStringLiteral("1")));
    Secrets::install(refusing);
    writeDoc(R"({"personal":[{"id":"acct-9","apiKey":"sk-old"}]})");
    EXPECT_EQ(CapabilityStore::load().personal.first().value(QStringLiteral("apiKey")), QStringLiteral("sk-old"));
    EXPECT_TRUE(fileBytes(CapabilityStore::path()).contains("sk-old"));
    // A failed overwrite keeps the old secret.
    EXPECT_FALSE(CapabilityStore::saveSecret(QStringLiteral("picked:llm"), QStringLiteral("0")));
    EXPECT_TRUE(CapabilityStore::isPicked(CapabilityKind::Llm));
}
