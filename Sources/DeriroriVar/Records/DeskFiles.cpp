/*
 * Turns the bytes of a stored settings file into a usable record, and keeps question crops and
 * unreadable files in order on disk. decodeSettings() repairs the parsed JSON in place, decodes it
 * leniently, migrates the record, fills in secrets and login, and settles the voice routes last.
 * The repairs come first because a key the decoder finds missing or mistyped takes its general
 * default, not the value an old file should lead to. Flags in the result tell the caller whether
 * to write back; the settings are not written here.
 */
#include "Records/DeskFiles.h"

#include "Capture/FireShotBook.h"
#include "Capture/StreamClock.h"
#include "Dialog/ShortcutBook.h"
#include "Gestures/GesturePresets.h"
#include "Services/AccountGate.h"
#include "Services/AccountKeyMigration.h"
#include "Services/AccountProvidersSync.h"
#include "Services/ModelBook.h"
#include "Services/SharedDefaults.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"
#include "TouchPad/PadPreset.h"
#include "VoiceRoute/VoiceCascade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace DeskFiles {

namespace {

const QString ttsMarker = QStringLiteral("_zizivizoMigratedTtsToCloud");
const QString asrMarker = QStringLiteral("_zizivizoMigratedAsrFromCloud");
const QString cloud = QStringLiteral("cloud");
const QString computer = QStringLiteral("computer");
const QString phone = QStringLiteral("phone");

// Presence alone counts: a key that holds null or the wrong type stays as it is and is left to the
// decoder.
void fillMissing(QJsonObject &o, const QString &key, const QJsonValue &value)
{
    if (!o.contains(key))
        o.insert(key, value);
}

// A stored number as a whole number: exact values as they are, others rounded half away from
// zero; numbers beyond the 64-bit range come back as nullopt.
std::optional<qint64> roundedInteger(double d)
{
    const double r = std::round(d);
    // The bound sits just below 2^63 (about 9.22e18), so the cast to qint64 cannot overflow.
    if (!std::isfinite(r) || std::fabs(r) >= 9.2e18)
        return std::nullopt;
    return qint64(r);
}

void repairRotation(QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("rotation"));
    if (v.isUndefined()) {
        o.insert(QStringLiteral("rotation"), 180);
        return;
    }
    if (!v.isDouble())
        return; // left for the decoder to refuse
    const auto n = roundedInteger(v.toDouble());
    // 90.4 is rounded and kept as 90, while 45, 360 and numbers too large for 64 bits turn into
    // 180.
    const bool right = n && (*n == 0 || *n == 90 || *n == 180 || *n == 270);
    o.insert(QStringLiteral("rotation"), right ? *n : 180);
}

void repairFps(QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("fps"));
    if (v.isUndefined()) {
        o.insert(QStringLiteral("fps"), 10);
        return;
    }
    if (!v.isDouble())
        return;
    // Out-of-range rates clamp like any other, the ones beyond 64 bits too.
    const double d = v.toDouble();
    // 1e300 has no 64-bit form and becomes 1000, -1e300 becomes -1000; the clamp below then keeps
    // a rate like 5e9 from being cut short in the cast to int.
    const qint64 n = roundedInteger(d).value_or(d < 0 ? -1000 : 1000);
    o.insert(QStringLiteral("fps"), StreamClock::radio(int(std::clamp<qint64>(n, -1000, 1000))));
}

void repairVoice(QJsonObject &o, bool localSpeechInUse)
{
    const QJsonValue tts = o.value(QStringLiteral("ttsRoute"));
    // Any other string is kept as the route. The marker goes into the JSON itself, where
    // decodeSettings() reads it after the record is decoded.
    if (!tts.isString() || tts.toString() == cloud) {
        o.insert(QStringLiteral("ttsRoute"), localSpeechInUse ? computer : QStringLiteral("@system"));
        o.insert(ttsMarker, true);
    }
    // Must follow the speech route's repair, as it is derived from the result: "phone" gives
    // "phone", while "computer" and "@system" give "computer".
    if (!o.contains(QStringLiteral("speakerRoute")))
        o.insert(QStringLiteral("speakerRoute"), o.value(QStringLiteral("ttsRoute")).toString() == phone ? phone : computer);
    fillMissing(o, QStringLiteral("micEnabled"), true);
    fillMissing(o, QStringLiteral("speakerEnabled"), true);
    fillMissing(o, QStringLiteral("muted"), false);
}

