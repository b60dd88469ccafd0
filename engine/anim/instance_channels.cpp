// CDeformableModelInstance: adding and finding channels, starting
// animations on them, and what they play.
#include <cmath>
#include <cstring>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/instance_events.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strutil.h"
#include "engine/platform/gtfo.h"

// Manages the instance's blend channels and starts animations on them. addChannel appends a
// channel, whose index is its place in the table, and separately keeps channelOrder sorted by
// priority for advance to walk. setAnimation picks the channel, empties its queue and passes the
// request to _setAnimation, which saves the outgoing playback as the tween's source before writing
// the new one. advance calls _setAnimation directly for queued and follow-on animations. The
// queries at the end report what a channel plays or fades from.
int CDeformableModelInstance::addChannel(float priority, int rootBone, const char* name, EChannelType type)
{
    if (channelCount >= kMaxBlendChannels) return -1;
    if (type == eChannelType_HeadLook && findChannelByName("HeadLook") >= 0) return -1;
    if (type == eChannelType_EyeLook && findChannelByName("EyeLook") >= 0) return -1;
    // The instance holds a single external pose pointer, so a second channel of this type would
    // have nothing of its own to show.
    if (type == eChannelType_ExternalPose) {
        for (int i = 0; i < channelCount; ++i)
            if (channels[i].type == eChannelType_ExternalPose) return -1;
    }
    const CSkeleton* rig = getSkeletonPtr();
    if (rootBone >= rig->getBoneCount()) {
        redText(DEBUG_CHANNEL_SKELETON, "CDeformableModelInstance::addChannel - bogus root bone %d for channel '%s'",
                rootBone, name ? name : "");
        return -1;
    }

    const int index = channelCount;
    // Equal priorities keep their order of creation, because the search steps past them: with
    // priorities 1, 3, 3 in place, a new 3 goes to position 3 and a new 2 to position 1.
    int position = 0;
    while (position < channelCount && channels[channelOrder[position]].priority <= priority) ++position;
    // Shifts from the top down so that no entry is overwritten before it has been moved.
    for (int i = channelCount; i > position; --i) channelOrder[i] = channelOrder[i - 1];
    channelOrder[position] = int8_t(index);

    CBlendChannel& c = channels[index];
    c.reset();
    c.priority = priority;
    c.boneSet.reset(rig, rootBone, 1.0f);
    c.variables.count = 0;
    // The parent pointers lead into this instance, so a channel's contexts depend on the instance
    // staying alive.
    c.variables.parent = &varContext;
    c.tweenVariables.count = 0;
    c.tweenVariables.parent = &varContext;
    std::strncpy(c.name, name ? name : "", kBlendChannelNameSize - 1);
    // strncpy writes no terminator when the name fills the buffer. A longer name is cut, and
    // findChannelByName will not match its full form.
    c.name[kBlendChannelNameSize - 1] = '\0';
    c.type = type;
    ++channelCount;
    return index;
}

int CDeformableModelInstance::findChannelByName(const char* name) const
{
    if (!name) return -1;
    // The lowest index wins. addChannel does not refuse duplicate names in general, so a later
    // channel of the same name can be reached only by its index.
    for (int i = 0; i < channelCount; ++i)
        if (__zel_stricmp(channels[i].name, name) == 0) return i;
    return -1;
}

void CDeformableModelInstance::clearChannels(bool all)
{
    // Without all, channel 0 keeps playing. The channels stay allocated with their name, priority,
    // bones and weight; they stop at once, without a tween and without telling the poser.
    for (int i = all ? 0 : 1; i < channelCount; ++i) {
        CBlendChannel& c = channels[i];
        c.animation = 0;
        c.nextEvent = 0;
        c.frame = 0.0f;
        c.mirrored = false;
        c.clearTween();
        c.queuedCount = 0;
    }
}

bool CDeformableModelInstance::checkChannelIndex(int channel, const char* caller) const
{
    if (channel >= 0 && channel < channelCount) return true;
    redText(DEBUG_CHANNEL_SKELETON, "CDeformableModelInstance::%s - bogus channel %d (%d in use)", caller, channel,
            channelCount);
    return false;
}

