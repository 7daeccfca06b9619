/*
 * Runs the capability hub against a store and a keyring to check what it offers, which item is in
 * effect and what a pick changes. Rows placed in the store become catalogue items beside the
 * built-in ones, and a pick is kept as a choice plus a "picked:" flag among the secrets. The hub's
 * calls are coroutines, which runTask drives to their end. After a successful pick the revision
 * rises and a signal goes out if the choice changed; failed writes must leave both alone. The
 * later tests cover failover, vision, the dropdown's data and the merge of account rows with rows
 * added here.
 */
#include "ServicesFixture.h"
#include "Support/Printers.h"
#include "Support/RefusingSecrets.h"

#include <QTimer>

#include <QJsonArray>

// Adds two list helpers to the shared fixture, so that tests can compare whole sequences of ids,
// order and duplicates included.
class CapabilityHubTest : public ServicesTest {
protected:
    // The ids hub announces as picked, in order.
    static std::shared_ptr<QStringList> announcements(CapabilityHub &hub)
    {
        // The slot holds its own shared pointer, so the list outlives this function and stays
        // valid as long as the connection or the test keeps it.
        auto ids = std::make_shared<QStringList>();
        QObject::connect(&hub, &CapabilityHub::picked, [ids](CapabilityKind, const QString &id) { ids->append(id); });
        return ids;
    }
    static QStringList ids(const QList<CapabilityItem> &items)
    {
        QStringList out;
        for (const auto &item : items)
            out.append(item.id);
        return out;
    }
};

TEST_F(CapabilityHubTest, WithoutPicksEveryKindUsesItsSystemItem)
{
    EXPECT_EQ(runTask(hub.effectiveId(CapabilityKind::Llm)), QStringLiteral("system:llm"));
    EXPECT_EQ(runTask(hub.effectiveId(CapabilityKind::Asr)), QStringLiteral("system:asr"));
    EXPECT_EQ(runTask(hub.effectiveId(CapabilityKind::Tts)), QStringLiteral("system:tts"));
}

