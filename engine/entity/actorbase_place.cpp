// CActorBase: placement (setPos, warpTo, the bounding box), the floor and
// velocity queries, model tags, the attachment tree and actors resting on
// a moving support.
#include "engine/entity/actorbase.h"

#include <cmath>

#include "engine/entity/actor_hooks.h"
#include "engine/entity/actor_net.h"
#include "engine/entity/entity_handle.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"

namespace {

// The floor probe: a ray from 2 above pos straight down, 100 long, with the
// collision purpose of floor probes.
const float kFloorProbeLift = 2.0f;
const float kFloorProbeLength = 100.0f;
const int kFloorProbePurpose = 8;
// Size of the X that marks an aim point.
const int kAimPointMarkSize = 2;

bool isValidCoordinate(float c)
{
    // A positive range test, so NaN is invalid.
    return c >= -CActorBase::kMaxCoordinate && c <= CActorBase::kMaxCoordinate;
}

bool isValidPosition(const CVector& p)
{
    return isValidCoordinate(p.x) && isValidCoordinate(p.y) && isValidCoordinate(p.z);
}

// The transform of a pose given as a position and a direction matrix (its
// rotation block is the matrix transposed).
CXForm poseXForm(const CVector& position, const CMatrix& rotation)
{
    CXForm x;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) x.m[r][c] = rotation.m[c][r];
        x.m[r][3] = 0.0f;
    }
    x.m[3][0] = position.x;
    x.m[3][1] = position.y;
    x.m[3][2] = position.z;
    x.m[3][3] = 1.0f;
    return x;
}

CMatrix directionMatrix(const CXForm& x)
{
    CMatrix m;
    x.extractDirMatrix_L2P(&m);
    return m;
}

// A height far below the level, in [-3000, -2000), for a physical actor
// whose position went bad.
float dropHeight()
{
    const float y = -3000.0f + 1000.0f * randomUnit();
    // The float product can round up to the top of the range.
    return y < -2000.0f ? y : std::nextafter(-2000.0f, -3000.0f);
}

// The actor whose moves carry `a` along: its attach parent, or else its
// support (an attached actor never rests).
CActorBase* moverOf(const CActorBase* a)
{
    if (a->attachParent) return asActorBase(a->attachParent);
    return a->restingOn ? asActorBase(a->restingOn) : nullptr;
}

// Walks the movers from `from`. When the walk reaches `target`, returns the
// first actor on the way that rests on its mover (null when every link is an
// attachment); *reached tells whether `target` was met. The walk is bounded
// by the number of live entities.
CActorBase* firstRestLinkOnPath(CActorBase* from, const CActorBase* target, bool* reached)
{
    CActorBase* rester = nullptr;
    int steps = 0;
    for (CActorBase* a = from; a && steps < kMaxEntities; a = moverOf(a), ++steps) {
        if (a == target) {
            *reached = true;
            return rester;
        }
        if (!rester && !a->attachParent && a->restingOn) rester = a;
    }
    *reached = false;
    return nullptr;
}

}  // namespace

CXForm CActorBase::getLocalToWorld() const
{
    CXForm x;
    x.setupLocalToParent(pos, orient);
    return x;
}

CVector CActorBase::getLookAtPoint()
{
    return pos + CVector(0.0f, kLookAtHeight, 0.0f);
}

int CActorBase::getObstacleBoxCount(CBoundingBox3D* boxes, int capacity)
{
    if (!boxes || capacity < 1) return 0;
    boxes[0] = boundingBox;
    return 1;
}

void CActorBase::setBoundingBox(const CBoundingBox3D& box)
{
    boundingBox = box;
    float* lo[3] = {&boundingBox.min.x, &boundingBox.min.y, &boundingBox.min.z};
    float* hi[3] = {&boundingBox.max.x, &boundingBox.max.y, &boundingBox.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float extent = *hi[axis] - *lo[axis];
        if (extent < kMinBoxExtent) {
            const float grow = (kMinBoxExtent - extent) * 0.5f;
            *lo[axis] -= grow;
            *hi[axis] += grow;
        }
    }
    const CVector diagonal = boundingBox.max - boundingBox.min;
    boundingSphereRadius = 0.5f * std::sqrt(diagonal * diagonal);
    refreshWorldBounds();
}

