// CCharacter: class record, set-up, per-life state, saved state, look-at
// and animation requests (see character.h).
#include "game/actors/character.h"

#include <cstring>
#include <new>

#include "engine/actors/character_services.h"
#include "engine/anim/character_info.h"
#include "engine/anim/cloth_sim.h"
#include "engine/anim/skeletal_sim_file.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/anim/skeleton.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/core/vartable.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/file/writer.h"
#include "engine/game/heroes.h"
#include "engine/math/box3d.h"
#include "engine/math/random.h"
#include "engine/physics/contact_material.h"
#include "engine/physics/ground_types.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/ai_controller.h"

// Builds a character from its character info, variant and model, resets it for a new life and
// tears it down. setup picks the variant, has the base class and setupModel prepare the model,
// makes the physics body and geoms, then calls init and fires the AI-init event before caching
// sounds. init also runs from the constructor, so it resets running state and leaves alone the
// model data setup has found. The character owns its cloth, soft body simulation and AI
// controller, while modelInstance is a borrowed pointer that setupModel aims at ownModel. The
// remaining code serves engine hooks, property text, saved state and look-at requests.
const char* const kCharacterNoVoice = "none";

int32_t CCharacter::fileVersion = 32;
CNetEntityClassType CCharacter::NetCCharacter_networkPropertyList;
CEntityClassType CCharacter::registryEntry("CCharacter", nullptr, &CCharacter::fileVersion, 32,
                                           &CCharacterBase::registryEntry, static_cast<int32_t>(sizeof(CCharacter)),
                                           &CCharacter::NetCCharacter_networkPropertyList);

// Indexed by voice situation, in step with kSituationNames: entry 3 here belongs to "alerted"
// there. init copies the whole table into the character, so changes made to one character's
// situations never reach these defaults.
const SCharacterVoiceSituation CCharacter::kVoiceDefaults[kCharacterVoiceSituations] = {
    {0, 0, 0, false},    {75, 4, 0, false},  {100, 0, 0, false}, {25, 5, 0, false},  {100, 1, 0, false},
    {100, 1, 0, false},  {100, 5, 0, false}, {50, 30, 0, false}, {100, 10, 0, false}, {100, 0, 0, false},
    {75, 8, 0, false},   {100, 4, 0, false}, {100, 4, 0, false}, {100, 4, 0, false},  {30, 10, 0, false},
    {75, 3, 0, false},   {100, 3, 0, false}, {100, 2, 0, false}, {75, 3, 0, false},   {100, 5, 0, false},
    {100, 1, 0, false},  {100, 1, 0, false},
};

namespace {

const char* const kHeadBoneName = "bip01 head";
const char* const kUnknownSituation = "unknownSituation";
// Spread of the drawn animation speed above its least value.
const float kAnimSpeedLeast = 0.8f;
const float kAnimSpeedSpread = 0.19999999f;
// The soft body's damage kind until an impact names one.
const int kSoftBodyDamageKind = 100;
const float kSoftBodyHitSpeed = 4.0f;
const float kSplineSpeed = 0.5f;

// These names become the last part of a voice sound's path, so renaming one changes which sound is
// looked up. Situations without a name of their own share kUnknownSituation, which keeps the later
// indices in place.
const char* const kSituationNames[kCharacterVoiceSituations] = {
    kUnknownSituation, "ambient",       "ambient_loop",  "alerted",      "attack",
    "attack_secondary", "combat_success", kUnknownSituation, kUnknownSituation, "environmental",
    "taunt",           "acknowledge",   "help_response", "conversation", "help",
    "winded",          "struggle",      "hurt",          "hurt_ally",    kUnknownSituation,
    kUnknownSituation, "die",
};

bool characterServiceIsCharacter(CActor* actor)
{
    return asCharacter(actor) != nullptr;
}

bool characterServiceViewRecord(CActor* actor, CVector* position, CVector* direction)
{
    // The check must come first because the cast below does not test the type. When it fails, both
    // outputs are left unwritten, so callers have to look at the result before using them.
    if (!characterServiceIsCharacter(actor))
        return false;
    const CCharacter* character = static_cast<const CCharacter*>(actor);
    *position = character->viewPosition;
    *direction = character->viewDirection;
    return true;
}

}  // namespace

