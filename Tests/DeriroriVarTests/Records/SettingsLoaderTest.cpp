/*
 * Checks how DeskFiles::decodeSettings turns the bytes of a settings file into DeskSettings, with
 * the saved login, the environment and the keyring's secrets passed in as plain values. Beside the
 * settings, the result tells which migrations took place, which keys fell back to a default, which
 * secrets lay in the file and, through mustWrite(), whether the file has to be written again. The
 * table tests change one key of the same current file and decode it anew, so that a difference can
 * be traced to that key.
 */
#include "Records/DeskFiles.h"
#include "Services/SharedDefaults.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Fixtures.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// A golden file that does not parse gives an empty object, so the tests then fail in their
// comparisons and do not crash here.
QJsonObject goldenObject(const char *name)
{
    return Json::parseObject(golden(name)).value_or(QJsonObject());
}

// The decoder takes bytes and not an object, so a changed object has to be turned back into text
// first.
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}

// An old file from the days of "familyToken": every repair and every flag at once.
TEST(SettingsLoader, RepairsAndMigratesAFileOfAnOldVersion)
{
    // The empty inputs mean no saved login, no environment, no legacy token and no keyring, so the
    // results come from the file and the built-in defaults.
    const auto decoded = DeskFiles::decodeSettings(golden("settings/family-era.json"), {});
    ASSERT_TRUE(decoded);
    const DeskSettings &s = decoded->settings;
    EXPECT_TRUE(decoded->migratedTtsToCloud);
    EXPECT_TRUE(decoded->migratedAsrFromCloud);
    EXPECT_TRUE(decoded->migratedAccountKeys);
    EXPECT_TRUE(decoded->needsSave) << "the retired bases were replaced";
    EXPECT_TRUE(decoded->mustWrite());

    EXPECT_EQ(s.fps, 15);
    EXPECT_EQ(s.rotation, 180);
    EXPECT_EQ(s.touchpadPreset, QStringLiteral("fast"));
    EXPECT_FALSE(s.autoModeMenu);
    EXPECT_EQ(s.defaultMode, QStringLiteral("master"));
    EXPECT_EQ(s.lastMode, QStringLiteral("master"));
    EXPECT_EQ(s.videoSource, QStringLiteral("cam:0x14100000046d0825"));
    EXPECT_EQ(s.asrRoute, QStringLiteral("computer"));
    EXPECT_EQ(s.ttsRoute, QStringLiteral("@system"));
    EXPECT_EQ(s.speakerRoute, QStringLiteral("computer"));
    EXPECT_EQ(s.gesturePreset, QStringLiteral("stable"));
    EXPECT_EQ(s.modelPreset, QStringLiteral("deepseek"));
    // The expected base is asked for with an empty environment, so the test follows the shared
    // default and does not depend on the variables of the machine it runs on.
    EXPECT_EQ(s.modelBase, SharedDefaults::systemGatewayBase(EnvMap{}));
    EXPECT_EQ(s.backendBase, SharedDefaults::productPublicBase(EnvMap{}));
    EXPECT_EQ(s.shortcuts.value(QStringLiteral("voice")), QStringLiteral("LeftAlt")) << "the old voice key";
    // The count must equal that of the defaults: the old voice key may change an entry but neither
    // add nor push out one.
    EXPECT_EQ(s.shortcuts.size(), ShortcutMap::defaults().size());
    EXPECT_DOUBLE_EQ(s.readRate, 1.5);
    EXPECT_TRUE(s.micEnabled && s.speakerEnabled && s.fireShot && s.boxAutoSend);
    EXPECT_EQ(s.accountToken, QStringLiteral("tok-family-era"));
    EXPECT_EQ(s.accountEmail, QStringLiteral("Parent@Example.com"));
    EXPECT_TRUE(s.signedIn);
    // The clear secrets of the file are named, to move into the keyring.
    const QHash<QString, QString> inFile{{QStringLiteral("accountToken"), QStringLiteral("tok-family-era")},
                                         {QStringLiteral("xfyunSecret"), QStringLiteral("xf-secret-old")},
                                         {QStringLiteral("xfyunKey"), QStringLiteral("xf-key-old")}};
    // The whole map is compared, so a secret that is not named fails the test as much as one named
    // by mistake.
    EXPECT_EQ(decoded->secretsInFile, inFile);
}

