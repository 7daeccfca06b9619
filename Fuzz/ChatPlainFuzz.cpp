/*
 * Decodes the input as UTF-8 and runs the ChatPlain functions over it, checking only the fence
 * stripping's result.
 */
#include "FuzzInput.h"

#include "Chat/ChatPlain.h"

// A model's reply text straight into every plain-text rule of the drawer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString raw = FuzzInput::text(data, size);
    (void)ChatPlain::sanitize(raw);
    (void)ChatPlain::formatReplyParagraphs(raw);
    (void)ChatPlain::glueFractions(raw);
    FUZZ_CHECK(!ChatPlain::stripCodeFences(raw).contains(QStringLiteral("```")));
    (void)ChatPlain::containsMarkupDump(raw);
    // Speech gets display's output, not raw text; for 5 UTF-16 units, the first call's last
    // argument holds 2.
    const QString shown = ChatPlain::display(raw);
    (void)ChatPlain::speakableReply(shown, true, shown.left(shown.size() / 2));
    (void)ChatPlain::speakableReply(shown, false, shown);
    return 0;
}
