#include "FuzzInput.h"

#include "Support/Text.h"
#include "TouchPad/PadCommand.h"

// The phone's control lines, one command or one batch per line. A command the desk reads
// must survive the phone side's writer unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const QByteArray &line : FuzzInput::lines(FuzzInput::bytes(data, size))) {
        for (const PadCommand &command : PadCommand::parseLine(line)) {
            // A typed text is logged by its length only.
            if (command.kind == PadCommand::Kind::SendText) {
                const QString stand(Text::graphemeCount(command.text), u'x');
                FUZZ_CHECK(command.logToken() == PadCommand::sendText(stand, command.source).logToken());
            }
            (void)command.banner();
            const std::optional<PadCommand> again = PadCommand::parseObject(command.controlObject());
            FUZZ_CHECK(again == command);
        }
    }
    return 0;
}
