// Animation syncing: two actors play matching animations together, a
// leader (master) and a follower (slave). The follower is processed right
// after its leader (its process priority becomes the leader's + 1) and
// plays its own animation at the leader's time.
//
// These are the steps both kinds of syncing actor share (characters and
// cinematic skeleton models); each keeps its own links and saved values and
// decides when to take these steps. Main thread only.
#pragma once

#include <cstdint>

class CActorBase;
class CDeformableModelInstance;

// Saves the follower's process priority into savedPriority and raises it
// to the leader's + 1, so that the process list runs it after its leader.
void animSyncRaiseFollowerPriority(CActorBase& follower, const CActorBase& leader, int32_t& savedPriority);

// Gives the follower back the priority it had before following.
void animSyncRestoreFollowerPriority(CActorBase& follower, int32_t savedPriority);

// The actor keeps only its heading: pitch and bank become 0 (position
// unchanged).
void animSyncKeepOnlyHeading(CActorBase& actor);

// Restarts the follower's channel-0 animation at the leader's channel-0
// frame without a tween (frame 0 when there is no leader instance). Does
// nothing when the follower's channel 0 plays nothing.
void animSyncFollowLeaderFrame(CDeformableModelInstance& follower, const CDeformableModelInstance* leader);
