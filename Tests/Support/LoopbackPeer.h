#pragma once
#include "Support/RunTask.h"
#include "Support/SocketIO.h"

#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// A phone's end of one desk channel: a connection to 127.0.0.1:port made from source, which
// may be any loopback address (127.0.0.1 plays the cable, 127.0.0.2 a phone on the Wi-Fi).
struct LoopbackPeer {
    int fd = -1;
    QByteArray received;
    LoopbackPeer(quint16 port, const char *source)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
            SocketIO::closeFd(fd);
    }
    ~LoopbackPeer() { SocketIO::closeFd(fd); }
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    bool send(const QByteArray &bytes) { return SocketIO::writeAll(fd, bytes, 5000); }
    // Reads whatever is waiting; false once the desk closed the connection.
    bool drain()
    {
        for (;;) {
            const auto chunk = SocketIO::readSome(fd, 1 << 20);
            received += chunk.bytes;
            if (chunk.ended || chunk.failed)
                return false;
            if (chunk.bytes.isEmpty())
                return true;
        }
    }
    // The whole lines received so far, without their line feeds.
    QList<QByteArray> lines()
    {
        drain();
        auto all = received.split('\n');
        all.removeLast();
        return all;
    }
    bool closedByDesk()
    {
        return runUntil([this] { return !drain(); }, 5000);
    }
};
