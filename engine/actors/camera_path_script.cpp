// CCameraPathActor (see camera_path_actor.h): the class record's
// registration and the script methods on followers.
#include <cmath>

#include "engine/actors/actor_script.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"

namespace {

// Lets scripts control the followers of a camera path. Each proxy gets the path and the follower
// from the call frame through voidCall or resultCall, depending on whether the method returns a
// value, and does nothing when the path comes back null. The calls then go to the path's own
// follower methods; those that move a follower to an end or a key first turn it into a path time
// and pass it through moveTo. initClass fills the class record and exports the method table.
const char* const kClass = "CCameraPathActor";

CCameraPathActor* path(void* frame, int offset, const char* method)
{
    return actorScriptObject<CCameraPathActor>(frame, offset, kClass, method);
}

// Methods without a result: object, follower, then the argument.
CCameraPathActor* voidCall(void* frame, const char* method, CActor** follower)
{
    // With no result in the frame, the follower is at byte 4 and a further argument at 8, where
    // the float proxies read it.
    CCameraPathActor* p = path(frame, kActorScriptObjectNoResult, method);
    *follower = veskoFrameObject<CActor>(frame, 4);
    return p;
}

// Methods with a result: result, object, follower.
CCameraPathActor* resultCall(void* frame, const char* method, CActor** follower)
{
    // The result takes the front of the frame, which moves the follower from byte 4 to 8; the
    // proxies write their answer at 0.
    CCameraPathActor* p = path(frame, kActorScriptObjectScalarResult, method);
    *follower = veskoFrameObject<CActor>(frame, 8);
    return p;
}

// Moves a follower to a path time; nothing for an actor that is not one.
void moveTo(CCameraPathActor* p, CActor* follower, float time)
{
    if (p->hasFollower(follower))
        p->setFollowerTime(follower, time);
}

void CCameraPathActor_hasFollower_proxy(void* frame)
{
    CActor* a;
    if (CCameraPathActor* p = resultCall(frame, "hasFollower", &a))
        setVeskoFrameBool(frame, 0, a && asActorBase(a)->attachParent == asActor(p));
}

void CCameraPathActor_addFollower_proxy(void* frame)
{
    CActor* a;
    if (CCameraPathActor* p = voidCall(frame, "addFollower", &a))
        p->addFollower(a);
}

void CCameraPathActor_removeFollower_proxy(void* frame)
{
    CActor* a;
    if (CCameraPathActor* p = voidCall(frame, "removeFollower", &a))
        p->removeFollower(a);
}

void CCameraPathActor_pauseFollower_proxy(void* frame)
{
    CActor* a;
    // Speed 0 makes process pass over the follower while its time stays, so it later goes on from
    // the same point.
    if (CCameraPathActor* p = voidCall(frame, "pauseFollower", &a))
        p->setFollowerSpeed(a, 0);
}

void CCameraPathActor_resumeFollower_proxy(void* frame)
{
    CActor* a;
    // The speed from before the pause is not kept: a follower that ran at 2.5 goes on at 1.
    if (CCameraPathActor* p = voidCall(frame, "resumeFollower", &a))
        p->setFollowerSpeed(a, 1);
}

void CCameraPathActor_isFollowerPaused_proxy(void* frame)
{
    CActor* a;
    // Matches process, which advances only speeds above 0, so a negative speed counts as paused.
    // An actor that is not a follower is reported as paused as well.
    if (CCameraPathActor* p = resultCall(frame, "isFollowerPaused", &a))
        setVeskoFrameBool(frame, 0, !p->hasFollower(a) || p->getFollowerSpeed(a) <= 0);
}

void CCameraPathActor_setFollowerTime_proxy(void* frame)
{
    CActor* a;
    if (CCameraPathActor* p = voidCall(frame, "setFollowerTime", &a))
        p->setFollowerTime(a, veskoFrameFloat(frame, 8));
}

void CCameraPathActor_getFollowerTime_proxy(void* frame)
{
    CActor* a;
    if (CCameraPathActor* p = resultCall(frame, "getFollowerTime", &a))
        setVeskoFrameFloat(frame, 0, p->getFollowerTime(a));
}

void CCameraPathActor_setFollowerSpeed_proxy(void* frame)
{
    CActor* a;
    if (CCameraPathActor* p = voidCall(frame, "setFollowerSpeed", &a))
        p->setFollowerSpeed(a, veskoFrameFloat(frame, 8));
}

void CCameraPathActor_getFollowerSpeed_proxy(void* frame)
{
    CActor* a;
    if (CCameraPathActor* p = resultCall(frame, "getFollowerSpeed", &a))
        setVeskoFrameFloat(frame, 0, p->getFollowerSpeed(a));
}

void CCameraPathActor_moveFollowerToStart_proxy(void* frame)
{
    CActor* a;
    if (CCameraPathActor* p = voidCall(frame, "moveFollowerToStart", &a))
        moveTo(p, a, 0);
}

void CCameraPathActor_moveFollowerToEnd_proxy(void* frame)
{
    CActor* a;
    // On a clamped path the next process detaches a follower whose time is still the total.
    if (CCameraPathActor* p = voidCall(frame, "moveFollowerToEnd", &a))
        moveTo(p, a, p->getTotalTime());
}

void CCameraPathActor_moveFollowerToKey_proxy(void* frame)
{
    CActor* a;
    // The key is passed on as a float and may lie between two keys; setFollowerTime keeps the
    // resulting time within the path.
    if (CCameraPathActor* p = voidCall(frame, "moveFollowerToKey", &a))
        moveTo(p, a, p->getTimeForKey(veskoFrameFloat(frame, 8)));
}

void CCameraPathActor_moveFollowerToPrevKey_proxy(void* frame)
{
    CActor* a;
    CCameraPathActor* p = voidCall(frame, "moveFollowerToPrevKey", &a);
    // Leaves early so that the -1 getFollowerTime gives for other actors is not turned into a key.
    if (!p || !p->hasFollower(a))
        return;
    // Between keys this goes to the one before the key last passed: at 2.6 floor gives 2 and the
    // target is key 1. Below key 1 the target is key 0.
    const float k = std::floor(p->getKeyForTime(p->getFollowerTime(a)));
    moveTo(p, a, p->getTimeForKey(k >= 1 ? k - 1 : 0));
}

void CCameraPathActor_moveFollowerToNextKey_proxy(void* frame)
{
    CActor* a;
    CCameraPathActor* p = voidCall(frame, "moveFollowerToNextKey", &a);
    if (!p || !p->hasFollower(a))
        return;
    // The counterpart of the step back: 2.6 rounds up to 3 and the target is key 4, while exactly
    // 2 leads to key 3.
    moveTo(p, a, p->getTimeForKey(std::ceil(p->getKeyForTime(p->getFollowerTime(a))) + 1));
}

void CCameraPathActor_getFollowerKey_proxy(void* frame)
{
    CActor* a;
    if (CCameraPathActor* p = resultCall(frame, "getFollowerKey", &a))
        setVeskoFrameFloat(frame, 0, p->hasFollower(a) ? p->getKeyForTime(p->getFollowerTime(a)) : -1.0f);
}

// Each signature has to agree with its proxy's helper: a method that returns a value needs
// resultCall, a void one voidCall, or the follower is read from the wrong place.
const SActorScriptMethod kMethods[] = {
    {"bool hasFollower(@CActor a)", CCameraPathActor_hasFollower_proxy},
    {"void addFollower(@CActor child)", CCameraPathActor_addFollower_proxy},
    {"void removeFollower(@CActor child)", CCameraPathActor_removeFollower_proxy},
    {"void pauseFollower(@CActor child)", CCameraPathActor_pauseFollower_proxy},
    {"void resumeFollower(@CActor child)", CCameraPathActor_resumeFollower_proxy},
    {"bool isFollowerPaused(@CActor child)", CCameraPathActor_isFollowerPaused_proxy},
    {"void setFollowerTime(@CActor child, float time)", CCameraPathActor_setFollowerTime_proxy},
    {"float getFollowerTime(@CActor child)", CCameraPathActor_getFollowerTime_proxy},
    {"void setFollowerSpeed(@CActor child, float speed)", CCameraPathActor_setFollowerSpeed_proxy},
    {"float getFollowerSpeed(@CActor child)", CCameraPathActor_getFollowerSpeed_proxy},
    {"void moveFollowerToStart(@CActor child)", CCameraPathActor_moveFollowerToStart_proxy},
    {"void moveFollowerToEnd(@CActor child)", CCameraPathActor_moveFollowerToEnd_proxy},
    {"void moveFollowerToKey(@CActor child, float key)", CCameraPathActor_moveFollowerToKey_proxy},
    {"void moveFollowerToPrevKey(@CActor child)", CCameraPathActor_moveFollowerToPrevKey_proxy},
    {"void moveFollowerToNextKey(@CActor child)", CCameraPathActor_moveFollowerToNextKey_proxy},
    {"float getFollowerKey(@CActor child)", CCameraPathActor_getFollowerKey_proxy},
};

} // namespace

void CCameraPathActor::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    // With a null registry the record is still filled and the class still exported.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_CEventCommand, "OnReachedStart", "onReachedStart",
          ENTITY_MEMBER_OFFSET(CCameraPathActor, onFollowerReachedStart), true, sizeof(CEventCommand));
    t.add(P::eDataType_CEventCommand, "OnReachedEnd", "onReachedEnd",
          ENTITY_MEMBER_OFFSET(CCameraPathActor, onFollowerReachedEnd), true, sizeof(CEventCommand));
    VeskoVirtualMachine::exportClass(kClass, "CSplinePath", -1);
    exportActorScriptMethods(kClass, kMethods);
}
