#include "FuzzInput.h"

#include "Transport/SessionLinkWire.h"

namespace {
// The frames of the whole stream and of the stream in pieces; absent once the stream broke.
std::optional<QList<SessionLinkWire::Frame>> frames(QByteArrayView stream, const QList<QByteArrayView> &pieces)
{
    SessionLinkWire::Reader reader;
    QList<SessionLinkWire::Frame> all;
    for (const QByteArrayView piece : pieces) {
        const auto got = reader.feed(piece);
        if (!got)
            return std::nullopt;
        all += *got;
    }
    return all;
}
}

// The session link from the phone: the first byte picks the read sizes, the rest is the
// stream. Any read sizes give the same frames; each frame's payload is read as its type says.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray stream = FuzzInput::bytes(data + 1, size - 1);
    const auto whole = frames(stream, {stream});
    FUZZ_CHECK(frames(stream, FuzzInput::chunks(stream, data[0])) == whole);

    for (const SessionLinkWire::Frame &frame : whole.value_or(QList<SessionLinkWire::Frame>{})) {
        FUZZ_CHECK(frame.payload.size() <= qsizetype(SessionLinkWire::maxPayload));
        FUZZ_CHECK(SessionLinkWire::frame(frame.type, frame.payload).size() == frame.payload.size() + 5);
        if (const auto seconds = SessionLinkWire::pingSeconds(frame.payload))
            FUZZ_CHECK(frame.payload.size() == 8);
        if (const auto envelope = SessionLinkWire::openEnvelope(frame.payload)) {
            const auto again = SessionLinkWire::openEnvelope(SessionLinkWire::envelope(envelope->meta, envelope->body));
            FUZZ_CHECK(again && again->body == envelope->body);
        }
    }
    if (const auto request = SessionLinkWire::parseRequest(stream))
        FUZZ_CHECK(!request->method.isEmpty() && !request->path.isEmpty());
    return 0;
}