TEST(SettingsLoader, ACurrentFileLoadsAsItIs)
{
    const QByteArray bytes = golden("settings/current.json");
    const auto decoded = DeskFiles::decodeSettings(bytes, {});
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->mustWrite());
    // Nothing was changed on the way in.
    EXPECT_EQ(decoded->settings, DeskSettings::fromJson(*Json::parseObject(bytes)));
}

TEST(SettingsLoader, ASignedOutFileLeavesTheAccountModel)
{
    const auto decoded = DeskFiles::decodeSettings(golden("settings/signed-out-account-model.json"), {});
    ASSERT_TRUE(decoded);
    const DeskSettings &s = decoded->settings;
    EXPECT_FALSE(s.signedIn) << "signedIn true with a blank token";
    EXPECT_EQ(s.modelPreset, QStringLiteral("deepseek"));
    // Without an account the model settings go back to the defaults as a set: preset, base and
    // name are all checked, since a mix of old and new would not fit together.
    EXPECT_EQ(s.modelBase, SharedDefaults::systemGatewayBase(EnvMap{}));
    EXPECT_EQ(s.modelName, SharedDefaults::defaultLLMModel());
    EXPECT_TRUE(decoded->needsSave);
    // needsSave stands alone here. It covers changes that have no migration flag of their own, so
    // mustWrite() cannot be judged by the three flags only.
    EXPECT_FALSE(decoded->migratedTtsToCloud || decoded->migratedAsrFromCloud || decoded->migratedAccountKeys);
    EXPECT_EQ(s.speakerRoute, QStringLiteral("phone")) << "phone speech plays on the phone";
    EXPECT_EQ(s.shortcuts, ShortcutMap::defaults());
}

TEST(SettingsLoader, OnlyAFileThatIsNoJsonObjectGivesNothing)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // A torn settings file is not rescued in part, unlike a torn history: the decoder gives either
    // a whole record or nothing.
    const Case cases[] = {
        {"empty", ""},
        {"not JSON", "settings"},
        {"an array", "[]"},
        {"torn", golden("settings/torn.json")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt is a different answer from a record full of defaults, so the caller can tell an
        // unreadable file from one that merely has few keys.
        EXPECT_EQ(DeskFiles::decodeSettings(c.bytes, {}), std::nullopt);
    }
}

