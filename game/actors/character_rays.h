// Straight rays through the loaded level for the characters' sight and
// get-up tests (CPortalSet::collisionDetection).
#pragma once

#include "engine/math/vector.h"

class CActor;

// Query kinds the characters' rays use.
constexpr int kCharacterRayPurposeDefault = 0;
constexpr int kCharacterRayPurposeLineOfSight = 1;

// A ray from start to end with the query kind, ignoring up to two actors
// (either may be null). True when it hits the level or an actor, with the
// earliest hit point in *hit (when given). No level: no hit.
bool characterRayHits(const CVector& start, const CVector& end, int purpose, CActor* ignoreA, CActor* ignoreB,
                      CVector* hit);
