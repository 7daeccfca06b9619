/*
 * Splits the input into header and body and checks each by itself. The body is read twice, first
 * as a message with a device list, then as a bare plist that goes through the writer and back.
 */
#include "FuzzInput.h"

#include "PhoneLink/MuxMessage.h"
#include "PhoneLink/MuxPlist.h"
#include "PhoneLink/PhoneLinkTarget.h"

// A usbmuxd reply: its 16 header bytes, then the body as the dial and the device list read it.
// What parses and can be written again reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply = FuzzInput::bytes(data, size);
    // first() must not ask for more than there is, so a 10-byte reply gives a 10-byte header and
    // an empty body, and a 20-byte one leaves 4 bytes of body.
    const QByteArrayView header = QByteArrayView(reply).first(qMin<qsizetype>(reply.size(), MuxMessage::headerSize));
    if (const auto length = MuxMessage::bodyLength(header))
        FUZZ_CHECK(*length >= 0 && *length <= qsizetype(MuxMessage::maxLength));
    const QByteArrayView body = QByteArrayView(reply).sliced(header.size());

    if (const std::optional<QVariantMap> map = MuxMessage::body(body)) {
        (void)MuxMessage::number(*map);
        if (const auto devices = MuxMessage::devices(*map)) {
            for (const MuxDevice &d : *devices)
                (void)d.serial.size();
            const QStringList serials = MuxMessage::usbSerials(*devices);
            FUZZ_CHECK(serials.size() <= devices->size());
            // With no USB serials, value(0) yields an empty string, so an iPhone target without a
            // serial is tried too.
            for (const PhoneLinkTarget &target :
                 {PhoneLinkTarget::none(), PhoneLinkTarget::iphone(serials.value(0)), PhoneLinkTarget::android({})})
                if (const auto picked = MuxMessage::preferredUSB(*devices, target))
                    FUZZ_CHECK(picked->usb && devices->contains(*picked));
        }
    }
    // A value the writer refuses is skipped; only written ones must read back equal.
    if (const std::optional<QVariant> value = MuxPlist::fromXml(body))
        if (const std::optional<QByteArray> written = MuxPlist::toXml(*value))
            FUZZ_CHECK(MuxPlist::fromXml(*written) == value);
    return 0;
}
