// CCinematicSkeletonModel (see cinematic_skeleton_model.h).
#include "game/actors/cinematic_skeleton_model.h"

#include <cstring>
#include <new>

#include "engine/actors/actor_script.h"
#include "engine/anim/animation_event.h"
#include "engine/anim/blend_channel.h"
#include "engine/anim/character_info.h"
#include "engine/anim/cloth_sim.h"
#include "engine/anim/deformable_model.h"
#include "engine/anim/skeletal_sim_file.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/file/writer.h"
#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/ptrword.h"
#include "engine/render/display_list.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/anim_sync.h"
#include "game/actors/cloth_fidelity.h"

// Sets up, animates, draws and scripts a skinned prop, either alone or tied to another as leader
// and follower. setup chooses the variant and model, dresses it and starts its animation; from
// then on each process step moves the animation on, poses the model and only then updates the
// bounding box, attached actors and cloth, which depend on the pose. syncWith ties two models
// through syncMaster and syncFollower, and unlink clears those links. While tied, the follower
// takes its animation time, and its place if the leader has the tag, from the leader instead of
// advancing by itself. lastPos carries the position from which the next cloth step measures
// movement.
const char* const kCinematicSkeletonDefaultModel = "props\\pot_plant_vase.dfm";
const char* const kCinematicSkeletonSyncTag = "sync";

int32_t CCinematicSkeletonModel::fileVersion = 2;
CEntityClassType CCinematicSkeletonModel::registryEntry("CCinematicSkeletonModel",
                                                        &CCinematicSkeletonModel::CreateFunc,
                                                        &CCinematicSkeletonModel::fileVersion, 2,
                                                        &CActor::registryEntry, sizeof(CCinematicSkeletonModel),
                                                        nullptr);

namespace {

const char* const kClass = "CCinematicSkeletonModel";
// The animation a model plays from set-up on.
const int kStartAnimation = 1;
// Process priority of a model before it follows anyone.
const int32_t kDefaultSavedPriority = 100;
// The signal value an animation sends at its end.
const int32_t kEndOfAnimationSignal = 1;
// Parts whose names begin with this are hidden.
const char kHiddenPartPrefix[] = "c_";
// Scene bits for which the model is drawn; the first node's own bit.
const int kDrawnSceneBits = 0x807;
const int kFirstNodeFlag = 0x800;

CCinematicSkeletonModel* cinematicModel(void* frame, int offset, const char* method)
{
    // A null result means the frame held no usable object; each proxy then returns without calling
    // anything.
    return actorScriptObject<CCinematicSkeletonModel>(frame, offset, kClass, method);
}

void CCinematicSkeletonModel_setAnimation_proxy(void* frame)
{
    if (CCinematicSkeletonModel* m = cinematicModel(frame, kActorScriptObjectNoResult, "setAnimation"))
        m->setAnimation(veskoFrameText(frame, 4));
}

void CCinematicSkeletonModel_syncWith_proxy(void* frame)
{
    // The bool result takes offset 0 of the frame, so the arguments sit at 8 and 12; setAnimation,
    // which returns nothing, finds its text at 4. These offsets must match the signatures in
    // kMethods.
    if (CCinematicSkeletonModel* m = cinematicModel(frame, kActorScriptObjectScalarResult, "syncWith"))
        setVeskoFrameBool(frame, 0,
                          m->syncWith(veskoFrameObject<CCinematicSkeletonModel>(frame, 8), veskoFrameText(frame, 12)));
}

void CCinematicSkeletonModel_stopSync_proxy(void* frame)
{
    if (CCinematicSkeletonModel* m = cinematicModel(frame, kActorScriptObjectNoResult, "stopSync"))
        m->stopSync();
}

const SActorScriptMethod kMethods[] = {
    {"void setAnimation(string animationName)", CCinematicSkeletonModel_setAnimation_proxy},
    {"bool syncWith(@CCinematicSkeletonModel withWhom, string animationName)", CCinematicSkeletonModel_syncWith_proxy},
    {"void stopSync()", CCinematicSkeletonModel_stopSync_proxy},
};

// The animation of that name in the instance's skeleton; -1 without a
// model or such an animation.
int findAnimation(const CDeformableModelInstance& instance, const char* name)
{
    if (!instance.getModelPtr() || !name)
        return -1;
    const CSkeleton* skeleton = instance.getSkeletonPtr();
    return skeleton ? skeleton->findAnimationByName(name, nullptr) : -1;
}

// What channel 0 plays; -1 without a channel.
int channelZeroAnimation(const CDeformableModelInstance& instance)
{
    // The -1 differs from kStartAnimation, so setup also starts the animation on a model whose
    // channel 0 is missing.
    const CBlendChannel* c = instance.getChannelCount() > 0 ? instance.getChannel(0) : nullptr;
    return c ? c->animation : -1;
}

} // namespace