void installCharacterServices()
{
    // Engine code reaches characters through these function pointers and so needs no knowledge of
    // CCharacter. uninstallCharacterServices sets the same three back to null, in reverse order.
    gActorCharacterHooks.isCharacter = characterServiceIsCharacter;
    gActorCharacterHooks.getViewRecord = characterServiceViewRecord;
    gContactActorHooks.getCharacter = CCharacter::contactRecord;
}

void uninstallCharacterServices()
{
    gContactActorHooks.getCharacter = nullptr;
    gActorCharacterHooks.getViewRecord = nullptr;
    gActorCharacterHooks.isCharacter = nullptr;
}

CCharacter::CCharacter()
    : modelInstance(nullptr), charInfo(nullptr), variant(nullptr), viewWords{0, 0},
      collisionShape(eCharacterShape_None), capsuleRadius(0.0f), capsuleHeight(0.0f), voiceBone(-1), lipSync(nullptr),
      cloth(nullptr), body(nullptr), linearMotor(nullptr), angularMotor(nullptr), mainGeom(nullptr),
      shortCylinderGeom(nullptr), cylinderGeom(nullptr), spareGeom(nullptr), physicsMode(0), bodyLocked(false),
      deathEvent("void <actor>_onDeath(@CCharacter character)", 4), headBone(-1),
      aiInitEvent("void <actor>_onAiInit(@CCharacter character)", 4), aiController(nullptr),
      walkEndEvent("void <actor>_onWalkEnd(@CCharacter character, String destination)", 8),
      furtherEvents{CEventCommand("void <actor>_onEvent(@CCharacter character)", 4),
                    CEventCommand("void <actor>_onEvent(@CCharacter character)", 4)},
      spawnType(0), savedProcessPriority(0), savedPhysicsMode(0), contactTimer(0.0f), contactTimerRunning(false),
      lookAtSetting(0)
{
    charInfoFilename = "";
    charInfoVariantName = "";
    // The ranges are set here and not in init, because setup calls findAniRanges before init and a
    // reset there would wipe what was found. The bone indices start at -1 in the initialiser list
    // for the same reason.
    for (int32_t& range : animRanges)
        range = -1;
    lookat.setOwner(this);
    init();
}

CCharacter::~CCharacter()
{
    // Ties to other characters and the hero list are cut first, while the members they rely on
    // still exist. The simulations go next, and the body and geoms after them.
    releaseSyncLinks();
    removeHero(this);
    leaveIgnoredLists();
    // The view that followed the character belongs to the game shell, which
    // drops its actor itself; the character only forgets it.
    gameView = nullptr;
    delete cloth;
    cloth = nullptr;
    delete softBodySim;
    softBodySim = nullptr;
    killBodyAndGeom();
    lipSync = nullptr;
    // A line still playing must not call back into the freed character.
    talkingSound.stopAndForget();
    // The character owns its controller.
    delete aiController;
    aiController = nullptr;
    // The reference taken on the character info is given back once. A character set up without an
    // info file has a null charInfo and nothing to return.
    if (charInfo)
        CCharacterInfoManager::removeReference(charInfo);
    charInfo = nullptr;
    if (modelInstance == &ownModel)
        ownModel.setPoser(nullptr);
}

// initClass, the properties and the script methods: character_script.cpp.

