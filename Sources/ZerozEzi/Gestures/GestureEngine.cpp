/*
 * Picks one box recogniser at construction and sends each step() to it through recogniser(), so
 * both paths look alike to the caller.
 */
#include "Gestures/GestureEngine.h"

#include <QSettings>

namespace {
const QString legacyKey = QStringLiteral("gesture.box.legacy");
}

GestureEngine::GestureEngine() : GestureEngine(false, false, GestureRules::builtIn()) {}

GestureEngine::GestureEngine(bool pcBox, bool legacySwitchOn, const GestureRules &rules)
    : m_usesPCBox(pcBox && !legacySwitchOn), m_pinchBox(rules)
{
}

bool GestureEngine::legacySwitchOn(const QSettings &settings)
{
    const QVariant v = settings.value(legacyKey);
    // Strict about type: a real bool counts, or the exact text "true". A missing key, the number 1
    // or "TRUE" reads as off.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return v.typeId() == QMetaType::QString && v.toString() == u"true";
}

std::optional<BoxEvent> GestureEngine::step(const QList<Hand21> &hands, double now)
{
    return recogniser().step(hands, now);
}

const BoxRecogniser &GestureEngine::recogniser() const
{
    if (m_usesPCBox)
        return m_pinchBox;
    return m_legacy;
}

BoxRecogniser &GestureEngine::recogniser()
{
    if (m_usesPCBox)
        return m_pinchBox;
    return m_legacy;
}