TEST_F(CapabilityHubTest, EffectiveId)
{
    // Only "mine" carries the local flag; a row without it counts as belonging to the account.
    rows({{{"id", "acct-7"}}, {{"id", "mine"}, {"local", "1"}}});
    struct Case {
        const char *name;
        QString selected;
        std::optional<bool> signedIn; // absent: no hook installed
        QString expected;
    };
    // Being signed out takes away account providers only: personal:acct-7 turns into system:llm,
    // while personal:mine and local:foo stay. A blank choice counts as none. An id with no row
    // behind it is still returned as it was picked.
    const Case cases[] = {
        {"account provider, no hook", "personal:acct-7", {}, "personal:acct-7"},
        {"account provider, signed in", "personal:acct-7", true, "personal:acct-7"},
        {"account provider, signed out", "personal:acct-7", false, "system:llm"},
        {"provider added here, signed out", "personal:mine", false, "personal:mine"},
        {"blanks only", "  ", {}, "system:llm"},
        {"trimmed", " local:foo \n", false, "local:foo"},
        {"stale pick stays", "personal:gone-away", {}, "personal:gone-away"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pick(CapabilityKind::Llm, c.selected);
        // An empty function means that no hook is installed, which must not act like a hook that
        // returns false: without a hook, personal:acct-7 stays in effect.
        CapabilityHub::SignedIn signedIn;
        if (c.signedIn)
            signedIn = [v = *c.signedIn] { return v; };
        // This hub is separate from the fixture's but reads the same store, so it sees the choice
        // that pick has just written.
        const CapabilityHub withAccount(store, signedIn);
        EXPECT_EQ(runTask(withAccount.effectiveId(CapabilityKind::Llm)), c.expected);
    }
}

TEST_F(CapabilityHubTest, CatalogueFromRows)
{
    // A row without a capability counts as llm. The row with the unknown capability "video" and
    // the one with an empty id are dropped, while the repeated id "a" is kept twice. An id that
    // already holds a colon, "x:y", is used whole, without the "personal:" prefix.
    rows({{{"id", "a"}, {"name", "甲"}, {"vision", "TRUE"}},
          {{"id", "b"}, {"capability", "asr"}, {"vision", "yes"}},
          {{"id", "c"}, {"capability", "video"}},
          {{"id", ""}, {"capability", "tts"}},
          {{"id", "x:y"}, {"capability", "tts"}, {"name", ""}},
          {{"id", "a"}}});
    const CapabilityHub::Catalog cat = runTask(hub.catalog());
    EXPECT_EQ(ids(cat.at(CapabilityKind::Llm)), (QStringList{"system:llm", "personal:a", "personal:a"}));
    // Built-in items come first and stored rows after them, so the positions used in this and
    // later tests depend on the built-in list.
    EXPECT_EQ(ids(cat.at(CapabilityKind::Asr)), (QStringList{"system:asr", "local:apple-speech", "local:phone", "personal:b"}));
    EXPECT_EQ(ids(cat.at(CapabilityKind::Tts)), (QStringList{"system:tts", "local:avspeech", "x:y"}));
    const CapabilityItem a = cat.at(CapabilityKind::Llm).at(1);
    // Row "a" gives only a name and vision, so the other values here are what the hub fills in.
    // "TRUE" shows that the vision flag ignores case.
    EXPECT_EQ(a, (CapabilityItem{"personal:a", CapabilityKind::Llm, CapabilitySource::Personal, "甲", "云端", "用户自定义",
                                 true, "ok", ""}));
    // Row "b" says "yes", which does not switch vision on.
    EXPECT_FALSE(cat.at(CapabilityKind::Asr).last().vision);
    // A name that is present but empty gives an empty label; the id does not step in. QString()
    // compares equal to an empty string, so this holds for a null or an empty label.
    EXPECT_EQ(cat.at(CapabilityKind::Tts).last().label, QString());
    EXPECT_EQ(cat.at(CapabilityKind::Llm).first().model, QStringLiteral("deepseek-flash"));
    EXPECT_TRUE(cat.at(CapabilityKind::Llm).first().vision);
}

TEST_F(CapabilityHubTest, SystemModelsComeFromTheDocument)
{
    CapabilityStore::Doc doc = CapabilityStore::Doc::defaults();
    // This replaces the whole system map, so the defaults it held are gone, the recogniser's model
    // among them.
    doc.system = {{"ttsModel", " voice-2 "}, {"llmModel", ""}};
    EXPECT_EQ(CapabilityHub::systemItem(CapabilityKind::Tts, doc, false).model, QStringLiteral("voice-2"));
    // A key missing from the map leaves the model empty here, although the untouched defaults used
    // in DisplayLabel name whisper-1.
    EXPECT_EQ(CapabilityHub::systemItem(CapabilityKind::Asr, doc, false).model, QString());
    // An llmModel that is present but empty falls back to the built-in name instead of showing
    // nothing.
    EXPECT_EQ(CapabilityHub::systemItem(CapabilityKind::Llm, doc, true).model, QStringLiteral("deepseek-flash"));
}

TEST_F(CapabilityHubTest, DisplayLabel)
{
    const auto tts = CapabilityHub::systemItem(CapabilityKind::Tts, CapabilityStore::Doc::defaults(), false);
    EXPECT_EQ(CapabilityHub::displayLabel(tts), QStringLiteral("系统默认 · verorezari"));
    const auto asr = CapabilityHub::systemItem(CapabilityKind::Asr, CapabilityStore::Doc::defaults(), false);
    EXPECT_EQ(CapabilityHub::displayLabel(asr), QStringLiteral("系统默认 · whisper-1"));
    // Index 0 is the system item, so 1 and 2 are the two local recognisers.
    const auto local = runTask(hub.catalog()).at(CapabilityKind::Asr).at(1);
    EXPECT_EQ(CapabilityHub::displayLabel(local), QStringLiteral("本机识别 · 本地 · 电脑自带"));
    const auto phone = runTask(hub.catalog()).at(CapabilityKind::Asr).at(2);
    EXPECT_EQ(CapabilityHub::displayLabel(phone), QStringLiteral("手机识别 · 本地 · 手机自带"));
    // Empty badge and origin are left out together with their separators, so only the name
    // remains.
    CapabilityItem bare{"personal:p", CapabilityKind::Llm, CapabilitySource::Personal, "我的", "", "", false, "ok", ""};
    EXPECT_EQ(CapabilityHub::displayLabel(bare), QStringLiteral("我的"));
}

// Only the phone's recognition runs on the phone; the rest are this computer's engines.
TEST_F(CapabilityHubTest, LocalEnginesSayWhoseTheyAre)
{
    struct Case {
        const char *id;
        CapabilityKind kind;
        const char *origin;
    };
    const Case cases[] = {
        {"local:apple-speech", CapabilityKind::Asr, "电脑自带"},
        {"local:phone", CapabilityKind::Asr, "手机自带"},
        {"local:avspeech", CapabilityKind::Tts, "电脑自带"},
        {"local:avspeech:cmn", CapabilityKind::Tts, "电脑自带"}, // not listed: made up from its id
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const auto found = runTask(hub.findItem(c.kind, QString::fromUtf8(c.id)));
        ASSERT_TRUE(found.ok());
        EXPECT_EQ(found.value().origin, QString::fromUtf8(c.origin));
        EXPECT_EQ(found.value().badge, QStringLiteral("本地"));
    }
}

TEST_F(CapabilityHubTest, FindItem)
{
    // A well-formed personal id with no row still resolves. The item is made up from the id, with
    // "gone" as its label and no vision, so a stale pick can be shown rather than fail.
    const auto gone = runTask(hub.findItem(CapabilityKind::Llm, QStringLiteral("personal:gone")));
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(gone->label, QStringLiteral("gone"));
    EXPECT_EQ(gone->source, CapabilitySource::Personal);
    EXPECT_FALSE(gone->vision);

    const auto foo = runTask(hub.findItem(CapabilityKind::Llm, QStringLiteral("local:foo")));
    ASSERT_TRUE(foo.ok());
    EXPECT_EQ(foo->label, QStringLiteral("foo"));
    EXPECT_EQ(foo->badge, QStringLiteral("本地"));

    // The id is well formed but belongs to another kind, and a system id is not made up the way a
    // personal or local one is. The failure carries the code network with a message of its own.
    const auto wrongKind = runTask(hub.findItem(CapabilityKind::Llm, QStringLiteral("system:asr")));
    ASSERT_FALSE(wrongKind.ok());
    EXPECT_EQ(wrongKind.error().code, QStringLiteral("network"));
    EXPECT_EQ(wrongKind.error().messageZh, QStringLiteral("找不到能力项：system:asr"));

    // Without a colon the id has no source, so it is turned down with a different message from the
    // one above. The kind and the id both read "llm" here.
    const auto unknown = runTask(hub.findItem(CapabilityKind::Llm, QStringLiteral("llm")));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().messageZh, QStringLiteral("未知能力项：llm"));
    EXPECT_EQ(unknown.error().cap, QStringLiteral("llm"));
    EXPECT_EQ(unknown.error().itemId, QStringLiteral("llm"));
}

