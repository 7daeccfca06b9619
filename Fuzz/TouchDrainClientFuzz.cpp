#include "FuzzInput.h"

#include "PhoneLink/TouchDrainClient.h"
#include "TouchPad/PadCommand.h"

// A control-port reply as it grows: the first byte picks where it is cut. A reply that is
// complete at the cut stays complete, with the same body, once the rest arrives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray reply = FuzzInput::bytes(data + 1, size - 1);
    const QByteArray early = reply.left(qsizetype(data[0]) * reply.size() / 255);

    for (const bool ended : {false, true}) {
        const TouchDrainClient::Reply whole = TouchDrainClient::read(reply, ended);
        if (whole.state == TouchDrainClient::Reply::State::Complete)
            FUZZ_CHECK(TouchDrainClient::body(reply, ended) == whole.body);
        (void)TouchDrainClient::events(reply, ended);
        (void)TouchDrainClient::phoneMode(reply, ended);
    }
    const TouchDrainClient::Reply first = TouchDrainClient::read(early);
    if (first.state == TouchDrainClient::Reply::State::Complete)
        FUZZ_CHECK(TouchDrainClient::read(reply) == first);
    return 0;
}
