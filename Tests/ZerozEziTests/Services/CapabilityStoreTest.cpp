/*
 * Checks how capability choices, personal rows and their keys are divided between a JSON document
 * on disk and a separate secret store. A case sets up a document or secrets, runs the store's
 * calls, then looks at the result from several sides: the loaded document, the raw file bytes and
 * the secret itself. The ready store, environment and secrets come from the fixture, and cases
 * about another folder or a refusing keyring build a second store. Setters and save yield an
 * optional error, so a false result there means success.
 */
#include "ServicesFixture.h"
#include "Support/RefusingSecrets.h"
#include "Support/Json.h"
#include "Support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using CapabilityStoreTest = ServicesTest;

namespace {
// A file that cannot be opened gives the same empty array as an empty file, so a check that some
// text is absent says nothing about whether the file exists.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

TEST_F(CapabilityStoreTest, NoFileReadsAsDefaults)
{
    const CapabilityStore::Doc doc = runTask(store.load());
    EXPECT_EQ(doc, CapabilityStore::Doc::defaults());
    // Comparing with defaults() alone would not notice a changed default, so the literal values
    // are pinned as well.
    EXPECT_EQ(doc.schema, 1);
    EXPECT_EQ(doc.selected.value(QStringLiteral("tts")), QStringLiteral("local:avspeech"));
    EXPECT_EQ(runTask(store.getSelected(CapabilityKind::Asr)), QStringLiteral("local:apple-speech"));
    EXPECT_EQ(store.path(), env.dataHome() + QStringLiteral("/Rodaza/capabilities.json"));
}

TEST_F(CapabilityStoreTest, ReadsEachMemberOnItsOwn)
{
    // The initialisers describe what a document with nothing usable loads as, so a case lists only
    // what differs. Values are positional: to give rows, a case must also give schema and
    // selected.
    struct Case {
        const char *name;
        QByteArray json;
        qint64 schema = 1;
        QMap<QString, QString> selected = CapabilityStore::defaultSelected();
        int rows = 0;
        QString syncedAt = {};
    };
    // An empty selected takes all the defaults, but one with a single entry is not topped up:
    // {"llm":"personal:a"} loads as just that. Schema 0 and the string "2" both read as 1, while 7
    // is kept. In [{"id":"a"},7] the number is dropped and the object stays, hence one row.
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
        // One store loads every document in turn, so anything remembered from the previous case
        // would show as a mismatch.
        writeDoc(c.json);
        const CapabilityStore::Doc doc = runTask(store.load());
        EXPECT_EQ(doc.schema, c.schema);
        EXPECT_EQ(doc.selected, c.selected);
        EXPECT_EQ(doc.personal.size(), c.rows);
        EXPECT_EQ(doc.personalSyncedAt, c.syncedAt);
    }
}