TEST_F(CapabilityHubTest, SelectStoresChoiceAndFlagAndAnnouncesOnlyChanges)
{
    // Connect before the first pick, or its signal is missed.
    const auto announced = announcements(hub);
    // An empty result means success; a filled one holds either a capError or a writeError.
    EXPECT_FALSE(runTask(hub.select(CapabilityKind::Asr, QStringLiteral("local:phone"))));
    EXPECT_FALSE(runTask(hub.select(CapabilityKind::Asr, QStringLiteral("local:phone"))));
    // Each successful select raises the revision, even one that repeats the current choice, while
    // the signal goes out only on a change: two calls, revision 2, one announcement.
    EXPECT_EQ(hub.revision(), 2);
    EXPECT_EQ(*announced, QStringList{"local:phone"});
    EXPECT_EQ(secret(QStringLiteral("picked:asr")), QStringLiteral("1"));
    EXPECT_EQ(runTask(hub.effectiveId(CapabilityKind::Asr)), QStringLiteral("local:phone"));

    // The kind is not compared with the id; resolving it later fails.
    EXPECT_FALSE(runTask(hub.select(CapabilityKind::Asr, QStringLiteral("system:llm"))));
    EXPECT_FALSE(runTask(hub.selected(CapabilityKind::Asr)).ok());

    // "personal:" names no provider, so select refuses it with a capError, and no flag appears for
    // the kind.
    const auto invalid = runTask(hub.select(CapabilityKind::Tts, QStringLiteral("personal:")));
    ASSERT_TRUE(invalid && invalid->capError);
    EXPECT_EQ(invalid->capError->messageZh, QStringLiteral("无效能力项：personal:"));
    EXPECT_EQ(secret(QStringLiteral("picked:tts")), std::nullopt);
}

