#pragma once
#include "FuzzInput.h"

#include "Support/Text.h"
#include "Transport/ControlLines.h"
#include "Transport/ControlMessages.h"

// The phone's control channel as the desk reads it from a peer: the first byte picks the read
// sizes, the rest is the stream. Any read sizes give the same lines; every line goes through
// the message handler, whose words on screen and in the trace stay short single lines.
inline void controlLinesFrom(const uint8_t *data, size_t size, ControlPeer peer)
{
    if (size == 0)
        return;
    const QByteArray stream = FuzzInput::bytes(data + 1, size - 1);
    constexpr qsizetype cap = 4096;
    ControlLines whole(cap);
    const ControlLines::Taken all = whole.append(stream);
    ControlLines chunked(cap);
    QList<QByteArray> lines;
    bool overflow = false;
    for (const QByteArrayView piece : FuzzInput::chunks(stream, data[0])) {
        ControlLines::Taken taken = chunked.append(piece);
        lines += taken.lines;
        overflow = overflow || taken.overflow;
        if (taken.overflow)
            break; // the desk drops such a peer
    }
    if (!all.overflow && !overflow)
        FUZZ_CHECK(lines == all.lines);
    FUZZ_CHECK(chunked.pending() <= cap);

    ControlMessages messages;
    const qsizetype shown = QStringLiteral("没有送到。").size() + ControlMessages::peerTextLength;
    messages.onFocus = [&](const QString &text) {
        FUZZ_CHECK(text.size() <= shown);
        FUZZ_CHECK(!text.contains(u'\n') && !text.contains(u'\r'));
        if (peer != ControlPeer::Cable)
            FUZZ_CHECK(text == ControlMessages::focusFailed || text == QStringLiteral("iPhone 已对焦"));
    };
    messages.onStatus = [&](const QString &text) { FUZZ_CHECK(!text.contains(u'\n')); };
    messages.onGesture = [&](const PadCommand &command) {
        FUZZ_CHECK(peer != ControlPeer::Wifi || !ControlMessages::actsOnDesk(command));
    };
    for (const QByteArray &line : all.lines)
        messages.handle(line, peer);
    (void)FuzzInput::takeTrace(1024);
}
