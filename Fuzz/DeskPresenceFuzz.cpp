#include "FuzzInput.h"

#include "PhoneLink/DeskPresence.h"

// Both ends of the presence probe: the desk reads the phone's reply, the phone reads the
// desk's request head.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    (void)DeskPresence::httpResponseComplete(bytes);
    if (const auto want = DeskPresence::want(bytes))
        FUZZ_CHECK(*want == QStringLiteral("camera") || *want == QStringLiteral("master"));

    const QString head = QString::fromUtf8(bytes);
    (void)DeskPresence::header(QStringLiteral("Content-Length"), head);
    (void)DeskPresence::header(DeskPresence::busyHeader, head);
    (void)DeskPresence::hint(DeskPresence::busy(head));
    // The phone's name goes into the desk's request: it never adds a line, and reads back whole.
    const QByteArray probe = DeskPresence::request(QStringLiteral("mac"), head);
    FUZZ_CHECK(probe.count("\r\n") == 7 && probe.count('\n') == 7 && probe.count('\r') == 7);
    FUZZ_CHECK(DeskPresence::busy(QString::fromUtf8(probe)) == head);
    static DeskPresence::Store store;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'772'352'000, Qt::UTC);
    (void)store.answer(head, now);
    (void)store.busyNow(now);
    return 0;
}
