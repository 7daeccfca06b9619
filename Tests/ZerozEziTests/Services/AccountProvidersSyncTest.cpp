/*
 * Follows the account's provider list from reply to storage to display. parseItems turns reply
 * bytes into incoming items, merge folds them into records keyed with the "acct-" prefix, save
 * puts the records in a file and their API keys in the keyring, and load joins the two again.
 * Selection, hub choices and catalogue rows are then derived from those records. Records without
 * the prefix do not belong to the account, and the tests carry one along to show that it is left
 * alone. Storage tests look at the raw file and the keyring, not just at what load returns.
 */
#include "AccountSyncFixture.h"
#include "Support/RefusingSecrets.h"
#include "Support/Json.h"
#include "Support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using Incoming = AccountProvidersSync::Incoming;
using Record = AccountProvidersSync::Record;
using Records = AccountProvidersSync::Records;
using SelectionChange = AccountProvidersSync::SelectionChange;

namespace {
// The model doubles as the label and the API key is empty, so a test that is about either one sets
// it itself. accountId goes without the prefix, as the account names it.
Record record(const QString &model, const QString &accountId, bool selected = false, bool enabled = true)
{
    return {"openai-compatible", "llm", "https://p.example/v1", "", model, model, enabled, selected, accountId, "account"};
}

// The name is left empty, which makes merge take the label from the model. Items are enabled and
// not selected unless a test changes that.
Incoming item(const QString &id, const QString &model, const QString &key = {})
{
    return {id, {}, QStringLiteral("https://p.example/v1"), key, model, true, false, QStringLiteral("llm")};
}
}