TEST_F(CapabilityHubTest, FailedWriteChangesNothingElse)
{
    // A plain file stands where the store needs a folder, so nothing can be created under it,
    // whatever rights the user running the test has.
    const QString blocker = env.writeFile(QStringLiteral("blocker"), "x");
    CapabilityStore blocked(blocker + QStringLiteral("/inside"), secrets);
    CapabilityHub blockedHub(blocked);
    const auto announced = announcements(blockedHub);
    const auto outcome = runTask(blockedHub.select(CapabilityKind::Llm, QStringLiteral("personal:a")));
    ASSERT_TRUE(outcome && outcome->writeError);
    EXPECT_EQ(outcome->writeError->code, CapabilityStore::Error::FileNotWritten);
    // Revision, signal and flag must all stay as they were. A flag left behind would claim a pick
    // whose choice was never stored.
    EXPECT_EQ(blockedHub.revision(), 0);
    EXPECT_TRUE(announced->isEmpty());
    EXPECT_EQ(secret(QStringLiteral("picked:llm")), std::nullopt);
}

// Without a keyring that keeps the pick, the pick fails instead of reading back as not picked.
TEST_F(CapabilityHubTest, APickTheKeyringDidNotKeepFails)
{
    RefusingSecrets refusing;
    // Same home folder as the fixture's store but another keyring, so the keyring alone makes this
    // pick fail.
    CapabilityStore refused(store.homeURL(), refusing);
    CapabilityHub refusedHub(refused);
    const auto announced = announcements(refusedHub);
    const auto outcome = runTask(refusedHub.select(CapabilityKind::Asr, QStringLiteral("local:phone")));
    ASSERT_TRUE(outcome && outcome->writeError);
    EXPECT_EQ(outcome->writeError->code, CapabilityStore::Error::SecretNotKept);
    EXPECT_EQ(refusedHub.revision(), 0);
    EXPECT_TRUE(announced->isEmpty());
    // The failed pick must not take effect either: the hub still resolves to the system item.
    EXPECT_EQ(runTask(refusedHub.effectiveId(CapabilityKind::Asr)), QStringLiteral("system:asr"));
}

// A slow keyring holds up the pick, never the thread: the event loop keeps ticking meanwhile.
TEST_F(CapabilityHubTest, TheThreadKeepsRunningWhileTheKeyringIsSlow)
{
    // Three answers at 150 ms each take about 450 ms, room for some 45 ticks of the 10 ms timer,
    // so asking for 3 leaves a wide margin.
    secrets.setDelay(std::chrono::milliseconds(150));
    int ticks = 0;
    QTimer ticker;
    // The slot refers to ticks directly. The counter is declared before the timer, so it is
    // destroyed after it.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // The timer can fire only while an event loop runs, so ticks are counted while runTask is
    // waiting for the pick.
    ticker.start(10);
    EXPECT_FALSE(runTask(hub.select(CapabilityKind::Asr, QStringLiteral("local:phone"))));
    // select awaits at least three slow answers (flag read, flag write, the choice); a thread
    // that waited for them would not tick at all. A loaded machine may merge ticks, so ask
    // only for one per answer.
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(secret(QStringLiteral("picked:asr")), QStringLiteral("1"));
}

TEST_F(CapabilityHubTest, OnePickAtATime)
{
    secrets.setDelay(std::chrono::milliseconds(20));
    // Two picks of one kind, asked for at once: each stores its choice and flag whole, in the
    // order asked, and each sees the other's choice as the one before.
    const auto announced = announcements(hub);
    // A QCoro task starts running when it is called, not when it is awaited. Both picks are
    // therefore under way before the first runTask, and the delay makes them overlap.
    auto first = hub.select(CapabilityKind::Llm, QStringLiteral("personal:a"));
    auto second = hub.select(CapabilityKind::Llm, QStringLiteral("personal:b"));
    // Tasks can be moved but not copied, so each is handed over to runTask.
    EXPECT_FALSE(runTask(std::move(first)));
    EXPECT_FALSE(runTask(std::move(second)));
    EXPECT_EQ(*announced, (QStringList{"personal:a", "personal:b"}));
    // The pick asked for last is the one that stays, which would not be certain if the two could
    // mix their writes.
    EXPECT_EQ(runTask(store.getSelected(CapabilityKind::Llm)), QStringLiteral("personal:b"));
    EXPECT_EQ(hub.revision(), 2);
}

