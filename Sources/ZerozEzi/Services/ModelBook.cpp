/*
 * Holds the fixed preset list and answers lookups on it. Stored ids pass through storedID() first,
 * because preset(), fields() and failover() compare ids exactly.
 */
#include "ModelBook.h"

#include "Services/SharedDefaults.h"
#include "Support/Places.h"
#include "Support/Text.h"

namespace ModelBook {

const QList<ModelPreset> &presets()
{
    static const QList<ModelPreset> list{
        {QStringLiteral("deepseek"), QStringLiteral("系统大模型"),
         SharedDefaults::systemGatewayBase(Places::processEnvironment()), SharedDefaults::defaultLLMModel()},
    };
    return list;
}

std::optional<ModelPreset> preset(const QString &id)
{
    for (const ModelPreset &p : presets()) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

std::optional<Fields> fields(const QString &id)
{
    const auto p = preset(id);
    if (!p)
        return std::nullopt;
    return Fields{p->base, p->model};
}

QString storedID(const QString &raw)
{
    QString t = Text::trimmed(raw);
    if (t.isEmpty())
        return presets().first().id;
    if (t == customID || t.startsWith(QStringLiteral("acct-")))
        return t;
    // The prefix is 8 characters long. What remains must still name a preset: "builtin-deepseek"
    // gives "deepseek", while "builtin-x" gives "custom".
    if (t.startsWith(QStringLiteral("builtin-")))
        t.remove(0, 8);
    return preset(t) ? t : customID;
}

QString pickerLabel(const ModelPreset &preset)
{
    return QStringLiteral("系统保底 · ") + preset.name;
}

QList<ModelPreset> failover(const QString &id)
{
    const QList<ModelPreset> &all = presets();
    const auto it = std::find_if(all.begin(), all.end(), [&](const ModelPreset &p) { return p.id == id; });
    if (it == all.end())
        return all;
    // The failed preset itself is left out: with a, b, c and b failed, the result is c, a. With a
    // single preset, its own failure leaves an empty list.
    const qsizetype i = it - all.begin();
    return all.mid(i + 1) + all.mid(0, i);
}
}
