/*
 * Answers the crop-quality record's questions by reading the session's current state at each call,
 * keeping no copy of its own. It registers itself with the record when built and withdraws when
 * destroyed.
 */
#include "Telemetry/CropqSessionLink.h"

#include "Session/DeskServices.h"
#include "Session/SessionStore.h"

#include <algorithm>
#include <limits>

namespace {

int clampedSize(qint64 value)
{
    // Keeps the narrowing to int in range: -5 becomes 0, and 3,000,000,000 becomes 2,147,483,647.
    return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

} // namespace

CropqSessionLink::CropqSessionLink(SessionStore &store)
    : SessionController(store)
{
    store.services().cropq().setSession(this);
}

CropqSessionLink::~CropqSessionLink()
{
    CropqMac &cropq = store().services().cropq();
    // Another link may have registered since; only its own registration is cleared.
    if (cropq.session() == this)
        cropq.setSession(nullptr);
}

bool CropqSessionLink::usingSample() const
{
    return store().link()->usingSample();
}

bool CropqSessionLink::phoneIsMaster() const
{
    return store().link()->masterOwner() == MasterOwner::Phone;
}

int CropqSessionLink::frameWidth() const
{
    return clampedSize(store().link()->frameWidth());
}

int CropqSessionLink::frameHeight() const
{
    return clampedSize(store().link()->frameHeight());
}

int CropqSessionLink::rotation() const
{
    return int(store().records()->settings().rotation);
}

GestureTuning CropqSessionLink::tuning() const
{
    return store().engine().tuning();
}
