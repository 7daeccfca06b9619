/*
 * Reads the screen list from a ScreenSource and condenses it into a yes or no on hardware
 * mirroring and one trace line, which log() appends to the live proof.
 */
#include "Screens/DisplayMirror.h"

#include "DeskShell/ExternalDesk.h"
#include "Platform/ScreenFacts.h"
#include "Support/LiveProof.h"

#include <algorithm>

namespace DisplayMirror {

bool isHardwareMirrored(ScreenSource &source)
{
    const auto screens = source.screens();
    return screens && std::any_of(screens->cbegin(), screens->cend(), [](const ScreenFacts &s) { return s.hardwareMirror; });
}

QString bootLine(ScreenSource &source)
{
    // A list that cannot be read counts as no screens, so the line still comes out, with mirror=0
    // and screens=0.
    const QList<ScreenFacts> screens = source.screens().value_or(QList<ScreenFacts>());
    QList<QRectF> frames;
    QStringList names;
    for (const ScreenFacts &s : screens) {
        frames.append(s.frame);
        names.append(s.name);
    }
    // Judged on the list read above rather than through isHardwareMirrored(), so the flag and the
    // counts describe the same reading.
    const bool mirror = std::any_of(screens.cbegin(), screens.cend(), [](const ScreenFacts &s) { return s.hardwareMirror; });
    return QStringLiteral("status display hardware mirror=%1 screens=%2 distinct=%3 names=")
               .arg(mirror ? 1 : 0)
               .arg(frames.size())
               .arg(ExternalDesk::distinctCount(frames))
        + names.join(u'|') + u'\n';
}

void log(ScreenSource &source)
{
    LiveProof::appendLocked(bootLine(source));
}

}