void CCharacter::init()
{
    // Runs once on a bare object from the constructor and again on a built one from setup, so
    // nothing here may depend on a model, body or variant being present. A field that setup works
    // out before calling init must not be reset here.
    lookat.reset();
    lookAtScanTimer = 0.0f;
    groundType = 0;
    touchingWorld = touchingOther = false;
    deltaHeading = pendingDeltaHeading = 0.0f;
    push = velocity = groundVelocity = CVector(0.0f, 0.0f, 0.0f);
    characterCollisionDisabled = false;
    ignoredCount = 0;
    for (CCharacter*& c : ignoredCharacters)
        c = nullptr;
    contactCount = 0;
    std::memset(static_cast<void*>(contacts), 0, sizeof contacts);
    floorHeight = kCharacterFloorUnknown;
    talkingSound = HSoundInstance();
    talkTime = 0.0f;
    // Copies raw bytes and takes the size from the destination, so both arrays need the same
    // element type and count, and the elements must stay plain data. Any change made to a
    // situation since the last init is lost.
    std::memcpy(voiceSituations, kVoiceDefaults, sizeof voiceSituations);
    viewPosition = CVector(0.0f, 0.0f, 0.0f);
    viewDirection = CVector(0.0f, 0.0f, 1.0f);
    softBodyStartRequest = false;
    softBodyImpulse = softBodyPoint = softBodyDirection = CVector(0.0f, 0.0f, 0.0f);
    softBodyBone = -1;
    softBodyBlendTime = 0.0f;
    softBodyAttackId = 0;
    softBodyDamage = 0.0f;
    softBodyDamageKind = kSoftBodyDamageKind;
    softBodyStillPos = CVector(0.0f, 0.0f, 0.0f);
    softBodyStillTimer = 0.0f;
    softBodyImpactCooldown = 0.0f;
    softBodyImpactPending = false;
    softBodyImpactBone = 0;
    softBodyImpactPoint = softBodyImpactNormal = softBodyImpactVelocity = CVector(0.0f, 0.0f, 0.0f);
    // Drawn afresh at each init so that characters do not animate in step. A draw of 0.5 gives 0.8
    // + 0.2 * 0.5, about 0.9; the result stays between about 0.8 and 1.0 for draws from 0 to 1.
    animSpeed = kAnimSpeedLeast + kAnimSpeedSpread * randomUnit();
    damageTaken = 0.0f;
    lastPos = CVector(0.0f, 0.0f, 0.0f);
    lastOrient = CEulerAngles(0.0f, 0.0f, 0.0f);
    softBodyHitSpeed = kSoftBodyHitSpeed;
    deadState = 0;
    turnBudget = 0.0f;
    splineSpeed = kSplineSpeed;
    actionTimer = -1.0f;
    scriptAnimation = -1;
    scriptAnimationControl = 0;
    walkMode = 0;
    followedSpline = nullptr;
    splineEndEvent = 0;
    std::memset(static_cast<void*>(commands), 0, sizeof commands);
    movementRequest = CVector(0.0f, 0.0f, 0.0f);
    controlFlags = 0;
    localPlayerIndex = -1;
    spawned = false;
    damageMemoryTimer = 0.0f;
    for (float& t : timers)
        t = 0.0f;
    dying = 0;
    syncMaster = syncSlave = nullptr;
    contactTimer = 0.0f;
    contactTimerRunning = false;
    // Comes after the fields above are reset. In the constructor there is no body yet, while in
    // setup createBody has already run, so setPhysicsMode has to cope with both.
    setPhysicsMode(0);
}

bool CCharacter::setupModel(String& error, CStrList& warnings)
{
    // The model is cached first because the skeleton, and so the bone lookups below, come from it.
    // Without a skeleton both bone lookups give -1.
    if (!ownModel.cache(error, warnings))
        return false;
    const CSkeleton* skeleton = ownModel.getSkeletonPtr();
    headBone = skeleton ? skeleton->findBoneByName(kHeadBoneName, nullptr) : -1;
    if (variant) {
        if (!charInfo->setupVariantModelInstance(variant, &ownModel, error))
            return false;
        voiceBone = skeleton ? skeleton->findBoneByName(variant->getVoiceBone(), nullptr) : -1;
        // A cloth left from an earlier set-up is reused, not allocated again. If loading fails
        // later, the object stays with the character and the destructor deletes it.
        if (variant->clothFlag != 0) {
            if (!cloth)
                cloth = new (std::nothrow) CClothSim;
            if (!cloth)
                GTFO("CCharacter::setup - Out of memory allocating cloth sim");
            char file[256];
            CSkeletalSimFileCache::makeFileName(ownModel.getModelName(), ".jug", file, sizeof file);
            // The file name comes from the model name with the extension ".jug". The cloth is
            // attached to the model only if the load succeeds, and error then holds the message of
            // whichever step failed.
            if (!cloth->load(file, error) || !cloth->setup(&ownModel, error))
                return false;
        }
    }
    findAniRanges();
    // The look-at controller takes the channels the skeleton allows.
    setModelInstance(&ownModel);
    return true;
}