void CActorBase::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    const CVector oldPos = pos;
    const CMatrix oldRotation = rotation;

    if (position) {
        CVector target = *position;
        if (!isValidPosition(target)) {
            if (!getODEBody(nullptr))
                GTFO("\n**WARNING**\nActor %s tried to move to invalid position %g,%g,%g actor pos %g,%g,%g\n\n", name,
                     double(target.x), double(target.y), double(target.z), double(pos.x), double(pos.y),
                     double(pos.z));
            // A physical actor with a broken position drops far below the level.
            target = pos;
            if (target.y >= -1000.0f) target.y = dropHeight();
        }
        if (target != pos) {
            markPropertyChanged(CNetVar_pos::propertyIndex);
            pos = target;
        }
        if (!rotationMatrix) refreshWorldBounds();
    }
    if (rotationMatrix) {
        rotation = *rotationMatrix;
        const CEulerAngles angles = rotation.extractPBH();
        if (angles.pitch != orient.pitch || angles.heading != orient.heading || angles.bank != orient.bank) {
            markPropertyChanged(CNetVar_orient::propertyIndex);
            orient = angles;
        }
        refreshWorldBounds();
    }
    positionAttachedActors();
    notifyActorsRestingOnMeThatIMoved(oldPos, oldRotation);
}

namespace {

// The local part of a warp: stop resting, then move whatever differs.
void warpLocally(CActorBase& actor, const CVector& position, const CMatrix& rotationMatrix)
{
    actor.stopRestingOnActor();
    const CVector* newPos = (position != actor.pos) ? &position : nullptr;
    const CMatrix* newRotation = (rotationMatrix == actor.rotation) ? nullptr : &rotationMatrix;
    if (newPos || newRotation) actor.setPos(newPos, newRotation);
}

}  // namespace

void CActorBase::warpTo(const CVector& position, const CMatrix& rotationMatrix, bool unused)
{
    warpLocally(*this, position, rotationMatrix);
    if (actorNetworkCallsStayLocal()) {
        // What the warp call would do on arrival; the pose already matches,
        // so this moves nothing.
        if (getLocalRole() != 0) warpLocally(*this, position, rotationMatrix);
        return;
    }
    uint8_t payload[kWarpPayloadBytes];
    packWarpPayload(position, rotationMatrix, payload);
    sendActorNetworkCall(this, CRPC_net_warpToProxy::propertyIndex, payload, sizeof payload);
}

void CActorBase::warpToObjectToWorld(const CXForm& objectToWorld)
{
    warpTo(objectToWorld.extractTrans(), directionMatrix(objectToWorld), false);
}

void CActorBase::setPosEulerAngles(const CVector* position, const CEulerAngles* angles)
{
    if (!angles) {
        setPos(position, nullptr);
        return;
    }
    CMatrix turn;
    turn.genMatrix(*angles);
    setPos(position, &turn);
    keepExactAngles(turn, *angles);
}

void CActorBase::warpToEulerAngles(const CVector& position, const CEulerAngles& angles)
{
    CMatrix turn;
    turn.genMatrix(angles);
    warpTo(position, turn, false);
    keepExactAngles(turn, angles);
}

void CActorBase::keepExactAngles(const CMatrix& turn, const CEulerAngles& angles)
{
    // The angles extracted from the matrix may differ in the last bits (or
    // by a full turn); keep the ones the caller gave.
    if (rotation == turn &&
        (orient.pitch != angles.pitch || orient.heading != angles.heading || orient.bank != angles.bank)) {
        orient = angles;
        markPropertyChanged(CNetVar_orient::propertyIndex);
    }
}

// ---- Attachment --------------------------------------------------------------

void CActorBase::prepareChildForAttach(CActorBase* child)
{
    child->stopRestingOnActor();
    child->detachMe();
    for (CActorBase* a = this; a; a = a->attachParent ? asActorBase(a->attachParent) : nullptr)
        if (a == child) GTFO("CActorBase::attachActor - circular involving '%s' and '%s'", name, child->name);
    // This actor may ride (directly or further up) on the new child, as when
    // a dancer picks up the crate it stands on: the child would carry its
    // carrier and every move would come back round. Such a rider steps off.
    bool reached = false;
    if (CActorBase* rester = firstRestLinkOnPath(this, child, &reached)) rester->stopRestingOnActor();
}

void CActorBase::linkChild(CActorBase* child, const char* tagName)
{
    child->attachParent = asActor(this);
    child->attachedToTagName = tagName;
    child->nextAttachedSibling = firstAttachedChild;
    firstAttachedChild = asActor(child);
}

void CActorBase::attachActor(CActor* childActor)
{
    if (!childActor) return;
    CActorBase* child = asActorBase(childActor);
    prepareChildForAttach(child);
    linkChild(child, "");
    CXForm parentWorldToLocal;
    parentWorldToLocal.setupParentToLocal(pos, orient);
    child->attachXform = child->getLocalToWorld() * parentWorldToLocal;
    child->attachNotify();
}

