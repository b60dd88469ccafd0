// The character's class registration, level properties, developer
// variables and script face: the 35 methods of "CCharacter", the two sync
// globals, "EInventoryItem" and the walk record "SScriptWalkInfo".
//
// Proxies take their arguments from the call frame (result cell first, then
// the object, then the arguments). Objects and records named by a script
// are taken only from script memory; a record must lie there whole.
#include "game/actors/character_script.h"

#include <cstddef>
#include <cstring>

#include "engine/actors/actor_script.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/core/textdb.h"
#include "engine/core/vartable.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/script/vesko_memory.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character.h"
#include "game/actors/player_control_query.h"

// Connects the character to the script machine, the level property table and the developer
// variables. The initClass functions run first and hand over names, offsets, addresses and
// proxies; after that a script call enters through a proxy. The proxy finds its objects in the
// call frame, reads its arguments at fixed offsets, acts on the character or on its AI controller,
// and puts a result, if the method has one, into cell 0. Declaration text, frame offsets and proxy
// have to change together. Members at the end do part of the work on talking, animation and
// naming.
bool gDisplayAINodeStage = false;
float gDamageDealtScalar = 0.5f;

// The offsets are pinned because scripts address the fields by byte: two 12-byte vectors fill 0 to
// 23, and the actor and the event function take four bytes each (24 to 27, 40 to 43). They are
// words, not native pointers, which would push the later fields up in a 64-bit build.
static_assert(offsetof(SScriptWalkInfo, orient) == 12, "walk record layout");
static_assert(offsetof(SScriptWalkInfo, destActor) == 24, "walk record layout");
static_assert(offsetof(SScriptWalkInfo, atDestTol) == 28, "walk record layout");
static_assert(offsetof(SScriptWalkInfo, runDistTol) == 32, "walk record layout");
static_assert(offsetof(SScriptWalkInfo, facingTolInRadians) == 36, "walk record layout");
static_assert(offsetof(SScriptWalkInfo, eventFunction) == 40, "walk record layout");
static_assert(offsetof(SScriptWalkInfo, cancelScriptControl) == 44, "walk record layout");

namespace {

const char* const kClass = "CCharacter";
constexpr int kNoResult = kActorScriptObjectNoResult;
constexpr int kScalarResult = kActorScriptObjectScalarResult;
// Frame offsets of the first argument after the object.
constexpr int kArgNoResult = 4;
// With a scalar result, cell 0 is the result and the object sits at 4, so arguments start at 8;
// without one both move down by four. Using 4 in a method with a result would read the object as
// its first argument.
constexpr int kArgScalarResult = 8;

// The offset has to suit the declaration: kNoResult for void methods, kScalarResult for those that
// return a value. On null the proxies do nothing more and write no result.
CCharacter* character(void* frame, int offset, const char* method)
{
    return actorScriptObject<CCharacter>(frame, offset, kClass, method);
}

// A walk record named by a script: null when the cell is empty or the
// record does not lie whole in script memory.
SScriptWalkInfo* walkInfoArgument(void* frame, int offset)
{
    const uint32_t word = veskoFrameWord(frame, offset);
    // The whole size is tested, not just the address, so a record that begins in the last bytes of
    // script memory is refused. Both the copy below and the constructor proxy's write go through
    // this pointer.
    if (!word || !isVeskoScriptMemory(word, sizeof(SScriptWalkInfo)))
        return nullptr;
    return wordToPtr<SScriptWalkInfo>(word);
}

// A copy of the script's walk record whose destination actor is one a
// script may name: a word outside script memory names no actor.
bool walkInfoCopy(void* frame, int offset, SScriptWalkInfo& copy)
{
    const SScriptWalkInfo* info = walkInfoArgument(frame, offset);
    if (!info)
        return false;
    // Working on a copy lets the actor word be cleared without changing the script's own record.
    // When no record is found, copy stays as it was, so callers must not use it after false.
    copy = *info;
    if (copy.destActor && !isVeskoScriptMemory(copy.destActor, 1))
        copy.destActor = 0;
    return true;
}

CActor* actorArgument(void* frame, int offset) { return veskoFrameObject<CActor>(frame, offset); }

// ---- Talking, animation, state.

void CCharacter_vesko_startTalking_proxy(void* frame)
{
    CCharacter* c = character(frame, kScalarResult, "vesko_startTalking");
    if (!c)
        return;
    // A tag without a dialog entry starts nothing and answers 0.0.
    const CDialogDatabaseEntry* entry =
        VeskoVirtualMachine::findDialogEntryByTag(veskoFrameText(frame, kArgScalarResult));
    setVeskoFrameFloat(frame, 0, entry ? c->startTalking(*entry) : 0.0f);
}

void CCharacter_stopTalking_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kNoResult, "stopTalking"))
        c->stopTalking(veskoFrameBool(frame, kArgNoResult));
}

