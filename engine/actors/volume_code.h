// The volume code of a point against an actor's box or upright elliptic
// cylinder, shared by the volumes that test points (sound environment
// zones, triggers).
//
// The point is taken into the actor's frame. It is inside when it lies in
// the actor's local bounding box, whose y range is widened by
// kVolumeCodeHeightSlack at both ends (so a point resting on the floor of
// the volume counts), and, for a cylinder, also inside the ellipse
// (2x / size.x)^2 + (2z / size.z)^2 <= 1. The code is 0 inside; outside it
// is -1 on the volume's negative local x side and +1 otherwise, which lets
// callers tell the side a crossing came from.
#pragma once

class CActorBase;
class CVector;

const float kVolumeCodeHeightSlack = 0.01f;

int actorVolumeCode(const CActorBase& volume, const CVector& worldPoint, bool cylinder, const CVector& size);
