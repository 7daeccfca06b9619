/*
 * Opens one of three account web pages in the browser. The public methods all lead to open, which
 * builds the address from the session's environment, hands it to the replaceable opener, then sets
 * the status line and writes the trace. Address and wording come from two switches over the same
 * enum, so a new page needs a case in both.
 */
#include "SettingsModelKeyActions.h"

#include "Platform/TraceText.h"
#include "Services/AccountGate.h"
#include "Services/AccountProvidersSync.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"
#include "Voice/VoiceModelTab.h"

#include <QDesktopServices>

namespace {

struct PageWords {
    QString status;
    QString trace;
};

PageWords wordsOf(SettingsModelKeyActions::Page page)
{
    // Usage breaks out to the return below the switch, so a value without a case of its own would
    // get the usage wording.
    switch (page) {
    case SettingsModelKeyActions::Page::PersonalCenter:
        return {QStringLiteral("已在浏览器打开个人中心"), QStringLiteral("account open-personal-center url=")};
    case SettingsModelKeyActions::Page::PersonalModels:
        return {QStringLiteral("已在浏览器打开个人模型页"), QStringLiteral("account open-models url=")};
    case SettingsModelKeyActions::Page::Usage:
        break;
    }
    return {QStringLiteral("已在浏览器打开用量页"), QStringLiteral("account open-usage url=")};
}

} // namespace

SettingsModelKeyActions::SettingsModelKeyActions(SessionStore &store)
    : SessionController(store)
    , m_openURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
}

QString SettingsModelKeyActions::address(Page page, const EnvMap &env, const std::optional<QJsonObject> &root)
{
    switch (page) {
    case Page::PersonalCenter:
        return AccountGate::personalCenterURL(env, root);
    case Page::PersonalModels:
        return VoiceModelTab::addModelPageURL(AccountGate::h5AuthBase(env, root));
    case Page::Usage:
        break;
    }
    return AccountProvidersSync::usageURL(AccountGate::h5AuthBase(env, root));
}

void SettingsModelKeyActions::openPersonalCenter()
{
    open(Page::PersonalCenter);
}

void SettingsModelKeyActions::openPersonalModels()
{
    open(Page::PersonalModels);
}

void SettingsModelKeyActions::openUsage()
{
    open(Page::Usage);
}

void SettingsModelKeyActions::open(Page page)
{
    const QString text = address(page, store().env());
    // Strict parsing rejects malformed text instead of repairing it. The scheme and host checks
    // also stop a well-formed relative address such as "/usage.html".
    const QUrl url(text, QUrl::StrictMode);
    // An address that does not parse opens nothing; the pupil is told the same either way.
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty() && m_openURL)
        m_openURL(url);
    const PageWords words = wordsOf(page);
    store().chat()->setStatusLine(words.status);
    LiveProof::status(words.trace + TraceText::clean(text));
}
