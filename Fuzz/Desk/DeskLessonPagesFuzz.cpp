#include "FuzzInput.h"

#include "Transport/PageServer.h"

#include <QThread>
#include <QUrl>

#include <unistd.h>

namespace {
// One server for the whole run with one published page; cues are "spoken" into nothing.
struct Pages {
    Pages()
    {
        FuzzInput::application();
        PageServer::Config config;
        // Away from the desk's own ports and from other runs on this machine.
        config.firstPort = quint16(30000 + ::getpid() % 20000);
        config.portCount = 50;
        config.requestTimeoutMs = 2000;
        config.speak = [](const QString &) { return true; };
        server = std::make_unique<PageServer>(config);
        server->start();
        for (int i = 0; i < 500 && server->boundPort() == 0 && !server->listenFailed(); ++i)
            QThread::msleep(10);
        FUZZ_CHECK(server->boundPort() != 0);
        const std::optional<QString> address = server->publish(QStringLiteral("<p>一页</p>"));
        FUZZ_CHECK(address.has_value());
        page = QUrl(*address).path().toUtf8();
        host = "127.0.0.1:" + QByteArray::number(server->boundPort());
        cue = server->cueToken().toUtf8();
    }
    std::unique_ptr<PageServer> server;
    QByteArray page;
    QByteArray host;
    QByteArray cue;
};
}

// A request to the lesson page server from anything on this machine ("@HOST@" becomes its
// address, "@PAGE@" the published page's path, "@CUE@" the run's cue token). Every connection
// gets one HTTP answer or is closed within its deadline.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Pages pages;
    const QByteArray request = FuzzInput::withMarks(FuzzInput::bytes(data, size),
                                                    {{"@HOST@", pages.host}, {"@PAGE@", pages.page}, {"@CUE@", pages.cue}});
    const QByteArray answer = FuzzInput::httpExchange(pages.server->boundPort(), request);
    (void)FuzzInput::takeTrace(1024);
    return 0;
}
