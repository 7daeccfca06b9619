#include "FuzzInput.h"

#include "Server/StudyProcessServer.h"

#include <QJsonObject>

#include <unistd.h>

namespace {
// One server for the whole run on loopback, with a little of everything to serve.
struct Pages {
    Pages()
    {
        StudyProcessServer::Limits limits;
        limits.readTimeoutMs = 2000;
        limits.writeTimeoutMs = 2000;
        server = std::make_unique<StudyProcessServer>(limits);
        server->events = [] {
            return QList<QJsonObject>{{{QStringLiteral("id"), QStringLiteral("a1")}, {QStringLiteral("kind"), QStringLiteral("ask")}}};
        };
        server->talks = [] { return QList<QJsonObject>{}; };
        server->image = [](const QString &id) -> std::optional<QByteArray> {
            if (id == QStringLiteral("00112233445566778899aabbccddeeff"))
                return QByteArray("\xff\xd8\xff\xd9");
            return std::nullopt;
        };
        server->statusExtra = [] { return QJsonObject{{QStringLiteral("continuous_sync"), false}}; };
        server->toggleSync = [] { return QJsonObject{{QStringLiteral("ok"), true}}; };
        server->logo = QByteArray("\x89PNG\r\n\x1a\n");
        server->lanAddress = [] { return QStringLiteral("127.0.0.1"); };
        // Away from the desk's own range and from other runs on this machine.
        const int first = 30000 + int(::getpid() % 20000);
        FUZZ_CHECK(server->start(QStringLiteral("127.0.0.1"), first, first + 200).ok());
        FUZZ_CHECK(server->port() > 0);
        token = server->token().toUtf8();
        host = "127.0.0.1:" + QByteArray::number(server->port());
    }
    std::unique_ptr<StudyProcessServer> server;
    QByteArray token;
    QByteArray host;
};
}

// A request to the study pages from a phone on the network ("@TOKEN@" becomes the run's path
// segment, "@HOST@" the server's address). Every connection gets one HTTP answer or is closed
// within its deadlines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Pages pages;
    const QByteArray request =
        FuzzInput::withMarks(FuzzInput::bytes(data, size), {{"@TOKEN@", pages.token}, {"@HOST@", pages.host}});
    const QByteArray answer = FuzzInput::httpExchange(quint16(pages.server->port()), request);
    (void)FuzzInput::takeTrace(1024);
    return 0;
}
