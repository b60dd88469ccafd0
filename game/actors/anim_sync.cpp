// The shared steps of animation syncing (see anim_sync.h).
#include "game/actors/anim_sync.h"

#include "engine/anim/blend_channel.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/entity/actorbase.h"

// Orders two actors in the process list and lines up their channel-0 frames; the functions keep no
// state, so the caller holds the saved priority and must raise before it restores.
void animSyncRaiseFollowerPriority(CActorBase& follower, const CActorBase& leader, int32_t& savedPriority)
{
    // Raising twice without a restore in between would save the raised value: with a leader at 10
    // the second call saves 11, and the follower's own priority is lost.
    savedPriority = follower.processPriority;
    follower.processPriority = leader.processPriority + 1;
}

void animSyncRestoreFollowerPriority(CActorBase& follower, int32_t savedPriority)
{
    follower.processPriority = savedPriority;
}

void animSyncKeepOnlyHeading(CActorBase& actor)
{
    const CEulerAngles angles(0.0f, actor.orient.heading, 0.0f);
    actor.setPosEulerAngles(nullptr, &angles);
}

void animSyncFollowLeaderFrame(CDeformableModelInstance& follower, const CDeformableModelInstance* leader)
{
    if (follower.getChannelCount() <= 0)
        return;
    const int animation = follower.channels[0].animation;
    if (animation <= 0)
        return;
    const float frame = leader && leader->getChannelCount() > 0 ? leader->channels[0].frame : 0.0f;
    follower.setAnimation(CAnimInfo(animation, frame, 0.0f, 0));
}