bool CCharacter::setup(String& error, CStrList& warnings)
{
    viewWords[0] = viewWords[1] = 0;
    // Cleared so that a repeated set-up without an info file does not keep the previous variant,
    // which would still choose the voice and footstep names.
    variant = nullptr;
    const char* file = charInfoFilename;
    if (file && file[0]) {
        if (!selectCharacterVariant(file, charInfoVariantName, charInfo, variant, error, warnings))
            return false;
        // The variant's model name must be in place before the base set-up and setupModel, since
        // both run on the model named here. It overrides any name the character had before.
        ownModel.setModelName(variant->modelName);
    }
    if (!CCharacterBase::setup(error, warnings))
        return false;
    const char* modelName = ownModel.getModelName();
    const bool hasModel = modelName && modelName[0];
    if (hasModel && !setupModel(error, warnings))
        return false;

    const char** natalNames = nullptr;
    needsNatalMonkey(natalNames);
    if (needsSoftBody() && !setupSoftBody(error))
        return false;
    // A shape the body cannot be built from fails the set-up.
    const int warningCount = warnings.count;
    // Comparing the counts tells a warning added by this check from older ones. With 3 warnings
    // before and 4 after, error becomes warning 3, the newest; with 3 still, the general message
    // is used.
    if (!verifyCollisionSetup(warnings)) {
        error = warnings.count > warningCount ? warnings.get(warnings.count - 1)
                                                : "CCharacter::setup - bad collision shape";
        return false;
    }

    if (hasModel) {
        setBoundingBox(ownModel.getGoodBoundingBox());
    } else {
        const float r = capsuleRadius;
        // Without a model the box is made from the capsule, standing on the origin with y up.
        // Radius 0.5 and height 2 give (-0.5, 0, -0.5) to (0.5, 2, 0.5); a height of 0 or less
        // takes the default height.
        const float h = capsuleHeight > 0.0f ? capsuleHeight : kCharacterDefaultBoxHeight;
        setBoundingBox(CBoundingBox3D(CVector(-r, 0.0f, -r), CVector(r, h, r)));
    }

    if (hasModel)
        ownModel.poseToAnimation();
    actorFlags |= kActorFlagCollidable;
    // The old body and geoms go before new ones are made, so a repeated set-up does not leave a
    // second set behind. The geoms are placed only after they have been created.
    killBodyAndGeom();
    computeCog();
    createBody();
    createGeom();
    createBallGeom();
    updateGeom();
    setSimPos();

    if (aiController) {
        aiController->setup();
        aiController->slamToIdleGoal("CCharacter::setup");
    }

    // Each event command must be set up before it can be called, and aiInitEvent is called just
    // below. The first one that fails ends the set-up with its error.
    CEventCommand* events[] = {&walkEndEvent, &furtherEvents[0], &furtherEvents[1], &deathEvent, &aiInitEvent};
    for (CEventCommand* e : events)
        if (!e->setup(error))
            return false;

    // The reset has to come before the AI-init event. The other way round, it would wipe whatever
    // the script's handler had just set on the character.
    init();
    callEventCommandPassingThis(aiInitEvent);
    if (hasModel)
        ownModel.setPoser(this);
    // Done after init and the event because it reads the enabled flag of each voice situation, and
    // so sees the flags as those two leave them.
    cacheSounds();
    return true;
}

const char* CCharacter::getVoiceSituationName(int situation) const
{
    if (situation < 0 || situation >= kCharacterVoiceSituations)
        return kUnknownSituation;
    return kSituationNames[situation];
}

const char* CCharacter::getFootstepBaseName() const
{
    return variant ? variant->getVoiceName() : kCharacterNoVoice;
}

void CCharacter::cacheSounds()
{
    // A character without a variant gets the voice "none", which skips the voice sounds. Otherwise
    // an enabled situation 3 with the voice "guard" caches "character/guard/alerted".
    const char* voice = variant ? variant->getVoiceName() : kCharacterNoVoice;
    if (__zel_stricmp(voice, kCharacterNoVoice) != 0) {
        // Situation 0 has no sound of its own.
        for (int s = 1; s < kCharacterVoiceSituations; ++s)
            if (voiceSituations[s].enabled)
                voiceSounds[s].cache(FastString("character/%s/%s", voice, getVoiceSituationName(s)));
    }
    const char* footsteps = getFootstepBaseName();
    // The loop ends at the smaller of the two counts, so it overruns neither the sound array nor
    // the ground type codes.
    if (__zel_stricmp(footsteps, kCharacterNoVoice) != 0)
        for (int g = 0; g < kCharacterFootstepSounds && g < kGroundTypeCount; ++g)
            footstepSounds[g].cache(FastString("character/%s/footstep/footstep_%s", footsteps, getGroundTypeCode(g)));
}

