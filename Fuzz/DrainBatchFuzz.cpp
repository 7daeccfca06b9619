/*
 * Feeds one body to two separate readers: PadCommand takes the raw bytes, PhoneModeFollow the JSON
 * object parsed from them. Only the op strings are checked; the other results are dropped.
 */
#include "FuzzInput.h"

#include "Support/Json.h"
#include "TouchPad/PadCommand.h"
#include "TouchPad/PhoneModeFollow.h"

// A touch-drain body: the batch read into commands, and into the mode-follow event list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzInput::bytes(data, size);
    for (const PadCommand &command : PadCommand::parseDrain(body))
        (void)command.logToken();
    // A body that gives no object ends here, after parseDrain has already seen its bytes.
    if (const std::optional<QJsonObject> batch = Json::parseObject(body)) {
        const PhoneModeFollow::DrainEvents events = PhoneModeFollow::drainEvents(*batch);
        for (const QString &op : events.ops)
            FUZZ_CHECK(op == op.trimmed());
        const QString mode = PhoneModeFollow::mode(*batch);
        (void)PhoneModeFollow::ownerFollow(mode, PhoneModeFollow::showsBoard(mode));
        (void)PhoneModeFollow::action(QStringLiteral("camera"), mode);
    }
    return 0;
}
