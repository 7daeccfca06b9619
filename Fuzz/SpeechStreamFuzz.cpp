#include "FuzzInput.h"

#include "Support/Json.h"
#include "Voice/R2T2Hello.h"

// The gateway's streaming recognition replies, one JSON text per line, folded into the transcript.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString transcript;
    for (const QByteArray &line : FuzzInput::lines(FuzzInput::bytes(data, size))) {
        if (const std::optional<QJsonObject> event = Json::parseObject(line))
            transcript = VoiceModelTab::applyStreamEvent(transcript, *event);
    }
    return 0;
}
