/*
 * Turns the JSON form of the gesture rules into a GestureRules value and back. decode parses the
 * bytes, wraps the root object in a Reader and passes nested Readers to readBox and readHand,
 * which overwrite a value that starts from the defaults. The Readers of one decode share a single
 * error string: once it is set, later reads do nothing and the half-filled value is dropped.
 * loadOrBuiltIn puts file checks in front of decode and falls back to the built-in rules, and
 * current keeps that result for the whole process.
 */
#include "Gestures/GestureRules.h"

#include "Support/Files.h"
#include "Support/LibraryResources.h"
#include "Support/Places.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <cmath>
#include <limits>

namespace {

const QString fileName = QStringLiteral("gesture_rules.json");
// 1048576 bytes, the limit given to Files::readAll; a read that is not ok ends in the built-in
// rules.
constexpr qint64 fileCap = 1 << 20;

// "pc_box" -> "pcBox", "FC_D" -> "fcD"; a name without "_" stays as written.
QString camelName(const QString &name)
{
    // Needed because the lower-casing below would turn "fcMin" into "fcmin", which no lookup asks
    // for.
    if (!name.contains(u'_'))
        return name;
    const QStringList words = name.split(u'_');
    QString out = words.first().toLower();
    // Doubled underscores give an empty word, which is skipped: "fc__min" still becomes "fcMin".
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &w = words.at(i);
        if (!w.isEmpty())
            out += w.left(1).toUpper() + w.mid(1).toLower();
    }
    return out;
}

// Renames one level only; nested objects get their turn when a Reader is made for them. If a file
// holds both "fc_min" and "fcMin", the one visited later replaces the other.
QJsonObject camelKeys(const QJsonObject &o)
{
    QJsonObject out;
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(camelName(it.key()), it.value());
    return out;
}

// Reads one object of the format; the first failure is kept and later reads are skipped.
class Reader {
public:
    // The error string is borrowed: it must outlive the Reader and every Reader made from it, and
    // be empty before the first read.
    Reader(const QJsonObject &o, QString path, QString *error) : m_o(camelKeys(o)), m_path(std::move(path)), m_error(error) {}

    void number(const char *key, double &out)
    {
        // member reports a missing key itself, so the check below covers both an earlier failure
        // and this one. On failure out keeps its value.
        const QJsonValue v = member(key);
        if (failed())
            return;
        if (!v.isDouble())
            return fail(key, QStringLiteral("is not a number"));
        out = v.toDouble();
    }
    void integer(const char *key, int &out)
    {
        const QJsonValue v = member(key);
        if (failed())
            return;
        const double d = v.toDouble();
        if (!v.isDouble() || std::trunc(d) != d || d < std::numeric_limits<int>::min()
            || d > std::numeric_limits<int>::max())
            return fail(key, QStringLiteral("is not a whole number"));
        out = int(d);
    }
    // An empty result means the error is already recorded, so callers just skip the block. The
    // nested Reader shares the error string, so a failure inside it also stops the outer reads.
    std::optional<Reader> object(const char *key)
    {
        const QJsonValue v = member(key);
        if (failed())
            return std::nullopt;
        if (!v.isObject()) {
            fail(key, QStringLiteral("is not an object"));
            return std::nullopt;
        }
        return Reader(v.toObject(), m_path + QLatin1String(key) + u'.', m_error);
    }
    // The table's own keys are names, not members, so they keep their spelling.
    QJsonObject rawObject(const char *key)
    {
        const QJsonValue v = member(key);
        if (failed())
            return {};
        if (!v.isObject())
            fail(key, QStringLiteral("is not an object"));
        // A value of the wrong type comes back as an empty object, so the caller must ask failed()
        // to tell it from a table that really is empty.
        return v.toObject();
    }
    [[nodiscard]] bool failed() const { return !m_error->isEmpty(); }
    [[nodiscard]] QString path() const { return m_path; }

private:
    // Keys were converted on construction, so callers ask for the camelCase name whatever the file
    // uses. An explicit null counts as present and then fails the caller's type test; members
    // nobody asks for are ignored.
    QJsonValue member(const char *key)
    {
        if (failed())
            return {};
        const QString name = QLatin1String(key);
        if (!m_o.contains(name)) {
            fail(key, QStringLiteral("is missing"));
            return {};
        }
        return m_o.value(name);
    }
    // The path is empty or ends in a dot, which gives messages such as "pcBox.clutch.cooldownS is
    // missing".
    void fail(const char *key, const QString &why) { *m_error = m_path + QLatin1String(key) + u' ' + why; }

