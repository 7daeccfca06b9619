/*
 * Runs one text through the page preparation steps, then reads a tag at each "<" in the untouched
 * text.
 */
#include "FuzzInput.h"

#include "Lessons/MarkupTag.h"
#include "Lessons/PageHead.h"
#include "Lessons/VisualPage.h"

// A model-written lesson page as the desk prepares it, and the tag reader under it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = FuzzInput::text(data, size);
    const QString injected = VisualPage::injectControls(html);
    FUZZ_CHECK(VisualPage::hasControls(injected));
    // Preparing a page twice must not add a second set of controls.
    FUZZ_CHECK(VisualPage::injectControls(injected) == injected);
    (void)VisualPage::prepareAnimation(html);
    (void)VisualPage::startsHeld(VisualPage::markHold(html));
    (void)PageHead::insert(html, QStringLiteral("<meta name=\"x\">"));

    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        const QString tag = MarkupTag::openingTag(html, at);
        // The tag must be an exact, non-empty slice of the page beginning at this "<", even when
        // the markup is malformed.
        FUZZ_CHECK(tag.startsWith(u'<') && QStringView(html).sliced(at).startsWith(tag));
        for (const QString &name : {QStringLiteral("id"), QStringLiteral("class"), QStringLiteral("data-label")})
            (void)MarkupTag::attribute(tag, name);
    }
    return 0;
}
