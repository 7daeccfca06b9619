#include "FuzzInput.h"

#include "PhoneLink/PhoneBye.h"
#include "PhoneLink/PhoneSpeechHTTP.h"

// Replies of the phone's speech port, and its answer to the desk's goodbye.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply = FuzzInput::bytes(data, size);
    for (const bool ended : {false, true}) {
        const std::optional<QJsonObject> object = PhoneSpeechHTTP::object(reply, ended);
        (void)PhoneSpeechHTTP::isOK(object);
        (void)PhoneSpeechHTTP::isSpeaking(object);
    }
    (void)PhoneBye::isAck(reply);
    return 0;
}
