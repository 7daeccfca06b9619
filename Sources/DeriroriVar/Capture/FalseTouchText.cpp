/*
 * Hands QML the wording kept in FalseTouchSample, unchanged.
 */
#include "Capture/FalseTouchText.h"

#include "Gestures/FalseTouchSample.h"

QString FalseTouchText::buttonTitle()
{
    return FalseTouchSample::buttonTitle;
}

QString FalseTouchText::help()
{
    return FalseTouchSample::help;
}