// With 40 animations, 1 to 39 pass while 40 and -1 are refused. Index 0 is accepted before the
// skeleton is asked for, so this check does not need one for a stop.
bool CDeformableModelInstance::checkAnimationIndex(int animation, const char* caller) const
{
    // Index 0 means "no animation" and is always accepted.
    if (animation == 0 || (animation > 0 && animation < getSkeletonPtr()->getAnimationCount())) return true;
    redText(DEBUG_CHANNEL_SKELETON, "CDeformableModelInstance::%s - bogus animation %d (%d in skeleton)", caller,
            animation, getSkeletonPtr()->getAnimationCount());
    return false;
}

CBlendChannel* CDeformableModelInstance::getChannel(int channel)
{
    return checkChannelIndex(channel, "getChannel") ? &channels[channel] : nullptr;
}

const CBlendChannel* CDeformableModelInstance::getChannel(int channel) const
{
    return checkChannelIndex(channel, "getChannel") ? &channels[channel] : nullptr;
}

CSkeletalAnimation* CDeformableModelInstance::animationAt(int index) const
{
    const CSkeleton* rig = getSkeletonPtr();
    // Returns null without a warning, so callers must test the result. Index 0 yields the
    // skeleton's own entry 0; callers that mean "no animation" by it have to test for that first.
    if (index < 0 || index >= rig->getAnimationCount()) return nullptr;
    return rig->getAnimation(index);
}

namespace {

bool playsAnimations(EChannelType type)
{
    // On these types the animation index is only a switch, and looking it up would return an
    // animation the channel is not playing.
    return type != eChannelType_HeadLook && type != eChannelType_EyeLook && type != eChannelType_ExternalPose;
}

}  // namespace

CSkeletalAnimation* CDeformableModelInstance::playingAnimation(const CBlendChannel& c) const
{
    return c.animation > 0 && playsAnimations(c.type) ? animationAt(c.animation) : nullptr;
}

CSkeletalAnimation* CDeformableModelInstance::tweenSourceAnimation(const CBlendChannel& c) const
{
    return c.tweenAnimation > 0 && playsAnimations(c.type) ? animationAt(c.tweenAnimation) : nullptr;
}

void CDeformableModelInstance::setAnimation(int animation, float startFrame, float tweenTime, int channel)
{
    setAnimation(CAnimInfo(animation, startFrame, tweenTime, channel));
}

void CDeformableModelInstance::setAnimation(const CAnimInfo& request)
{
    CAnimInfo copy = request;
    if (copy.channel == -1) copy.channel = 0;
    if (!checkChannelIndex(copy.channel, "setAnimation")) return;
    // A direct request discards what was queued, even if the animation is then refused. advance
    // bypasses this function to keep the rest of its queue: with a count of 3 it starts one and
    // leaves 2.
    channels[copy.channel].queuedCount = 0;
    _setAnimation(copy);
}