    QJsonObject m_o;
    QString m_path;
    QString *m_error;
};

void readFilter(Reader r, GestureRules::Filter &f)
{
    r.number("fcMin", f.fcMin);
    r.number("beta", f.beta);
    r.number("fcD", f.fcD);
}

void readClutch(Reader r, GestureRules::Clutch &c)
{
    r.number("velocityThreshold", c.velocityThreshold);
    r.number("occlusionGraceS", c.occlusionGraceS);
    r.number("cooldownS", c.cooldownS);
    r.number("minConfidence", c.minConfidence);
}

void readBox(Reader r, GestureRules::Box &b)
{
    r.number("workspaceMargin", b.workspaceMargin);
    r.number("minBoxWidth", b.minBoxWidth);
    r.number("minBoxHeight", b.minBoxHeight);
    r.number("openPalmRatio", b.openPalmRatio);
    r.number("bornClosedRatio", b.bornClosedRatio);
    r.number("openRatio", b.openRatio);
    r.number("sustainS", b.sustainS);
    r.number("openHoldS", b.openHoldS);
    r.number("gapDropS", b.gapDropS);
    r.number("sendHoldS", b.sendHoldS);
    r.number("onsetSyncS", b.onsetSyncS);
    r.number("releaseSkewS", b.releaseSkewS);
    r.number("maxHoldS", b.maxHoldS);
    r.number("handLostS", b.handLostS);
    r.number("shakeWindowS", b.shakeWindowS);
    r.integer("shakeReversals", b.shakeReversals);
    r.number("shakeMinSwing", b.shakeMinSwing);
    r.number("shakeMinStep", b.shakeMinStep);
    r.number("tipSpreadMin", b.tipSpreadMin);
    r.number("openFreshS", b.openFreshS);
    r.number("cooldownS", b.cooldownS);
    // Nested objects come last, so if both minBoxWidth and clutch are missing, only minBoxWidth is
    // reported.
    if (auto f = r.object("cornerFilter"))
        readFilter(*f, b.cornerFilter);
    if (auto c = r.object("clutch"))
        readClutch(*c, b.clutch);
}

// error must be the string that r writes to: the model table is walked by hand here, and its
// failures have to stop the other reads too.
void readHand(Reader r, GestureRules::Hand &h, QString *error)
{
    r.number("pinchEnter", h.pinchEnter);
    r.number("pinchExit", h.pinchExit);
    r.number("pinchTight", h.pinchTight);
    r.number("pinchIndexReachMin", h.pinchIndexReachMin);
    if (auto f = r.object("fist")) {
        f->number("index", h.fist.index);
        f->number("middle", h.fist.middle);
        f->number("ring", h.fist.ring);
        f->number("little", h.fist.little);
        f->number("average", h.fist.average);
    }
    if (auto t = r.object("two")) {
        t->number("indexMin", h.two.indexMin);
        t->number("middleMin", h.two.middleMin);
        t->number("ringMax", h.two.ringMax);
        t->number("littleMax", h.two.littleMax);
    }
    r.number("openTipMin", h.openTipMin);
    r.integer("openTips", h.openTips);
    const QJsonObject table = r.rawObject("models");
    if (r.failed())
        return;
    // The file's table replaces the default rows instead of adding to them: a file listing only
    // "mediapipe" leaves no "apple_vision" row.
    h.models.clear();
    for (auto it = table.begin(); it != table.end() && error->isEmpty(); ++it) {
        if (!it.value().isObject()) {
            *error = r.path() + QStringLiteral("models.") + it.key() + QStringLiteral(" is not an object");
            break;
        }
        Reader m(it.value().toObject(), r.path() + QStringLiteral("models.") + it.key() + u'.', error);
        GestureRules::Model model;
        m.number("ratioScale", model.ratioScale);
        // A row whose ratioScale failed still goes in with 1.0, but decode then discards the whole
        // value.
        h.models.insert(it.key(), model);
    }
}

// Each key must come out of camelName as the exact name the reading side asks for, as "fc_d"
// becomes "fcD".
QJsonObject filterJson(const GestureRules::Filter &f)
{
    return {{"fc_min", f.fcMin}, {"beta", f.beta}, {"fc_d", f.fcD}};
}

} // namespace

const GestureRules &GestureRules::builtIn()
{
    static const GestureRules rules;
    return rules;
}

