/*
 * Opens the help wiki page for a topic, by default in the system browser. The short open()
 * supplies the process environment and the desktop's URL opener to the longer one, which builds
 * the address and does the opening on the application's thread, or on the caller's when there is
 * no application. Either outcome is written to the LiveProof log.
 */
#include "Platform/HelpWindow.h"

#include "Guides/HelpWiki.h"
#include "Services/AccountGate.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>

HelpWindow &HelpWindow::shared()
{
    static HelpWindow window;
    return window;
}

void HelpWindow::open(const QString &topic)
{
    open(topic, Places::processEnvironment(), [](const QUrl &url) { QDesktopServices::openUrl(url); });
}

void HelpWindow::open(const QString &topic, const EnvMap &env, OpenURL openURL)
{
    // Worked out before any queuing, so env need not outlive this call.
    const QString address = HelpWiki::url(topic, AccountGate::h5AuthBase(env));
    auto show = [address, topic, openURL = std::move(openURL)] {
        const QUrl url(address);
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
            LiveProof::appendLocked(QStringLiteral("status help wiki bad-url\n"));
            return;
        }
        // What the browser does with it is its own affair.
        openURL(url);
        const QString shown = Text::trimmed(topic);
        LiveProof::appendLocked(QStringLiteral("status help wiki ") + (shown.isEmpty() ? QStringLiteral("index") : shown)
                                + u'\n');
    };
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, std::move(show), Qt::QueuedConnection);
}