void CCharacter_vesko_isTalking_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kScalarResult, "vesko_isTalking"))
        setVeskoFrameBool(frame, 0, c->isTalking());
}

void CCharacter_setScriptAnimationControl_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kNoResult, "setScriptAnimationControl"))
        c->scriptAnimationControl = veskoFrameBool(frame, kArgNoResult) ? 1 : 0;
}

void CCharacter_vesko_setAnimation_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kNoResult, "vesko_setAnimation"))
        c->setScriptAnimation(veskoFrameText(frame, kArgNoResult), veskoFrameBool(frame, kArgNoResult + 4));
}

void CCharacter_setDefaultAnimation_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kNoResult, "setDefaultAnimation")) {
        // The indices setScriptAnimation stores are never negative, so -1 stands for no scripted
        // animation. What the channels are playing is left alone here.
        c->scriptAnimation = -1;
        c->scriptAnimationUseSkelExit = false;
    }
}

void CCharacter_getAnimationLength_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kScalarResult, "getAnimationLength"))
        setVeskoFrameFloat(frame, 0, c->getAnimationLength(veskoFrameText(frame, kArgScalarResult)));
}

void CCharacter_setSimEnable_proxy(void* frame)
{
    // Every value but 0 picks the motor, so -1 and 2 act like 1; 0 makes the character kinematic.
    if (CCharacter* c = character(frame, kNoResult, "setSimEnable"))
        c->setPhysicsMode(veskoFrameInt(frame, kArgNoResult) != 0 ? CCharacter::ePhysicsMode_Motor
                                                                    : CCharacter::ePhysicsMode_Kinematic);
}

void CCharacter_isDead_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kScalarResult, "isDead"))
        setVeskoFrameBool(frame, 0, c->getDeadState() != 0);
}

void CCharacter_setDeathEvent_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kNoResult, "setDeathEvent"))
        c->deathEvent.setFunctionAddress(veskoFrameWord(frame, kArgNoResult));
}

void CCharacter_vesko_canSeeActor_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kScalarResult, "vesko_canSeeActor"))
        setVeskoFrameInt(frame, 0, c->canSeeActor(actorArgument(frame, kArgScalarResult), 360.0f) ? 1 : 0);
}

void CCharacter_faceActor_proxy(void* frame) { character(frame, kNoResult, "faceActor"); }

void CCharacter_isFacing_proxy(void* frame)
{
    if (character(frame, kScalarResult, "isFacing"))
        setVeskoFrameInt(frame, 0, -1);
}

void CCharacter_isPlayingTurnAni_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kScalarResult, "isPlayingTurnAni"))
        setVeskoFrameBool(frame, 0, c->isPlayingTurnAni());
}

void CCharacter_lookAt_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kNoResult, "lookAt"))
        c->lookAt(actorArgument(frame, kArgNoResult));
}

// ---- A player's controls.

void controlQuery(void* frame, const char* method, EPlayerControlQuery query)
{
    // The four button queries share one frame shape, a bool result and one button, and differ only
    // in method name and query kind. The frame is passed on because the button has still to be
    // read from it and the answer written to it.
    if (CCharacter* c = character(frame, kScalarResult, method))
        answerPlayerControlQuery(frame, c, kClass, method, query);
}

