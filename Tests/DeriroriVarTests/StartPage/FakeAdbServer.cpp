/*
 * Answers an adb client's requests over loopback from canned data. Each accepted socket gets its
 * own readyRead handler, which takes length-prefixed requests off the buffer and replies from the
 * device list and shell table that all connections share. An accepted transport request keeps its
 * socket open and sets the serial the next shell request is looked up under; other requests get
 * one reply and a close.
 */
#include "FakeAdbServer.h"

#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace {

// Prefixes the payload with its byte count as four hex digits: "0029" goes out as "00040029", an
// empty payload as "0000".
QByteArray framed(const QByteArray &payload)
{
    return QByteArray::number(payload.size(), 16).rightJustified(4, '0') + payload;
}

} // namespace

FakeAdbServer::FakeAdbServer()
{
    // No port is given, so the system picks a free one.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

void FakeAdbServer::reply(const QString &serial, const QString &command, const QByteArray &output)
{
    m_shell.insert(serial + u'\n' + command, output);
}

void FakeAdbServer::serve(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The transport a connection switched to, for its shell request.
    auto serial = std::make_shared<QString>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, serial] {
        while (socket->bytesAvailable() >= 4) {
            bool ok = false;
            const int length = socket->peek(4).toInt(&ok, 16);
            // The prefix was only peeked, so a request that arrived in part stays whole in the
            // buffer for the next readyRead.
            if (!ok || socket->bytesAvailable() < 4 + length)
                return;
            socket->read(4);
            const QString request = QString::fromUtf8(socket->read(length));
            m_requests << request;
            if (request == u"host:version") {
                socket->write("OKAY" + framed("0029"));
            } else if (request == u"host:devices") {
                QByteArray list;
                for (const QString &line : m_devices)
                    list += line.toUtf8() + '\n';
                socket->write("OKAY" + framed(list));
            } else if (request.endsWith(u":features")) {
                socket->write("OKAY" + framed(QByteArray()));
            } else if (request.startsWith(u"host:tport:serial:")) {
                *serial = request.mid(int(qstrlen("host:tport:serial:")));
                const bool known = std::any_of(m_devices.cbegin(), m_devices.cend(), [&](const QString &line) {
                    return line.section(u'\t', 0, 0) == *serial;
                });
                if (!known) {
                    socket->write("FAIL" + framed("device '" + serial->toUtf8() + "' not found"));
                    socket->disconnectFromHost();
                    return;
                }
                // The transport's id, eight bytes.
                socket->write(QByteArray("OKAY") + QByteArray(8, '\0'));
                // The shell request comes on this same socket and may already be buffered.
                continue;
            } else if (request.startsWith(u"shell:")) {
                // Shell output has no length prefix; the close below marks its end. A command
                // without an entry prints nothing.
                socket->write("OKAY" + m_shell.value(*serial + u'\n' + request.mid(6)));
            } else {
                socket->write("FAIL" + framed("unknown"));
            }
            socket->disconnectFromHost();
            return;
        }
    });
}
