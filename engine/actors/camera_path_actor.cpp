// CCameraPathActor (see camera_path_actor.h): keys with a focal length,
// the follower table and the per-frame step. Script methods are in
// camera_path_script.cpp.
#include "engine/actors/camera_path_actor.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <strings.h>

#include "engine/entity/actor_hooks.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_handle.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/writer.h"
#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/ptrword.h"

// Evaluates the spline with a focal length in world space and carries attached actors along it.
// bEval supplies a key in the path's own frame, wEval adds the zoom and the path's placement, and
// evalCamera and placeFollower build on that. The follower table runs parallel to the child list,
// so attachActor and detachNotify shift it together with the links, and an index holds only until
// the next of either. process places and advances the moving followers, then sends the script
// events, then detaches finished ones on a clamped path.
int32_t CCameraPathActor::fileVersion = 9;
CEntityClassType CCameraPathActor::registryEntry("CCameraPathActor", &CCameraPathActor::CreateFunc,
                                                 &CCameraPathActor::fileVersion, 9, &CSplinePath::registryEntry,
                                                 sizeof(CCameraPathActor), nullptr);

namespace {

// Clamped path times this close to 0 count as the start.
const float kStartEpsilon = 1e-30f;

} // namespace

void CCameraPathActor::CameraPathSKey::copyFrom(const SSplineKey& other)
{
    SSplineKey::copyFrom(other);
    // A plain SSplineKey has no focal length, so copying from one leaves these values alone. Both
    // are copied together because wEval blends the logarithm.
    if (const CameraPathSKey* camera = dynamic_cast<const CameraPathSKey*>(&other)) {
        focalLength = camera->focalLength;
        logFocalLength = camera->logFocalLength;
    }
}

CEntity* CCameraPathActor::CreateFunc()
{
    return new (std::nothrow) CCameraPathActor;
}

CCameraPathActor::CCameraPathActor()
    : CSplinePath(int(sizeof(CameraPathSKey))),
      onFollowerReachedStart("void <actor>_onFollowerReachedStart(@CCameraPathActor thisPtr, @CActor followerPtr)", 8),
      onFollowerReachedEnd("void <actor>_onFollowerReachedEnd(@CCameraPathActor thisPtr, @CActor followerPtr)", 8),
      followers(), followerCount(0)
{
    processPriority = kPathProcessPriority;
}

CCameraPathActor::~CCameraPathActor()
{
    // Let the riders go here, while detachNotify is still this class's: it
    // gives each its own priority back and clears its pointer to the path.
    while (firstAttachedChild)
        asActorBase(firstAttachedChild)->detachMe();
}

bool CCameraPathActor::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing);
    setupPath();
    for (SFollower& f : followers)
        f = SFollower();
    followerCount = 0;
    return onFollowerReachedStart.setup(error) && onFollowerReachedEnd.setup(error);
}

void CCameraPathActor::setupPath()
{
    CSplinePath::setupPath();
    // Has to run again after a focal length changes: readKeyProperty stores only the plain value,
    // while wEval blends the logarithms computed here.
    for (int i = 0; i < getKeyCount(); ++i) {
        CameraPathSKey* key = static_cast<CameraPathSKey*>(getKey(i));
        key->logFocalLength = std::log(key->focalLength);
    }
}

// ---- Level text of a key -------------------------------------------------------------

bool CCameraPathActor::readKeyProperty(int index, const char* tag, CInStream& in, String& error)
{
    if (!strcasecmp(tag, "focalLength"))
        return CRWBase::readText_float(in, &static_cast<CameraPathSKey*>(getKey(index))->focalLength, error, false);
    return CSplinePath::readKeyProperty(index, tag, in, error);
}

bool CCameraPathActor::writeKey(int index, CWriter& writer, String& error)
{
    return CSplinePath::writeKey(index, writer, error) &&
           writer.write_float("focalLength", &static_cast<CameraPathSKey*>(getKey(index))->focalLength, error);
}

// ---- Evaluation --------------------------------------------------------------------------

void CCameraPathActor::wEval(float time, CameraPathSKey* key) const
{
    if (!key)
        return;
    SEvalResult result;
    bEval(time, key, &result);
    const CameraPathSKey* a = static_cast<const CameraPathSKey*>(result.keyA);
    const CameraPathSKey* b = static_cast<const CameraPathSKey*>(result.keyB);
    // Between two keys the logarithms are blended, so zoom changes by ratio: 28 and 112 at weights
    // 0.5 and 0.5 give 56, where a plain mean would give 70. If a key is missing, the length
    // already in the output stays.
    if (a && b)
        key->focalLength = a == b ? a->focalLength
                                  : std::exp(result.weightA * a->logFocalLength + result.weightB * b->logFocalLength);
    key->position = pos + rotation.xformB2I(key->position);
    // Angles cannot simply be added, so the key's turn is composed with the path's as matrices,
    // key first, and read back as angles.
    CXForm local, world;
    local.setupLocalToParent(CVector(0, 0, 0), key->orient);
    world.setupLocalToParent(pos, orient);
    key->orient = (local * world).extractPBH_L2P();
}

