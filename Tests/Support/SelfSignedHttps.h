/*
 * Runs an https server inside the test's own process, with a certificate made by the openssl
 * command line tool. The constructor hands certificate and key to m_server and listens on a port
 * the system picks, which baseUrl() then reports. Connections past the handshake go to accept(),
 * which gathers bytes until the headers end, counts the request and answers. All of it runs in
 * signal handlers, so requests() moves only while the event loop runs.
 */
#pragma once
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QTemporaryDir>

#include <utility>

// An https peer on a loopback address whose certificate no client trusts: a throwaway
// self-signed one, made by openssl for this run. Served by the test's own event loop; every
// request that gets through the handshake is counted and answered 200 with an empty body.
class SelfSignedHttps {
public:
    explicit SelfSignedHttps(const char *address = "127.0.0.1")
    {
        const auto [certificate, key] = made();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] { accept(); });
        m_server.listen(QHostAddress(QString::fromLatin1(address)));
        m_address = QString::fromLatin1(address);
    }

    // False when openssl made no certificate or nothing listens.
    [[nodiscard]] bool isReady() const { return m_server.isListening() && !made().first.isNull(); }
    // "https://127.0.0.1:<port>".
    [[nodiscard]] QString baseUrl() const { return QStringLiteral("https://%1:%2").arg(m_address).arg(m_server.serverPort()); }
    [[nodiscard]] int requests() const { return m_requests; }

private:
    static std::pair<QSslCertificate, QSslKey> made()
    {
        // Made once per process and shared by every instance. A failure is kept as well: later
        // instances get the same null pair, and isReady() stays false for them.
        static const std::pair<QSslCertificate, QSslKey> pair = [] {
            QTemporaryDir dir;
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"),
                          {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem"), "-days", "2", "-subj",
                           "/CN=school.test"});
            // waitForFinished() is also false when openssl can't be started.
            if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
                return std::pair<QSslCertificate, QSslKey>{};
            QFile cert(dir.filePath("cert.pem"));
            QFile key(dir.filePath("key.pem"));
            if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
                return std::pair<QSslCertificate, QSslKey>{};
            // Both files must be read before dir goes out of scope, which deletes them. QSsl::Ec
            // has to match the ec key asked for above.
            return std::pair{QSslCertificate(cert.readAll()), QSslKey(key.readAll(), QSsl::Ec)};
        }();
        return pair;
    }

    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_buffer += socket->readAll();
                if (!m_buffer.contains("\r\n\r\n"))
                    return;
                m_buffer.clear();
                // Headers split over two reads count once, on the read that brings the blank line.
                // A body is not waited for.
                ++m_requests;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // Closes after the queued answer is written; disconnected then deletes the socket.
                socket->disconnectFromHost();
            });
        }
    }

    QSslServer m_server;
    QString m_address;
    QByteArray m_buffer;
    int m_requests = 0;
};
