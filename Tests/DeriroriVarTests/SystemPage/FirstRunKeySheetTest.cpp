/*
 * Drives the first-run key sheet with typed keys and clicks, and reads back its texts, enabled
 * states, colours and state object. SheetRig fixes the microphone list, opens the sheet and finds
 * that state object. After holdTests(), a key test is a coroutine suspended until release(), so
 * the busy sheet can be looked at for as long as needed: hold, type, press save, look, release,
 * wait. Tests that leave holdTests() out go through the sheet's own save.
 */
#include "SystemRig.h"

#include "../BoardPicture/PictureRig.h"

#include "Account/FirstRunKeySheetState.h"
#include "Clients/ModelClient.h"
#include "Records/KeyStore.h"
#include "Services/SharedDefaults.h"
#include "Speech/VoiceRoute.h"
#include "Voice/SpeechCatalog.h"

#include <QUuid>

#include <qcoro/qcorosignal.h>

namespace {

// Both the default reply of a held test and the text the sheet must then show word for word.
const QString rejected = QStringLiteral("失败：HTTP 401（密钥无效）");

// Stands in for the vendor's key test: answers with reply once the test lets it go.
class HeldTest : public QObject {
    Q_OBJECT
public:
    QString reply = rejected;
    // Each key handed to the save hook, in order and as it arrived. Its size is the number of
    // tests started.
    QStringList asked;
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};

// Suspends until release(), then reads the reply, so a test may set reply at any time before that.
// The signal is not remembered: release() has to come after the save has started. The QPointer
// lives in the coroutine's frame and turns null if the HeldTest goes first, in which case the
// result is an empty string.
QCoro::Task<QString> heldTest(QPointer<HeldTest> test)
{
    co_await qCoro(test.data(), &HeldTest::released);
    co_return test ? QString(test->reply) : QString();
}

// Opens the sheet in its constructor, so whatever the session reads at start must go through
// beforeOpen. As a member of the derived struct, test is destroyed before the session in the base,
// and a coroutine still suspended then has to cope without it.
struct SheetRig : SystemRig {
    // microphones: what the computer lists, unless the test leaves it to the computer.
    explicit SheetRig(const std::function<void(TestEnvironment &)> &beforeOpen = {},
                      const std::optional<QStringList> &microphones = std::nullopt)
        : SystemRig(beforeOpen)
    {
        // Set before the sheet is shown, so that its first text is already built from this list.
        // The list is captured by value because the lambda outlives the constructor's argument.
        if (microphones)
            store->controller<VoiceRoute>()->setParts({[inputs = *microphones] { return inputs; }, {}});
        store->sheets()->setShowFirstRunKey(true);
        show(QStringLiteral("Start/FirstRunKeySheet.qml"), {}, 460);
        state = view.rootObject()->findChild<FirstRunKeySheetState *>();
    }
    void holdTests()
    {
        // Takes the place of the session's save, so a key typed after this is recorded in asked
        // and goes no further. It must be called before the save button is pressed.
        state->setSave([this](const QString &key) {
            test.asked.append(key);
            return heldTest(&test);
        });
    }
    // isEnabled() is false also when a parent item is disabled, so this tells whether the control
    // can really be used.
    [[nodiscard]] bool enabled(const QString &name) const { return item(name)->isEnabled(); }
    // The grabbed colour just inside a button's leading edge: its fill.
    [[nodiscard]] QColor fill(const QString &name)
    {
        // The window is grabbed afresh on each call, so the colour is the one at that moment and a
        // later state needs a new call.
        QQuickItem *button = item(name);
        return PictureRig::at(view.grabWindow(), button->mapToScene(QPointF(5, button->height() / 2)));
    }

    FirstRunKeySheetState *state = nullptr;
    HeldTest test;
};

} // namespace