void CCameraPathActor::evalCamera(float time, CVector* position, CEulerAngles* angles, float* focalLength) const
{
    CameraPathSKey key;
    wEval(time, &key);
    if (position)
        *position = key.position;
    if (angles)
        *angles = key.orient;
    if (focalLength)
        *focalLength = key.focalLength;
}

// ---- Followers -----------------------------------------------------------------------

int CCameraPathActor::followerIndex(const CActor* actor) const
{
    if (!actor)
        return -1;
    int i = 0;
    // A child found beyond the table also gives -1, so a result of 0 or more can index followers
    // directly.
    for (CActor* child = firstAttachedChild; child; child = asActorBase(child)->nextAttachedSibling, ++i)
        if (child == actor)
            return i < followerCount ? i : -1;
    return -1;
}

CActor* CCameraPathActor::followerAt(int index) const
{
    CActor* child = firstAttachedChild;
    for (int i = 0; child && i < index; ++i)
        child = asActorBase(child)->nextAttachedSibling;
    return child;
}

void CCameraPathActor::attachActor(CActor* child)
{
    // Refused before the base links the child: a 33rd one would stand in the list without a table
    // entry.
    if (!child || followerCount >= kMaxFollowers)
        return;
    // The shift below runs from the top down so that no entry is lost: with two followers, entry 1
    // goes to 2, then 0 to 1.
    CSplinePath::attachActor(child);
    // The new child heads the list: its entry goes first.
    for (int i = followerCount; i > 0; --i)
        followers[i] = followers[i - 1];
    CActorBase* base = asActorBase(child);
    // The actor's own priority is saved before the next line replaces it; detachNotify restores it
    // from here.
    followers[0] = {0.0f, 1.0f, base->processPriority};
    base->processPriority = kFollowerProcessPriority;
    if (child->getLocalRole() == 0)
        child->net_putOnSplineV(NetHActor(asActorBase(this)));
    ++followerCount;
    actorFlags |= kActorFlagWantsProcessing;
}

// Needs the child still linked, since its entry is found by its place in the list. The other
// entries close up in order: with A, B, C and B leaving, A and C become entries 0 and 1, as the
// list will have them.
void CCameraPathActor::detachNotify(CActor* child)
{
    CSplinePath::detachNotify(child);
    SFollower rebuilt[kMaxFollowers];
    int count = 0;
    int i = 0;
    for (CActor* c = firstAttachedChild; c && i < followerCount; c = asActorBase(c)->nextAttachedSibling, ++i) {
        if (c == child) {
            asActorBase(c)->processPriority = followers[i].savedPriority;
            if (c->getLocalRole() == 0)
                c->net_takeOffSplineV();
            continue;
        }
        rebuilt[count++] = followers[i];
    }
    for (int j = 0; j < count; ++j)
        followers[j] = rebuilt[j];
    if (count < kMaxFollowers)
        followers[count] = {0.0f, 0.0f, kDefaultProcessPriority};
    followerCount = count;
    if (followerCount == 0)
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
}

void CCameraPathActor::addFollower(CActor* actor)
{
    // An actor already on this path is left alone; attaching it again would add a second table
    // entry for it.
    if (actor && asActorBase(actor)->attachParent != asActor(this))
        attachActor(actor);
}

void CCameraPathActor::removeFollower(CActor* actor)
{
    if (followerCount > 0 && actor && asActorBase(actor)->attachParent == asActor(this))
        asActorBase(actor)->detachMe();
}

void CCameraPathActor::setFollowerTime(CActor* actor, float time)
{
    // With a total of 10, a time of 12 becomes 10 and -3 becomes 0. Only the entry changes; the
    // actor moves when placeFollower next runs for it.
    const int i = followerIndex(actor);
    // A time that is not a number clamps to the start rather than staying
    // NaN, which no later step or end test could move on from.
    if (i >= 0)
        followers[i].time = time == time ? std::min(std::max(time, 0.0f), getTotalTime()) : 0.0f;
}

void CCameraPathActor::setFollowerSpeed(CActor* actor, float speed)
{
    const int i = followerIndex(actor);
    if (i < 0)
        return;
    followers[i].speed = speed;
    // The time goes out with the speed, so the message tells both where the follower stands and
    // how fast it goes on.
    if (actor->getLocalRole() == 0)
        actor->net_setSplineSpeedAndTimeV(NetHActor(asActorBase(this)), speed, followers[i].time);
}

float CCameraPathActor::getFollowerTime(CActor* actor) const
{
    const int i = followerIndex(actor);
    return i >= 0 ? followers[i].time : -1.0f;
}

float CCameraPathActor::getFollowerSpeed(CActor* actor) const
{
    const int i = followerIndex(actor);
    return i >= 0 ? followers[i].speed : -1.0f;
}

// ---- Frame step ------------------------------------------------------------------------

void CCameraPathActor::placeFollower(int index)
{
    CActor* follower = followerAt(index);
    if (!follower)
        return;
    CameraPathSKey key;
    wEval(followers[index].time, &key);
    asActorBase(follower)->setPosEulerAngles(&key.position, &key.orient);
}