const GestureRules &GestureRules::current()
{
    // The first call resolves the path and reads the file; later changes to the file have no
    // effect on this process.
    static const GestureRules rules = loadOrBuiltIn(mainBundlePath());
    return rules;
}

GestureRulesRead GestureRules::decode(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt, parseError.errorString()};
    // A root array such as [1, 2] parses without error but has no members to read.
    if (!doc.isObject())
        return {std::nullopt, QStringLiteral("not a JSON object")};
    // Every field is required and so overwritten on success; a returned value never mixes defaults
    // with numbers from the file.
    GestureRules rules;
    QString error;
    Reader top(doc.object(), QString(), &error);
    top.integer("schema", rules.schema);
    if (auto box = top.object("pcBox"))
        readBox(*box, rules.pcBox);
    if (auto hand = top.object("hand"))
        readHand(*hand, rules.hand, &error);
    if (!error.isEmpty())
        return {std::nullopt, error};
    return {rules, QString()};
}

GestureRules GestureRules::loadOrBuiltIn(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return builtIn();
    const Files::ReadResult read = Files::readAll(path, fileCap);
    if (!read.ok)
        return builtIn();
    // The error text is dropped here; a caller that needs the reason must use decode itself.
    return decode(read.bytes).rules.value_or(builtIn());
}

QString GestureRules::mainBundlePath()
{
    return Places::installedDataFolder() + u'/' + fileName;
}

std::optional<QString> GestureRules::packageURL()
{
    // Gives a path string, not a QUrl, and nothing at all when no file exists there.
    const QString p = LibraryResources::path(fileName);
    return QFileInfo::exists(p) ? std::optional(p) : std::nullopt;
}

QJsonObject GestureRules::toJson() const
{
    const Box &b = pcBox;
    // A new field must be added here and in the matching read function together, or decode will
    // reject this output as missing a member.
    const QJsonObject box{
        {"workspace_margin", b.workspaceMargin}, {"min_box_width", b.minBoxWidth},
        {"min_box_height", b.minBoxHeight},      {"open_palm_ratio", b.openPalmRatio},
        {"born_closed_ratio", b.bornClosedRatio}, {"open_ratio", b.openRatio},
        {"sustain_s", b.sustainS},               {"open_hold_s", b.openHoldS},
        {"gap_drop_s", b.gapDropS},              {"send_hold_s", b.sendHoldS},
        {"onset_sync_s", b.onsetSyncS},          {"release_skew_s", b.releaseSkewS},
        {"max_hold_s", b.maxHoldS},              {"hand_lost_s", b.handLostS},
        {"shake_window_s", b.shakeWindowS},      {"shake_reversals", b.shakeReversals},
        {"shake_min_swing", b.shakeMinSwing},    {"shake_min_step", b.shakeMinStep},
        {"tip_spread_min", b.tipSpreadMin},      {"open_fresh_s", b.openFreshS},
        {"cooldown_s", b.cooldownS},             {"corner_filter", filterJson(b.cornerFilter)},
        {"clutch", QJsonObject{{"velocity_threshold", b.clutch.velocityThreshold},
                               {"occlusion_grace_s", b.clutch.occlusionGraceS},
                               {"cooldown_s", b.clutch.cooldownS},
                               {"min_confidence", b.clutch.minConfidence}}},
    };
    // Model names are written untouched because rawObject reads them back without renaming.
    QJsonObject models;
    for (auto it = hand.models.begin(); it != hand.models.end(); ++it)
        models.insert(it.key(), QJsonObject{{"ratio_scale", it.value().ratioScale}});
    const QJsonObject handJson{
        {"pinch_enter", hand.pinchEnter},
        {"pinch_exit", hand.pinchExit},
        {"pinch_tight", hand.pinchTight},
        {"pinch_index_reach_min", hand.pinchIndexReachMin},
        {"fist", QJsonObject{{"index", hand.fist.index}, {"middle", hand.fist.middle}, {"ring", hand.fist.ring},
                             {"little", hand.fist.little}, {"average", hand.fist.average}}},
        {"two", QJsonObject{{"index_min", hand.two.indexMin}, {"middle_min", hand.two.middleMin},
                            {"ring_max", hand.two.ringMax}, {"little_max", hand.two.littleMax}}},
        {"open_tip_min", hand.openTipMin},
        {"open_tips", hand.openTips},
        {"models", models},
    };
    return {{"schema", schema}, {"pc_box", box}, {"hand", handJson}};
}