CEntity* CCinematicSkeletonModel::CreateFunc()
{
    // The nothrow form makes a failed allocation return null to the caller instead of throwing.
    return new (std::nothrow) CCinematicSkeletonModel;
}

void CCinematicSkeletonModel::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    typedef CCinematicSkeletonModel C;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_String, "Character info file", "charInfoFilename", ENTITY_MEMBER_OFFSET(C, charInfoFilename),
          true, sizeof(DynamicString));
    t.add(P::eDataType_CDFMInstance, "Model file", "modelInstance", ENTITY_MEMBER_OFFSET(C, modelInstance), true,
          sizeof(CDeformableModelInstance));
    t.add(P::eDataType_Int, "Collides ?", "useCollision", ENTITY_MEMBER_OFFSET(C, useCollision), true,
          sizeof(int32_t));
    t.add(P::eDataType_CEventCommand, "Event to raise at end of animation signal", "eventToRaiseAtSignal",
          ENTITY_MEMBER_OFFSET(C, eventToRaiseAtSignal), true, sizeof(CEventCommand));
    VeskoVirtualMachine::exportClass(kClass, "CActor", -1);
    exportActorScriptMethods(kClass, kMethods);
}

CCinematicSkeletonModel::CCinematicSkeletonModel()
    : lastPos(0, 0, 0), charInfo(nullptr), variant(nullptr), clothMode(0), clothSim(nullptr), useCollision(1),
      eventToRaiseAtSignal("void <actor>_onSignal(@CCinematicSkeletalModel csm)", 4), syncMaster(nullptr),
      syncFollower(nullptr), savedProcessPriority(kDefaultSavedPriority)
{
    charInfoFilename = "";
    charInfoVariantName = kRandomVariantName;
    modelInstance.setModelName(kCinematicSkeletonDefaultModel);
}

CCinematicSkeletonModel::~CCinematicSkeletonModel()
{
    // A partner must not keep a link to a model that is gone.
    if (syncFollower)
        unlink(this, syncFollower, true);
    // The model's own priority no longer matters, so it is not restored; a surviving follower got
    // its own back just above.
    if (syncMaster)
        unlink(syncMaster, this, false);
    delete clothSim;
    clothSim = nullptr;
    // The character info is shared and counted by its manager, so the reference is handed back
    // rather than the object deleted. The cloth simulation belongs to this model alone.
    if (charInfo)
        CCharacterInfoManager::removeReference(charInfo);
    charInfo = nullptr;
}