TEST_F(CapabilityStoreTest, SetSelectedWithoutFileKeepsOtherDefaults)
{
    // The spaces around the value are deliberate: it must come back untrimmed.
    ASSERT_FALSE(runTask(store.setSelected(CapabilityKind::Tts, QStringLiteral(" personal:x "))));
    const auto root = Json::parseObject(fileBytes(store.path()));
    ASSERT_TRUE(root);
    // Setting one choice writes a complete document. keys() returns sorted names, so the expected
    // list has to be alphabetical.
    EXPECT_EQ(root->keys(), (QStringList{"personal", "personalSyncedAt", "schema", "selected", "system"}));
    const CapabilityStore::Doc doc = runTask(store.load());
    EXPECT_EQ(doc.selected.value(QStringLiteral("tts")), QStringLiteral(" personal:x "));
    // With no file to start from, the setter builds on the defaults, so llm is present although
    // only tts was set.
    EXPECT_EQ(doc.selected.value(QStringLiteral("llm")), QStringLiteral("system:llm"));
    EXPECT_EQ(QFileInfo(store.path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(CapabilityStoreTest, AnUnreadableFileIsKeptBesideBeforeASaveReplacesIt)
{
    // The row is closed but the array and the outer object are not, so the text fails to parse as
    // a whole and the row is not salvaged: load gives plain defaults.
    const QByteArray truncated = R"({"schema":1,"personal":[{"id":"acct-1","name":"甲"})";
    writeDoc(truncated);
    EXPECT_EQ(runTask(store.load()), CapabilityStore::Doc::defaults());
    ASSERT_FALSE(runTask(store.setSelected(CapabilityKind::Llm, QStringLiteral("personal:acct-2"))));
    // The end of the name varies, hence the pattern. Exactly one copy is expected even though the
    // damaged file was both loaded and saved over.
    const QStringList aside = QDir(store.homeURL()).entryList({CapabilityStore::fileName + QStringLiteral(".unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(fileBytes(store.homeURL() + u'/' + aside.first()), truncated);
    EXPECT_EQ(runTask(store.getSelected(CapabilityKind::Llm)), QStringLiteral("personal:acct-2"));
}

TEST_F(CapabilityStoreTest, SaveFailureIsReported)
{
    // A plain file stands where a parent folder would have to be, so the folder cannot be made
    // even by a user whom permissions would not stop.
    const QString blocker = env.writeFile(QStringLiteral("blocker"), "x");
    const CapabilityStore blocked(blocker + QStringLiteral("/inside"), secrets);
    const auto error = runTask(blocked.setSelected(CapabilityKind::Llm, QStringLiteral("system:llm")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, CapabilityStore::Error::FileNotWritten);
}

TEST_F(CapabilityStoreTest, TheFolderIsTheOneGiven)
{
    const CapabilityStore elsewhere(env.root() + QStringLiteral("/caps"), secrets);
    EXPECT_EQ(elsewhere.path(), env.root() + QStringLiteral("/caps/capabilities.json"));
    // Nothing here creates the caps folder, so the save has to.
    ASSERT_FALSE(runTask(elsewhere.setSelected(CapabilityKind::Llm, QStringLiteral("system:llm"))));
    EXPECT_TRUE(QFile::exists(env.root() + QStringLiteral("/caps/capabilities.json")));
    // The fixture's own store shares the secrets but not the folder, and its document must not
    // appear.
    EXPECT_FALSE(QFile::exists(store.path()));
}

TEST_F(CapabilityStoreTest, PickedOnlyForExactlyOne)
{
    struct Case { const char *name; std::optional<QString> stored; bool picked; };
    // The stored text is compared as it stands, not converted: "01" is numerically one and "true"
    // reads as a yes, yet neither counts as picked.
    const Case cases[] = {{"absent", {}, false}, {"one", "1", true}, {"01", "01", false}, {"true", "true", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // saveSecret returns true on success, the opposite sense of setPicked's optional error
        // below.
        if (c.stored)
            ASSERT_TRUE(runTask(store.saveSecret(QStringLiteral("picked:asr"), *c.stored)));
        else
            runTask(store.deleteSecret(QStringLiteral("picked:asr")));
        EXPECT_EQ(runTask(store.isPicked(CapabilityKind::Asr)), c.picked);
    }
    EXPECT_FALSE(runTask(store.setPicked(CapabilityKind::Llm, true)));
    EXPECT_EQ(secret(QStringLiteral("picked:llm")), QStringLiteral("1"));
    EXPECT_FALSE(runTask(store.setPicked(CapabilityKind::Llm, false)));
    // Unpicking removes the secret instead of storing another value, so it ends in the same state
    // as never picked.
    EXPECT_EQ(secret(QStringLiteral("picked:llm")), std::nullopt);
}

TEST_F(CapabilityStoreTest, KeysNeverReachTheFile)
{
    CapabilityStore::Doc doc = CapabilityStore::Doc::defaults();
    // The three rows cover how a key's secret is named: "acct-1" is kept under "personal:acct-1",
    // "x:y" already has a colon and is used unchanged, and an empty key stores nothing.
    doc.personal = {{{"id", "acct-1"}, {"apiKey", "sk-one"}, {"name", "甲"}},
                    {{"id", "x:y"}, {"apiKey", "sk-two"}},
                    {{"id", "acct-3"}, {"apiKey", ""}}};
    ASSERT_FALSE(runTask(store.save(doc)));
    const QByteArray bytes = fileBytes(store.path());
    EXPECT_FALSE(bytes.contains("apiKey"));
    EXPECT_FALSE(bytes.contains("sk-"));
    EXPECT_EQ(secret(QStringLiteral("personal:acct-1")), QStringLiteral("sk-one"));
    EXPECT_EQ(secret(QStringLiteral("x:y")), QStringLiteral("sk-two"));
    EXPECT_EQ(secret(QStringLiteral("personal:acct-3")), std::nullopt);
    // Only the key is taken out of the row. This also proves that the file was written, which the
    // two absence checks above cannot.
    EXPECT_EQ(runTask(store.load()).personal.first().value(QStringLiteral("name")), QStringLiteral("甲"));
    // Saved again with an empty key, the row's key is gone for good.
    doc.personal.first().insert(QStringLiteral("apiKey"), QString());
    ASSERT_FALSE(runTask(store.save(doc)));
    EXPECT_EQ(secret(QStringLiteral("personal:acct-1")), std::nullopt);
}

TEST_F(CapabilityStoreTest, OldFileKeysMoveIntoTheKeyringOnRead)
{
    writeDoc(R"({"schema":1,"selected":{},"system":{},"personal":[{"id":"acct-9","apiKey":"sk-old"}],"personalSyncedAt":""})");
    const CapabilityStore::Doc doc = runTask(store.load());
    // Loading has a side effect: the key leaves the returned row, enters the secret store and is
    // removed from the file on disk.
    EXPECT_FALSE(doc.personal.first().contains(QStringLiteral("apiKey")));
    EXPECT_EQ(secret(QStringLiteral("personal:acct-9")), QStringLiteral("sk-old"));
    EXPECT_FALSE(fileBytes(store.path()).contains("sk-old"));
}

TEST_F(CapabilityStoreTest, KeyStaysInOldFileWhileTheKeyringRefuses)
{
    RefusingSecrets refusing;
    // Writing to held directly goes round the refusal, which gives the failed overwrite below an
    // earlier value to leave intact.
    ASSERT_TRUE(runTask(refusing.held.write(CapabilityStore::secretService, QStringLiteral("picked:llm"), QStringLiteral("1"))));
    const CapabilityStore refused(store.homeURL(), refusing);
    writeDoc(R"({"personal":[{"id":"acct-9","apiKey":"sk-old"}]})");
    // The row still carries its key when the move fails, so a caller can go on using it, and the
    // file keeps the one copy there is.
    EXPECT_EQ(runTask(refused.load()).personal.first().value(QStringLiteral("apiKey")), QStringLiteral("sk-old"));
    EXPECT_TRUE(fileBytes(refused.path()).contains("sk-old"));
    // A failed overwrite keeps the old secret.
    EXPECT_FALSE(runTask(refused.saveSecret(QStringLiteral("picked:llm"), QStringLiteral("0"))));
    EXPECT_TRUE(runTask(refused.isPicked(CapabilityKind::Llm)));
}

TEST_F(CapabilityStoreTest, WhatTheKeyringDidNotTakeIsAFailure)
{
    RefusingSecrets refusing;
    const CapabilityStore refused(store.homeURL(), refusing);
    const auto picked = runTask(refused.setPicked(CapabilityKind::Asr, true));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->code, CapabilityStore::Error::SecretNotKept);
    // The reported failure matches the state: nothing was stored, so a later read does not claim
    // the choice was made.
    EXPECT_FALSE(runTask(refused.isPicked(CapabilityKind::Asr)));

    // A key the keyring would not take leaves the file as it was: the row and its key are
    // not traded for a row without one.
    const QByteArray before = R"({"personal":[{"id":"acct-1","name":"乙"}]})";
    writeDoc(before);
    CapabilityStore::Doc doc = CapabilityStore::Doc::defaults();
    doc.personal = {{{"id", "acct-1"}, {"apiKey", "sk-lost"}, {"name", "甲"}}};
    const auto saved = runTask(refused.save(doc));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->code, CapabilityStore::Error::SecretNotKept);
    // The rows differ in name as well, 乙 on disk and 甲 in the document, so equal bytes show that
    // the whole save was given up and not just the key.
    EXPECT_EQ(fileBytes(refused.path()), before);
}
