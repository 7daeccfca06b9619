/*
 * Passes on three button titles from the phone link's own texts, so both places show the same
 * wording.
 */
#include "Records/PhonePageReport.h"

#include "PhoneLink/PhoneConnectCopy.h"

namespace PhonePageReport {

QString detectTitle()
{
    return PhoneConnectCopy::detectTitle;
}

QString connectOnlyTitle()
{
    return PhoneConnectCopy::connectOnlyTitle;
}

QString cameraOnlyTitle()
{
    return PhoneConnectCopy::cameraOnlyTitle;
}

}