// A key the repairs do not supply, missing or of the wrong type, takes its own default and the
// rest of the record stands (the strict decoding would have thrown all of it away).
TEST(SettingsLoader, AKeyMissingOrMistypedTakesItsOwnDefault)
{
    struct Case {
        const char *name;
        const char *key;
        QJsonValue stored; // undefined: the key is removed
        QJsonValue expected;
    };
    const DeskSettings fresh = DeskSettings::defaults({});
    // Text is not converted: "90" gives the default 180 and not 90, and "30" gives 10. A fraction
    // in canvasScale is not rounded either, so 120.5 becomes 110. One shortcut of the wrong type
    // brings back the whole default map and not just that entry.
    const Case cases[] = {
        {"clarity missing", "clarity", QJsonValue::Undefined, fresh.clarity},
        {"clarity null", "clarity", QJsonValue::Null, fresh.clarity},
        {"rotation as text", "rotation", QStringLiteral("90"), 180},
        {"fps as text", "fps", QStringLiteral("30"), 10},
        {"canvas scale with a fraction", "canvasScale", 120.5, 110},
        {"a shortcut that is no text", "shortcuts", QJsonObject{{QStringLiteral("voice"), 1}},
         fresh.toJson().value(QStringLiteral("shortcuts"))},
        {"sharpen as text", "sharpen", QStringLiteral("no"), true},
    };
    const QJsonObject current = goldenObject("settings/current.json");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject o = current;
        if (c.stored.isUndefined())
            o.remove(QLatin1String(c.key));
        else
            o.insert(QLatin1String(c.key), c.stored);
        const auto decoded = DeskFiles::decodeSettings(compact(o), {});
        ASSERT_TRUE(decoded);
        // Goes through toJson so that one table can check settings of different types by their
        // key.
        EXPECT_EQ(decoded->settings.toJson().value(QLatin1String(c.key)), c.expected);
        // The list must name this key and no other, which shows that one bad value does not drag
        // its neighbours down to their defaults.
        EXPECT_EQ(decoded->defaulted, QStringList{QLatin1String(c.key)});
        EXPECT_EQ(decoded->settings.displayName, QStringLiteral("小明")) << "the rest stands";
        EXPECT_FALSE(decoded->mustWrite()) << "a default in memory reaches the file with the next save";
    }
    // Of a file with next to nothing in it, what is there stands.
    const auto sparse = DeskFiles::decodeSettings(golden("settings/lacks-clarity.json"), {});
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->settings.ttsRoute, QStringLiteral("@system"));
    EXPECT_EQ(sparse->settings.clarity, fresh.clarity);
    // A key that was filled with its default is named here, so the caller can tell it from a value
    // that was stored.
    EXPECT_TRUE(sparse->defaulted.contains(QStringLiteral("clarity")));
    // A missing fps is not reported because a repair supplies it, while fps stored as text is
    // reported in the table above: the two are different cases even though both end as 10.
    EXPECT_FALSE(sparse->defaulted.contains(QStringLiteral("fps"))) << "supplied by the repairs";
}