TEST(FirstRunKeySheet, WhileTheKeyIsTestedOnlySkipCanBeUsed)
{
    SheetRig rig;
    ASSERT_NE(rig.state, nullptr);
    rig.holdTests();
    EXPECT_FALSE(rig.shown(QStringLiteral("first-run-key-status")));

    rig.type(QStringLiteral("firstrun-model-key-field"), QStringLiteral(" sk-test-0123456789abcdef "));
    rig.click(QStringLiteral("firstrun-model-key-save"));
    EXPECT_EQ(rig.test.asked, QStringList{QStringLiteral(" sk-test-0123456789abcdef ")}) << "untrimmed: the session trims";
    EXPECT_TRUE(rig.state->busy());
    EXPECT_EQ(rig.text(QStringLiteral("first-run-key-status")), QStringLiteral("正在测试 DeepSeek…"));
    EXPECT_FALSE(rig.enabled(QStringLiteral("firstrun-model-key-field")));
    EXPECT_FALSE(rig.enabled(QStringLiteral("firstrun-model-key-save")));
    EXPECT_TRUE(rig.enabled(QStringLiteral("firstrun-model-key-skip")));
    // Both wear the desk's pill; the save button is drawn faded while it cannot be used.
    EXPECT_TRUE(PictureRig::near(rig.fill(QStringLiteral("firstrun-model-key-skip")), DeskChrome::pill(), 4));
    // Faded is tested from both sides: no longer the full pill, yet not the bare background
    // either, so the button is still there to be seen.
    const QColor fadedSave = rig.fill(QStringLiteral("firstrun-model-key-save"));
    EXPECT_FALSE(PictureRig::near(fadedSave, DeskChrome::pill(), 4)) << PictureRig::text(fadedSave);
    EXPECT_FALSE(PictureRig::near(fadedSave, DeskChrome::bg(), 4)) << PictureRig::text(fadedSave);
    const QString grab = rig.keepGrab(QStringLiteral("first-run-testing.png"));
    rig.click(QStringLiteral("firstrun-model-key-save"));
    EXPECT_EQ(rig.test.asked.size(), 1) << "a second press while testing starts nothing";

    rig.test.release();
    ASSERT_TRUE(SystemRig::waitFor([&] { return !rig.state->busy(); }));
    EXPECT_EQ(rig.text(QStringLiteral("first-run-key-status")), rejected);
    EXPECT_EQ(rig.item(QStringLiteral("first-run-key-status"))->property("color").value<QColor>().rgb(),
              DeskChrome::amberText().rgb());
    // A rejected key leaves the sheet open and gives back both the field and the button, so
    // another key can be tried.
    EXPECT_TRUE(rig.enabled(QStringLiteral("firstrun-model-key-field")));
    EXPECT_TRUE(rig.enabled(QStringLiteral("firstrun-model-key-save")));
    EXPECT_TRUE(PictureRig::near(rig.fill(QStringLiteral("firstrun-model-key-save")), DeskChrome::pill(), 4));
    EXPECT_TRUE(rig.store->sheets()->showFirstRunKey());
    rig.keepGrab(QStringLiteral("first-run-rejected.png"));
}