void repairModes(QJsonObject &o)
{
    const auto gesture = Json::string(o, QStringLiteral("gesturePreset"));
    o.insert(QStringLiteral("gesturePreset"),
             gesture && GesturePresets::fromString(*gesture) ? *gesture : QStringLiteral("stable"));
    o.insert(QStringLiteral("touchpadPreset"),
             PadPreset::toString(PadPreset::resolve(Json::string(o, QStringLiteral("touchpadPreset"))).kind));

    const QJsonValue menu = o.value(QStringLiteral("autoModeMenu"));
    if (menu.isUndefined() || (menu.isBool() && menu.toBool()))
        o.insert(QStringLiteral("autoModeMenu"), false);

    const auto mode = Json::string(o, QStringLiteral("defaultMode"));
    if (!mode || mode->isEmpty())
        o.insert(QStringLiteral("defaultMode"), QStringLiteral("auto"));
    else if (*mode == QLatin1String("extended"))
        o.insert(QStringLiteral("defaultMode"), QStringLiteral("master"));

    const QJsonValue last = o.value(QStringLiteral("lastMode"));
    if (last.isUndefined())
        o.insert(QStringLiteral("lastMode"), QString());
    else if (last.isString() && last.toString() == QLatin1String("extended"))
        o.insert(QStringLiteral("lastMode"), QStringLiteral("master"));
}

void repairVideoSource(QJsonObject &o)
{
    const QString source = Text::trimmed(Json::string(o, QStringLiteral("videoSource")).value_or(QString()));
    // Only the prefix is checked, so whatever follows "cam:" is kept; a missing, mistyped or
    // different source becomes "phone".
    const bool usable = source == phone || source.startsWith(QLatin1String("cam:"));
    o.insert(QStringLiteral("videoSource"), usable ? source : phone);
}

// Stage 2: fills and fixes what earlier versions wrote, before the strict decode.
bool repair(QJsonObject &o, bool localSpeechInUse)
{
    fillMissing(o, QStringLiteral("readRate"), 1.5);
    fillMissing(o, QStringLiteral("alwaysRead"), false);
    for (const char *prompt : {"promptSystem", "promptExtra", "promptLevel1", "promptLevel2", "promptLevel3"})
        fillMissing(o, QLatin1String(prompt), QString());
    repairRotation(o);
    repairFps(o);
    repairVoice(o, localSpeechInUse);
    fillMissing(o, QStringLiteral("fireShot"), true);
    fillMissing(o, QStringLiteral("boxAutoSend"), true);
    repairModes(o);
    const bool movedKeys = AccountKeyMigration::migrate(o);
    fillMissing(o, QStringLiteral("answerBindCode"), QString());
    fillMissing(o, QStringLiteral("signedIn"), false);
    repairVideoSource(o);
    if (Json::string(o, QStringLiteral("asrRoute")) == cloud) {
        o.insert(QStringLiteral("asrRoute"), computer);
        o.insert(asrMarker, true);
    }
    return movedKeys;
}

}

QString root()
{
    const QString path = Places::desktopRoot();
    (void)Files::makePrivateFolder(path);
    return path;
}

QString shotDirectory(const QString &root, const QString &folder)
{
    const QString path = root + QLatin1Char('/') + folder;
    (void)Files::makePrivateFolder(path);
    return path;
}

