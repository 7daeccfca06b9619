#include "FuzzInput.h"

#include "Voice/VoiceCommand.h"
#include "Voice/VoiceLanguage.h"
#include "Voice/VoiceModelTab.h"

#include "Support/Json.h"

// The gateway's recognition replies, one JSON object a line, folded as they arrive; then the
// transcript routed as a spoken command and cleaned as a translation would be.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString transcript;
    for (const QByteArray &line : FuzzInput::lines(FuzzInput::bytes(data, size))) {
        const auto event = Json::parseObject(line);
        if (!event)
            continue;
        const QString folded = VoiceModelTab::applyStreamEvent(transcript, *event);
        // appended to, kept, or replaced by the event's own text
        FUZZ_CHECK(folded.startsWith(transcript) || folded.size() <= line.size());
        transcript = folded;
    }
    const VoiceCommand::Plan plan = VoiceCommand::plan(transcript, size % 2 == 0);
    FUZZ_CHECK(plan.sendChat != plan.queueChat || plan.kind != QStringLiteral("none"));
    if (plan.volume)
        FUZZ_CHECK(*plan.volume >= 0 && *plan.volume <= 100);
    if (plan.volumeDelta)
        FUZZ_CHECK(*plan.volumeDelta == 10 || *plan.volumeDelta == -10);
    FUZZ_CHECK(!VoiceLanguage::cleanEnglish(transcript).contains(QLatin1Char('\n')));
    (void)VoiceCommand::parseNumber(transcript);
    return 0;
}
