#include "FuzzInput.h"

#include "Transport/ParentDesk.h"
#include "Transport/ParentListener.h"


namespace {
// One listener for the whole run, on a loopback port of the system's choice; the parent is
// bound ("T0", secret "K0") so both the bind form and the parent's own pages are reachable.
struct Pages {
    Pages()
    {
        ParentDesk::Snap snap;
        snap.token = QStringLiteral("T0");
        snap.secret = QStringLiteral("K0");
        snap.phone = QStringLiteral("13812345678");
        snap.phase = QStringLiteral("pending");
        snap.question = QStringLiteral("第 1 题");
        snap.requestID = QStringLiteral("R1");
        snap.bound = true;
        desk.setSnap(snap);
        desk.onBind = [this](const QString &phone) {
            ParentDesk::Snap next = desk.snap();
            next.phone = phone;
            next.token = QStringLiteral("T0");
            next.secret = QStringLiteral("K0");
            desk.setSnap(next);
        };
        ParentListener::Config config;
        config.plan = {std::nullopt};
        config.loopbackOnly = true;
        config.requestTimeoutMs = 2000;
        config.headTimeoutMs = 1000;
        config.bindWaitMs = 20;
        listener = std::make_unique<ParentListener>(desk, config);
        listener->start(0);
        FUZZ_CHECK(listener->port() != 0);
        host = "127.0.0.1:" + QByteArray::number(listener->port());
    }
    ParentDesk desk;
    std::unique_ptr<ParentListener> listener;
    QByteArray host;
};
}

// A request to the parent pages as a phone on the network sends it ("@HOST@" becomes the
// listener's address). Every connection is answered with one HTTP status line or closed,
// never held past its deadlines, and the trace gets one clean line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Pages pages;
    const QByteArray request = FuzzInput::withMarks(FuzzInput::bytes(data, size), {{"@HOST@", pages.host}});
    const QByteArray answer = FuzzInput::httpExchange(pages.listener->port(), request);
    if (!answer.isEmpty())
        FUZZ_CHECK(answer.contains("\r\n\r\n"));
    (void)FuzzInput::takeTrace(700);
    return 0;
}
