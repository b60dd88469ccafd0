// CActorBase: class record and properties, construction and destruction,
// set-up, enabling, processing flags, BSP filing, the actor-list links and
// the creation and deletion of actors.
#include "engine/entity/actorbase.h"

#include <cstring>

#include "engine/core/strlist.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/mathutil.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"

// Takes an actor through its life, from a class name to a filed, listed object and back out again.
// Creation by name at a position lists the actor, sets it up and then warps it; set-up ends in the
// enabling step, which files the actor in the BSP once its state is done. A bspNode below zero
// means not filed, and a change of pose refiles an actor that is already filed. The hook tables
// start empty, so calls through them here test the entry first. Destruction undoes the sound, BSP,
// attachment, resting and list links.
SActorGameHooks gActorGameHooks = {};
SActorBspHooks gActorBspHooks = {};
SActorSoundHooks gActorSoundHooks = {};

// A type expression for onEnabled: actors that match it get no sound object there.
const char* const CActorBase::kIgnoredList =
    "CAINode|CSplinePath|CVolFog|CWayPoint|CTrigger|CLiteBulb|CSpinner|CBarrier|CScriptedPath|CProtectiveBars|CProp";

int32_t CActorBase::fileVersion = 1;
CNetEntityClassType CActorBase::NetCActorBase_networkPropertyList;
CEntityClassType CActorBase::registryEntry("CActorBase", nullptr, &CActorBase::fileVersion, 8,
                                           &CEntity::registryEntry, static_cast<int32_t>(sizeof(CActorBase)),
                                           &CActorBase::NetCActorBase_networkPropertyList);

namespace {

// The damage hook's argument block: the actor and the damage record.
const int kDamageFilterFrameBytes = 8;

// Box that a failed set-up leaves around the actor: 6 feet on each side.
CBoundingBox3D failedSetupBox()
{
    // Centred on the actor's origin, unlike the default box, which stands on it.
    return CBoundingBox3D(CVector(-3.0f, -3.0f, -3.0f), CVector(3.0f, 3.0f, 3.0f));
}

// An actor's box until its class sets one: 8 feet wide, 8 feet tall.
CBoundingBox3D defaultBox()
{
    // The centre is (0, 4, 0), so an unrotated actor's bounds centre lies 4 feet above its
    // position.
    return CBoundingBox3D(CVector(-4.0f, 0.0f, -4.0f), CVector(4.0f, 8.0f, 4.0f));
}

}  // namespace

// The actor starts as enabled but not set up, and onEnabled requires both before it files an actor
// outside the editor.
CActorBase::CActorBase()
    : levelSection(0),
      actorFlags(kActorFlagsDefault),
      createStatus(kCreateStatusEnabled),
      sortType(0),
      sortBias(0.0f),
      castShadows(true),
      allowRimLighting(false),
      lateScene(false),
      inMirrorScene(true),
      networked(false),
      pos(0.0f, 0.0f, 0.0f),
      orient(0.0f, 0.0f, 0.0f),
      warpRpc(this),
      enableRpc(this),
      effectGroup(0xFFFFFFFFu),
      setupState(kActorSetupNone),
      processPriority(kDefaultProcessPriority),
      processRadius(kDefaultProcessRadius),
      renderPrepared(false),
      boundingSphereRadius(0.0f),
      worldBoundsCenter(0.0f, 0.0f, 0.0f),
      bspNode(-1),
      centerRoom(-1),
      roomCount(0),
      damageFilterEvent("void <actor>_preGetHurt(@CActor actor, @SDamageInfo damage)", kDamageFilterFrameBytes),
      firstAttachedChild(nullptr),
      nextAttachedSibling(nullptr),
      attachParent(nullptr),
      restOnActorValid(true),
      restingOn(nullptr),
      restPart(-1),
      firstRestingActor(nullptr),
      nextRestingActor(nullptr),
      nextActor(nullptr),
      prevLink(nullptr),
      lastVisibleFrame(currentFrame() - kNeverVisibleFrames),
      enabledFrame(0),
      prevLinkInActor(false)
{
    name[0] = 0;
    std::memset(rooms, 0, sizeof rooms);
    rotation.identity();
    attachXform.identity();
    renderStats.reset();
    setBoundingBox(defaultBox());
    // Comes after the box, which the bounds centre is computed from. bspNode is still -1, so the
    // half-built actor is not handed to the BSP hook.
    refreshTransform();
}

