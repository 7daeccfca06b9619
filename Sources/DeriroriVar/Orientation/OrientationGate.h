#pragma once

class SessionStore;

// Brings the session, the phone and the picture views in line with the rotation setting.
namespace OrientationGate {

// Snaps the rotation to a quarter turn, ties the phone's 180° flip to it (0 and 90 flip),
// switches the phone's gravity following off, makes the oriented picture stale, saves and
// sends the camera configuration, shows the current picture again and says
// "朝向已锁定 <rotation>° · 充电口左|右". Used at launch, on a committed phone mode, on
// entering the phone camera and after a picture setting changed.
void apply(SessionStore &store);

// An oriented picture or a sharper still of the old turn is stale: both are dropped and an
// orientation under way is overtaken.
void dropOrientedPicture(SessionStore &store);

}
