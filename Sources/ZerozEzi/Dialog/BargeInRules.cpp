/*
 * One stateless test; all three conditions must hold together.
 */
#include "Dialog/BargeInRules.h"

namespace BargeInRules {

bool allowsEnergyMic(bool speaking, const QString &ttsRoute, bool dictating)
{
    return speaking && ttsRoute == u"computer" && !dictating;
}

} // namespace BargeInRules