bool CCinematicSkeletonModel::setup(String& error, CStrList& warnings)
{
    // Reset first, so that a set-up without an info file does not go on with the variant of an
    // earlier one.
    variant = nullptr;
    const char* file = charInfoFilename;
    if (file && file[0]) {
        if (!selectCharacterVariant(file, charInfoVariantName, charInfo, variant, error, warnings))
            return false;
        // The variant's model replaces the one from the model property. This must come before
        // cache, which loads the model by this name.
        modelInstance.setModelName(variant->modelName);
    }
    if (!CActor::setup(error, warnings))
        return false;
    if (!modelInstance.cache(error, warnings))
        return false;
    clothMode = 0;
    if (variant) {
        // Dressing works on the loaded model instance, so it waits until cache has succeeded.
        if (!charInfo->setupVariantModelInstance(variant, &modelInstance, error))
            return false;
        clothMode = variant->clothFlag;
        if (clothMode != 0) {
            // A simulation left from an earlier set-up is used again rather than allocated a
            // second time.
            if (!clothSim)
                clothSim = new (std::nothrow) CClothSim;
            if (!clothSim)
                GTFO("CCinematicSkeletonModel::setup - Out of memory allocating cloth sim");
            char name[kSkeletalSimFileNameSize];
            // The cloth file is named after the model, with the extension .jug. If it cannot be
            // loaded or fitted to the model, the whole set-up fails.
            CSkeletalSimFileCache::makeFileName(modelInstance.getModelName(), ".jug", name, sizeof name);
            if (!clothSim->load(name, error) || !clothSim->setup(&modelInstance, error))
                return false;
        }
    }
    // An instance already playing this animation is left alone, so that its playback does not
    // start over.
    if (channelZeroAnimation(modelInstance) != kStartAnimation)
        modelInstance.setAnimation(kStartAnimation, 0.0f, -1.0f, 0);
    if (const CDeformableModel* model = modelInstance.getModelPtr()) {
        const int parts = modelInstance.getPartCount();
        // The length compared leaves out the terminating zero: the array holds 3 bytes, so 2 are
        // compared. A part named "c_hat" is hidden while "cape" stays, and the test is
        // case-sensitive.
        for (int i = 0; i < parts; ++i)
            if (std::strncmp(model->part(i).name, kHiddenPartPrefix, sizeof kHiddenPartPrefix - 1) == 0)
                modelInstance.setPartStatus(i, false);
    }
    setBoundingBox(modelInstance.getGoodBoundingBox());
    if (useCollision)
        actorFlags |= kActorFlagCollidable;
    return eventToRaiseAtSignal.setup(error);
}

void CCinematicSkeletonModel::process(float dt)
{
    // A cinematic drives the pose itself, so nothing is advanced here; onCinematApplied keeps the
    // bounding box up to date meanwhile.
    if (actorFlags & kActorFlagCinematControl)
        return;
    modelInstance.resetMovement();
    // A follower must not advance as well: its own step would carry it away from the leader's
    // animation time.
    if (syncMaster)
        syncWithMaster(dt);
    else
        modelInstance.advance(dt);
    // The channels only hold times until this call turns them into bone positions. The box, the
    // attached actors and the cloth below read those, so they come after it.
    modelInstance.poseToAnimation();
    setBoundingBox(modelInstance.getGoodBoundingBox());
    positionAttachedActors();
    processClothSim(dt);
}

void CCinematicSkeletonModel::processClothSim(float dt)
{
    if (clothMode == eClothFidelity_None || !clothSim)
        return;
    // The movement since the last step is turned from world axes into the model's own. An
    // unrotated model that went from x = 1 to x = 3 passes (2, 0, 0).
    CVector moved = rotation.xformI2B(pos - lastPos);
    if (!stepClothAtFidelity(*clothSim, clothMode, dt, &modelInstance, &moved, &pos, &rotation))
        GTFO("CCinematicSkeletonModel::processClothSim - Don't know how to handle cloth sim mode %d", int(clothMode));
    // The next step measures its movement from here: a model moved once
    // drags its cloth once, not on every frame after.
    lastPos = pos;
}

void CCinematicSkeletonModel::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    // Must be saved before the base call, which replaces pos; afterwards the movement would always
    // measure zero.
    lastPos = pos;
    CActor::setPos(position, rotationMatrix);
}

void CCinematicSkeletonModel::onCinematApplied(bool applied)
{
    CActor::onCinematApplied(applied);
    // process returns early under cinematic control, so the box has to be refreshed here to fit
    // the pose the cinematic has just set.
    setBoundingBox(modelInstance.getGoodBoundingBox());
}

bool CCinematicSkeletonModel::collideWithMe(CCollisionInfo& query)
{
    return collideWithMySkeletalModel(query, modelInstance);
}