TEST_F(CapabilityHubTest, FailoverPolicyAndApply)
{
    const CapabilityItem personal{"personal:p", CapabilityKind::Asr, CapabilitySource::Personal, "p", "", "", false, "ok", ""};
    // A personal item gets a button and the system item of the same kind to fall back on, here
    // system:asr.
    const QJsonObject policy = CapabilityHub::failoverPolicy(CapabilityKind::Asr, personal);
    EXPECT_EQ(policy.value(QStringLiteral("button")).toString(), QStringLiteral("切回系统保底"));
    EXPECT_EQ(policy.value(QStringLiteral("fallback_id")).toString(), QStringLiteral("system:asr"));
    // A missing key would read as undefined, which is not equal to false, so this also proves that
    // the key is there.
    EXPECT_EQ(policy.value(QStringLiteral("silent_rotate")), QJsonValue(false));
    const QJsonObject system = CapabilityHub::failoverPolicy(
        CapabilityKind::Llm, CapabilityHub::systemItem(CapabilityKind::Llm, CapabilityStore::Doc::defaults(), true));
    // isNull is false for an absent key, so the system item must carry these keys with an explicit
    // null. It has nothing further to fall back on.
    EXPECT_TRUE(system.value(QStringLiteral("button")).isNull());
    EXPECT_TRUE(system.value(QStringLiteral("fallback_id")).isNull());
    EXPECT_EQ(system.size(), 5);

    pick(CapabilityKind::Asr, QStringLiteral("personal:p"));
    // Failover changes the stored state: the pick personal:p made above no longer counts, and the
    // system item is in effect afterwards.
    EXPECT_FALSE(runTask(hub.applyFailover(CapabilityKind::Asr)));
    EXPECT_EQ(runTask(hub.effectiveId(CapabilityKind::Asr)), QStringLiteral("system:asr"));
}

TEST_F(CapabilityHubTest, VisionDecisionAndDropdown)
{
    CapabilityItem blind{"personal:p", CapabilityKind::Llm, CapabilitySource::Personal, "p", "", "", false, "ok", ""};
    EXPECT_EQ(CapabilityHub::visionDecision(blind, true),
              (QJsonObject{{"send_image", false}, {"code", "no_vision"}, {"message_zh", "当前模型不能看图，下面按题目文字讲"}}));
    // When nothing is held back the object has send_image alone; the code and message keys are
    // absent, not empty.
    EXPECT_EQ(CapabilityHub::visionDecision(blind, false), (QJsonObject{{"send_image", true}}));

    // Nothing has been picked yet, so this describes the system item. Its label is the model name
    // passed in, and the name "n" is not used.
    const auto system = runTask(hub.dropdownView(CapabilityKind::Llm, QStringLiteral("my-model"), QStringLiteral("n")));
    ASSERT_TRUE(system.ok());
    EXPECT_EQ(system.value(), (QJsonObject{{"id", "system:llm"}, {"badge", "云端"}, {"origin", "官方免费"},
                                          {"label", "my-model"}, {"no_detecting", true}}));
    rows({{{"id", "p"}, {"name", "行名"}}});
    pick(CapabilityKind::Llm, QStringLiteral("personal:p"));
    // For a personal item the name passed in wins over the row's own name; the next check passes
    // none and gets the row's name back.
    EXPECT_EQ(runTask(hub.dropdownView(CapabilityKind::Llm, {}, QStringLiteral("起名")))
                  ->value(QStringLiteral("label")), QJsonValue(QStringLiteral("起名")));
    EXPECT_EQ(runTask(hub.dropdownView(CapabilityKind::Llm, {}, {}))->value(QStringLiteral("label")),
              QJsonValue(QStringLiteral("行名")));
}

