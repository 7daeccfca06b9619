/*
 * Runs an installed Chromium as a child process and hands back the DOM it prints on standard
 * output. Both dump functions build an address and go through one helper, which finds the browser,
 * gives it a throwaway profile and turns a failure or timeout into nullopt.
 */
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

QStringList switches(const QString &profileDir)
{
    // The background-network switches alone still leave the component updater asking for its
    // hosts; no name resolves at all, so nothing leaves the machine.
    return {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
            QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
            QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"), QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1"),
            QStringLiteral("--user-data-dir=") + profileDir};
}

namespace {

std::optional<QString> run(const QString &url, const QStringList &extra, int timeoutMs)
{
    const QString browser = executable();
    if (browser.isEmpty())
        return std::nullopt;
    // Declared before the process, so it is destroyed after it: the profile folder outlasts the
    // browser using it.
    QTemporaryDir profile;
    QProcess p;
    QStringList args = switches(profile.path());
    args << extra << QStringLiteral("--dump-dom") << url;
    p.start(browser, args);
    // Also false when the browser could not start, so that case ends as nullopt too.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

std::optional<QString> dumpDom(const QString &htmlFile, int timeoutMs)
{
    // Made absolute first, because a relative path would not give a full file address.
    return run(QUrl::fromLocalFile(QFileInfo(htmlFile).absoluteFilePath()).toString(), {}, timeoutMs);
}

std::optional<QString> dumpDomOfUrl(const QString &url, int virtualTimeMs, int timeoutMs)
{
    // The budget counts the page's virtual time, while timeoutMs limits the real run.
    return run(url, {QStringLiteral("--virtual-time-budget=") + QString::number(virtualTimeMs)}, timeoutMs);
}

} // namespace HeadlessBrowser
