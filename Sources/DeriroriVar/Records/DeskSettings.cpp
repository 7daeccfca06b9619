/*
 * Maps the settings record to JSON and back through one table that pairs each stored key with a
 * pointer to its member. encode() and decode() visit that pointer, so its type picks both the JSON
 * type written and the one accepted. Two readings share decode(): the strict one gives up at the
 * first refused key, the lenient one keeps a fallback's value and lists the key. Secrets can also
 * be reached by name, through a lookup of their own.
 */
#include "Records/DeskSettings.h"

#include "Capture/ClarityTier.h"
#include "Services/SharedDefaults.h"

#include <QJsonValue>

#include <cmath>
#include <variant>

namespace {

using Member = std::variant<QString DeskSettings::*, qint64 DeskSettings::*, bool DeskSettings::*,
                            double DeskSettings::*, ShortcutMap::Map DeskSettings::*>;
// The member pointer names a field of the type, not of one record, so a single static table serves
// every DeskSettings.
struct Field {
    const char *key;
    Member member;
};

// One row per stored key, in the record's order; encoding and decoding both walk it.
const Field fields[] = {
    {"clarity", &DeskSettings::clarity},
    {"fps", &DeskSettings::fps},
    {"autoCut", &DeskSettings::autoCut},
    {"sharpen", &DeskSettings::sharpen},
    {"rotation", &DeskSettings::rotation},
    {"flipV", &DeskSettings::flipV},
    {"flipH", &DeskSettings::flipH},
    {"phoneFlip180", &DeskSettings::phoneFlip180},
    {"phoneFollowGravity", &DeskSettings::phoneFollowGravity},
    {"touchpadPreset", &DeskSettings::touchpadPreset},
    {"autoModeMenu", &DeskSettings::autoModeMenu},
    {"defaultMode", &DeskSettings::defaultMode},
    {"lastMode", &DeskSettings::lastMode},
    {"display", &DeskSettings::display},
    {"videoSource", &DeskSettings::videoSource},
    {"canvasScale", &DeskSettings::canvasScale},
    {"audioInput", &DeskSettings::audioInput},
    {"asrRoute", &DeskSettings::asrRoute},
    {"ttsRoute", &DeskSettings::ttsRoute},
    {"speakerRoute", &DeskSettings::speakerRoute},
    {"audioRouteLocked", &DeskSettings::audioRouteLocked},
    {"micEnabled", &DeskSettings::micEnabled},
    {"speakerEnabled", &DeskSettings::speakerEnabled},
    {"asrMode", &DeskSettings::asrMode},
    {"speechRate", &DeskSettings::speechRate},
    {"readRate", &DeskSettings::readRate},
    {"alwaysRead", &DeskSettings::alwaysRead},
    {"muted", &DeskSettings::muted},
    {"modelPreset", &DeskSettings::modelPreset},
    {"modelBase", &DeskSettings::modelBase},
    {"modelName", &DeskSettings::modelName},
    {"xfyunEnabled", &DeskSettings::xfyunEnabled},
    {"xfyunAppId", &DeskSettings::xfyunAppId},
    {"xfyunSecret", &DeskSettings::xfyunSecret},
    {"xfyunKey", &DeskSettings::xfyunKey},
    {"xfyunPassword", &DeskSettings::xfyunPassword},
    {"promptSystem", &DeskSettings::promptSystem},
    {"promptExtra", &DeskSettings::promptExtra},
    {"promptLevel1", &DeskSettings::promptLevel1},
    {"promptLevel2", &DeskSettings::promptLevel2},
    {"promptLevel3", &DeskSettings::promptLevel3},
    {"shortcuts", &DeskSettings::shortcuts},
    {"backendBase", &DeskSettings::backendBase},
    {"accountEmail", &DeskSettings::accountEmail},
    {"familyName", &DeskSettings::familyName},
    {"displayName", &DeskSettings::displayName},
    {"fireShot", &DeskSettings::fireShot},
    {"watchFire", &DeskSettings::watchFire},
    {"boxAutoSend", &DeskSettings::boxAutoSend},
    {"gesturePreset", &DeskSettings::gesturePreset},
    {"signedIn", &DeskSettings::signedIn},
    {"accountToken", &DeskSettings::accountToken},
    {"answerBindCode", &DeskSettings::answerBindCode},
};
// Catches a row added or dropped by accident. It counts rows only: a new member of DeskSettings
// without a row still compiles, but is neither stored nor read.
static_assert(std::size(fields) == 53);

// Must know the same four keys as secretKeys(): one listed there but not here would read as empty
// and ignore being set. Callers tell other keys by the null member pointer.
QString DeskSettings::*secretMember(const QString &key)
{
    if (key == QLatin1String("accountToken"))
        return &DeskSettings::accountToken;
    if (key == QLatin1String("xfyunSecret"))
        return &DeskSettings::xfyunSecret;
    if (key == QLatin1String("xfyunKey"))
        return &DeskSettings::xfyunKey;
    if (key == QLatin1String("xfyunPassword"))
        return &DeskSettings::xfyunPassword;
    return nullptr;
}

QJsonValue encode(const DeskSettings &s, const Member &member)
{
    return std::visit(
        [&s](auto m) -> QJsonValue {
            const auto &v = s.*m;
            using T = std::decay_t<decltype(v)>;
            // The shortcut map has no direct JSON form, so it becomes an object of strings; the
            // other member types go straight into a QJsonValue.
            if constexpr (std::is_same_v<T, ShortcutMap::Map>) {
                QJsonObject map;
                for (auto it = v.cbegin(); it != v.cend(); ++it)
                    map.insert(it.key(), it.value());
                return map;
            } else {
                return QJsonValue(v);
            }
        },
        member);
}

// A JSON number with an exact whole value that a signed 64-bit integer holds.
std::optional<qint64> exactInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // 12.0 passes, 12.5 is refused rather than rounded, and so is 1e19. The bound lies just below
    // 2^63, which keeps the cast defined.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18)
        return std::nullopt;
    return qint64(d);
}