void CCharacter_debounce_proxy(void* frame) { controlQuery(frame, "debounce", ePlayerControlQuery_Debounce); }
void CCharacter_isPressed_proxy(void* frame) { controlQuery(frame, "isPressed", ePlayerControlQuery_IsPressed); }
void CCharacter_justReleased_proxy(void* frame)
{
    controlQuery(frame, "justReleased", ePlayerControlQuery_JustReleased);
}
void CCharacter_justPressed_proxy(void* frame) { controlQuery(frame, "justPressed", ePlayerControlQuery_JustPressed); }

// ---- The AI.

void CCharacter_setAIInitEvent_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kNoResult, "setAIInitEvent"))
        c->aiInitEvent.setFunctionAddress(veskoFrameWord(frame, kArgNoResult));
}

// The character's controller; null (nothing to command) without one.
CAiControllerBase* aiOf(void* frame, const char* method)
{
    // The object is looked for at the offset of methods without a result, so aiOf serves void
    // methods only; with a result cell in front it would take that cell for the object.
    CCharacter* c = character(frame, kNoResult, method);
    return c ? c->getAiController() : nullptr;
}

void CCharacter_setScriptAiControl_proxy(void* frame)
{
    if (CAiControllerBase* ai = aiOf(frame, "setScriptAiControl"))
        ai->scriptAIControl = veskoFrameBool(frame, kArgNoResult);
}

void CCharacter_beginWalkTo_proxy(void* frame) { character(frame, kNoResult, "beginWalkTo"); }
void CCharacter_queueWalkTo_proxy(void* frame) { character(frame, kNoResult, "queueWalkTo"); }

void CCharacter_setFollowSplineInfo_proxy(void* frame)
{
    CCharacter* c = character(frame, kNoResult, "setFollowSplineInfo");
    if (!c)
        return;
    SScriptWalkInfo info;
    // The flag is the second argument, four bytes after the record's word. info lives on this
    // stack frame, so setFollowSplineInfo must copy whatever it needs later; an unusable record
    // leaves the spline settings as they are.
    if (walkInfoCopy(frame, kArgNoResult, info))
        c->setFollowSplineInfo(info, veskoFrameBool(frame, kArgNoResult + 4));
}

void CCharacter_setFollowActor_proxy(void* frame)
{
    if (CAiControllerBase* ai = aiOf(frame, "setFollowActor"))
        ai->setFollowActor(actorArgument(frame, kArgNoResult));
}

void CCharacter_clearFollowActor_proxy(void* frame)
{
    if (CAiControllerBase* ai = aiOf(frame, "clearFollowActor"))
        ai->setFollowActor(nullptr);
}

void CCharacter_setCommandIdle_proxy(void* frame)
{
    if (CAiControllerBase* ai = aiOf(frame, "setCommandIdle")) {
        CAiControllerBase::SCommand command;
        command.type = eGoalType_Idle;
        command.canAttack = false;
        command.squad = -1;
        command.fromScript = true;
        ai->setCommand(command);
    }
}

void CCharacter_setCommandGoToPoint_proxy(void* frame)
{
    CCharacter* c = character(frame, kNoResult, "setCommandGoToPoint");
    SScriptWalkInfo info;
    // The command goes through the character here, not straight to the controller as in the
    // neighbouring commands. With an unusable record nothing is sent, so an earlier command is not
    // replaced.
    if (c && walkInfoCopy(frame, kArgNoResult, info))
        c->setCommandGoToPoint(&info, veskoFrameInt(frame, kArgNoResult + 4));
}

// Frame: object, actor, posture, x offset, z offset, run, can attack, squad.
void CCharacter_setCommandFollowActor_proxy(void* frame)
{
    CAiControllerBase* ai = aiOf(frame, "setCommandFollowActor");
    // The actor is looked up only once a controller is known. Without an actor no command is sent,
    // rather than a follow command with nobody to follow.
    CActor* actor = ai ? actorArgument(frame, 4) : nullptr;
    if (!actor)
        return;
    CAiControllerBase::SCommand command;
    command.type = eGoalType_FollowActor;
    // Only exactly 1 means yes for canAttack and run, so 2 or -1 means no, unlike in setSimEnable.
    // The cells are four bytes each: canAttack is the seventh, at 6 * 4 = 24, and squad the
    // eighth, at 28.
    command.canAttack = veskoFrameInt(frame, 24) == 1;
    command.squad = veskoFrameInt(frame, 28);
    command.fromScript = true;
    command.actor = actor;
    command.xOffset = veskoFrameFloat(frame, 12);
    command.zOffset = veskoFrameFloat(frame, 16);
    command.posture = static_cast<ECommandPosture>(veskoFrameInt(frame, 8));
    command.run = veskoFrameInt(frame, 20) == 1;
    ai->setCommand(command);
}