CActorBase::~CActorBase()
{
    // Runs without the kIgnoredList test that onEnabled makes, so the hook is also called for
    // actors that were never registered.
    if (gActorSoundHooks.unregisterActorGameObject) gActorSoundHooks.unregisterActorGameObject(this);
    removeFromBsp();
    // The actor leaves its own parent first, then sheds its children. The loop ends because
    // detachMe on a child moves firstAttachedChild on; a detachMe that left the child linked would
    // hang here.
    detachMe();
    while (firstAttachedChild) asActorBase(firstAttachedChild)->detachMe();
    stopRestingOnActor();
    releaseRiders();
    detachFromList();
    createStatus = kCreateStatusDestroyed;
    setupState = kActorSetupNone;
    if (gActorGameHooks.removeFromHeroList) gActorGameHooks.removeFromHeroList(asActor(this));
    if (gActorGameHooks.removeFromSetActorList) gActorGameHooks.removeFromSetActorList(asActor(this));
}

// ---- Class registration -------------------------------------------------

void CActorBase::initClass(CEntityClassTypeRegistry* registry)
{
    // A null registry skips just this step; properties and script class are still set up.
    if (registry) registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    initProperties();
    VeskoVirtualMachine::exportClass("CActorBase", "CEntity", -1);
    VeskoVirtualMachine::forwardDeclareClass("CActor");
    VeskoVirtualMachine::forwardDeclareClass("CRoom");
    VeskoVirtualMachine::forwardDeclareClass("SDamageInfo");
    initClass_IMPL();
}

// ---- Time and network bookkeeping ----------------------------------------

int CActorBase::currentFrame()
{
    // Without the hook the frame is 0, so a new actor's lastVisibleFrame is -kNeverVisibleFrames.
    return gActorGameHooks.getFrameNumber ? gActorGameHooks.getFrameNumber() : 0;
}

void CActorBase::markPropertyChanged(int32_t propertyIndex)
{
    // Negative indices need their own test: -1 / 32 is 0 in C++, so an unregistered property would
    // otherwise mark a bit in word 0. Index 37 goes to word 1 of both masks.
    if (propertyIndex < 0 || propertyIndex >= CEntityClassType::kMaxProperties) return;
    const uint32_t bit = dirtyMaskBit(propertyIndex);
    dirtyMaskA[propertyIndex / 32] |= bit;
    dirtyMaskB[propertyIndex / 32] |= bit;
}

void CActorBase::onNetworkCreated(bool created)
{
    CEntity::onNetworkCreated(created);
    actorFlags |= kActorFlagDynamic;
}

// ---- Transform -------------------------------------------------------------

void CActorBase::refreshTransform()
{
    const CEulerAngles wrapped = wrapPi(orient);
    // The property is marked only when wrapping changed an angle, so an orientation already in
    // range causes no network change. A NaN angle compares unequal to everything and is marked
    // too.
    if (wrapped.pitch != orient.pitch || wrapped.heading != orient.heading || wrapped.bank != orient.bank) {
        markPropertyChanged(CNetVar_orient::propertyIndex);
        orient = wrapped;
    }
    // Built from the wrapped angles, and before the bounds, which are rotated by this matrix.
    rotation.genMatrix(orient);
    refreshWorldBounds();
}

void CActorBase::refreshWorldBounds()
{
    // The box is in the actor's frame, so its centre is rotated before the position is added. With
    // the default box, an unrotated actor at (10, 0, 5) gets (10, 4, 5).
    worldBoundsCenter = pos + rotation.xformB2I(boundingBox.center());
    if (bspNode >= 0 && gActorBspHooks.putActorIntoBsp) gActorBspHooks.putActorIntoBsp(asActor(this));
}

// ---- Set-up ------------------------------------------------------------------

bool CActorBase::setup(String& error, CStrList& warnings)
{
    refreshTransform();
    if (attachParent) {
        // Attached before set-up (a saved state, a template): redo the
        // attachment now that the pose is final. The call detaches first,
        // which empties the tag name, so keep a copy.
        CActorBase* parent = asActorBase(attachParent);
        if (attachedToTagName.isEmpty()) {
            parent->attachActor(asActor(this));
        } else {
            DynamicString tag;
            tag = attachedToTagName;
            parent->attachActorToTag(asActor(this), tag, false);
        }
    }
    lastVisibleFrame = currentFrame() - kNeverVisibleFrames;
    actorFlags &= ~uint32_t(kActorFlagProcessing);
    // The flags come from the concrete class through the virtual getClassType. This adds a warning
    // and does not fail the set-up.
    if (getClassType()->flags & CEntityClassType::kInheritedClassFlag)
        warnings.addf("Actor class '%s' is deprecated.  Please find another solution.", getClassName());
    // The damage event decides the result; everything before it has already taken effect when this
    // fails.
    return damageFilterEvent.setup(error);
}