// On false the member is untouched, as each branch checks before it assigns; the lenient reading
// relies on that. Types are strict: 1 is no bool and "5" no number, though a double member takes a
// whole number too.
bool decode(DeskSettings &s, const Member &member, const QJsonValue &v)
{
    return std::visit(
        [&](auto m) -> bool {
            auto &out = s.*m;
            using T = std::decay_t<decltype(out)>;
            if constexpr (std::is_same_v<T, QString>) {
                if (!v.isString())
                    return false;
                out = v.toString();
            } else if constexpr (std::is_same_v<T, bool>) {
                if (!v.isBool())
                    return false;
                out = v.toBool();
            } else if constexpr (std::is_same_v<T, qint64>) {
                const auto n = exactInteger(v);
                if (!n)
                    return false;
                out = *n;
            } else if constexpr (std::is_same_v<T, double>) {
                if (!v.isDouble())
                    return false;
                out = v.toDouble();
            } else {
                if (!v.isObject())
                    return false;
                const QJsonObject map = v.toObject();
                // Read into a local map first: with {"a": "x", "b": 5} the reading fails at b, and
                // the a already read must not reach the record.
                ShortcutMap::Map read;
                for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                    if (!it.value().isString())
                        return false;
                    read.insert(it.key(), it.value().toString());
                }
                out = read;
            }
            return true;
        },
        member);
}

}

DeskSettings DeskSettings::defaults(const EnvMap &env)
{
    // Members not set here keep the initial values from the class. Of those set, only modelBase
    // depends on env.
    DeskSettings s;
    s.clarity = ClarityTier::workDefaultID();
    s.modelBase = SharedDefaults::systemGatewayBase(env);
    s.modelName = SharedDefaults::defaultLLMModel();
    s.shortcuts = ShortcutMap::defaults();
    s.backendBase = SharedDefaults::factoryPublicBase();
    return s;
}

// Secrets have rows as well, so whatever they hold goes into the object in clear; a caller that
// keeps them elsewhere has to empty them first.
QJsonObject DeskSettings::toJson() const
{
    QJsonObject object;
    for (const Field &f : fields)
        object.insert(QLatin1String(f.key), encode(*this, f.member));
    return object;
}

std::optional<DeskSettings> DeskSettings::fromJson(const QJsonObject &object)
{
    // Keys without a row do not make the reading fail; they are passed over, and toJson() does not
    // bring them back.
    DeskSettings s;
    for (const Field &f : fields) {
        // A missing key and null fail like any other type.
        if (!decode(s, f.member, object.value(QLatin1String(f.key))))
            return std::nullopt;
    }
    return s;
}

DeskSettings::Lenient DeskSettings::fromJson(const QJsonObject &object, const DeskSettings &fallback)
{
    // Starts as a copy of the fallback and overwrites what decodes: a stored fps of 12.5 leaves
    // the fallback's fps and adds "fps" to defaulted.
    Lenient out{fallback, {}};
    for (const Field &f : fields) {
        // A value is taken whole or not at all, so a refused one leaves the fallback's.
        if (!decode(out.settings, f.member, object.value(QLatin1String(f.key))))
            out.defaulted.append(QLatin1String(f.key));
    }
    return out;
}

const QStringList &DeskSettings::secretKeys()
{
    static const QStringList keys{QStringLiteral("accountToken"), QStringLiteral("xfyunSecret"),
                                  QStringLiteral("xfyunKey"), QStringLiteral("xfyunPassword")};
    return keys;
}

QString DeskSettings::secret(const QString &key) const
{
    const auto member = secretMember(key);
    // An unknown key reads like a secret that is not set, so the result cannot tell the two apart.
    return member ? this->*member : QString();
}

void DeskSettings::setSecret(const QString &key, const QString &value)
{
    // An unknown key changes nothing, and the caller is not told.
    if (const auto member = secretMember(key))
        this->*member = value;
}