void CActorBase::attachActorToTag(CActor* childActor, const char* tagName, bool useCurrentRelativePosition)
{
    if (!childActor) return;
    CActorBase* child = asActorBase(childActor);
    prepareChildForAttach(child);
    child->attachXform.identity();
    CXForm tagToBody;
    if (getTagToBodyMatrix(tagName, &tagToBody)) {
        tagToBody.noScale();
        if (useCurrentRelativePosition) {
            CXForm parentWorldToLocal;
            parentWorldToLocal.setupParentToLocal(pos, orient);
            child->attachXform = child->getLocalToWorld() * parentWorldToLocal * inverse(tagToBody);
        } else {
            const CXForm tagToWorld = tagToBody * getLocalToWorld();
            const CVector where = tagToWorld.extractTrans();
            const CMatrix turn = directionMatrix(tagToWorld);
            child->setPos(&where, &turn);
        }
    }
    linkChild(child, tagName ? tagName : "");
    child->attachNotify();
}

void CActorBase::attachToActor(CActor* parent)
{
    if (!parent)
        detachMe();
    else
        asActorBase(parent)->attachActor(asActor(this));
}

void CActorBase::detachMe()
{
    if (!attachParent) {
        attachedToTagName = "";
        return;
    }
    CActorBase* parent = asActorBase(attachParent);
    parent->detachNotify(asActor(this));
    CActor* sibling = nextAttachedSibling;
    attachParent = nullptr;
    attachedToTagName = "";
    nextAttachedSibling = nullptr;

    if (parent->firstAttachedChild == asActor(this)) {
        parent->firstAttachedChild = sibling;
        return;
    }
    for (CActor* link = parent->firstAttachedChild; link;) {
        CActorBase* a = asActorBase(link);
        if (a->nextAttachedSibling == asActor(this)) {
            a->nextAttachedSibling = sibling;
            return;
        }
        link = a->nextAttachedSibling;
    }
    GTFO("Attach list corruption detected detaching '%s'", name);
}

void CActorBase::positionAttachedActors()
{
    if (!firstAttachedChild) return;
    const CXForm localToWorld = getLocalToWorld();
    for (CActor* link = firstAttachedChild; link;) {
        CActorBase* child = asActorBase(link);
        // Read first: the child may detach itself in the call.
        link = child->nextAttachedSibling;
        child->attachParentMovedNotify(localToWorld);
    }
}

void CActorBase::attachParentMovedNotify(const CXForm& parentXform)
{
    CXForm world = attachXform * parentXform;
    CXForm tagToBody;
    if (!attachedToTagName.isEmpty() && attachParent &&
        asActorBase(attachParent)->getTagToBodyMatrix(attachedToTagName, &tagToBody)) {
        tagToBody.noScale();
        world = attachXform * tagToBody * parentXform;
    }
    if (!isValidPosition(world.extractTrans())) world.identity();
    warpTo(world.extractTrans(), directionMatrix(world), false);
}

// ---- Resting -------------------------------------------------------------------

void CActorBase::restOnActor(CActor* support, int part)
{
    if (!support || support == asActor(this) || support == restingOn || attachParent) return;
    // A support that this actor itself carries (it rests on this actor or
    // hangs from it, at any depth) would move this actor round in a loop.
    CActorBase* s = asActorBase(support);
    bool carried = false;
    firstRestLinkOnPath(s, this, &carried);
    if (carried) return;
    stopRestingOnActor();
    restingOn = support;
    restPart = part;
    nextRestingActor = s->firstRestingActor;
    s->firstRestingActor = asActor(this);
}

void CActorBase::stopRestingOnActor()
{
    if (!restingOn) return;
    CActorBase* support = asActorBase(restingOn);
    if (support->firstRestingActor == asActor(this)) {
        support->firstRestingActor = nextRestingActor;
    } else {
        for (CActor* link = support->firstRestingActor; link;) {
            CActorBase* a = asActorBase(link);
            if (a->nextRestingActor == asActor(this)) {
                a->nextRestingActor = nextRestingActor;
                break;
            }
            link = a->nextRestingActor;
        }
    }
    restingOn = nullptr;
    nextRestingActor = nullptr;
}

void CActorBase::restingOnActorNotify(SRestingOnActorNotify& notify)
{
    if (notify.type == 0)
        stopRestingOnActor();
    else if (notify.type == 1)
        warpTo(notify.newPos, notify.newRotation, false);
}