void CCameraPathActor::positionAttachedActors()
{
    // Includes paused followers, which process passes over.
    for (int i = 0; i < followerCount; ++i)
        placeFollower(i);
}

void CCameraPathActor::callReached(CEventCommand& event, CActor** list, int count)
{
    const int kind = event.getKind();
    if (kind != 4 && kind != 5)
        return;
    // Held by handle: one follower's event may delete another of the list.
    CEntityHandle<CActor> handles[kMaxFollowers];
    for (int i = 0; i < count; ++i)
        handles[i] = CEntityHandle<CActor>(list[i]);
    for (int i = 0; i < count; ++i) {
        CActor* follower = handles[i].ptr();
        if (!follower)
            continue;
        uint32_t frame[2] = {ptrToWord(asActor(this)), ptrToWord(follower)};
        FastString error;
        event.call(frame, sizeof frame, &error);
    }
}

void CCameraPathActor::process(float dt)
{
    if (!firstAttachedChild || followerCount < 1) {
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
        return;
    }
    const float total = getTotalTime();
    // Gathered during the walk and reported after it, since an event may attach or detach
    // followers and so shift the list and the table under the loop.
    CActor* reachedStart[kMaxFollowers];
    CActor* reachedEnd[kMaxFollowers];
    int starts = 0, ends = 0;
    int i = 0;
    for (CActor* c = firstAttachedChild; c && i < followerCount; c = asActorBase(c)->nextAttachedSibling, ++i) {
        SFollower& f = followers[i];
        // Negated so that a NaN speed is skipped along with zero and negative ones. Such followers
        // are neither placed nor advanced.
        if (!(f.speed > 0))
            continue;
        // Uses the time before this step, so a follower at time 0 is placed exactly at the start
        // before it moves on.
        placeFollower(i);
        const float old = f.time;
        const float now = old + f.speed * dt;
        f.time = now;
        bool start = false, end = false;
        if (loopType == eLoop_Clamp) {
            // The start counts in the step that leaves time 0, the end in the one that crosses the
            // total: with a total of 10, going from 9.9 to 10.1 reports the end.
            start = old > -kStartEpsilon && old < kStartEpsilon;
            end = now >= total && old < total;
        } else if (loopType == eLoop_Wrap && total > 0) {
            // Only these copies are folded; the stored time keeps growing. With a total of 10,
            // going from 9.9 to 10.1 gives 9.9 and 0.1, and the drop marks the crossing. Exactly
            // 10 stays 10, so the crossing is reported one step later.
            const float a = old > total ? old - total * std::floor(old / total) : old;
            const float b = now > total ? now - total * std::floor(now / total) : now;
            start = end = b < a;
        } else if (loopType == eLoop_PingPong && total > 0 && now > total) {
            const bool odd = std::fmod(std::floor(now / total), 2.0f) != 0;
            end = odd;
            start = !odd;
        }
        if (start)
            reachedStart[starts++] = c;
        if (end)
            reachedEnd[ends++] = c;
    }
    callReached(onFollowerReachedStart, reachedStart, starts);
    callReached(onFollowerReachedEnd, reachedEnd, ends);
    // Times are read again after the events, so an end event that sets a follower back keeps it on
    // the path. Speed plays no part: a paused follower at the end is detached too.
    if (loopType == eLoop_Clamp) {
        // Collected first: detaching reorders the table.
        CActor* done[kMaxFollowers];
        int finished = 0;
        i = 0;
        for (CActor* c = firstAttachedChild; c && i < followerCount; c = asActorBase(c)->nextAttachedSibling, ++i)
            if (followers[i].time >= total)
                done[finished++] = c;
        for (int j = 0; j < finished; ++j)
            asActorBase(done[j])->detachMe();
    }
    if (followerCount == 0)
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
}

// ---- Start-up ----------------------------------------------------------------------------

void installCameraPathServices()
{
    gCameraPathHooks.addFollower = [](CCameraPathActor* path, CActor* actor) { path->addFollower(actor); };
    gCameraPathHooks.removeFollower = [](CCameraPathActor* path, CActor* actor) { path->removeFollower(actor); };
    gCameraPathHooks.setFollowerSpeed = [](CCameraPathActor* path, CActor* actor, float speed) {
        path->setFollowerSpeed(actor, speed);
    };
    gCameraPathHooks.setFollowerTime = [](CCameraPathActor* path, CActor* actor, float time) {
        path->setFollowerTime(actor, time);
    };
    gCameraPathHooks.getFollowerSpeed = [](CCameraPathActor* path, CActor* actor) {
        return path->getFollowerSpeed(actor);
    };
    gCameraPathHooks.getFollowerTime = [](CCameraPathActor* path, CActor* actor) {
        return path->getFollowerTime(actor);
    };
}

void uninstallCameraPathServices()
{
    gCameraPathHooks.getFollowerTime = nullptr;
    gCameraPathHooks.getFollowerSpeed = nullptr;
    gCameraPathHooks.setFollowerTime = nullptr;
    gCameraPathHooks.setFollowerSpeed = nullptr;
    gCameraPathHooks.removeFollower = nullptr;
    gCameraPathHooks.addFollower = nullptr;
}
