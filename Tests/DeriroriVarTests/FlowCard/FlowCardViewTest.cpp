/*
 * Tests the voice flow card on screen against a throwaway session. CardView adds a window to
 * FlowDesk, loads the card's QML, hands the model it finds there the desk's own devices, and
 * drives the card by clicks and menu picks. Data runs both ways: a test saves settings, picks or
 * keys, shows the card and reads its texts back by item name, or picks in the card and reads what
 * the desk stored. Whatever the first drawing should find has to be saved before show(). Trials
 * and catalogue picks finish later, so the tests wait for them with runUntil().
 */
#include "FlowDesk.h"

#include "../Transport/TransportKit.h"

#include "Settings/VoiceFlowCardModel.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Voice/SpeechCatalog.h"
#include "Views/DeskChrome.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The card alone, as wide as the voice page lays it out, on a desk of its own.
struct CardView : FlowDesk {
    // Shared by load() and fit(), so refitting changes the height alone and lines do not wrap
    // differently between grabs.
    static constexpr int width = 900;

    explicit CardView(bool hubOn = true)
        : FlowDesk(hubOn)
    {
    }

    void show()
    {
        // The fifth menu is the last of the row of steps, so once it exists the card can be
        // measured by fit().
        load();
        ASSERT_TRUE(runUntil([this] { return item(QStringLiteral("VoiceFlowStep5")) != nullptr; }));
        fit();
    }
    // The card made and on screen, nothing waited for past its first frame; without
    // withSession it has none until arrive().
    void load(bool withSession = true)
    {
        // Initial properties are applied while the root item is being created, so they must be set
        // before setSource(). A null session is passed explicitly when the test wants the card
        // drawn first.
        view.setInitialProperties({{"session", QVariant::fromValue(withSession ? store.get() : nullptr)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Settings/VoiceFlowCard.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        // The QML creates the model itself, so it can only be looked up after the source is
        // loaded, and again after each reload, since the old pointer belongs to the card that is
        // gone.
        model = view.rootObject()->findChild<VoiceFlowCardModel *>();
        ASSERT_NE(model, nullptr);
        // These parts write to this desk's usedInputs and personalPagesOpened, which is how a test
        // sees what the card asked for.
        model->setParts(parts());
        view.setColor(DeskChrome::bg());
        // The root item follows the window, so resizing the window is enough to resize the card.
        // The height of 400 only serves until fit() reads the wanted one.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(width, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Needs load(false) first, since it uses both the root item and the model. It waits for the
    // model's rows, then lets the pending events run so the items follow them before the card is
    // measured.
    void arrive()
    {
        view.rootObject()->setProperty("session", QVariant::fromValue(store.get()));
        ASSERT_TRUE(runUntil([this] { return !model->rows().isEmpty(); }));
        QCoreApplication::processEvents();
        fit();
    }
    // As tall as the card wants to be, with its newest lines laid out.
    void fit()
    {
        // Pending layout has to finish before implicitHeight is read, and the second pass delivers
        // the resize. The cut to a whole number is covered by the margin: a wanted height of 612.5
        // gives a window 632 high.
        QCoreApplication::processEvents();
        view.resize(width, int(view.rootObject()->implicitHeight()) + 20);
        QCoreApplication::processEvents();
    }

    // The leading colons are needed: inside this type the member hides the free function of the
    // same name.
    [[nodiscard]] QQuickItem *item(const QString &name) const { return ::item(view.rootObject(), name); }
    [[nodiscard]] bool shown(const QString &name) const
    {
        // isVisible() also counts hidden ancestors, so an item inside a hidden row is not shown.
        // An item that does not exist gives false too.
        const QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    [[nodiscard]] QString text(const QString &name, const char *property = "text") const
    {
        // A missing item gives its own name in the text, such as "<no VoiceFlowStep3>", so a
        // failed comparison tells a missing item from a wrong text.
        const QQuickItem *found = item(name);
        return found ? found->property(property).toString() : QStringLiteral("<no %1>").arg(name);
    }
    void click(const QString &name)
    {
        // The click goes through the window at the item's centre, so the item must lie inside the
        // fitted window. An item 100 by 30 at scene position (40, 200) is clicked at (90, 215).
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    }
    // Chooses the entry with this label in a step's menu, as the pupil's pick does.
    void choose(int step, const QString &label)
    {
        // Moves the menu to the entry first and only then raises activated, so the card's handler
        // runs with the new entry already showing. That order lets a test see whether the card
        // puts the menu back after an entry that is no choice. A label the menu lacks leaves a
        // negative index and fails with the label printed.
        QQuickItem *menu = item(QStringLiteral("VoiceFlowStep") + QString::number(step));
        ASSERT_NE(menu, nullptr);
        int index = -1;
        ASSERT_TRUE(QMetaObject::invokeMethod(menu, "find", Q_RETURN_ARG(int, index), Q_ARG(QString, label)));
        ASSERT_GE(index, 0) << label.toStdString();
        menu->setProperty("currentIndex", index);
        ASSERT_TRUE(QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, index)));
    }
    // What the five menus show, read from the items.
    [[nodiscard]] QStringList shownMenus() const
    {
        // The order is fixed by step: microphone, recognition, model, voice, speaker. Expected
        // lists must follow it.
        QStringList shown;
        for (int step = 1; step <= 5; ++step)
            shown << text(QStringLiteral("VoiceFlowStep") + QString::number(step), "currentText");
        return shown;
    }
    // The capsule's word and the origin beside a service row's menu.
    [[nodiscard]] QString badge(const QString &ident) const
    {
        // Visibility is asked of the capsule's parent, and the word is read from the capsule's
        // first child, so both depend on how the QML nests them. For ModelSelectASR the result can
        // be "云端 官方免费", the capsule's word, a space, then the origin.
        const QQuickItem *capsule = item(ident + QStringLiteral("Badge"));
        if (!capsule || !capsule->parentItem()->isVisible() || capsule->childItems().isEmpty())
            return QStringLiteral("<no badge>");
        return capsule->childItems().first()->property("text").toString() + u' ' + text(ident + QStringLiteral("Origin"));
    }
    void keepGrab(const QString &name)
    {
        // Fits again because a trial line or a pick may have changed the card's height since
        // show(). Without VOZE_KEEP_GRABS the picture goes to the throwaway home; no test compares
        // it.
        fit();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        view.grabWindow().save((keep.isEmpty() ? kit.env.root() : keep) + u'/' + name);
    }

    // As members of the derived type, the view and its items are destroyed before the store and
    // device lists of FlowDesk, which the session property and the parts refer to.
    QQuickView view;
    VoiceFlowCardModel *model = nullptr;
};

TEST(FlowCardView, TheCatalogueSwitchDecidesTheTrialAndFailoverButtons)
{
    struct Case {
        const char *name;
        bool hubOn;
        QString asrShown; // the recognition menu's current entry
        const char *grab;
    };
    const Case cases[] = {
        {"on", true, "系统默认 · whisper-1", "flow-card-hub-on.png"},
        {"off", false, "本地", "flow-card-hub-off.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The switch is put in the environment by FlowDesk's constructor before the session is
        // opened, so each case needs a card of its own.
        CardView card(c.hubOn);
        // The same pick is saved in both cases, so only the switch makes the recognition menu read
        // "系统默认 · whisper-1" in one and "本地" in the other.
        card.pick(CapabilityKind::Asr, QStringLiteral("system:asr"));
        card.show();
        EXPECT_TRUE(card.shown(QStringLiteral("ModelServicesPanel")));
        EXPECT_TRUE(card.shown(QStringLiteral("VoiceFlowRefresh")));
        EXPECT_TRUE(card.shown(QStringLiteral("VoiceFlowLegend")));
        // The trial and failover buttons follow the switch, while the three model menus below must
        // stay in both cases.
        for (const char *name : {"CapTryAll", "CapTry-asr", "CapTry-llm", "CapTry-tts", "CapFailoverButton"})
            EXPECT_EQ(card.shown(QString::fromLatin1(name)), c.hubOn) << name;
        for (const char *name : {"ModelSelectASR", "ModelSelectLLM", "ModelSelectTTS"})
            EXPECT_TRUE(card.shown(QString::fromLatin1(name))) << name;
        EXPECT_EQ(card.text(QStringLiteral("VoiceFlowStep2"), "currentText"), c.asrShown);
        EXPECT_EQ(card.text(QStringLiteral("VoiceFlowStep1"), "currentText"), QStringLiteral("电脑麦克风"));
        EXPECT_EQ(card.text(QStringLiteral("VoiceFlowStep5"), "currentText"), QStringLiteral("电脑喇叭"));
        EXPECT_FALSE(card.shown(QStringLiteral("CapTryResult-asr"))) << "no trial line before a trial";
        card.keepGrab(QString::fromLatin1(c.grab));
    }
}

TEST(FlowCardView, ATrialLineAppearsUnderItsRow)
{
    LoopbackHttpServer server;
    // The refusal with 401 makes the model's trial fail on this machine, with no outside service
    // involved.
    server.route("POST", "/v1/chat/completions", HttpResponse::json(401, "{}"));
    CardView card;
    card.pick(CapabilityKind::Asr, QStringLiteral("local:apple-speech"));
    // The document is loaded, changed and saved whole, so the recognition pick made just before
    // and whatever else it holds are kept.
    CapabilityStore::Doc doc = runTask(card.hub().store().load());
    doc.personal = {{{"id", "mine"},
                     {"name", "我的模型"},
                     {"capability", "llm"},
                     {"baseUrl", server.baseUrl() + "/v1"},
                     {"apiKey", "sk-view"},
                     {"local", "1"}}};
    ASSERT_FALSE(runTask(card.hub().store().save(doc)));
    // The catalogue id is built from the record's own: "mine" under personal becomes
    // "personal:mine".
    card.pick(CapabilityKind::Llm, QStringLiteral("personal:mine"));
    card.show();

    card.click(QStringLiteral("CapTry-asr"));
    ASSERT_TRUE(runUntil([&] { return card.shown(QStringLiteral("CapTryResult-asr")); }));
    EXPECT_EQ(card.text(QStringLiteral("CapTryResult-asr")), QStringLiteral("✓ 本地引擎可用"));
    // The button must be back to its resting label by the time its result line shows.
    EXPECT_EQ(card.text(QStringLiteral("CapTry-asr")), QStringLiteral("试一下"));

    card.click(QStringLiteral("CapTry-llm"));
    ASSERT_TRUE(runUntil([&] { return card.shown(QStringLiteral("CapTryResult-llm")); }));
    // Only the failure mark is checked, which leaves the wording of the reason free to change.
    EXPECT_TRUE(card.text(QStringLiteral("CapTryResult-llm")).startsWith(QStringLiteral("✗ ")));
    EXPECT_EQ(card.text(QStringLiteral("VoiceFlowStep3"), "currentText"), QStringLiteral("我的模型"));
    card.keepGrab(QStringLiteral("flow-card-trials.png"));
}

TEST(FlowCardView, APickAppliesAtOnceAndTheAddEntrySnapsBack)
{
    CardView card;
    card.show();
    card.choose(1, QStringLiteral("手机麦克风"));
    // Read straight after the pick with no waiting, so this holds the card to saving the setting
    // at once.
    EXPECT_EQ(card.settings().audioInput, QStringLiteral("phone"));
    EXPECT_EQ(card.text(QStringLiteral("VoiceFlowStep1"), "currentText"), QStringLiteral("手机麦克风"));

    // The menu's text and the settings are kept from before the pick, because the add entry must
    // open the personal page once and change neither.
    const QString llm = card.text(QStringLiteral("VoiceFlowStep3"), "currentText");
    const DeskSettings before = card.settings();
    card.choose(3, QStringLiteral("＋ 新增"));
    EXPECT_EQ(card.personalPagesOpened, 1);
    EXPECT_TRUE(card.settings() == before);
    EXPECT_EQ(card.text(QStringLiteral("VoiceFlowStep3"), "currentText"), llm);

    card.choose(4, QStringLiteral("本机朗读"));
    // A voice pick goes through the catalogue and lands later than a plain setting, so the stored
    // id is awaited first and the menu's text after it.
    ASSERT_TRUE(runUntil([&] { return card.selected(CapabilityKind::Tts) == u"local:avspeech"; }));
    ASSERT_TRUE(runUntil([&] { return card.text(QStringLiteral("VoiceFlowStep4"), "currentText") == u"本机朗读"; }));
    card.keepGrab(QStringLiteral("flow-card-picked.png"));
}

// The rows reach a card that is already drawn whenever the catalogue read ends after its first
// frame, as it does in the settings window: made here by giving the card its session late.
// The computer's entry of the microphone row names no microphone the computer does not list,
// before the devices are read and after.
TEST(FlowCardView, TheMicrophoneRowSaysWhenTheComputerHasNone)
{
    struct Case {
        const char *name;
        QStringList microphones;
        bool refreshed;
        QString shown;
    };
    const Case cases[] = {
        {"a microphone", {QStringLiteral("USB Mic")}, false, QStringLiteral("电脑麦克风")},
        {"none", {SpeechCatalog::noMicrophone}, false, QStringLiteral("没有发现电脑麦克风")},
        {"none, the devices read", {SpeechCatalog::noMicrophone}, true, QStringLiteral("没有发现电脑麦克风")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CardView card;
        // The desk's lambda reads this list anew at each call, so replacing it after construction
        // counts, provided it happens before show().
        card.microphones = c.microphones;
        card.edit([](DeskSettings &s) { s.audioInput = QStringLiteral("computer"); });
        card.show();
        if (c.refreshed) {
            card.click(QStringLiteral("VoiceFlowRefresh"));
            // Waits for the refresh to be traced; otherwise the check below could pass on the text
            // drawn before the devices were read.
            ASSERT_TRUE(runUntil([&] { return card.trace(QStringLiteral("voice devices refresh")).size() == 1; }));
        }
        EXPECT_TRUE(runUntil([&] { return card.text(QStringLiteral("VoiceFlowStep1"), "currentText") == c.shown; }))
            << card.text(QStringLiteral("VoiceFlowStep1"), "currentText").toStdString();
        // The distance from the array's start is the case number, 0 to 2. It works only because
        // the loop takes c by reference.
        card.keepGrab(QStringLiteral("flow-card-microphone-") + QString::number(&c - cases) + QStringLiteral(".png"));
        // The phone's microphone is still there to pick.
        card.choose(1, QStringLiteral("手机麦克风"));
        EXPECT_TRUE(runUntil([&] { return card.settings().audioInput == u"phone"; }));
    }
}

TEST(FlowCardView, EveryOpeningShowsTheSavedChoicesWhenTheRowsComeLate)
{
    CardView card;
    // Both ends are set to the computer so the expected first and last menus do not depend on
    // default settings.
    card.edit([](DeskSettings &s) {
        s.audioInput = QStringLiteral("computer");
        s.speakerRoute = QStringLiteral("computer");
    });
    const QStringList computer = {"电脑麦克风", "系统默认 · whisper-1", "系统默认 · deepseek-flash",
                                  "系统默认 · verorezari", "电脑喇叭"};
    const QStringList picked = {"电脑麦克风", "本机识别", "系统默认 · deepseek-flash", "本机朗读", "电脑喇叭"};

    // A fatal assertion leaves only the function it stands in, so this wrapper is what ends the
    // test before arrive() uses a model that was never found.
    ASSERT_NO_FATAL_FAILURE(card.load(false));
    card.arrive();
    EXPECT_EQ(card.shownMenus(), computer);
    EXPECT_EQ(card.badge(QStringLiteral("ModelSelectASR")), QStringLiteral("云端 官方免费"));

    card.choose(2, QStringLiteral("本机识别"));
    card.choose(4, QStringLiteral("本机朗读"));
    ASSERT_TRUE(runUntil([&] { return card.selected(CapabilityKind::Tts) == u"local:avspeech"; }));
    ASSERT_TRUE(runUntil([&] { return card.badge(QStringLiteral("ModelSelectTTS")).startsWith(u"本地"); }));
    EXPECT_EQ(card.shownMenus(), picked);
    EXPECT_EQ(card.badge(QStringLiteral("ModelSelectASR")), QStringLiteral("本地 电脑自带"));
    card.keepGrab(QStringLiteral("flow-card-after-pick.png"));

    // Opened again, the same way: the saved choices, not each menu's first entry.
    card.view.setSource(QUrl());
    // The store outlives the first card, so anything the second one shows beyond defaults must
    // come from what was saved.
    ASSERT_NO_FATAL_FAILURE(card.load(false));
    card.arrive();
    EXPECT_EQ(card.shownMenus(), picked);
    EXPECT_EQ(card.badge(QStringLiteral("ModelSelectTTS")), QStringLiteral("本地 电脑自带"));
    card.keepGrab(QStringLiteral("flow-card-reopened.png"));
}

// The source beside the 本地 capsule says whose engine it is: this computer's, or the phone's.
TEST(FlowCardView, ALocalEngineRowSaysWhoseEngineItIs)
{
    struct Case {
        const char *name;
        int step;
        const char *entry;
        const char *ident;
        const char *itemId;
        const char *shown;
    };
    const Case cases[] = {
        {"the computer's recognition", 2, "本机识别", "ModelSelectASR", "local:apple-speech", "本地 电脑自带"},
        {"the phone's recognition", 2, "手机识别", "ModelSelectASR", "local:phone", "本地 手机自带"},
        {"the computer's voice", 4, "本机朗读", "ModelSelectTTS", "local:avspeech", "本地 电脑自带"},
    };
    CardView card;
    card.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Steps 2 and 4 are the only ones in the table, so anything other than 2 means the voice.
        const CapabilityKind kind = c.step == 2 ? CapabilityKind::Asr : CapabilityKind::Tts;
        card.choose(c.step, QString::fromUtf8(c.entry));
        // One card serves all the cases, so the row may still show the previous engine. Waiting
        // for the stored id and then the badge keeps an old text from being judged.
        ASSERT_TRUE(runUntil([&] { return card.selected(kind) == QString::fromUtf8(c.itemId); }));
        ASSERT_TRUE(runUntil([&] { return card.badge(QString::fromUtf8(c.ident)) == QString::fromUtf8(c.shown); }))
            << card.badge(QString::fromUtf8(c.ident)).toStdString();
    }
    card.keepGrab(QStringLiteral("flow-card-local-origins.png"));
}

} // namespace

namespace {

// The pupil's own key at a vendor of its own, as the first-run sheet leaves it: the built-in
// preset's id with the vendor's address and model. The vendor is another host than the gateway.
void ownVendor(CardView &card, const LoopbackHttpServer &vendor)
{
    // The base ends in /v1 because the vendor's route is /v1/chat/completions, so the two must
    // change together.
    card.edit([&](DeskSettings &s) {
        s.modelPreset = QStringLiteral("deepseek");
        s.modelBase = vendor.baseUrl() + QStringLiteral("/v1");
        s.modelName = QStringLiteral("deepseek-chat");
    });
    card.store->start().apiKey = QStringLiteral("sk-own-4f1c9a7e");
    // Ready does not mean that a key exists: the case without any key sets it too, with no key put
    // in.
    card.store->records()->setKeyReady(true);
}

}

// While nothing else answers, the model row shows the route the pupil's own key answers on,
// as the origin the legend calls the pupil's, and its trial tries exactly that route; a valid
// weekly key puts the gateway first again, and the row says so.
TEST(FlowCardView, TheModelRowShowsTheRouteThatAnswersAndTriesIt)
{
    // Made once for all the cases, so its list of requests carries over from one to the next.
    LoopbackHttpServer vendor("127.0.0.2");
    vendor.route("POST", "/v1/chat/completions", HttpResponse::json(200, R"({"choices":[{"message":{"content":"好"}}]})"));
    struct Case {
        const char *name;
        bool weeklyKey;
        QString row;
        QString badge;
        bool ownKey = true;
    };
    const Case cases[] = {
        // A model on a loopback address runs on this computer.
        {"the pupil's own key", false, QStringLiteral("127.0.0.2 · deepseek-chat · 自己的 Key"), QStringLiteral("本地 用户自定义")},
        {"with a weekly key the gateway", true, QString(), QStringLiteral("云端 官方免费")},
        // No key read, no weekly key: no model the row could name answers.
        {"no key of any kind", false, QStringLiteral("还没有能回答的模型 · 先填好 Key"), QStringLiteral("<no badge>"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CardView card;
        if (c.ownKey)
            ownVendor(card, vendor);
        else
            card.store->records()->setKeyReady(true);
        if (c.weeklyKey) {
            ASSERT_TRUE(runTask(card.kit.services->weeklyKey().remember(
                QStringLiteral("wk-flow-1"), QDateTime::currentDateTimeUtc().addDays(6), QStringLiteral("ok"), QString())));
        }
        card.show();
        if (!c.weeklyKey) {
            ASSERT_TRUE(runUntil([&] { return card.text(QStringLiteral("VoiceFlowStep3"), "currentText") == c.row; }))
                << card.text(QStringLiteral("VoiceFlowStep3"), "currentText").toStdString();
        } else {
            // The table gives no row text for the gateway, so the test waits for any text and then
            // requires only that the row does not claim the pupil's own key.
            ASSERT_TRUE(runUntil([&] { return !card.text(QStringLiteral("VoiceFlowStep3"), "currentText").isEmpty(); }));
            // A read of the route to its end: any earlier one is dropped.
            runTask(card.model->readRoute());
            card.fit();
            EXPECT_FALSE(card.text(QStringLiteral("VoiceFlowStep3"), "currentText").contains(QStringLiteral("自己的 Key")));
        }
        EXPECT_EQ(card.badge(QStringLiteral("ModelSelectLLM")), c.badge);
        if (!c.ownKey) {
            card.keepGrab(QStringLiteral("flow-card-no-key.png"));
            continue;
        }
        // With a weekly key the route is the gateway, not this vendor, so the trial below is left
        // to the own-key case.
        if (c.weeklyKey)
            continue;
        card.keepGrab(QStringLiteral("flow-card-own-key.png"));

        // The count is compared before and after, so exactly one request must come from this
        // click, whatever arrived earlier.
        const qsizetype before = vendor.requests().size();
        card.click(QStringLiteral("CapTry-llm"));
        ASSERT_TRUE(runUntil([&] { return card.shown(QStringLiteral("CapTryResult-llm")); }));
        EXPECT_TRUE(card.text(QStringLiteral("CapTryResult-llm")).startsWith(QStringLiteral("✓ 连接成功（deepseek-chat，")))
            << card.text(QStringLiteral("CapTryResult-llm")).toStdString();
        ASSERT_EQ(vendor.requests().size(), before + 1);
        // The vendor must receive the pupil's own key, which shows that the trial used the route
        // named in the row.
        EXPECT_EQ(vendor.requests().last().header("authorization"), "Bearer sk-own-4f1c9a7e");
        const QStringList tries = card.trace(QStringLiteral("status cap try llm"));
        EXPECT_EQ(tries, QStringList{QStringLiteral("status cap try llm ok=true own route=127.0.0.2 · deepseek-chat")});
        // The whole trace is searched for the tail of the key, so even a shortened form ending in
        // it would fail the test.
        EXPECT_FALSE(card.trace(QString()).join(u'\n').contains(QStringLiteral("4f1c9a7e")));
    }
}