bool CActorBase::setupGracefully(String& error, CStrList& warnings)
{
    setupState = kActorSetupInProgress;
    if (!setup(error, warnings)) {
        setupState = kActorSetupFailed;
        setBoundingBox(failedSetupBox());
        return false;
    }
    // Must precede onEnabled, which takes the actor out of the BSP unless the state is done.
    setupState = kActorSetupDone;
    // Applies the status the actor already has: a disabled actor goes through the disabling
    // branch, yet is still filed in editor mode.
    onEnabled(createStatus == kCreateStatusEnabled);
    return true;
}

void CActorBase::setupUngracefully()
{
    DynamicString error;
    CStrList warnings;
    if (!setupGracefully(error, warnings)) GTFO("Cant' setup actor %s.  %s", name, static_cast<const char*>(error));
}

// ---- Enabling and processing -----------------------------------------------

void CActorBase::enable(bool on)
{
    // createStatus is not touched here; onEnabled changes it. Without the hook the request has no
    // effect.
    if (gActorGameHooks.enableActor) gActorGameHooks.enableActor(asActor(this), on);
}

void CActorBase::onEnabled(bool on)
{
    const bool getsSound = !isOfType(kIgnoredList);
    if (on) {
        createStatus = kCreateStatusEnabled;
        if (getsSound && gActorSoundHooks.registerActorGameObject)
            gActorSoundHooks.registerActorGameObject(this, name);
    } else {
        // Processing stops while createStatus still reads enabled; the status changes at the end
        // of this branch.
        if (actorFlags & kActorFlagProcessing) stopProcessing(eStopProcessingReason_Disabled);
        stopRestingOnActor();
        releaseRiders();
        if (getsSound && gActorSoundHooks.unregisterActorGameObject) gActorSoundHooks.unregisterActorGameObject(this);
        createStatus = kCreateStatusDisabled;
    }
    // In editor mode a disabled actor stays filed. An actor whose set-up has not finished is kept
    // out in either case.
    if ((on || CEntity::editorMode) && setupState == kActorSetupDone) {
        if (bspNode < 0) insertIntoBsp();
    } else {
        removeFromBsp();
    }
}

void CActorBase::setProcessRadius(float radius)
{
    // Written as a positive test so that NaN is refused too.
    if (radius >= 0.0f) processRadius = radius;
}

// ---- BSP filing --------------------------------------------------------------

void CActorBase::insertIntoBsp()
{
    if (gActorBspHooks.putActorIntoBsp) gActorBspHooks.putActorIntoBsp(asActor(this));
}

void CActorBase::removeFromBsp()
{
    // The hook runs before the fields are reset, so it can still read where the actor was filed.
    // The rooms array keeps its old entries; a roomCount of 0 makes them void.
    if (gActorBspHooks.removeActorFromBsp) gActorBspHooks.removeActorFromBsp(asActor(this));
    bspNode = -1;
    centerRoom = -1;
    roomCount = 0;
}

void CActorBase::reinsertIntoBsp()
{
    // Refiles an actor that is already in; one that was never filed stays out.
    if (bspNode >= 0) insertIntoBsp();
}

// ---- Actor list links --------------------------------------------------------

void CActorBase::detachFromList()
{
    // prevLink holds the address of the pointer that leads here, either the list head or the
    // previous actor's nextActor, so one write unlinks both cases. In A, B, C, removing B sets A's
    // nextActor to C and C's prevLink to the address of A's nextActor. A null prevLink means not
    // listed, so a second call does nothing.
    if (!prevLink) return;
    *prevLink = nextActor;
    if (!nextActor) {
        // The last actor leaves: the list's tail moves back. The game base
        // finds the previous actor through this actor's links, so they are
        // still intact here.
        if (gActorGameHooks.updatePointerToLastActorInList) gActorGameHooks.updatePointerToLastActorInList(this);
    } else {
        CActorBase* next = asActorBase(nextActor);
        next->prevLink = prevLink;
        // When the first actor leaves, its successor inherits false here, since its prevLink now
        // points at the list head.
        next->prevLinkInActor = prevLinkInActor;
    }
    nextActor = nullptr;
    prevLink = nullptr;
    prevLinkInActor = false;
}

