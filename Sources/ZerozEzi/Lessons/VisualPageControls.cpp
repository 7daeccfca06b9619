#include "Lessons/VisualPage.h"

#include "Support/LibraryResources.h"

namespace VisualPage {

// The style and the script are kept free of "</", so that the block can sit inside any head.
// Every call into the page (animations, SVG timing, console, messages, closing) is wrapped,
// so that a page which lacks one of them still gets the rest.
QString controlsSnippet()
{
    static const QString snippet = QStringLiteral("<style id=\"rodaza-anim-style\">\n")
        + LibraryResources::text(QStringLiteral("Lessons/anim-controls.css"))
        + QStringLiteral("</style>\n<script id=\"rodaza-anim-script\">\n")
        + LibraryResources::text(QStringLiteral("Lessons/anim-controls.js")) + QStringLiteral("</script>");
    return snippet;
}

} // namespace VisualPage