void CCharacter::stopProcessing(EStopProcessingReason reason)
{
    CCharacterBase::stopProcessing(reason);
    stopSoftBodySim();
    // With a lip sync attached, no stop is requested here. In both cases the handle is dropped and
    // the talk time cleared.
    if (!lipSync)
        talkingSound.stop();
    talkingSound = HSoundInstance();
    talkTime = 0.0f;
    processRadius = kCharacterIdleProcessRadius;
}

void CCharacter::onEnabled(bool on)
{
    CCharacterBase::onEnabled(on);
    // Follows the base call so that the geoms are updated from the new enabled state.
    updateGeom();
}

int CCharacter::getMemorySizeInBytes() const
{
    // The instance's own size is taken off the base figure because getMemoryUsage replaces it. A
    // base of 5000, an instance of 800 and a usage of 3000 give 7200. The simulations below add
    // their object size, not memory they hold elsewhere.
    int size = CCharacterBase::getMemorySizeInBytes() - int(sizeof(CDeformableModelInstance)) +
               ownModel.getMemoryUsage();
    if (cloth)
        size += int(sizeof(CClothSim));
    if (softBodySim)
        size += int(sizeof(*softBodySim));
    return size;
}

bool CCharacter::readPropertyText(const char* tag, CInStream& in, String& error)
{
    // The tag has to match the one writeText writes, or a saved variant name would not be read
    // back. A null or different tag goes on to the base class.
    if (tag && __zel_stricmp(tag, "charInfoVariantName") == 0)
        return CRWBase::readText_String(in, &charInfoVariantName, error);
    return CCharacterBase::readPropertyText(tag, in, error);
}

bool CCharacter::writeText(CWriter& writer, String& error)
{
    if (!CCharacterBase::writeText(writer, error))
        return false;
    return writer.write_String("charInfoVariantName", &charInfoVariantName, error);
}

int CCharacter::getSaveStateSize()
{
    // The size must agree with saveState and loadState: a character that is not a hero reports 0,
    // writes nothing and reads nothing. Changing the test in one place alone would put the saved
    // stream out of step.
    return isHero(this) ? CCharacterBase::getSaveStateSize() : 0;
}

void CCharacter::saveState(COutStream& out)
{
    if (isHero(this))
        CCharacterBase::saveState(out);
}

bool CCharacter::loadState(CInStream& in, String& error)
{
    // Only the hero has a record; a record cut short is a failed load.
    if (isHero(this))
        return CCharacterBase::loadState(in, error);
    return true;
}

void CCharacter::prepareRender(bool visible)
{
    if (modelInstance)
        modelInstance->prepareRender(visible);
}

void CCharacter::setMipDemand(int demand)
{
    if (modelInstance)
        modelInstance->setMipDemand(demand);
}

void CCharacter::setAiController(CAiControllerBase* controller)
{
    // Without this test, passing the current controller again would delete it and keep a dangling
    // pointer. The character takes ownership of a new controller, and null just removes the old
    // one.
    if (controller == aiController)
        return;
    delete aiController;
    aiController = controller;
}

void CCharacter::setModelInstance(CDeformableModelInstance* instance)
{
    // The instance already carries this character's look-at channels.
    if (instance == modelInstance)
        return;
    // A fresh head and eye controller for the new instance; what the
    // character looks at stays.
    static_cast<CLookatController&>(lookat) = CLookatController();
    // The pointer is borrowed: the destructor does not delete it, so another instance must stay
    // alive while it is set here. With null, the look-at controller stays fresh and has no
    // channels.
    modelInstance = instance;
    if (instance)
        lookat.init(*instance);
}

void CCharacter::lookAt(CActor* target)
{
    // The look-at controller turns the head at its next scan while the
    // target is in view.
    lookAtTarget = target ? CEntityHandle<CActor>(target) : CEntityHandle<CActor>();
}

void CCharacter::processLookAt(float dt)
{
    // A target that is gone is forgotten.
    if (!lookAtTarget.isNull() && !lookAtTarget.ptr())
        lookAtTarget = CEntityHandle<CActor>();
    // Runs after the stale handle is cleared above. A handle that is not null but yields no
    // pointer means a target was set and has since gone.
    lookat.process(dt);
}