void CCharacter_clearCommand_proxy(void* frame)
{
    if (CAiControllerBase* ai = aiOf(frame, "clearCommand"))
        ai->clearCommand(true, "CCharacter::clearCommand");
}

void CCharacter_clearAITaskList_proxy(void* frame)
{
    if (CAiControllerBase* ai = aiOf(frame, "clearAITaskList"))
        ai->removeAllGoals();
}

void CCharacter_setPatrolRoute_proxy(void* frame)
{
    CAiControllerBase* ai = aiOf(frame, "setPatrolRoute");
    const char* route = veskoFrameText(frame, kArgNoResult);
    if (ai && route[0])
        ai->setupPatrolRoute(route);
}

// ---- Names and syncing.

void CCharacter_setNewSpawnName_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kNoResult, "setNewSpawnName"))
        c->setNewSpawnName(veskoFrameText(frame, kArgNoResult));
}

void CCharacter_getSyncMasterPtr_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kScalarResult, "getSyncMasterPtr"))
        setVeskoFrameWord(frame, 0, ptrToWord(c->getSyncMaster()));
}

void CCharacter_getSyncSlavePtr_proxy(void* frame)
{
    if (CCharacter* c = character(frame, kScalarResult, "getSyncSlavePtr"))
        setVeskoFrameWord(frame, 0, ptrToWord(c->getSyncSlave()));
}

// Scripts see the names in the declaration text, not the C++ ones: vesko_setAnimation is called as
// setAnimation. The argument order in the text fixes the offsets its proxy reads, here String at 4
// and bool at 8. The first entry is also the marker by which initClass_IMPL recognises a table
// already exported.
const SActorScriptMethod kMethods[] = {
    {"float startTalking(String dbEntryTag)", CCharacter_vesko_startTalking_proxy},
    {"void stopTalking(bool now)", CCharacter_stopTalking_proxy},
    {"bool isTalking()", CCharacter_vesko_isTalking_proxy},
    {"void setScriptAnimationControl(bool flag)", CCharacter_setScriptAnimationControl_proxy},
    {"void setAnimation(String animationName, bool useSkelFileExit = false)", CCharacter_vesko_setAnimation_proxy},
    {"void setDefaultAnimation()", CCharacter_setDefaultAnimation_proxy},
    {"float getAnimationLength(string animationName)", CCharacter_getAnimationLength_proxy},
    {"void setSimEnable(int flag)", CCharacter_setSimEnable_proxy},
    {"bool isDead()", CCharacter_isDead_proxy},
    {"void setDeathEvent((void(@CCharacter)) eventFunction)", CCharacter_setDeathEvent_proxy},
    {"int canSeeActor(@CActor actorToSee)", CCharacter_vesko_canSeeActor_proxy},
    {"void faceActor(@CActor actorToFace)", CCharacter_faceActor_proxy},
    {"int isFacing(vector posToCheck, float tolerance)", CCharacter_isFacing_proxy},
    {"bool isPlayingTurnAni()", CCharacter_isPlayingTurnAni_proxy},
    {"void lookAt(@CActor target)", CCharacter_lookAt_proxy},
    {"bool debounce(ELogicalControl button)", CCharacter_debounce_proxy},
    {"bool isPressed(ELogicalControl button)", CCharacter_isPressed_proxy},
    {"bool justReleased(ELogicalControl button)", CCharacter_justReleased_proxy},
    {"bool justPressed(ELogicalControl button)", CCharacter_justPressed_proxy},
    {"void setAIInitEvent((void(@CCharacter)) eventFunction)", CCharacter_setAIInitEvent_proxy},
    {"void setScriptAiControl(bool flag)", CCharacter_setScriptAiControl_proxy},
    {"void beginWalkTo(@SScriptWalkInfo info)", CCharacter_beginWalkTo_proxy},
    {"void queueWalkTo(@SScriptWalkInfo info)", CCharacter_queueWalkTo_proxy},
    {"void setFollowSplineInfo(@SScriptWalkInfo info, bool shouldWalk)", CCharacter_setFollowSplineInfo_proxy},
    {"void setFollowActor(@CActor actor)", CCharacter_setFollowActor_proxy},
    {"void clearFollowActor()", CCharacter_clearFollowActor_proxy},
    {"void setCommandIdle()", CCharacter_setCommandIdle_proxy},
    {"void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)",
     CCharacter_setCommandGoToPoint_proxy},
    {"void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float zOffset, "
     "int run, int canAttack, int squad)",
     CCharacter_setCommandFollowActor_proxy},
    {"void clearCommand()", CCharacter_clearCommand_proxy},
    {"void clearAITaskList()", CCharacter_clearAITaskList_proxy},
    {"void setPatrolRoute(string route)", CCharacter_setPatrolRoute_proxy},
    {"void setNewSpawnName(string prefix)", CCharacter_setNewSpawnName_proxy},
    {"@CCharacter getSyncMasterPtr()", CCharacter_getSyncMasterPtr_proxy},
    {"@CCharacter getSyncSlavePtr()", CCharacter_getSyncSlavePtr_proxy},
};
static_assert(sizeof(kMethods) / sizeof(kMethods[0]) == 35, "the class exports 35 methods");