void CActorBase::releaseRiders()
{
    while (firstRestingActor) {
        CActorBase* rider = asActorBase(firstRestingActor);
        SRestingOnActorNotify notify = {};
        notify.type = 0;
        rider->restingOnActorNotify(notify);
        rider->stopRestingOnActor();
        // A rider whose override kept it on the list is unlinked here, so
        // the loop always ends.
        if (firstRestingActor == asActor(rider)) {
            firstRestingActor = rider->nextRestingActor;
            rider->restingOn = nullptr;
            rider->nextRestingActor = nullptr;
        }
    }
}

void CActorBase::notifyActorsRestingOnMeThatIMoved(const CVector& oldPos, const CMatrix& oldRotation)
{
    if (!firstRestingActor) return;
    if (!restOnActorValid) {
        releaseRiders();
        return;
    }
    if (pos == oldPos && rotation == oldRotation) return;
    notifyRidersOfMove(inverse(poseXForm(oldPos, oldRotation)) * poseXForm(pos, rotation), oldPos, oldRotation);
}

void CActorBase::notifyRidersOfMove(const CXForm& motion, const CVector& supportPos, const CMatrix& supportRotation)
{
    for (CActor* link = firstRestingActor; link;) {
        CActorBase* rider = asActorBase(link);
        link = rider->nextRestingActor;
        const CXForm moved = rider->getLocalToWorld() * motion;
        SRestingOnActorNotify notify;
        notify.type = 1;
        notify.supportOldPos = supportPos;
        notify.supportOldRotation = supportRotation;
        notify.newPos = moved.extractTrans();
        notify.newRotation = directionMatrix(moved);
        rider->restingOnActorNotify(notify);
    }
}

// ---- Floor, velocities and aim points --------------------------------------------

float CActorBase::getFloorHeight()
{
    const CVector start = pos + CVector(0.0f, kFloorProbeLift, 0.0f);
    const CVector end = start - CVector(0.0f, kFloorProbeLength, 0.0f);
    float t = 1.0f;
    if (gActorWorldHooks.rayHitTime &&
        gActorWorldHooks.rayHitTime(start, end, kFloorProbePurpose, asActor(this), &t))
        return start.y - kFloorProbeLength * t;
    return start.y - kFloorProbeLength;
}

CVector CActorBase::getBodyCog()
{
    return boundingBox.center();
}

CVector CActorBase::getAngularVelocity()
{
    if (attachParent) return asActorBase(attachParent)->getAngularVelocity();
    dxBody* body = getODEBody(nullptr);
    if (body && gActorPhysicsHooks.bodyAngularVel) return gActorPhysicsHooks.bodyAngularVel(body);
    return CVector(0.0f, 0.0f, 0.0f);
}

CVector CActorBase::getPointVelocity(const CVector& point)
{
    return getInertialVelocity() + getAngularVelocity().crossProduct(point - pos);
}

float CActorBase::getMass()
{
    dxBody* body = getODEBody(nullptr);
    if (body && gActorPhysicsHooks.bodyMass) return gActorPhysicsHooks.bodyMass(body);
    return 0.0f;
}

CVector CActorBase::getInertialVelocity()
{
    if (attachParent) return asActorBase(attachParent)->getPointVelocity(pos);
    dxBody* body = getODEBody(nullptr);
    if (body && gActorPhysicsHooks.bodyLinearVel) return gActorPhysicsHooks.bodyLinearVel(body);
    return CVector(0.0f, 0.0f, 0.0f);
}

void CActorBase::debugAimPoints()
{
    CVector points[kMaxAimPoints];
    const int count = getAimPointList(points);
    for (int i = 0; i < count && i < kMaxAimPoints; ++i) {
        if (gActorDebugDrawHooks.setARGB) gActorDebugDrawHooks.setARGB(255, 255, 0, 0);
        if (gActorDebugDrawHooks.drawAnX3D) gActorDebugDrawHooks.drawAnX3D(points[i], kAimPointMarkSize);
    }
}

CVector CActorBase::getWTargetPos()
{
    CVector points[kMaxAimPoints];
    if (getAimPointList(points) > 0) return pos + rotation.xformB2I(points[0]);
    return worldBoundsCenter;
}

bool CActorBase::getTagToBodyMatrix(const char* tagName, CXForm* out)
{
    if (CModelInstance* model = getModelInstancePtr())
        return gActorModelHooks.modelTagToBody && gActorModelHooks.modelTagToBody(model, tagName, out);
    if (CDeformableModelInstance* skinned = getDFMInstancePtr())
        return gActorModelHooks.dfmTagToBody && gActorModelHooks.dfmTagToBody(skinned, tagName, out);
    return false;
}