// The sheet names the model the key is tried and then asked with, and says what voice needs
// on this computer: offline only with the local recogniser's model installed, and nothing of
// voice where the computer lists no microphone.
TEST(FirstRunKeySheet, TheSheetSaysWhatThisDeskDoesWithTheKeyAndWithVoice)
{
    struct Case {
        const char *name;
        QStringList modelFiles; // in the speech model folder
        // The expected tail of the explanation, empty where there is no microphone, whatever model
        // files exist.
        QString voice;
        bool microphone = true;
    };
    // Both files are needed for the offline wording: the case with tokens.txt alone still expects
    // recognition over the network.
    const QStringList streaming{QStringLiteral("tokens.txt"), QStringLiteral("model.onnx")};
    const Case cases[] = {
        {"no speech model", {}, QStringLiteral("这台电脑还没装本机语音模型，说话时要联网识别。")},
        {"only the tokens", {QStringLiteral("tokens.txt")}, QStringLiteral("这台电脑还没装本机语音模型，说话时要联网识别。")},
        {"a streaming model installed", streaming, QStringLiteral("语音是本机离线的，不需要 Key。")},
        {"no microphone and no speech model", {}, QString(), false},
        {"no microphone, a streaming model installed", streaming, QString(), false},
    };
    const std::optional<ModelPreset> vendor = ModelClient::defaultFirstRun();
    ASSERT_TRUE(vendor.has_value());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The model files are written in beforeOpen, before the session starts. A computer without
        // a microphone is played by a list holding the single entry noMicrophone, not by an empty
        // list.
        SheetRig rig(
            [&](TestEnvironment &env) {
                // The path is made relative to the root by cutting the root and one separator:
                // with root /tmp/x, /tmp/x/data becomes data. This needs dataHome() to lie under
                // root().
                for (const QString &file : c.modelFiles)
                    env.writeFile(env.dataHome().mid(env.root().size() + 1) + QStringLiteral("/Zizivizo/speech-model/") + file,
                                  "x");
            },
            QStringList{c.microphone ? QStringLiteral("USB Mic") : SpeechCatalog::noMicrophone});
        // The case name becomes a file name: "no speech model" is saved as
        // first-run-voice-no-speech-model.png, and commas are dropped.
        rig.keepGrab(QStringLiteral("first-run-voice-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u',')
                     + QStringLiteral(".png"));
        EXPECT_EQ(rig.text(QStringLiteral("first-run-key-explanation")),
                  QStringLiteral("默认是 DeepSeek（") + vendor->model
                      + QStringLiteral("）。Key 只存在这台电脑上，提问时只发给 DeepSeek。") + c.voice);
        EXPECT_NE(vendor->model, SharedDefaults::defaultLLMModel()) << "the vendor's model, not the gateway's";
    }
}

TEST(FirstRunKeySheet, SkippingMidTestClosesAtOnceAndTheLateResultChangesNothing)
{
    SheetRig rig;
    rig.holdTests();
    // A success, unlike the default reply, so a late result that was let through would show in the
    // note checked at the end.
    rig.test.reply = QStringLiteral("连通 · 0ms · HTTP 200");
    // Taken before the press and compared after the skip. Only the change matters, not the value.
    const QUuid before = rig.store->start().firstRunToken;
    rig.type(QStringLiteral("firstrun-model-key-field"), QStringLiteral("sk-late"));
    rig.click(QStringLiteral("firstrun-model-key-save"));
    rig.click(QStringLiteral("firstrun-model-key-skip"));
    EXPECT_FALSE(rig.store->sheets()->showFirstRunKey());
    EXPECT_NE(rig.store->start().firstRunToken, before) << "the running test is cancelled";

    rig.test.release();
    // Gives the resumed test its chance to reach the state object, which still exists because the
    // view keeps its root after the sheet is closed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.state->busy()) << "a closed sheet is not updated";
    EXPECT_EQ(rig.state->note(), QStringLiteral("正在测试 DeepSeek…"));
}

TEST(FirstRunKeySheet, TheSessionRefusesABlankKeyAndTheSheetStaysOpen)
{
    SheetRig rig;
    rig.type(QStringLiteral("firstrun-model-key-field"), QStringLiteral("   "));
    rig.click(QStringLiteral("firstrun-model-key-save"));
    ASSERT_TRUE(SystemRig::waitFor([&] { return !rig.state->busy(); }));
    EXPECT_EQ(rig.text(QStringLiteral("first-run-key-status")), QStringLiteral("请先粘贴 DeepSeek API Key"));
    EXPECT_TRUE(rig.store->sheets()->showFirstRunKey());
    // The refusal comes before storing: the keyring holds no entry at all, not an empty one.
    EXPECT_FALSE(rig.kit.secrets->peek(KeyStore::service, KeyStore::account).has_value());
}

TEST(FirstRunKeySheet, TheKeyIsNeverDrawnInClear)
{
    SheetRig rig;
    const QString key = QStringLiteral("sk-visible-0123456789");
    rig.type(QStringLiteral("firstrun-model-key-field"), key);
    // One U+25CF dot for each character, 21 for this key: the length can be seen, the characters
    // cannot.
    EXPECT_EQ(rig.item(QStringLiteral("firstrun-model-key-field"))->property("displayText").toString(),
              QString(key.size(), QChar(0x25cf)));
    rig.keepGrab(QStringLiteral("first-run-typed.png"));
}

#include "FirstRunKeySheetTest.moc"