// ---- Globals.

// Frame: master, slave, animation name.
void startSyncingAnimation_proxy(void* frame)
{
    // A global function has no object, and this one no result, so its arguments begin at 0.
    CCharacter* master = veskoFrameObject<CCharacter>(frame, 0);
    CCharacter* slave = veskoFrameObject<CCharacter>(frame, 4);
    if (!master || !slave) {
        VeskoVirtualMachine::nativeFunctionException("CCharacter::startSyncingAnimation - called on a NULL object",
                                                     eProcessTick_NativeException);
        return;
    }
    FastString error;
    if (!CCharacter::startSyncingAnimation(master, slave, veskoFrameText(frame, 8), error))
        VeskoVirtualMachine::nativeFunctionException(error, eProcessTick_NativeException);
}

// Frame: master, slave.
void stopSyncingAnimation_proxy(void* frame)
{
    CCharacter::stopSyncingAnimation(veskoFrameObject<CCharacter>(frame, 0), veskoFrameObject<CCharacter>(frame, 4));
}

// ---- The walk record.

// Frame: the record.
void SScriptWalkInfo_constructor_proxy(void* frame)
{
    // Assigning a default-built record gives each field its C++ initial value, so C++ and scripts
    // start from the same record. An address that fails the check is not written to.
    if (SScriptWalkInfo* info = walkInfoArgument(frame, 0))
        *info = SScriptWalkInfo();
}

void SScriptWalkInfo_destructor_proxy(void*) {}

}  // namespace

// Registers in order of dependence: the type, then inherited and own properties, then the script
// class, and its methods last because they attach to the exported class. A null registry skips
// only the type's registration.
void CCharacter::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    initProperties();
    VeskoVirtualMachine::exportClass(kClass, "CCharacterBase", -1);
    VeskoVirtualMachine::forwardDeclareClass("CAiEntity");
    VeskoVirtualMachine::forwardDeclareClass("CWayPoint");
    // A class registered again (a second start-up in one run) finds the
    // global there already: kept as it is.
    char exportError[kVeskoErrorBufferSize];
    // The address of the first hero slot is exported, not its present value, so scripts see
    // whoever is in the slot when they read it.
    VeskoVirtualMachine::exportGlobalVariable("@CActor gLocalHero", &gHeroList[0], nullptr, exportError);
    // Without a variable table only the developer settings are skipped; the script methods are
    // still exported.
    if (gGVars) {
        gGVars->insertBool("Character", "Display AI Node Stage", &gDisplayAINodeStage);
        gGVars->insertBool("Character", "Allow Physics Collision Damage", &gCharacterAllowPhysicsCollisionDamage);
        registerCharacterDebugVariables();
        gGVars->insertFloat("GB AI", "Damage dealt scalar", &gDamageDealtScalar, 0.01f, 1.0f, 0.01f,
                            eUnitDimension_None);
        insertBaseAIGVars();
    }
    VeskoVirtualMachine::forwardDeclareClass("CDialogDatabaseEntry");
    initClass_IMPL();
}