CDisplayListNode* CCinematicSkeletonModel::addToDisplayList(CDisplayList& list)
{
    // Everything added from here on is placed by this transform, until instanceRestore below takes
    // it off again. The two calls must stay paired on every path.
    list.instance(pos, rotation);
    int flags = modelInstance.getDisplayListFlags();
    if (!castShadows)
        flags &= ~kNodeShadowCaster;
    // The result holds the bits of flags for which the box is seen. When none of the drawn bits is
    // among them no node is added and the method returns null.
    const int seen = list.checkBox(getBoundingBox(), flags);
    CDisplayListNode* first = nullptr;
    if (seen & kDrawnSceneBits) {
        SDeformableModelRenderOptions options;
        options.setDefaults();
        options.drawOpaque = true;
        options.drawTranslucent = false;
        // The model goes in twice, first its opaque and then its translucent parts. Each pass
        // drops the node bit of the other kind, and only this first one carries kFirstNodeFlag.
        first = modelInstance.addToDisplayListNoTrivialReject(list, (seen | kFirstNodeFlag) & ~kNodeTransparent, this,
                                                               options);
        if (first)
            first->callerWord1 = int(ptrToWord(syncMaster));
        options.drawOpaque = false;
        options.drawTranslucent = true;
        CDisplayListNode* second =
            modelInstance.addToDisplayListNoTrivialReject(list, seen & ~kNodeOpaque, this, options);
        // The caller gets one node that leads to both: the translucent node hangs from the opaque
        // one, or is returned itself when the opaque pass added nothing.
        if (first)
            first->linkedNode = second;
        else
            first = second;
    }
    list.instanceRestore();
    markVisible();
    return first;
}

int CCinematicSkeletonModel::getMemorySizeInBytes() const
{
    return CActor::getMemorySizeInBytes() + modelInstance.getMemoryUsage();
}

void CCinematicSkeletonModel::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

bool CCinematicSkeletonModel::readPropertyText(const char* tag, CInStream& in, String& error)
{
    // The variant name is not among the properties added in initClass, so it is read here and
    // written in writeText under the same tag. Other tags go to the base class.
    if (tag && __zel_stricmp(tag, "charInfoVariantName") == 0)
        return CRWBase::readText_String(in, &charInfoVariantName, error);
    return CActor::readPropertyText(tag, in, error);
}

bool CCinematicSkeletonModel::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error))
        return false;
    return writer.write_String("charInfoVariantName", &charInfoVariantName, error);
}

void CCinematicSkeletonModel::animationEventHandler(const SAnimationEvent* event)
{
    if (!event)
        return;
    switch (event->type) {
    case eAnimationEvent_Generic:
        // Generic events with another value are ignored.
        if (event->value == kEndOfAnimationSignal)
            callEventCommandPassingThis(eventToRaiseAtSignal);
        break;
    case eAnimationEvent_Sound: {
        const SAnimationSoundEventData* sound = event->sound;
        if (!sound || !sound->sound)
            break;
        CVector where;
        // Stays null when the event names neither a bone nor a tag; the sound call then gets no
        // position of its own.
        const CVector* at = nullptr;
        // A bone index outside the model, such as -1, falls through to the tag instead of being
        // used to read a bone.
        if (sound->bone >= 0 && sound->bone < modelInstance.getBoneCount()) {
            where = pos + rotation.xformB2I(modelInstance.getBoneOrgInBodySpace(sound->bone));
            at = &where;
        } else if (sound->tag[0]) {
            CXForm tagToBody;
            // The tag's place is carried from body to world space by multiplying left to right. If
            // the model or the tag is missing, the sound is placed at the actor's target position.
            if (modelInstance.getModelPtr() && modelInstance.getTagToBodyMatrix(sound->tag, &tagToBody, nullptr, -1))
                where = (tagToBody * getLocalToWorld()).extractTrans();
            else
                where = getWTargetPos();
            at = &where;
        }
        playAnimationSoundEvent(*sound, at, this);
        break;
    }
    case eAnimationEvent_Effect:
        if (event->effect)
            startAnimationEffectEvent(*event->effect, &modelInstance, &pos, &rotation);
        break;
    default:
        break;
    }
}

void CCinematicSkeletonModel::setAnimation(const char* animationName)
{
    const int animation = findAnimation(modelInstance, animationName);
    if (animation >= 0)
        modelInstance.setAnimation(animation, 0.0f, -1.0f, 0);
}

