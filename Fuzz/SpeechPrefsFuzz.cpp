#include "FuzzInput.h"

#include "Voice/VoiceLanguage.h"

// "speech_prefs.json": any content reads as a valid mode, and a save keeps what it read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzInput::writeScratch(QStringLiteral("speech_prefs.json"), FuzzInput::bytes(data, size));
    const VoiceLanguage::Prefs prefs = VoiceLanguage::load(path);
    FUZZ_CHECK(prefs.reply == VoiceLanguage::replyZh || prefs.reply == VoiceLanguage::replyEn
               || prefs.reply == VoiceLanguage::replyBoth);
    VoiceLanguage::save(prefs.translate, prefs.reply, path);
    FUZZ_CHECK(VoiceLanguage::load(path) == prefs);
    return 0;
}
