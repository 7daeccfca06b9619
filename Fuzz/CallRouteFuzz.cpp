#include "FuzzInput.h"

#include "Chat/LLMDefaults.h"

#include <QUrl>

namespace {
const QString gateway = QStringLiteral("https://gateway.rodaza.com/v1");
const QString personalKey = QStringLiteral("sk-personal-0001");
const QString weekKey = QStringLiteral("wk-weekly-0001");

// The host a request to base reaches, as the network layer reads it; DNS ignores a final dot.
QString reachedHost(const QString &base)
{
    QString text = base.trimmed();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    QString host = QUrl(text).host().toLower();
    while (host.endsWith(u'.'))
        host.chop(1);
    return host;
}
}

// Where one chat call goes, from a requested base and model and a weekly-key base (one per line,
// as settings, a provider row or the account service may give them): a personal key never
// reaches the service gateway, the weekly key nothing but the gateway or an https base.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList parts = FuzzInput::text(data, size).split(u'\n');
    while (parts.size() < 3)
        parts.append(QString());
    for (const bool weekValid : {false, true}) {
        const LLMDefaults::CallRoute route = LLMDefaults::resolveCall(
            {parts[0], parts[1], personalKey, weekKey, weekValid, parts[2], gateway, QStringLiteral("tutor-1")});
        if (route.key == personalKey)
            FUZZ_CHECK(reachedHost(route.base) != QStringLiteral("gateway.rodaza.com"));
        if (route.key == weekKey) {
            const QUrl url(route.base.trimmed());
            FUZZ_CHECK(route.base == gateway || url.scheme() == QStringLiteral("https") || reachedHost(route.base) == QStringLiteral("localhost")
                       || reachedHost(route.base) == QStringLiteral("127.0.0.1"));
        }
    }
    return 0;
}