std::optional<DecodedSettings> decodeSettings(const QByteArray &bytes, const SettingsInputs &inputs)
{
    auto object = Json::parseObject(bytes);
    if (!object)
        return std::nullopt;
    // A reference, not a copy: the markers that repair() leaves in the object are read from it
    // further down.
    QJsonObject &o = *object;
    DecodedSettings out;
    out.migratedAccountKeys = repair(o, inputs.localSpeechInUse);

    auto decoded = DeskSettings::fromJson(o, DeskSettings::defaults(inputs.env));
    out.defaulted = decoded.defaulted;
    DeskSettings &s = decoded.settings;
    s.shortcuts = ShortcutBook::migrate(s.shortcuts).map;
    s.modelPreset = ModelBook::storedID(s.modelPreset);
    const auto gateway = SharedDefaults::migrateGatewayBase(s.modelBase, inputs.env);
    if (gateway.migrated)
        s.modelBase = gateway.value;
    const auto publicBase = SharedDefaults::migratePublicBase(s.backendBase, inputs.env);
    if (publicBase.migrated)
        s.backendBase = publicBase.value;
    out.needsSave = gateway.migrated || publicBase.migrated;

    // A value still in the file is an old one that has not reached the keyring yet.
    for (const QString &key : DeskSettings::secretKeys()) {
        // The file's value wins and is listed for its move into the keyring; an empty one is
        // filled from the keyring, and stays empty when nothing is held there.
        if (!s.secret(key).isEmpty())
            out.secretsInFile.insert(key, s.secret(key));
        else
            s.setSecret(key, inputs.keyringSecrets.value(key));
    }

    // The saved login goes first: a seed token from the environment or the legacy file is looked
    // for only if there is still no token after it.
    inputs.savedLogin.applyTo(s, true);
    if (Text::trimmed(s.accountToken).isEmpty())
        s.accountToken = AccountGate::resolveSeedToken(s.accountToken, inputs.env, inputs.legacyToken);
    // Without a token from anywhere, whether the account is gone only the keyring can say: until
    // it answers, the file's word stands and the account's model with it.
    const bool hasToken = !Text::trimmed(s.accountToken).isEmpty();
    if (hasToken || !inputs.keyringUnanswered)
        s.signedIn = hasToken;
    // Base and name are replaced along with the preset so that the three still describe one model,
    // and needsSave has the change written back.
    if (!hasToken && !inputs.keyringUnanswered && s.modelPreset.startsWith(AccountProvidersSync::prefix)) {
        s.modelPreset = QStringLiteral("deepseek");
        s.modelBase = SharedDefaults::systemGatewayBase(inputs.env);
        s.modelName = SharedDefaults::defaultLLMModel();
        out.needsSave = true;
    }

    // The four routes go in and come back as one set, with the speech route named as the one that
    // changed; taking over only some of them could leave a mixed set.
    const VoiceCascade::Routes routes = VoiceCascade::changed(
        QStringLiteral("tts"), s.ttsRoute, {s.audioInput, s.asrRoute, s.ttsRoute, s.speakerRoute});
    s.audioInput = routes.mic;
    s.asrRoute = routes.asr;
    s.ttsRoute = routes.tts;
    s.speakerRoute = routes.speaker;
    if (s.ttsRoute == cloud)
        s.ttsRoute = QStringLiteral("@system");

    // These read the object, not the record: the markers have no field in DeskSettings, so the
    // decoder passes over them. A marker already in the file counts too.
    out.migratedTtsToCloud = Json::boolean(o, ttsMarker) == true;
    out.migratedAsrFromCloud = Json::boolean(o, asrMarker) == true;
    // repair() has already replaced a stored "cloud", so this catches one that came out of the
    // steps since.
    if (s.asrRoute == cloud) {
        s.asrRoute = computer;
        out.migratedAsrFromCloud = true;
    }
    out.settings = s;
    return out;
}

std::optional<QString> saveShot(const QString &root, const QByteArray &jpeg, const QString &folder,
                                const QString &source, const QDateTime &time)
{
    if (jpeg.size() < 33)
        return std::nullopt;
    // Only the two known folders pass, so another name neither makes a folder nor has files pruned
    // in it.
    if (folder != FireShotBook::shotFolder && folder != FireShotBook::watchFolder)
        return std::nullopt;
    const QString name = FireShotBook::fileName(source, FireShotBook::stamp(time));
    const QString dir = shotDirectory(root, folder);
    if (!Files::writeAtomically(dir + QLatin1Char('/') + name, jpeg, Files::Privacy::Private))
        return std::nullopt;
    // Listed after the write, so the new crop counts toward the limit. A failed removal is
    // ignored, since the crop itself is already kept.
    const QStringList existing = QDir(dir).entryList(QDir::Files);
    for (const QString &old : FireShotBook::namesToDrop(existing, FireShotBook::maxKept))
        QFile::remove(dir + QLatin1Char('/') + old);
    return name;
}

std::optional<QString> keepAside(const QString &path, const QDateTime &now)
{
    // Three outcomes: moved and traced by its new name, still there and traced by its path, or not
    // there at all, which writes no line.
    const auto kept = Files::keepAside(path, now);
    if (kept)
        LiveProof::appendLocked(QStringLiteral("status records unreadable kept=%1\n").arg(QFileInfo(*kept).fileName()));
    else if (Files::present(path))
        // It could not be moved (a folder the desk may not write): it stays, named.
        LiveProof::appendLocked(QStringLiteral("status records unreadable left=%1\n").arg(path));
    return kept;
}

}
