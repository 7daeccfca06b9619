/*
 * Judges from per-screen flags whether a physical external screen is attached, and holds the name
 * and number tests that help tell built-in and virtual screens apart. probe and line both rest on
 * isPhysicalExternal through anyPhysical, so the word and the notice cannot disagree for the same
 * list.
 */
#include "ExternalScreenNotice.h"

#include <QStringList>

#include <algorithm>

namespace ExternalScreenNotice {

namespace {

// Case folding plus dropping the accents that canonical decomposition splits off.
QString folded(const QString &text)
{
    // Decomposition turns "é" into "e" plus a combining accent; the loop drops that mark and keeps
    // the letter.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded();
}

// Both sides are folded, so the word lists may be written in any case. A word matches anywhere in
// the name, even inside a longer word.
bool containsAnyWord(const QString &name, const QStringList &words)
{
    const QString f = folded(name);
    return std::any_of(words.cbegin(), words.cend(), [&](const QString &w) { return f.contains(folded(w)); });
}

bool anyPhysical(const QList<ScreenSignal> &screens)
{
    return std::any_of(screens.cbegin(), screens.cend(), isPhysicalExternal);
}

} // namespace

bool isPhysicalExternal(const ScreenSignal &signal)
{
    return !signal.builtin && !signal.mirrored && !signal.isVirtual;
}

// An empty list counts as no physical screen and gives "none".
QString probe(const QList<ScreenSignal> &screens)
{
    return anyPhysical(screens) ? QStringLiteral("present") : QStringLiteral("none");
}

std::optional<QString> line(const QList<ScreenSignal> &screens)
{
    if (anyPhysical(screens))
        return text;
    return std::nullopt;
}

bool nameLooksBuiltin(const QString &name)
{
    static const QStringList words{QStringLiteral("built-in"), QStringLiteral("builtin"), QStringLiteral("color lcd"),
                                   QStringLiteral("liquid retina"), QStringLiteral("内建"), QStringLiteral("內建")};
    return containsAnyWord(name, words);
}

bool nameLooksVirtual(const QString &name)
{
    static const QStringList words{QStringLiteral("airplay"),    QStringLiteral("sidecar"),
                                   QStringLiteral("virtual"),    QStringLiteral("displaylink"),
                                   QStringLiteral("betterdisplay"), QStringLiteral("dummy"),
                                   QStringLiteral("screen sharing")};
    return containsAnyWord(name, words);
}

// One number other than 0 is enough to count as an identity.
bool lacksPanelIdentity(quint32 vendor, quint32 model)
{
    return vendor == 0 && model == 0;
}

} // namespace ExternalScreenNotice
