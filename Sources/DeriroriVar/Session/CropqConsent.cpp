/*
 * Passes the switch through to CropqMac and keeps no copy of its own.
 */
#include "Session/CropqConsent.h"

#include "Bridge/CropqMac.h"

CropqConsent::CropqConsent(CropqMac &cropq, QObject *parent)
    : QObject(parent)
    , m_cropq(cropq)
{
}

bool CropqConsent::enabled() const
{
    return m_cropq.isEnabled();
}

void CropqConsent::setEnabled(bool on)
{
    // Read before the call changes it; setting the same value again emits nothing.
    const bool was = m_cropq.isEnabled();
    m_cropq.setEnabled(on);
    if (was != on)
        Q_EMIT enabledChanged();
}
