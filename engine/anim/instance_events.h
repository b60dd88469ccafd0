// The event list of an animation node as the channel advance walks it:
// events are stored in frame order, each tied to a whole frame.
#pragma once

class CSkeletalAnimation;
struct SAnimationEvent;

int animationEventCount(const CSkeletalAnimation* animation);
const SAnimationEvent* animationEvent(const CSkeletalAnimation* animation, int index);
float animationEventFrame(const CSkeletalAnimation* animation, int index);
// Index of the first event whose frame is not below `frame`.
int firstEventFrom(const CSkeletalAnimation* animation, float frame);