// One stored value changed in a current file: what the loader makes of it and which flag it sets.
TEST(SettingsLoader, RepairTable)
{
    // Names the one flag a row expects. The checks at the end compare all four, so a row with None
    // also proves that none of them was set.
    enum Flag { None, Tts, Asr, Keys, Save };
    struct Case {
        const char *name;
        const char *key;
        QJsonValue stored; // undefined: the key is removed
        // The key that is looked at afterwards. It can differ from the changed one where a repair
        // reaches further: ttsRoute "phone" is checked through speakerRoute.
        const char *checked;
        QJsonValue expected;
        Flag flag = None;
        bool localSpeech = false;
    };
    const QJsonValue removed = QJsonValue(QJsonValue::Undefined);
    // A rotation is rounded first and then has to be a quarter turn: 89.6 gives 90 and 269.5 gives
    // 270, but 91 falls back to 180. The frame rate goes to the nearest of 10, 15, 24 and 30: 12
    // is 2 from 10 and 3 from 15, so it gives 10; 20 gives 24; 27 is 3 from both 24 and 30 and
    // takes the lower. 1e300 must be caught before a cast, since converting a double that does not
    // fit an integer type is undefined in C++.
    const Case cases[] = {
        {"rotation off the quarter turns", "rotation", 91, "rotation", 180},
        {"rotation rounded", "rotation", 89.6, "rotation", 90},
        {"rotation half away from zero", "rotation", 269.5, "rotation", 270},
        {"rotation missing", "rotation", removed, "rotation", 180},
        {"rotation beyond 64 bits", "rotation", 1e300, "rotation", 180},
        {"fps 12", "fps", 12, "fps", 10},
        {"fps 13", "fps", 13, "fps", 15},
        {"fps 20", "fps", 20, "fps", 24},
        {"fps 27 ties low", "fps", 27, "fps", 24},
        {"fps 3", "fps", 3, "fps", 10},
        {"fps 100", "fps", 100, "fps", 30},
        {"fps beyond 64 bits", "fps", 1e300, "fps", 30},
        {"fps missing", "fps", removed, "fps", 10},
        {"readRate missing is no change to write", "readRate", removed, "readRate", 1.5},
        {"tts cloud with a local engine", "ttsRoute", QStringLiteral("cloud"), "ttsRoute", QStringLiteral("computer"), Tts, true},
        {"tts cloud with the system item", "ttsRoute", QStringLiteral("cloud"), "ttsRoute", QStringLiteral("@system"), Tts},
        {"tts missing", "ttsRoute", removed, "ttsRoute", QStringLiteral("@system"), Tts},
        {"tts mistyped", "ttsRoute", 3, "ttsRoute", QStringLiteral("@system"), Tts},
        {"tts phone moves the speaker", "ttsRoute", QStringLiteral("phone"), "speakerRoute", QStringLiteral("phone")},
        {"asr cloud", "asrRoute", QStringLiteral("cloud"), "asrRoute", QStringLiteral("computer"), Asr},
        {"default mode empty", "defaultMode", QStringLiteral(""), "defaultMode", QStringLiteral("auto")},
        {"default mode extended", "defaultMode", QStringLiteral("extended"), "defaultMode", QStringLiteral("master")},
        {"default mode camera stays", "defaultMode", QStringLiteral("camera"), "defaultMode", QStringLiteral("camera")},
        {"mode menu always off at start", "autoModeMenu", true, "autoModeMenu", false},
        {"camera source trimmed", "videoSource", QStringLiteral(" cam:ABC \t"), "videoSource", QStringLiteral("cam:ABC")},
        {"unknown source", "videoSource", QStringLiteral("screen"), "videoSource", QStringLiteral("phone")},
        {"unknown gesture preset", "gesturePreset", QStringLiteral("Sensitive"), "gesturePreset", QStringLiteral("stable")},
        {"touch pad synonym", "touchpadPreset", QStringLiteral("sensitive"), "touchpadPreset", QStringLiteral("fast")},
        {"retired model base", "modelBase", QStringLiteral("https://api.tamrel.com/v1"), "modelBase",
         SharedDefaults::systemGatewayBase(EnvMap{}), Save},
        {"retired public base", "backendBase", QStringLiteral("https://API.tamrel.com"), "backendBase",
         SharedDefaults::productPublicBase(EnvMap{}), Save},
        {"legacy token key", "familyToken", QStringLiteral("tok-1"), "accountToken", QStringLiteral("tok-1"), Keys},
        {"signed in without a token", "signedIn", true, "signedIn", false},
        {"a stored tts marker counts", "_zizivizoMigratedTtsToCloud", true, "ttsRoute", QStringLiteral("@system"), Tts},
    };
    const QJsonObject current = goldenObject("settings/current.json");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject o = current;
        if (c.stored.isUndefined())
            o.remove(QLatin1String(c.key));
        else
            o.insert(QLatin1String(c.key), c.stored);
        // The new key is taken out so that the legacy key is the only source for the token;
        // otherwise the row would not show where it came from.
        if (QLatin1String(c.key) == QLatin1String("familyToken"))
            o.remove(QStringLiteral("accountToken"));
        DeskFiles::SettingsInputs inputs;
        // Decides what a stored "cloud" route for speech becomes: "computer" when a local engine
        // is in use, "@system" when not.
        inputs.localSpeechInUse = c.localSpeech;
        const auto decoded = DeskFiles::decodeSettings(compact(o), inputs);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->settings.toJson().value(QLatin1String(c.checked)), c.expected);
        // Set for "cloud", for a missing or mistyped ttsRoute and for a stored marker key, but not
        // for a valid route such as "phone".
        EXPECT_EQ(decoded->migratedTtsToCloud, c.flag == Tts);
        EXPECT_EQ(decoded->migratedAsrFromCloud, c.flag == Asr);
        EXPECT_EQ(decoded->migratedAccountKeys, c.flag == Keys);
        // Only the replaced bases set this flag. A corrected rotation, frame rate or preset sets
        // none of the four, so such a repair is made again at each load until something else
        // causes a save.
        EXPECT_EQ(decoded->needsSave, c.flag == Save);
    }
}

