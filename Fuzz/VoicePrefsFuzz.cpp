#include "FuzzInput.h"

#include "Voice/VoiceLanguage.h"

// "speech_prefs.json" as another program may have left it: read, written back as read, and
// read again the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzInput::writeScratch(QStringLiteral("speech_prefs.json"), FuzzInput::bytes(data, size));
    const VoiceLanguage::Prefs prefs = VoiceLanguage::load(path);
    VoiceLanguage::save(prefs.translate, prefs.reply, path);
    FUZZ_CHECK(VoiceLanguage::load(path) == prefs);
    return 0;
}