void CActorBase::addToEndOfList(CActor** head, CActor** tail)
{
    // Must come before tail is read: if this actor was the last one, detaching lets the game base
    // move the tail back, and a stale tail would link the actor to itself.
    detachFromList();
    if (*tail) {
        CActorBase* last = asActorBase(*tail);
        last->nextActor = asActor(this);
        prevLink = &last->nextActor;
        prevLinkInActor = true;
    } else {
        *head = asActor(this);
        prevLink = head;
        prevLinkInActor = false;
    }
    *tail = asActor(this);
    nextActor = nullptr;
}

CActor* CActorBase::getPrevActorInSituation() const
{
    // The first actor's prevLink points at the head variable, which lies in no actor, so the
    // subtraction below would give a meaningless address.
    if (!prevLink || !prevLinkInActor) return nullptr;
    const unsigned long offset = ENTITY_MEMBER_OFFSET(CActorBase, nextActor);
    // prevLink is the address of the previous actor's nextActor field; taking off that field's
    // offset gives the start of the object.
    return asActor(reinterpret_cast<CActorBase*>(reinterpret_cast<char*>(prevLink) - offset));
}

// ---- Deletion and creation ---------------------------------------------------

void CActorBase::deleteThis()
{
    delete this;
}

void deleteActor(CActor* actor)
{
    if (!actor) return;
    // Called while the actor is still whole, before any destructor has run.
    if (gActorGameHooks.aboutToRemoveActor) gActorGameHooks.aboutToRemoveActor(actor);
    asActorBase(actor)->deleteThis();
}

namespace {

// The registry's entity as an actor; an entity of a class that is not an
// actor is deleted again (a wrong class name in a level must not be used
// as an actor).
CActor* createActorByName(const char* className, String& message)
{
    if (!gActorClassRegistry) return nullptr;
    CEntity* entity = gActorClassRegistry->createByClassName(className, message);
    if (!entity) return nullptr;
    // Checked before the static_cast below, which makes no check of its own.
    if (!entity->isOfTypeHash(CActorBase::registryEntry.nameHash)) {
        message.printf("Class type %s is not an actor class", className ? className : "");
        delete entity;
        return nullptr;
    }
    return asActor(static_cast<CActorBase*>(entity));
}

}  // namespace

CActor* createActorOfType(const char* className, char* error)
{
    FastString message;
    CActor* actor = createActorByName(className, message);
    if (error) {
        // The caller's buffer must hold kEntityErrorBufferSize bytes: strncpy fills a short text
        // up with zeros, and the last byte is set by hand because a long text is cut without a
        // terminator. The actor returned here is neither listed nor set up.
        std::strncpy(error, message, kEntityErrorBufferSize - 1);
        error[kEntityErrorBufferSize - 1] = 0;
    }
    return actor;
}

CActor* createActorOfType(const char* className, const CVector& wPos)
{
    FastString message;
    CActor* actor = createActorByName(className, message);
    if (!actor) return nullptr;
    CActorBase* base = asActorBase(actor);
    // The name has to exist before set-up, because onEnabled passes it to the sound hook.
    if (gActorGameHooks.giveActorUniqueName) gActorGameHooks.giveActorUniqueName(actor);
    if (gActorGameHooks.addActorToList) gActorGameHooks.addActorToList(actor);

    DynamicString error;
    CStrList warnings;
    if (!base->setupGracefully(error, warnings)) {
        // Deletion also takes the actor off the list again, through its destructor. The error text
        // is dropped; the caller sees just null.
        deleteActor(actor);
        return nullptr;
    }

    CMatrix identity;
    identity.identity();
    base->warpTo(wPos, identity, false);
    // The angles extracted from the identity need not be exactly zero; an
    // unrotated actor reads as zero angles.
    if (base->rotation == identity &&
        (base->orient.pitch != 0.0f || base->orient.heading != 0.0f || base->orient.bank != 0.0f)) {
        base->orient = CEulerAngles(0.0f, 0.0f, 0.0f);
        base->markPropertyChanged(CActorBase::CNetVar_orient::propertyIndex);
    }
    return actor;
}