TEST(SettingsLoader, TheSignInComesFromTheSessionFilesTheEnvironmentOrTheTokenFile)
{
    const QByteArray bytes = golden("settings/current.json");
    struct Case {
        const char *name;
        DeskFiles::SettingsInputs inputs;
        QString token;
        QString email;
        QString bindCode;
    };
    const SavedLogin saved{QStringLiteral("tok-saved"), QStringLiteral("mum@example.com"), QStringLiteral("654321"), 7};
    // Each row fills one source, so the table shows that each works but not which wins over
    // another. The saved login brings its own address and bind code, while the other sources
    // supply just the token and leave those two as the file has them. The spaces around tok-env
    // and the line break after tok-file must be trimmed.
    const Case cases[] = {
        {"nothing anywhere", {}, QString(), QStringLiteral("kid@example.com"), QStringLiteral("123456")},
        {"the saved login wins", {.savedLogin = saved}, QStringLiteral("tok-saved"), QStringLiteral("mum@example.com"),
         QStringLiteral("654321")},
        {"the environment", {.env = {{QStringLiteral("RODAZA_AUTH_TOKEN"), QStringLiteral(" tok-env ")}}},
         QStringLiteral("tok-env"), QStringLiteral("kid@example.com"), QStringLiteral("123456")},
        {"the legacy token file", {.legacyToken = QStringLiteral("tok-file\n")}, QStringLiteral("tok-file"),
         QStringLiteral("kid@example.com"), QStringLiteral("123456")},
        {"the keyring's own copy", {.keyringSecrets = {{QStringLiteral("accountToken"), QStringLiteral("tok-kept")}}},
         QStringLiteral("tok-kept"), QStringLiteral("kid@example.com"), QStringLiteral("123456")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = DeskFiles::decodeSettings(bytes, c.inputs);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->settings.accountToken, c.token);
        // signedIn follows from the token and is not taken over from the file, so the two cannot
        // contradict each other.
        EXPECT_EQ(decoded->settings.signedIn, !c.token.isEmpty());
        EXPECT_EQ(decoded->settings.accountEmail, c.email);
        EXPECT_EQ(decoded->settings.answerBindCode, c.bindCode);
        EXPECT_FALSE(decoded->mustWrite()) << "the sign-in alone is no reason to write";
    }
}

TEST(SettingsLoader, ASecretInTheFileWinsOverTheKeyring)
{
    QJsonObject o = goldenObject("settings/current.json");
    o.insert(QStringLiteral("xfyunKey"), QStringLiteral("from-file"));
    DeskFiles::SettingsInputs inputs;
    // The first entry competes with the file, while the second is in the keyring only. So one load
    // shows both rules: the file wins, and the keyring fills what the file lacks.
    inputs.keyringSecrets = {{QStringLiteral("xfyunKey"), QStringLiteral("from-keyring")},
                             {QStringLiteral("xfyunSecret"), QStringLiteral("kept-secret")}};
    const auto decoded = DeskFiles::decodeSettings(compact(o), inputs);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->settings.xfyunKey, QStringLiteral("from-file"));
    EXPECT_EQ(decoded->settings.xfyunSecret, QStringLiteral("kept-secret"));
    // Only secrets found in the file are listed, as these are the ones that still have to move;
    // kept-secret is in the keyring already.
    EXPECT_EQ(decoded->secretsInFile.keys(), QStringList{QStringLiteral("xfyunKey")});
    // The clear text in the file is the reason to write. A secret that came from the keyring alone
    // did not ask for a write in the test before.
    EXPECT_TRUE(decoded->mustWrite());
}
