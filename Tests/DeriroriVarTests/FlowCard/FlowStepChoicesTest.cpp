/*
 * Picks made in a flow step's menus are checked for the marks they leave: routes and model fields
 * in the desk settings, remembered device names, the capability catalogue's selection and the
 * account's providers file. Most tests are tables whose rows each get a new desk, so nothing
 * carries over from one row to the next. A row puts the desk into a state its expected result
 * differs from wherever a change is due, makes one pick and reads the state back. Microphone,
 * speaker and add-model picks take effect by the time the call returns; recogniser, voice and
 * language-model picks, the list reload and the failover are run through runTask before anything
 * is read.
 */
#include "FlowDesk.h"

#include "Account/SettingsModelKeyActions.h"
#include "Services/SharedDefaults.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Edit = std::function<void(DeskSettings &)>;

// Worked out from the desk's own environment, so the expected base follows that desk instead of a
// fixed address.
QString systemBase(const FlowDesk &desk)
{
    return SharedDefaults::systemGatewayBase(desk.store->env());
}

// A "dev:" pick is split at its prefix: "dev:usb-mic" stores the id "usb-mic", finds the name "USB
// 麦克风" in the list that was read, and sets the route to "computer". With "dev:gone" the lookup
// finds nothing, so the name becomes empty, yet the id is still stored and still asked for as the
// default input. The plain ids "phone" and "computer" move the route and leave the remembered
// device alone.
TEST(FlowStepChoices, DevicePicksSetTheRouteAndRememberOnlyComputerDevicesByName)
{
    struct Case {
        const char *name;
        bool speaker; // else the microphone
        QString id;
        QString route;
        QString name_;           // the remembered name afterwards
        // Set in the microphone rows. The speaker rows leave it at nullopt, which stands for "the
        // seeded id must survive", as a speaker has no remembered id of its own here.
        std::optional<QString> uid; // the remembered microphone id afterwards
        QStringList used;           // default inputs asked for
    };
    const Case cases[] = {
        {"the phone's microphone keeps names and devices", false, "phone", "phone", "旧麦克风", "old-uid", {}},
        {"a computer microphone is remembered and made the default", false, "dev:usb-mic", "computer", "USB 麦克风",
         "usb-mic", {"usb-mic"}},
        {"a microphone gone from the list keeps its id and an empty name", false, "dev:gone", "computer", "", "gone",
         {"gone"}},
        {"the computer entry only moves the route", false, "computer", "computer", "旧麦克风", "old-uid", {}},
        {"the phone's speaker", true, "phone", "phone", "旧喇叭", std::nullopt, {}},
        {"a computer speaker is remembered by name only", true, "dev:sink-2", "computer", "耳机", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlowDesk desk;
        desk.inputs = {{"usb-mic", "USB 麦克风"}, {"builtin", "内置麦克风"}};
        desk.outputs = {{"sink-1", "扬声器"}, {"sink-2", "耳机"}};
        // Comes after both lists are filled, because a pick takes the name it remembers from the
        // devices read here.
        desk.choices->readDevices();
        // Old values are seeded so that a key left alone ("旧麦克风") can be told from one overwritten
        // with an empty name, as "dev:gone" does.
        desk.defaults->setValue(FlowStepChoices::inputNameKey, QStringLiteral("旧麦克风"));
        desk.defaults->setValue(FlowStepChoices::inputUIDKey, QStringLiteral("old-uid"));
        desk.defaults->setValue(FlowStepChoices::outputNameKey, QStringLiteral("旧喇叭"));
        // The routes start where the pick moves them away from.
        const QString start = c.route == u"phone" ? QStringLiteral("computer") : QStringLiteral("phone");
        // The lock starts off, so finding it on afterwards shows that the pick itself set it.
        desk.edit([&](DeskSettings &s) {
            s.audioInput = start;
            s.speakerRoute = start;
            s.audioRouteLocked = false;
        });

        if (c.speaker)
            desk.choices->applySpeaker(c.id);
        else
            desk.choices->applyMic(c.id);

        EXPECT_EQ(c.speaker ? desk.settings().speakerRoute : desk.settings().audioInput, c.route);
        EXPECT_TRUE(desk.settings().audioRouteLocked) << "the pick goes through the voice route's cascade";
        EXPECT_EQ(desk.defaults->value(c.speaker ? FlowStepChoices::outputNameKey : FlowStepChoices::inputNameKey).toString(),
                  c.name_);
        if (c.uid)
            EXPECT_EQ(desk.defaults->value(FlowStepChoices::inputUIDKey).toString(), *c.uid);
        else
            EXPECT_EQ(desk.defaults->value(FlowStepChoices::inputUIDKey).toString(), QStringLiteral("old-uid"));
        // The whole list is compared: a computer microphone is asked for exactly once, and speaker
        // picks and plain route entries ask for none.
        EXPECT_EQ(desk.usedInputs, c.used);
    }
}

// With the catalogue off a pick changes the route alone, and any id but the streaming one becomes
// "computer". With it on, route and catalogue choice are set separately: "local:phone" is kept as
// the choice while the route is "computer". " Confucius-R2T2 " shows that spaces, capitals and a
// missing "asr-" are tolerated in the streaming name.
TEST(FlowStepChoices, RecognitionPicksFollowTheCatalogueSwitch)
{
    struct Case {
        const char *name;
        bool hubOn;
        QString id;
        QString route;
        QString selected; // the catalogue's recognition choice afterwards
    };
    // The catalogue starts on "system:asr", so an untouched choice shows.
    const Case cases[] = {
        {"off: the streaming recogniser", false, "asr-confucius-r2t2", "asr-confucius-r2t2", "system:asr"},
        {"off: anything else is the desk's own", false, "local:phone", "computer", "system:asr"},
        {"on: streaming is a route, not a catalogue pick", true, " Confucius-R2T2 ", "asr-confucius-r2t2", "system:asr"},
        {"on: the phone's recogniser listens through the desk's route", true, "local:phone", "computer", "local:phone"},
        {"on: the computer entry is the desk's recogniser", true, "computer", "computer", "local:apple-speech"},
        {"on: the system item is its own route", true, "system:asr", "system:asr", "system:asr"},
        {"on: a personal recogniser", true, "personal:ears", "personal:ears", "personal:ears"},
        {"on: an unknown id falls back to the system item", true, "whisper-x", "system:asr", "system:asr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlowDesk desk(c.hubOn);
        // Picked in the rows with the catalogue off as well, so that they can show the choice
        // staying where it was.
        desk.pick(CapabilityKind::Asr, QStringLiteral("system:asr"));
        runTask(desk.choices->applyASR(c.id));
        EXPECT_EQ(desk.settings().asrRoute, c.route);
        EXPECT_EQ(desk.selected(CapabilityKind::Asr), c.selected);
    }
}

// "@system" and "system:tts" are two ids for one voice: both end as the route "@system" and the
// catalogue item "system:tts". With the catalogue off, "@system" still moves the route, but the
// selection remains "local:avspeech".
TEST(FlowStepChoices, TheGatewayVoiceAlwaysPlaysOnTheComputer)
{
    struct Case {
        const char *name;
        bool hubOn;
        QString id;
        QString tts;
        QString speaker;
        QString selected;
    };
    // Reading starts on the phone, playing through the phone's speaker.
    const Case cases[] = {
        {"on: the gateway voice", true, "@system", "@system", "computer", "system:tts"},
        {"on: the system item is the gateway voice", true, "system:tts", "@system", "computer", "system:tts"},
        {"on: the desk's own voice", true, "local:avspeech", "computer", "computer", "local:avspeech"},
        {"on: an unknown id is the desk's own voice", true, "robot", "computer", "computer", "local:avspeech"},
        {"off: the gateway voice", false, "@system", "@system", "computer", "local:avspeech"},
        {"off: the desk's own voice", false, "computer", "computer", "computer", "local:avspeech"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlowDesk desk(c.hubOn);
        // Both routes begin on "phone", a value no row expects, so a pick that forgot either of
        // them would fail.
        desk.edit([](DeskSettings &s) {
            s.ttsRoute = QStringLiteral("phone");
            s.speakerRoute = QStringLiteral("phone");
        });
        runTask(desk.choices->applyTTS(c.id));
        EXPECT_EQ(desk.settings().ttsRoute, c.tts);
        EXPECT_EQ(desk.settings().speakerRoute, c.speaker);
        EXPECT_EQ(desk.selected(CapabilityKind::Tts), c.selected);
    }
}

// The form of the id decides how far a pick reaches. "acct-8" is a record's key: it copies that
// record's base and model and moves the file's selection to it. "personal:8" finds the same record
// through its instance "8" and copies the same base and model, but the file stays on "acct-7".
// "personal:mine-2" matches no record, so the preset changes and the old base and model remain.
// The official entry clears the file's selection.
TEST(FlowStepChoices, LanguageModelPicksSetThePresetTheCatalogueAndTheAccountFile)
{
    struct Case {
        const char *name;
        bool hubOn;
        QString id;
        QString preset;
        QString base;  // "<system>": the system gateway
        QString model; // "<default>": the default model
        QString selected;
        QString fileSelected; // the selected record of the providers file, "" for none
    };
    // Markers, because the gateway base depends on a desk that does not exist yet when the table
    // is built; the checks below put in the real values.
    const QString system = QStringLiteral("<system>");
    const QString standard = QStringLiteral("<default>");
    // Before each pick: preset "mine", base "https://old.example/v1", model "old-model", the
    // catalogue on "system:llm", the file's "acct-7" selected.
    const Case cases[] = {
        {"on: the official entry", true, "core", "deepseek", system, standard, "system:llm", ""},
        {"on: the system item", true, "system:llm", "deepseek", system, standard, "system:llm", ""},
        {"on: an account model by its record", true, "acct-8", "acct-8", "https://eight.example/v1", "eight-pro",
         "personal:acct-8", "acct-8"},
        {"on: a personal id found under the account's instance", true, "personal:8", "8", "https://eight.example/v1",
         "eight-pro", "personal:8", "acct-7"},
        {"on: a personal model without a record keeps base and model", true, "personal:mine-2", "mine-2",
         "https://old.example/v1", "old-model", "personal:mine-2", "acct-7"},
        {"off: the official entry", false, "core", "deepseek", system, standard, "system:llm", ""},
        {"off: an account model keeps base and model", false, "acct-8", "acct-8", "https://old.example/v1", "old-model",
         "system:llm", "acct-8"},
        {"off: anything else changes nothing", false, "personal:8", "mine", "https://old.example/v1", "old-model",
         "system:llm", "acct-7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlowDesk desk(c.hubOn);
        // The personal list checked at the end is empty for a signed-out desk, even with records
        // in the file.
        desk.signIn();
        auto seven = FlowDesk::accountModel("7", "七号", "https://seven.example/v1", "seven-mini");
        // Selected beforehand, so the rows can tell a selection that was kept ("acct-7") from one
        // moved ("acct-8") or cleared.
        seven.selected = true;
        desk.providers({{"acct-7", seven},
                        {"acct-8", FlowDesk::accountModel("8", "八号", "https://eight.example/v1", "eight-pro")}});
        desk.pick(CapabilityKind::Llm, QStringLiteral("system:llm"));
        desk.edit([](DeskSettings &s) {
            s.modelPreset = QStringLiteral("mine");
            s.modelBase = QStringLiteral("https://old.example/v1");
            s.modelName = QStringLiteral("old-model");
        });

        runTask(desk.choices->applyLLM(c.id));

        EXPECT_EQ(desk.settings().modelPreset, c.preset);
        EXPECT_EQ(desk.settings().modelBase, c.base == system ? systemBase(desk) : c.base);
        EXPECT_EQ(desk.settings().modelName, c.model == standard ? SharedDefaults::defaultLLMModel() : c.model);
        EXPECT_EQ(desk.selected(CapabilityKind::Llm), c.selected);
        // Stays null when no record is selected; a null QString compares equal to the table's "",
        // which is how the official-entry rows match.
        QString fileSelected;
        const AccountProvidersSync::Records file = desk.providers();
        for (auto it = file.cbegin(); it != file.cend(); ++it) {
            if (it->selected)
                fileSelected = it.key();
        }
        EXPECT_EQ(fileSelected, c.fileSelected);
        // The personal list is reloaded: the account's models, never the official entry.
        const QList<AccountProvidersSync::Choice> expected{{"acct-7", "七号"}, {"acct-8", "八号"}};
        // Pairs of record key and shown name. The test never calls reloadPersonal itself, and the
        // list is expected even in the row where the pick changes nothing.
        EXPECT_EQ(desk.choices->personal(), expected);
    }
}

// The same file is read twice and only the sign-in differs, so it is the account state that
// empties the list. The list is reloaded by hand after signing in, before it is read again.
TEST(FlowStepChoices, ThePersonalListIsEmptyWhenSignedOut)
{
    FlowDesk desk;
    desk.providers({{"acct-8", FlowDesk::accountModel("8", "八号", "https://eight.example/v1", "eight-pro")}});
    runTask(desk.choices->reloadPersonal());
    EXPECT_TRUE(desk.choices->personal().isEmpty());
    desk.signIn();
    runTask(desk.choices->reloadPersonal());
    EXPECT_EQ(desk.choices->personal().size(), 1);
}

// Failover has to undo a personal model in two places, the catalogue's selection and the three
// model fields in the settings; leaving one behind would have them name different models.
TEST(FlowStepChoices, FailoverGoesBackToTheSystemModelAndRebuildsTheMenus)
{
    FlowDesk desk;
    desk.pick(CapabilityKind::Llm, QStringLiteral("personal:acct-8"));
    desk.edit([](DeskSettings &s) {
        s.modelPreset = QStringLiteral("acct-8");
        s.modelBase = QStringLiteral("https://eight.example/v1");
        s.modelName = QStringLiteral("eight-pro");
    });
    // Read after the setup, so that the check for one more counts the failover's own step and
    // nothing the pick or the edit may have added.
    const int epoch = desk.choices->pickerEpoch();
    runTask(desk.choices->failover());
    EXPECT_EQ(desk.selected(CapabilityKind::Llm), CapabilityHub::failoverFallback(CapabilityKind::Llm));
    EXPECT_EQ(desk.settings().modelPreset, QStringLiteral("deepseek"));
    EXPECT_EQ(desk.settings().modelBase, systemBase(desk));
    EXPECT_EQ(desk.settings().modelName, SharedDefaults::defaultLLMModel());
    EXPECT_EQ(desk.choices->pickerEpoch(), epoch + 1);
}

// The epoch goes from 0 to 1 although no setting changes: the add entry is not a model, but
// choosing it still rebuilds the menus.
TEST(FlowStepChoices, AddingAModelOpensThePersonalPageAndChangesNothing)
{
    FlowDesk desk;
    const DeskSettings before = desk.settings();
    desk.choices->addModel();
    EXPECT_EQ(desk.personalPagesOpened, 1);
    EXPECT_EQ(desk.choices->pickerEpoch(), 1);
    EXPECT_TRUE(desk.settings() == before);
}

// Covers the route taken when no openPersonalModels callback is given: addModel then goes through
// SettingsModelKeyActions, whose URL opener is replaced here to record the address.
TEST(FlowStepChoices, TheAddEntryOpensTheAccountsPersonalModelsPage)
{
    FlowDesk desk;
    QList<QUrl> opened;
    desk.store->controller<SettingsModelKeyActions>()->setOpenURL([&](const QUrl &url) { opened.append(url); });
    // A copy of the desk's parts with one callback emptied; the other parts stay as the desk made
    // them.
    FlowStepParts parts = desk.parts();
    parts.openPersonalModels = nullptr;
    desk.choices->setParts(parts);

    desk.choices->addModel();

    // Must stop the test on failure, since first() may not be called on an empty list.
    ASSERT_EQ(opened.size(), 1);
    // Just the ending is compared, which leaves the base of the address open.
    EXPECT_TRUE(opened.first().toString().endsWith(QStringLiteral("/features/models.html#new")))
        << opened.first().toString().toStdString();
    EXPECT_EQ(desk.trace(QStringLiteral("status account open")).size(), 1);
}

// Signed out, "acct-7" cannot stay, so the preset and base return to the system defaults, while
// "mine" is not an account preset and is left alone. Signed in, the catalogue's "personal:acct-7"
// loses its prefix and becomes the preset "acct-7". The bare word "personal" names no model and is
// replaced by the defaults.
TEST(FlowStepChoices, ComingOnScreenAlignsTheModelWithTheSignIn)
{
    struct Case {
        const char *name;
        bool signedIn;
        QString preset;
        std::optional<QString> picked; // the catalogue's language-model pick
        QString after;                 // "<system>": the system model defaults
    };
    const QString system = QStringLiteral("<system>");
    const Case cases[] = {
        {"signed out, an account preset goes", false, "acct-7", std::nullopt, system},
        {"signed out, another preset stays", false, "mine", std::nullopt, "mine"},
        {"signed in, a personal pick becomes the preset", true, "deepseek", "personal:acct-7", "acct-7"},
        {"signed in, an account preset without a pick stays", true, "acct-7", std::nullopt, "acct-7"},
        {"signed in, the bare personal preset goes", true, "personal", std::nullopt, system},
        {"signed in, another preset stays", true, "mine", std::nullopt, "mine"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlowDesk desk;
        // No device lists are filled in this test, so the names read back below can come only from
        // these saved values.
        desk.defaults->setValue(FlowStepChoices::inputNameKey, QStringLiteral("USB 麦克风"));
        desk.defaults->setValue(FlowStepChoices::outputNameKey, QStringLiteral("耳机"));
        if (c.signedIn)
            desk.signIn();
        desk.providers({{"acct-7", FlowDesk::accountModel("7", "七号", "https://seven.example/v1", "seven-mini")}});
        if (c.picked)
            desk.pick(CapabilityKind::Llm, *c.picked);
        desk.edit([&](DeskSettings &s) {
            s.modelPreset = c.preset;
            s.modelBase = QStringLiteral("https://old.example/v1");
        });

        runTask(desk.choices->reloadSavedNames());

        EXPECT_EQ(desk.choices->inputName(), QStringLiteral("USB 麦克风"));
        EXPECT_EQ(desk.choices->outputName(), QStringLiteral("耳机"));
        if (c.after == system) {
            EXPECT_EQ(desk.settings().modelPreset, QStringLiteral("deepseek"));
            EXPECT_EQ(desk.settings().modelBase, systemBase(desk));
        } else {
            // Where the defaults are not restored the old base must survive, even in the row where
            // the preset changes from "deepseek" to "acct-7".
            EXPECT_EQ(desk.settings().modelPreset, c.after);
            EXPECT_EQ(desk.settings().modelBase, QStringLiteral("https://old.example/v1"));
        }
        // The file holds one record in every row; it is listed when signed in and hidden when not.
        EXPECT_EQ(desk.choices->personal().size(), c.signedIn ? 1 : 0);
    }
}

// Both fields are trimmed before they are judged: " acct-3 " still counts as an account model, and
// "  " counts as no name. The family test ignores case and does not depend on the preset being the
// system one: " DeepSeek-Flash\n" under "mine" shows the default model, while "deepseek-chat"
// under "acct-3" is shown as it is.
TEST(FlowStepChoices, TheShownModelHidesTheSystemFamilyExceptUnderAnAccountModel)
{
    struct Case {
        const char *name;
        QString preset;
        QString model;
        QString shown; // "<default>": the default model
    };
    const QString standard = QStringLiteral("<default>");
    const Case cases[] = {
        {"no name", "deepseek", "", standard},
        {"a system-family name", "deepseek", "deepseek-chat", standard},
        {"a system-family name in capitals", "mine", " DeepSeek-Flash\n", standard},
        {"another name, trimmed", "deepseek", " gpt-4o ", "gpt-4o"},
        {"an account model keeps its name", " acct-3 ", "deepseek-chat", "deepseek-chat"},
        {"an account model without a name", "acct-3", "  ", standard},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Bare settings are enough, as shownModel is static and works from its argument without a
        // desk.
        DeskSettings s;
        s.modelPreset = c.preset;
        s.modelName = c.model;
        EXPECT_EQ(FlowStepChoices::shownModel(s), c.shown == standard ? SharedDefaults::defaultLLMModel() : c.shown);
    }
}

} // namespace
