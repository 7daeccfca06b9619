#include "FuzzInput.h"

#include "PhoneLink/ModeMenuHTTP.h"

// A mode-menu reply from the phone's control port, read the way each request reads it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply = FuzzInput::bytes(data, size);
    for (const bool ended : {false, true}) {
        const std::optional<QJsonObject> object = ModeMenuHTTP::object(reply, ended);
        if (!object)
            continue;
        (void)ModeMenuHTTP::understandsMenu(*object);
        if (const auto offer = ModeMenuHTTP::offer(*object))
            (void)ModeMenuHTTP::Offer::read(*offer);
        if (const auto result = ModeMenuHTTP::result(*object))
            (void)ModeMenuHTTP::Result::read(*result);
    }
    return 0;
}
