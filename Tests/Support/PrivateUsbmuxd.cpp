/*
 * Keeps one usbmuxd child behind a socket in m_dir. The constructor finds the programs it needs
 * and calls start() with one set of unshare options after the other; start() launches and polls,
 * and end() stops the child, after a timeout as well as on destruction. The attempts share
 * m_process and m_why, so when both fail whyNot() gives the reason of the second.
 */
#include "Support/PrivateUsbmuxd.h"

#include "Support/SocketIO.h"

#include <QElapsedTimer>
#include <QStandardPaths>

PrivateUsbmuxd::PrivateUsbmuxd()
{
    const QString daemon = QStandardPaths::findExecutable("usbmuxd", {"/usr/sbin", "/sbin", "/usr/bin"});
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (daemon.isEmpty() || unshare.isEmpty()) {
        m_why = "usbmuxd or unshare is not installed (scripts/setup installs usbmuxd)";
        return;
    }
    const QString script = QStringLiteral(VOZE_TEST_SUPPORT_DIR "/usbmuxd-in-folder.sh");
    // A user namespace lets a plain user mount; a root without one may mount anyway.
    for (const QStringList &namespaces : {QStringList{"--mount", "--map-root-user"}, QStringList{"--mount"}}) {
        if (start(unshare, namespaces + QStringList{"--", "/bin/sh", script, m_dir.path(), daemon}))
            return;
    }
}

PrivateUsbmuxd::~PrivateUsbmuxd()
{
    end();
}

bool PrivateUsbmuxd::start(const QString &program, const QStringList &arguments)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        m_why = "unshare did not start: " + m_process.errorString();
        return false;
    }
    // The daemon is up once its socket takes connections.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10'000) {
        // A child that exits, say because unshare was refused a namespace, ends the wait here
        // instead of after 10 s, and its merged output becomes the reason.
        if (m_process.state() != QProcess::Running) {
            m_why = "usbmuxd could not start in a private mount namespace: "
                + QString::fromLocal8Bit(m_process.readAll()).trimmed();
            return false;
        }
        int fd = SocketIO::connectUnix(socketPath());
        if (fd >= 0) {
            SocketIO::closeFd(fd);
            return true;
        }
        // No event loop runs here, so this pause is also what lets m_process notice that the child
        // has ended.
        m_process.waitForFinished(20);
    }
    m_why = "usbmuxd did not open its socket within 10 s: " + QString::fromLocal8Bit(m_process.readAll()).trimmed();
    // m_process has to be idle again before the next attempt can start it.
    end();
    return false;
}

void PrivateUsbmuxd::end()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