void CCharacter::initProperties()
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    // The property is named modelInstance but its offset is that of ownModel. modelInstance is the
    // pointer that the animation methods below follow, while the size given here is that of a
    // whole instance, so the two must not be swapped.
    t.add(P::eDataType_CDFMInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CCharacter, ownModel), true,
          sizeof(CDeformableModelInstance));
    t.add(P::eDataType_String, "Character info file", "charInfoFilename",
          ENTITY_MEMBER_OFFSET(CCharacter, charInfoFilename), true, sizeof(DynamicString));
    t.add(P::eDataType_CEventCommand, "On Death Event", "deathEvent", ENTITY_MEMBER_OFFSET(CCharacter, deathEvent),
          true, sizeof(CEventCommand));
    t.add(P::eDataType_CEventCommand, "AI initialization event", "aiInitEvent",
          ENTITY_MEMBER_OFFSET(CCharacter, aiInitEvent), true, sizeof(CEventCommand));
    t.add(P::eDataType_Int, "Spawn Type", "spawnType", ENTITY_MEMBER_OFFSET(CCharacter, spawnType), true,
          sizeof(int32_t));
    registerNetworkProperties();
}

void CCharacter::initClass_IMPL()
{
    // The class registered again in one machine (a second start-up in one
    // run) finds its methods there already.
    char key[kVeskoErrorBufferSize];
    // One method stands for the whole table, since all are exported by the one call below. If its
    // key cannot be built the export goes ahead, as on a first start.
    if (VeskoVirtualMachine::buildNativeFunctionKey(kClass, kMethods[0].declaration, key, sizeof key) &&
        VeskoVirtualMachine::findExport(key))
        return;
    exportActorScriptMethods(kClass, kMethods);
}

void CharacterGlobals::initClass()
{
    // The two signatures name @CCharacter, so the class is declared first; this lets the globals
    // be exported even before CCharacter::initClass has run.
    VeskoVirtualMachine::forwardDeclareClass("CCharacter");
    VeskoVirtualMachine::exportNativeFunction(
        nullptr, "void startSyncingAnimation(@CCharacter master, @CCharacter slave, string animationName)",
        startSyncingAnimation_proxy);
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void stopSyncingAnimation(@CCharacter master, @CCharacter slave)",
                                              stopSyncingAnimation_proxy);
}

void CharacterTypesGlobals::initClass()
{
    VeskoVirtualMachine::exportEnum("EInventoryItem");
    VeskoVirtualMachine::exportEnumValue("EInventoryItem", "eInventoryInvalid", eInventoryInvalid);
    VeskoVirtualMachine::exportEnumValue("EInventoryItem", "eInventoryNothing", eInventoryNothing);
    VeskoVirtualMachine::exportEnumValue("EInventoryItem", "kMaxInventoryItems", kMaxInventoryItems);
}

void SScriptWalkInfo::initClass()
{
    const char* const name = "SScriptWalkInfo";
    // The size has to cover the whole C++ struct, because walkInfoArgument refuses a record that
    // does not lie in script memory with its full size.
    VeskoVirtualMachine::exportClass(name, nullptr, int(sizeof(SScriptWalkInfo)));
    VeskoVirtualMachine::exportMemberVariable(name, "vector wDest", offsetof(SScriptWalkInfo, wDest));
    VeskoVirtualMachine::exportMemberVariable(name, "vector orient", offsetof(SScriptWalkInfo, orient));
    VeskoVirtualMachine::exportMemberVariable(name, "@CActor destActor", offsetof(SScriptWalkInfo, destActor));
    VeskoVirtualMachine::exportMemberVariable(name, "float atDestTol", offsetof(SScriptWalkInfo, atDestTol));
    VeskoVirtualMachine::exportMemberVariable(name, "float runDistTol", offsetof(SScriptWalkInfo, runDistTol));
    VeskoVirtualMachine::exportMemberVariable(name, "float facingTolInRadians",
                                              offsetof(SScriptWalkInfo, facingTolInRadians));
    VeskoVirtualMachine::exportMemberVariable(name, "(void(@CCharacter,String)) eventFunction",
                                              offsetof(SScriptWalkInfo, eventFunction));
    VeskoVirtualMachine::exportMemberVariable(name, "bool cancelScriptControl",
                                              offsetof(SScriptWalkInfo, cancelScriptControl));
    VeskoVirtualMachine::exportNativeFunction(name, "void constructor()", SScriptWalkInfo_constructor_proxy);
    VeskoVirtualMachine::exportNativeFunction(name, "void destructor()", SScriptWalkInfo_destructor_proxy);
}