bool CCinematicSkeletonModel::syncWith(CCinematicSkeletonModel* follower, const char* animationName)
{
    if (!follower || follower == this)
        return false;
    // Both lookups come before any change, so a refused call leaves the links, animations and
    // priorities of both models as they were.
    const int mine = findAnimation(modelInstance, animationName);
    const int theirs = findAnimation(follower->modelInstance, animationName);
    if (mine < 0 || theirs < 0)
        return false;
    // One leader, one follower: links the new pair replaces end first.
    if (syncFollower && syncFollower != follower)
        unlink(this, syncFollower, true);
    // Called on the old leader's behalf: the follower's original priority comes back first, so
    // that the raise below starts from it and not from a raised value.
    if (follower->syncMaster && follower->syncMaster != this)
        unlink(follower->syncMaster, follower, true);
    // A model that follows the new follower, however far up, would close a
    // loop of models that only follow and never advance: it leads now, so
    // its own link to its leader ends (its priority comes back).
    for (const CCinematicSkeletonModel* up = syncMaster; up; up = up->syncMaster)
        if (up == follower) {
            // Say A leads B and B leads C, and C now takes A as follower. The walk up from C meets
            // B and then A, so C's link to B is cut, leaving C leading A and A leading B.
            unlink(syncMaster, this, true);
            break;
        }
    // Both start at 0 with no tween, so the two models show the same moment from the first frame.
    modelInstance.setAnimation(mine, 0.0f, 0.0f, 0);
    follower->modelInstance.setAnimation(theirs, 0.0f, 0.0f, 0);
    // When the same pair is synchronised again the follower's priority is already raised. Only the
    // new value is set: going through the helper again would save the raised priority, say 101,
    // over the original 100.
    if (follower->syncMaster == this)
        follower->processPriority = processPriority + 1;
    else
        animSyncRaiseFollowerPriority(*follower, *this, follower->savedProcessPriority);
    // The two links are always set as a pair; unlink and the destructor rely on each side pointing
    // at the other.
    syncFollower = follower;
    follower->syncMaster = this;
    return true;
}

void CCinematicSkeletonModel::unlink(CCinematicSkeletonModel* leader, CCinematicSkeletonModel* follower,
                                     bool restorePriority)
{
    if (restorePriority)
        animSyncRestoreFollowerPriority(*follower, follower->savedProcessPriority);
    // Each side is cleared only if it still points at the other, so a link to a third model
    // survives.
    if (leader->syncFollower == follower)
        leader->syncFollower = nullptr;
    if (follower->syncMaster == leader)
        follower->syncMaster = nullptr;
}

void CCinematicSkeletonModel::stopSync()
{
    // The leading side is tested first. A model in the middle of a chain therefore lets go of its
    // follower and goes on following its own leader; a second call ends that too.
    if (syncFollower) {
        CCinematicSkeletonModel* follower = syncFollower;
        // While it stood on the tag the follower may have taken on the tag's pitch and bank, so
        // only its heading is kept once it is on its own.
        animSyncKeepOnlyHeading(*follower);
        unlink(this, follower, true);
    } else if (syncMaster) {
        animSyncKeepOnlyHeading(*this);
        unlink(syncMaster, this, false);
    }
}

void CCinematicSkeletonModel::syncWithMaster(float dt)
{
    CCinematicSkeletonModel* leader = syncMaster;
    if (!leader) {
        stopSync();
        return;
    }
    // The follower's priority is above its leader's, so the leader has already advanced this frame
    // and the time copied is the current one.
    animSyncFollowLeaderFrame(modelInstance, &leader->modelInstance);
    CXForm tagToBody;
    // Without a model or the tag on the leader's side, the follower keeps its place and shares
    // only the animation time.
    if (leader->modelInstance.getModelPtr() &&
        leader->modelInstance.getTagToBodyMatrix(kCinematicSkeletonSyncTag, &tagToBody, nullptr, -1)) {
        // Any scale is removed before the matrices are combined, since it would distort the angles
        // extracted below.
        tagToBody.noScale();
        const CXForm tagToWorld = tagToBody * leader->getLocalToWorld();
        const CVector where = tagToWorld.extractTrans();
        const CEulerAngles angles = tagToWorld.extractPBH_L2P();
        setPosEulerAngles(&where, &angles);
    }
}