TEST_F(CapabilityHubTest, SyncPersonal)
{
    // These rows cover the cases of a merge: an account row that disappears, a local row that
    // stays, a local row whose id also comes in, and a row with no local flag, which is treated as
    // an account row.
    rows({{{"id", "acct-1"}, {"apiKey", "sk-1"}},
          {{"id", "kept"}, {"local", "1"}, {"apiKey", "sk-k"}},
          {{"id", "replaced"}, {"local", "1"}, {"name", "旧"}},
          {{"id", "no-flag"}, {"apiKey", "sk-n"}}});
    Clock clock = Clock::system();
    // Only the wall clock is fixed. The 890 ms are there to show that the stored time is cut to
    // whole seconds, 05:06:07Z.
    clock.wall = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC); };
    const QList<CapabilityStore::Row> incoming{{{"id", "replaced"}, {"name", "新"}, {"apiKey", "sk-r"}},
                                               {{"id", "acct-2"}, {"apiKey", "sk-2"}, {"capability", "tts"}}};
    EXPECT_FALSE(runTask(hub.syncPersonal(incoming, clock)));
    const CapabilityStore::Doc doc = runTask(store.load());
    // Four rows become three: "kept" survives as a local row and comes first, then the two
    // incoming rows follow in their own order.
    ASSERT_EQ(doc.personal.size(), 3);
    EXPECT_EQ(doc.personal.at(0).value(QStringLiteral("id")), QStringLiteral("kept"));
    EXPECT_EQ(doc.personal.at(1).value(QStringLiteral("name")), QStringLiteral("新"));
    // The incoming row replaces the local one whole instead of being merged into it. Without its
    // local flag, "replaced" belongs to the account from now on.
    EXPECT_FALSE(doc.personal.at(1).contains(QStringLiteral("local")));
    EXPECT_EQ(doc.personal.at(2).value(QStringLiteral("id")), QStringLiteral("acct-2"));
    EXPECT_EQ(doc.personalSyncedAt, QStringLiteral("2026-03-04T05:06:07Z"));
    // The apiKey of an incoming row is stored as a secret under "personal:" plus the row's id.
    EXPECT_EQ(secret(QStringLiteral("personal:acct-2")), QStringLiteral("sk-2"));
    EXPECT_EQ(secret(QStringLiteral("personal:replaced")), QStringLiteral("sk-r"));
    // Rows the sync drops take their keys with them; kept rows keep theirs.
    EXPECT_EQ(secret(QStringLiteral("personal:acct-1")), std::nullopt);
    EXPECT_EQ(secret(QStringLiteral("personal:no-flag")), std::nullopt);
    EXPECT_EQ(secret(QStringLiteral("personal:kept")), QStringLiteral("sk-k"));

    // An empty list is a real sync, not a no-op: it removes the account rows and their keys.
    // "replaced" goes too, since the first sync took away its local flag.
    EXPECT_FALSE(runTask(hub.syncPersonal({}, clock)));
    const CapabilityStore::Doc emptied = runTask(store.load());
    ASSERT_EQ(emptied.personal.size(), 1);
    EXPECT_EQ(emptied.personal.first().value(QStringLiteral("id")), QStringLiteral("kept"));
    // The sync time is still recorded when nothing came in.
    EXPECT_FALSE(emptied.personalSyncedAt.isEmpty());
    EXPECT_EQ(secret(QStringLiteral("personal:acct-2")), std::nullopt);
    EXPECT_EQ(secret(QStringLiteral("personal:replaced")), std::nullopt);
    EXPECT_EQ(secret(QStringLiteral("personal:kept")), QStringLiteral("sk-k"));
}

TEST_F(CapabilityHubTest, AccountPersonalItem)
{
    CapabilityStore::Doc doc = CapabilityStore::Doc::defaults();
    doc.personal = {{{"id", "acct-7"}}, {{"id", "mine"}, {"local", "1"}}};
    EXPECT_TRUE(CapabilityHub::isAccountPersonalItem(QStringLiteral("personal:acct-7"), doc));
    EXPECT_FALSE(CapabilityHub::isAccountPersonalItem(QStringLiteral("personal:mine"), doc));
    // An id with no row counts as the account's, which is the cautious answer once the user signs
    // out.
    EXPECT_TRUE(CapabilityHub::isAccountPersonalItem(QStringLiteral("personal:unknown"), doc));
    // This id has no row either and yet does not count, so a missing row alone does not decide it.
    EXPECT_FALSE(CapabilityHub::isAccountPersonalItem(QStringLiteral("personal:chat-1"), doc));
    EXPECT_FALSE(CapabilityHub::isAccountPersonalItem(QStringLiteral("local:phone"), doc));
}

TEST_F(CapabilityHubTest, EnabledUnlessExactlyZero)
{
    env.unset("RODAZA_CAP_HUB");
    EXPECT_TRUE(CapabilityHub::enabled());
    env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
    EXPECT_FALSE(CapabilityHub::enabled());
    // The value is compared without trimming, so a blank before the 0 leaves the hub enabled.
    env.set("RODAZA_CAP_HUB", QStringLiteral(" 0"));
    EXPECT_TRUE(CapabilityHub::enabled());
}