// ---- The character's side.

void CCharacter::stopTalking(bool)
{
    if (!lipSync)
        talkingSound.stop(false, false);
    // isTalking looks at both the handle and talkTime, so both are reset; talkTime left above 0
    // would keep the character talking.
    talkingSound = HSoundInstance();
    talkTime = 0.0f;
    processRadius = kCharacterIdleProcessRadius;
}

// Either one is enough: a character counts as talking while talkTime is above 0, even when no
// sound is active.
bool CCharacter::isTalking() const { return talkingSound.isActive() || talkTime > 0.0f; }

void CCharacter::setScriptAnimation(const char* animationName, bool useSkelFileExit)
{
    // A name that resolves to nothing returns before anything is stored, so the earlier scripted
    // animation stays in place.
    const int index = resolveAnimationForSyncing(animationName);
    if (index < 0)
        return;
    scriptAnimation = index;
    scriptAnimationUseSkelExit = useSkelFileExit;
    // -1 covers both no model and a model without channels; index is at least 0 here, so those
    // cases always differ from it and reach setAnimation.
    const int playing = modelInstance && modelInstance->getChannelCount() > 0 ? modelInstance->channels[0].animation : -1;
    // An animation already on channel 0 is not restarted: if index is 7 and channel 0 plays 7,
    // only the choice and its exit flag are stored. Without the test, a script asking for the same
    // animation each tick would hold it at frame 0.
    if (index != playing) {
        // From frame 0 without a tween, on channel 0 (-1) at the request's
        // own speed: a speed of -1 would run the animation backwards from
        // its first frame, so it would never play.
        CAnimInfo request(index, 0.0f, 0.0f, -1);
        setAnimation(request);
    }
}

float CCharacter::getAnimationLength(const char* animationName) const
{
    const CSkeleton* skeleton = modelInstance ? modelInstance->skeleton : nullptr;
    if (!skeleton || !animationName)
        return 0.0f;
    const int index = skeleton->findAnimationByName(animationName, nullptr);
    if (index < 0 || index >= skeleton->getAnimationCount())
        return 0.0f;
    const CSkeletalAnimationHierarchyOutput* animation = skeleton->getAnimation(index);
    if (!animation)
        return 0.0f;
    const float fps = animation->getFPS(CAnimationVarContext(), skeleton);
    // Frames divided by frames per second give seconds: 45 frames at 30 make 1.5. The test keeps a
    // rate of 0 from dividing and a negative one from giving a negative length.
    return fps > 0.0f ? float(animation->frameCount) / fps : 0.0f;
}

bool CCharacter::isPlayingTurnAni() const { return isPlayingRange(eAniRange_Turn); }

void CCharacter::setNewSpawnName(const char* prefix)
{
    // Without a game there is no list to be unique in: the name stays.
    if (!gGameBase)
        return;
    // Emptied first, so that the search does not count the old name.
    name[0] = 0;
    // The name search forgets its index before and after the search.
    char unique[CActorBase::kNameSize];
    // The new name is built in a separate buffer because name has to stay empty while the game
    // searches. A null prefix is passed as an empty one.
    gGameBase->makeUniqueActorName(unique, prefix ? prefix : "");
    // This reads sizeof name bytes from unique, so name must not be longer than kNameSize.
    std::memcpy(name, unique, sizeof name);
    name[sizeof name - 1] = 0;
}
