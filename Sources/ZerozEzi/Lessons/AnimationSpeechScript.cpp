#include "Lessons/AnimationCourse.h"

#include "Support/LibraryResources.h"

namespace AnimationCourse {

// Kept free of "</", so that it can sit inside any page. The run token travels in a header,
// which a page of another origin cannot add without the desk's consent.
QString speechScript()
{
    static const QString script = QStringLiteral("<script id=\"rodaza-anim-speech\">\n")
        + LibraryResources::text(QStringLiteral("Lessons/anim-speech.js")) + QStringLiteral("</script>");
    return script;
}

} // namespace AnimationCourse
