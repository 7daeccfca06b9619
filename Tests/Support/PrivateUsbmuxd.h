#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's usbmuxd with its socket in a temporary folder, for as long as the object lives.
// Without a USB device it lists nothing and refuses every connect. The daemon has no option
// for its socket path, so it runs in a private mount namespace; whyNot() says why it could not.
class PrivateUsbmuxd {
public:
    PrivateUsbmuxd();
    ~PrivateUsbmuxd();
    PrivateUsbmuxd(const PrivateUsbmuxd &) = delete;
    PrivateUsbmuxd &operator=(const PrivateUsbmuxd &) = delete;

    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }
    [[nodiscard]] QString socketPath() const { return m_dir.filePath("usbmuxd"); }
    [[nodiscard]] const QString &whyNot() const { return m_why; }

private:
    bool start(const QString &program, const QStringList &arguments);
    void end();

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_why;
};
