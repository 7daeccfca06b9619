#include "HeadlessBrowser.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace HeadlessBrowser {

QString executable()
{
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

std::optional<QString> dumpDom(const QString &htmlFile, int timeoutMs)
{
    const QString browser = executable();
    if (browser.isEmpty())
        return std::nullopt;
    QTemporaryDir profile;
    QProcess p;
    // The background-network switches keep it from dialling out on a closed machine.
    p.start(browser, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                      QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                      QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                      QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile.path(),
                      QStringLiteral("--dump-dom"), QUrl::fromLocalFile(QFileInfo(htmlFile).absoluteFilePath()).toString()});
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace HeadlessBrowser