class AccountProvidersSyncTest : public AccountSyncTest {
protected:
    // A missing file reads as empty bytes, the same as an empty one.
    [[nodiscard]] QByteArray fileBytes() const
    {
        QFile file(providersPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A missing secret and an empty one both come out as an empty string here; tests that need to
    // know the secret is gone compare secret() with nullopt instead.
    [[nodiscard]] QString keyOf(const QString &instanceId) const
    {
        return secret(AccountProvidersSync::keyAccount(instanceId)).value_or(QString());
    }
    // The path is spelled out from the root of the test environment and has to name the same file
    // as providersPath(), or load would not see what was written.
    QString writeProviders(const QByteArray &json) const
    {
        return env.writeFile(QStringLiteral("home/.local/share/Rodaza/providers.json"), json);
    }
};

TEST_F(AccountProvidersSyncTest, FileLocation)
{
    const EnvMap none;
    EXPECT_EQ(AccountProvidersSync::defaultPath(none), providersPath());
    EXPECT_EQ(AccountProvidersSync::defaultPath({{"RODAZA_HOME", "/elsewhere"}}), providersPath()) << "RODAZA_HOME does not move it";
    // A blank override counts as unset, so the default path stands.
    EXPECT_EQ(AccountProvidersSync::defaultPath({{"RODAZA_PROVIDERS_FILE", " \n"}}), providersPath());
    EXPECT_EQ(AccountProvidersSync::defaultPath({{"RODAZA_PROVIDERS_FILE", "/srv/p.json"}}), QStringLiteral("/srv/p.json"));
    EXPECT_EQ(AccountProvidersSync(hub, QStringLiteral("/o/p.json")).path(), QStringLiteral("/o/p.json"));

    struct Case { const char *name; QString id; QString expected; };
    // Applying instanceID twice changes nothing, so ids may come with or without the prefix.
    // Blanks give an empty string rather than a bare "acct-", which would look like a usable key.
    const Case cases[] = {
        {"number with blanks", " 42 ", "acct-42"},
        {"already prefixed", "acct-42", "acct-42"},
        {"prefixed twice stays", "acct-acct-1", "acct-acct-1"},
        {"blanks", " \n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountProvidersSync::instanceID(c.id), c.expected);
    }
}

TEST_F(AccountProvidersSyncTest, SaveOfNothingMakesTheFile)
{
    EXPECT_TRUE(runTask(providers.load()).isEmpty());
    runTask(providers.save({}));
    // Compared byte for byte: compact JSON with sorted members, and an empty slot for each of
    // three kinds even though nothing was stored.
    EXPECT_EQ(fileBytes(), QByteArray(R"({"providers":{},"slots":{"asr":"","llm":"","tts":""}})"));
    // The mask picks out the read bits of group and others; both have to be off, so the file is
    // for its owner alone.
    EXPECT_EQ(QFileInfo(providersPath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST_F(AccountProvidersSyncTest, LenientRecords)
{
    // acct-7 lacks most members and shows the defaults. acct-8 has an empty apiKey, so the older
    // api_key is used and trimmed to sk-8. "odd" and "list" are no objects and yield no record.
    writeProviders(R"({"providers":{
        "acct-7":{"model":" m1 ","baseUrl":"https://p.example/v1/"},
        "acct-8":{"model":"m2","apiKey":"","api_key":" sk-8 ","enabled":"no","selected":true,"extra":1},
        "odd":"text","list":[1]},
        "slots":{"llm":"acct-8"},"theme":"dark"})");
    const Records records = runTask(providers.load());
    ASSERT_EQ(records.keys(), (QStringList{"acct-7", "acct-8"}));
    // The label falls back to the model and the account id to the record's whole key, prefix
    // included. The slash at the end of the address stays, since load does not tidy addresses the
    // way merge does.
    EXPECT_EQ(records["acct-7"], (Record{"openai-compatible", "llm", "https://p.example/v1/", "", "m1", "m1", true, false,
                                         "acct-7", "account"}));
    EXPECT_EQ(records["acct-8"].apiKey, QStringLiteral("sk-8"));
    EXPECT_TRUE(records["acct-8"].enabled) << "a string is no boolean";
    EXPECT_TRUE(records["acct-8"].selected);

    // The old clear-text key moved into the keyring and left the file; other members stayed.
    EXPECT_EQ(keyOf("acct-8"), QStringLiteral("sk-8"));
    const auto top = Json::parseObject(fileBytes());
    ASSERT_TRUE(top);
    EXPECT_FALSE(fileBytes().contains("sk-8"));
    EXPECT_EQ(top->value("theme"), QJsonValue("dark"));
    // Moving the key rewrites the providers member alone: slots still has just llm and is not
    // filled up with asr and tts.
    EXPECT_EQ(top->value("slots"), QJsonValue(QJsonObject{{"llm", "acct-8"}}));
    const QJsonObject rewritten = top->value("providers").toObject();
    EXPECT_EQ(rewritten.keys(), (QStringList{"acct-7", "acct-8"})) << "non-objects are dropped";
    EXPECT_FALSE(rewritten.value("acct-8").toObject().contains("extra"));
    // The member remains, emptied, so the file keeps its shape and the key is looked up in the
    // keyring.
    EXPECT_EQ(rewritten.value("acct-8").toObject().value("apiKey"), QJsonValue(""));
    EXPECT_EQ(Record::fromJson(rewritten.value("acct-8").toObject()).has_value(), true);

    // Read back, the key comes from the keyring.
    EXPECT_EQ(runTask(providers.load())["acct-8"].apiKey, QStringLiteral("sk-8"));
}

TEST_F(AccountProvidersSyncTest, KeysStayInTheFileWhileTheKeyringRefuses)
{
    RefusingSecrets refusing;
    // This store shares the home of the regular one and differs in its keyring, so both sync
    // objects work on the same providers file.
    CapabilityStore refusedStore(store.homeURL(), refusing);
    CapabilityHub refusedHub(refusedStore);
    const AccountProvidersSync refused(refusedHub, providersPath());
    const QByteArray old = R"({"providers":{"acct-1":{"model":"m","apiKey":"sk-1"}}})";
    writeProviders(old);
    // The key could not be moved, yet it is still handed out from the file, so the provider goes
    // on working.
    EXPECT_EQ(runTask(refused.load())["acct-1"].apiKey, QStringLiteral("sk-1"));
    EXPECT_EQ(fileBytes(), old) << "no key is lost";
}

// Keys have to reach the keyring before the file is replaced. In the other order a refusal would
// leave a file with an empty key and the key itself nowhere.
TEST_F(AccountProvidersSyncTest, ASaveThatCannotKeepAKeyLeavesTheFile)
{
    RefusingSecrets refusing;
    CapabilityStore refusedStore(store.homeURL(), refusing);
    CapabilityHub refusedHub(refusedStore);
    const AccountProvidersSync refused(refusedHub, providersPath());
    // The stored model differs from the one being saved, so even a partial write would show in the
    // comparison.
    const QByteArray before = R"({"providers":{"acct-1":{"model":"old","apiKey":""}}})";
    writeProviders(before);
    Record withKey = record("m", "1");
    withKey.apiKey = QStringLiteral("sk-1");
    EXPECT_FALSE(runTask(refused.save({{"acct-1", withKey}})));
    EXPECT_EQ(fileBytes(), before);
    // The same records go through with a working keyring, which shows that the refusal was what
    // stopped the save.
    EXPECT_TRUE(runTask(providers.save({{"acct-1", withKey}})));
}

TEST_F(AccountProvidersSyncTest, DamagedFileAndSlots)
{
    // Valid JSON with members of the wrong type: it loads as no records, and the next save
    // replaces the unusable slots with the three empty ones.
    writeProviders(R"({"providers":[],"slots":"x"})");
    EXPECT_TRUE(runTask(providers.load()).isEmpty());
    runTask(providers.save({{"acct-1", record("m", "1")}}));
    EXPECT_EQ(Json::parseObject(fileBytes())->value("slots"), QJsonValue(QJsonObject{{"asr", ""}, {"llm", ""}, {"tts", ""}}));

    // Cut off in the middle, so it does not parse at all and nothing in it can be carried over.
    writeProviders(R"({"providers":{"acct-1":{"model":"m")");
    runTask(providers.save({}));
    EXPECT_EQ(fileBytes(), QByteArray(R"({"providers":{},"slots":{"asr":"","llm":"","tts":""}})"));
    // The truncated file is kept beside, not written over.
    const QFileInfo file(providersPath());
    const QStringList aside = file.dir().entryList({file.fileName() + QStringLiteral(".unreadable-*")});
    // Exactly one, although two damaged files were written: the first still parsed as JSON, so it
    // was not set aside.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(file.dir().filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(R"({"providers":{"acct-1":{"model":"m")"));
}

TEST_F(AccountProvidersSyncTest, SaveKeepsKeysInTheKeyringAndForgetsDroppedOnes)
{
    Record withKey = record("m", "9");
    withKey.apiKey = QStringLiteral("sk-9");
    runTask(providers.save({{"acct-9", withKey}, {"mine", record("x", "mine")}}));
    EXPECT_EQ(keyOf("acct-9"), QStringLiteral("sk-9"));
    EXPECT_FALSE(fileBytes().contains("sk-9"));

    // save takes the full set of records, so leaving acct-9 out means it was dropped, and its key
    // has to leave the keyring with it.
    runTask(providers.save({{"mine", record("x", "mine")}}));
    EXPECT_EQ(secret(AccountProvidersSync::keyAccount("acct-9")), std::nullopt);
}

TEST_F(AccountProvidersSyncTest, AClearedKeyStaysCleared)
{
    Record withKey = record("m", "9");
    withKey.apiKey = QStringLiteral("sk-9");
    ASSERT_TRUE(runTask(providers.save({{"acct-9", withKey}})));
    // A record that is present with an empty key means the key was cleared. This differs from
    // merge, where an incoming item without a key keeps the stored one.
    ASSERT_TRUE(runTask(providers.save({{"acct-9", record("m", "9")}})));
    EXPECT_EQ(secret(AccountProvidersSync::keyAccount("acct-9")), std::nullopt);
    EXPECT_EQ(runTask(providers.load())["acct-9"].apiKey, QString());
}

TEST_F(AccountProvidersSyncTest, ParseItems)
{
    // nullopt says the reply held no usable list, an empty list says the account has no providers.
    // merge drops account records that the list lacks, so confusing the two would wipe them after
    // a bad reply.
    struct Case { const char *name; QByteArray body; std::optional<QStringList> ids; };
    // An explicit "ok":true makes missing items an empty list, whereas {} alone is no answer. A
    // data member that is an array is passed over for the top-level items. A numeric id is
    // skipped, not turned into text.
    const Case cases[] = {
        {"ok false", R"({"ok":false,"data":{"items":[]}})", std::nullopt},
        {"ok true without items", R"({"ok":true})", QStringList()},
        {"empty object", "{}", std::nullopt},
        {"empty data", R"({"data":{}})", std::nullopt},
        {"top-level items", R"({"items":[{"id":"a"}]})", QStringList{"a"}},
        {"data array is ignored", R"({"data":[1],"items":[{"id":"b"}]})", QStringList{"b"}},
        {"numeric id skipped", R"({"data":{"items":[{"id":42},{"id":" c "},"x"]}})", QStringList{"c"}},
        {"not json", "<html>", std::nullopt},
        {"array", "[]", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = AccountProvidersSync::parseItems(c.body);
        // Has to stop the case on a mismatch, because the comparison below dereferences c.ids.
        ASSERT_EQ(items.has_value(), c.ids.has_value());
        if (!items)
            continue;
        QStringList ids;
        for (const Incoming &i : *items)
            ids.append(i.id);
        EXPECT_EQ(ids, *c.ids);
    }

    const auto read = AccountProvidersSync::parseItems(R"({"items":[
        {"id":"1","name":" 深度 ","base_url":"","baseUrl":"https://b/","api_key":"","apiKey":"k","model":"m","selected":"yes","checked":true,"capability":"LLM"},
        {"id":"2","enabled":false,"selected":true}]})");
    ASSERT_TRUE(read);
    // An empty base_url or api_key gives way to the other spelling. "yes" is no boolean, so
    // selected comes from checked. The name is trimmed and the capability put in lower case.
    EXPECT_EQ(read->at(0), (Incoming{"1", "深度", "https://b/", "k", "m", true, true, "llm"}));
    // Disabled and selected at once is passed on as sent; clearing the selection is left to merge.
    EXPECT_EQ(read->at(1), (Incoming{"2", "", "", "", "", false, true, "llm"}));
}

TEST_F(AccountProvidersSyncTest, Merge)
{
    Record stored = record("old", "3");
    stored.apiKey = QStringLiteral("sk-3");
    // Three fates: acct-3 is in the incoming list and gets updated, acct-9 is not and disappears,
    // and mine lacks the prefix and stays as it is.
    const Records existing{{"acct-3", stored}, {"acct-9", record("gone", "9")}, {"mine", record("keep", "mine")}};
    Incoming disabled = item("5", "m5", "sk-5");
    disabled.enabled = false;
    disabled.selected = true;
    Incoming named = item(" 3 ", " m3 ");
    named.name = QStringLiteral(" 我的 ");
    named.baseURL = QStringLiteral(" https://p.example/v1/// ");
    named.selected = true;
    Incoming slashOnly = item("6", "m6");
    // Nothing remains of this address once its slash is cut, and an item without an address is
    // left out: acct-6 is missing from the keys below.
    slashOnly.baseURL = QStringLiteral("/");

    const Records merged = AccountProvidersSync::merge(existing, {named, disabled, slashOnly, item("7", "m7"), item("", "x")});
    EXPECT_EQ(merged.keys(), (QStringList{"acct-3", "acct-5", "acct-7", "mine"}));
    EXPECT_EQ(merged["acct-3"], (Record{"openai-compatible", "llm", "https://p.example/v1", "sk-3", "m3", "我的", true, true,
                                        "3", "account"}))
        << "an item without a key keeps the stored key";
    EXPECT_EQ(merged["acct-5"].selected, false) << "disabled is never selected";
    EXPECT_EQ(merged["acct-5"].apiKey, QStringLiteral("sk-5"));
    EXPECT_EQ(merged["acct-7"].apiKey, QString());
    EXPECT_EQ(merged["acct-7"].label, QStringLiteral("m7"));
    EXPECT_EQ(merged["mine"], existing["mine"]);

    // "7" and "acct-7" both lead to the key acct-7, so the second item overwrites the first.
    const Records later = AccountProvidersSync::merge(merged, {item("7", "first"), item("acct-7", "second")});
    EXPECT_EQ(later["acct-7"].model, QStringLiteral("second")) << "a later item of the same key wins";
}

TEST_F(AccountProvidersSyncTest, ApplySelection)
{
    // mine is selected as well and stays so in each case below, since a pick on the account side
    // has no say over records without the prefix.
    const Records start{{"acct-1", record("a", "1", true)}, {"acct-2", record("b", "2", false, false)},
                        {"mine", record("c", "mine", true)}};
    struct Case {
        const char *name;
        QString ident;
        AccountProvidersSync::Selection expected;
        QStringList selectedAfter;
    };
    // The result lists just the records whose state changed: picking acct-2 turns acct-1 off and
    // acct-2 on, and picking acct-1 again changes nothing. A blank or "system" means the official
    // model, so the account's selection is cleared. With an unknown name the map is left
    // untouched.
    const Case cases[] = {
        {"pick the second", " acct-2 ", {{{"acct-1", "1", false}, {"acct-2", "2", true}}, {}}, {"acct-2", "mine"}},
        {"already selected", "acct-1", {{}, {}}, {"acct-1", "mine"}},
        {"official word", "system", {{{"acct-1", "1", false}}, {}}, {"mine"}},
        {"empty is official", "", {{{"acct-1", "1", false}}, {}}, {"mine"}},
        {"alias is case-sensitive", "Gateway", {{}, AccountProvidersSync::SelectError::UnknownModel}, {"acct-1", "mine"}},
        {"unknown account record", "acct-5", {{}, AccountProvidersSync::SelectError::UnknownModel}, {"acct-1", "mine"}},
        {"record without the prefix", "mine", {{}, AccountProvidersSync::SelectError::UnknownModel}, {"acct-1", "mine"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // applySelection edits the map it is given, so each case starts from a fresh copy.
        Records map = start;
        EXPECT_EQ(AccountProvidersSync::applySelection(map, c.ident), c.expected);
        QStringList selected;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it->selected)
                selected.append(it.key());
        }
        EXPECT_EQ(selected, c.selectedAfter);
    }
    Records map = start;
    (void)AccountProvidersSync::applySelection(map, QStringLiteral("acct-2"));
    EXPECT_TRUE(map["acct-2"].enabled) << "picking a disabled provider enables it";
}

TEST_F(AccountProvidersSyncTest, HubChoices)
{
    const QString official = QStringLiteral("系统默认 · deepseek-flash");
    // With no records the official entry is still offered, and it is the current one.
    EXPECT_EQ(AccountProvidersSync::hubChoices({}), (AccountProvidersSync::HubChoices{{{"core", official}}, "core"}));

    Record same1 = record("m1", "1");
    same1.label = QStringLiteral("深度");
    Record same2 = record("m2", "2", true, false);
    same2.label = QStringLiteral("深度");
    Record contains = record("gpt", "3");
    // This label already contains the model name, so the model is not added: the option reads "my
    // gpt", not "my gpt · gpt".
    contains.label = QStringLiteral("my gpt");
    Record contains2 = contains;
    contains2.model = QStringLiteral("gpt");
    Record speech = record("tts-1", "5");
    speech.capability = QStringLiteral("tts");
    Record blank = record("", "6");
    // Three of these must not be offered: acct-5 is for speech, acct-6 has no model, and mine is
    // no account record even though it is selected.
    const Records providers{{"acct-1", same1}, {"acct-2", same2}, {"acct-3", contains}, {"acct-4", contains2},
                            {"acct-5", speech}, {"acct-6", blank}, {"mine", record("x", "mine", true)}};
    const AccountProvidersSync::HubChoices choices = AccountProvidersSync::hubChoices(providers);
    // The official entry comes first, then the records in key order. The model tells the two equal
    // labels apart, while acct-3 and acct-4 keep the same text and differ by id alone.
    EXPECT_EQ(choices.options, (QList<AccountProvidersSync::Choice>{{"core", official},
                                                                    {"acct-1", "深度 · m1"},
                                                                    {"acct-2", "深度 · m2"},
                                                                    {"acct-3", "my gpt"},
                                                                    {"acct-4", "my gpt"}}));
    EXPECT_EQ(choices.current, QStringLiteral("acct-2")) << "the disabled flag is not consulted";
}

TEST_F(AccountProvidersSyncTest, CatalogueRows)
{
    Record chosen = record("m1", " ");
    chosen.apiKey = QStringLiteral("sk-1");
    chosen.selected = true;
    chosen.label.clear();
    // Saved first, because syncCapabilityHub gets no records passed in and works from the stored
    // ones.
    runTask(providers.save({{"acct-1", chosen}, {"acct-2", record("m2", "2", false, false)}, {"mine", record("x", "mine")}}));
    runTask(providers.syncCapabilityHub());

    const CapabilityStore::Doc doc = runTask(store.load());
    // acct-2 is disabled and mine lacks the prefix, so acct-1 is the one row left.
    ASSERT_EQ(doc.personal.size(), 1) << "only enabled account records";
    // Read back from the file, a blank provider id is the record's key and an empty label the model.
    EXPECT_EQ(doc.personal.first(), (CapabilityStore::Row{{"id", "acct-1"}, {"accountProviderId", "acct-1"}, {"capability", "llm"},
                                                          {"name", "m1"}, {"baseUrl", "https://p.example/v1"},
                                                          {"model", "m1"}, {"vision", "0"}, {"checked", "1"}}));
    // The catalogue looks its key up under the row's own name, so the key has to be stored there
    // too and not just under keyAccount().
    EXPECT_EQ(secret(QStringLiteral("personal:acct-1")), QStringLiteral("sk-1"));
    EXPECT_FALSE(doc.personalSyncedAt.isEmpty());
}

TEST_F(AccountProvidersSyncTest, Addresses)
{
    // Blanks and both slashes are cut before the path is added; otherwise the address would hold a
    // run of slashes.
    EXPECT_EQ(AccountProvidersSync::providersURL(QStringLiteral(" https://a.b// ")),
              QStringLiteral("https://a.b/v1/account/providers?include_secret=1"));
    // The id is percent-encoded, so the blank in "p 1" becomes %20.
    EXPECT_EQ(AccountProvidersSync::providerURL(QStringLiteral("https://a.b/"), QStringLiteral("p 1")),
              QStringLiteral("https://a.b/v1/account/providers/p%201"));
    // A path in the base is kept and just its last slash dropped: /auth/ leads to
    // /auth/usage.html.
    EXPECT_EQ(AccountProvidersSync::usageURL(QStringLiteral("https://h5.b/auth/")), QStringLiteral("https://h5.b/auth/usage.html"));
    EXPECT_EQ(AccountProvidersSync::modelsURL(QStringLiteral("https://h5.b")), QStringLiteral("https://h5.b/models.html"));
}