void CDeformableModelInstance::_setAnimation(const CAnimInfo& request)
{
    // The poser may edit the request, so it works on a copy, and the channel and animation are
    // checked only afterwards; checking earlier would let an edited index through unchecked.
    CAnimInfo r = request;
    poser->onAnimationChanging(r);
    if (r.channel == -1) r.channel = 0;
    if (!checkChannelIndex(r.channel, "setAnimation")) return;
    if (!checkAnimationIndex(r.animation, "setAnimation")) return;
    // A negative reference is valid and means the animation serves as its own reference.
    if (r.referenceAnimation >= 0 && !checkAnimationIndex(r.referenceAnimation, "setAnimation")) return;

    const int ch = r.channel;
    CBlendChannel& c = channels[ch];
    // Animation 0 stops the channel: whatever tree the skeleton keeps at
    // index 0 lends the stop no flags, tween time, end action, frames or
    // events; a negative tween time fades over an animation's default entry
    // tween time.
    const CSkeletalAnimation* a = r.animation > 0 ? animationAt(r.animation) : nullptr;

    // A frame past the last (or not a frame at all) starts at 0.
    float start = r.startFrame;
    const float lastFrame = a ? float(a->frameCount - 1) : 0.0f;
    // The negated comparison also catches NaN. With 30 frames the last is 29, so a start of 29 is
    // kept and 30 becomes 0; when stopping, lastFrame is 0 and the start always ends up 0.
    if (!(start >= 0.0f) || start > lastFrame) start = 0.0f;
    int32_t endAction = r.endAction;
    if (endAction == eEndAction_Default) endAction = a ? a->nextAnimation : eEndAction_Hold;
    float tweenTime = r.tweenTime;
    // Negative asks for the default time; exactly 0 stays 0 and switches without a tween.
    if (tweenTime < 0.0f) tweenTime = a ? a->entryTweenTime : CSkeletalAnimation::kDefaultTweenTime;

    if (tweenTime > 0.0f) {
        // A snapshot left from an earlier switch would show that older pose
        // as the tween source: keep one only when it was taken just now.
        if (!takeTweenSnapshot(ch, r.prevPoseMode)) c.releaseTweenPose();
        // These copies must come before the new values are written below, or the tween would fade
        // from the new animation to itself.
        c.tweenAnimation = c.animation;
        c.tweenFrame = c.frame;
        c.tweenMirrored = c.mirrored;
        c.tweenVariables = c.variables;
        c.tweenReferenceAnimation = c.referenceAnimation;
        c.tweenReferenceFrame = c.referenceFrame;
        c.tweenWeight = c.weight;
        c.tweenFlags = c.flags;
        c.tweenSpeed = c.speed;
        c.tweenEndAction = c.endAction;
        c.tweenRemaining = 1.0f;
        // The remaining share is normalised, so the rate is shares per second: a tween of 0.25 s
        // has rate 4, and 0.1 s of channel time takes 0.4, leaving 0.6.
        c.tweenRate = 1.0f / tweenTime;
    } else {
        c.clearTween();
    }

    c.changed = true;
    c.animation = r.animation;
    c.frame = start;
    c.referenceAnimation = r.referenceAnimation;
    c.referenceFrame = r.referenceFrame;
    // A weight that is not a finite number counts as none: blended in, it
    // would turn the pose and the root motion into NaNs (0 x infinity).
    c.weight = std::isfinite(r.weight) ? r.weight : 0.0f;
    // A request can add flags to those of the animation but cannot remove them.
    c.flags = (a ? a->flags : 0u) | r.flags;
    c.speed = r.speed;
    c.endAction = endAction;

    const bool previous = c.tweenMirrored;
    switch (r.mirrorMode) {
        case 1: c.mirrored = !previous; break;
        case 2: c.mirrored = true; break;
        case 3: c.mirrored = false; break;
        default: c.mirrored = previous; break;
    }
    // advance treats an event behind the current frame as due at distance 0, so starting at frame
    // 10 with the index left at 0 would fire the earlier events and pull the frame back.
    c.nextEvent = firstEventFrom(a, start);
    // Called last, so that the poser finds the channel fully switched.
    poser->onAnimationChanged(ch);
}

bool CDeformableModelInstance::isInRange(int range, int channel) const
{
    // Channel -1 searches the whole table from the highest index down, by index and not by
    // priority; slots not in use are skipped below.
    const int first = channel == -1 ? kMaxBlendChannels - 1 : channel;
    const int last = channel == -1 ? 0 : channel;
    if (channel != -1 && !checkChannelIndex(channel, "isInRange")) return false;
    for (int ch = first; ch >= last; --ch) {
        if (ch >= channelCount) continue;
        const CBlendChannel& c = channels[ch];
        // Only the playing animation counts; one that is still fading out is not searched.
        const CSkeletalAnimation* a = playingAnimation(c);
        if (!a) continue;
        for (int i = 0; i < a->ranges.n(); ++i) {
            const SAnimationRange& span = a->ranges[i];
            // Both ends are inclusive: a range from 10 to 20 matches frames 10 and 20 but not
            // 20.5.
            if (span.def && span.def->value == range && span.startFrame <= c.frame && c.frame <= span.endFrame)
                return true;
        }
    }
    return false;
}

CSkeletalAnimation* CDeformableModelInstance::getCurrentAnimationPtr(int channel) const
{
    if (!checkChannelIndex(channel, "getCurrentAnimationPtr")) return nullptr;
    return playingAnimation(channels[channel]);
}

const char* CDeformableModelInstance::getCurrentAnimationName(int channel) const
{
    const CSkeletalAnimation* a = getCurrentAnimationPtr(channel);
    // A refused channel and a channel playing nothing both give an empty string, so callers need
    // no null test.
    return a ? static_cast<const char*>(a->name) : "";
}

CSkeletalAnimation* CDeformableModelInstance::getTweenAnimationPtr(int channel) const
{
    if (!checkChannelIndex(channel, "getTweenAnimationPtr")) return nullptr;
    // Reports the stored source without looking at tweenRemaining; null also when the tween fades
    // in from nothing.
    return tweenSourceAnimation(channels[channel]);
}
