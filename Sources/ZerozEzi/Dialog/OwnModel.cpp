/*
 * Names a model's address for display and checks whether a custom one may be used. Display names
 * start from the host: vendorName looks it up among the known providers, and routeName adds the
 * model. baseProblem works apart from them and returns the text to show, or nothing when the
 * address is accepted.
 */
#include "OwnModel.h"

#include "Chat/LLMDefaults.h"
#include "Dialog/DialogSkills.h"
#include "Dialog/FirstRunModel.h"
#include "Services/ModelBook.h"
#include "Support/Text.h"

#include <QHostAddress>
#include <QUrl>

namespace OwnModel {

QList<Choice> choices()
{
    return {{FirstRunModel::presetID, FirstRunModel::displayName}, {ModelBook::customID, customLabel}};
}

QString vendorName(const QString &base)
{
    const QString host = LLMDefaults::hostOf(base);
    if (host.isEmpty())
        return {};
    for (const DialogSkills::Provider &p : DialogSkills::providers()) {
        // Both sides go through hostOf, and the first provider with the same host gives the name.
        if (LLMDefaults::hostOf(p.base) == host)
            return p.name;
    }
    return host;
}

QString routeName(const QString &base, const QString &model)
{
    const QString vendor = vendorName(base);
    const QString name = Text::trimmed(model);
    if (vendor.isEmpty())
        return name;
    return name.isEmpty() ? vendor : vendor + QStringLiteral(" · ") + name;
}

std::optional<QString> baseProblem(const QString &base)
{
    const QString text = Text::trimmed(base);
    if (text.isEmpty())
        return noBase;
    const QUrl url(text, QUrl::StrictMode);
    const QString host = url.host().toLower();
    // Strict parsing rejects malformed text instead of repairing it. A bare host name without a
    // scheme parses as a path, so its host is empty and it is refused here.
    if (!url.isValid() || host.isEmpty())
        return badBase;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return std::nullopt;
    // Plain http only where nothing leaves this computer.
    const bool here = host == QStringLiteral("localhost") || QHostAddress(host).isLoopback();
    if (scheme == QStringLiteral("http") && here)
        return std::nullopt;
    return badBase;
}

}
