// The game's script globals (see game_globals.h).
#include "game/vadiv/game_globals.h"

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "engine/entity/actor.h"
#include "engine/entity/damage_info.h"
#include "engine/math/euler_angles.h"
#include "engine/physics/physics.h"
#include "engine/render/base_view.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/vo_manager.h"

// Lets level scripts drive the game: proxies read their arguments from a script frame at fixed
// byte offsets, act on the game object, session, physics or voice-over manager, and write a
// result, if there is one, at offset 0. Tables lower down pair each proxy with its script
// declaration, and the two initClass methods hand enumerations and natives to the virtual machine.
// Natives that leave a level only request it; the game loop ends the level later, and gLevelToLoad
// and the two ids below carry what should follow.
int32_t gSaveGameId = -1;
// In both ids -1 stands for none. CGame::gameLoopStop puts both back to -1 when it is told to
// quit.
int32_t gCheckpointId = -1;

namespace {

const char* const kGameGlobals = "GameGlobals";
const int kDisplaySlots = 6;
// Character debug drawing bits of the game object.
const uint32_t kDebugDrawGoal = 0x04;
// Each drawing flag is a bit of its own, so the natives below OR them together in any order:
// goal() and then team() give 0x84. clearDebug() zeroes the whole word, including bits set
// elsewhere.
const uint32_t kDebugDrawChannels = 0x20;
const uint32_t kDebugDrawAnimation = 0x40;
const uint32_t kDebugDrawTeam = 0x80;
// Packed with alpha in the top byte, the same layout setDisplayColor builds.
const uint32_t kOpaqueWhite = 0xFFFFFFFFu;
const float kDefaultGravityY = -32.0f;

bool validSlot(int slot)
{
    return slot >= 0 && slot < kDisplaySlots;
}

// The game object's message slot a display native writes; null outside
// 0..5.
SMessageSlot* displaySlot(int slot)
{
    // Callers test the result and drop the write on null, so a script's wrong slot number changes
    // nothing.
    return validSlot(slot) ? &gGame.messageSlot(slot) : nullptr;
}

// Drops the fraction, so 127.9 becomes 127, and does not clamp. The caller must check the range
// first: converting a negative or NaN float to unsigned is undefined, and 256 would wrap to 0 in
// the byte.
uint8_t channelByte(float value)
{
    return uint8_t(unsigned(value));
}

// A display colour channel: 255 times the script's fraction, kept to the
// byte (an over-bright value is full, a negative or NaN one is none).
uint32_t displayChannel(float fraction)
{
    const float value = 255.0f * fraction;
    // The test is negated because every comparison with NaN is false, so NaN returns here as well.
    // Written as value <= 0, it would let NaN through to the integer cast.
    if (!(value > 0.0f))
        return 0;
    // The upper bound is tested before the cast, which therefore sees only values above 0 and
    // below 255. A fraction of 0.5 gives 127.5 and is cut to 127; 1.0 gives exactly 255.
    return value >= 255.0f ? 255u : uint32_t(value);
}

}  // namespace

// ---- Natives ----------------------------------------------------------------

void GameGlobals_debugPrintUserInfo_proxy(void*) {}

void GameGlobals_animation_proxy(void*)
{
    gGame.m_nDebugDisplayFlags |= kDebugDrawAnimation;
}

void GameGlobals_getCurrentScore_proxy(void* frame)
{
    // The int result owns the first four bytes of the frame, so the argument starts at 4. In a
    // native that returns nothing the first argument is at 0.
    int player = veskoFrameInt(frame, 4);
    // Scripts count players from 1 while the table counts from 0. The score stays -1 for any
    // number but 1 or 2 and for a player without persistent data.
    int score = -1;
    if ((player == 1 || player == 2) && gPersistentData[player - 1])
        score = gPersistentData[player - 1]->nGetPlayerScoreStars();
    setVeskoFrameInt(frame, 0, score);
}

void GameGlobals_getNumPlayers_proxy(void* frame)
{
    // A script that asks before there is a session reads 0 players.
    setVeskoFrameInt(frame, 0, gSessionData ? gSessionData->getNumPlayers() : 0);
}

void GameGlobals_goal_proxy(void*)
{
    gGame.m_nDebugDisplayFlags |= kDebugDrawGoal;
}

void GameGlobals_channels_proxy(void*)
{
    gGame.m_nDebugDisplayFlags |= kDebugDrawChannels;
}

void GameGlobals_team_proxy(void*)
{
    gGame.m_nDebugDisplayFlags |= kDebugDrawTeam;
}

void GameGlobals_clearDebug_proxy(void*)
{
    gGame.m_nDebugDisplayFlags = 0;
}

void GameGlobals_preSetup_proxy(void* frame)
{
    if (!gSessionData)
        return;
    const int dancer = veskoFrameInt(frame, 0);
    // A script's number outside the dancers sets none up: the session's
    // tables are indexed by it.
    if (dancer >= 0 && dancer < eDancer_Count && !gSessionData->bDancersSetup(EDancer(dancer)))
        gSessionData->setupDancers(EDancer(dancer));
    // Reached for a refused or already set up dancer too; only a missing session leaves the slot
    // number alone.
    gSessionData->m_nNextDancerSlot = 1;
}

void GameGlobals_getCurrScoreAvg_proxy(void* frame)
{
    int player = veskoFrameInt(frame, 4);
    // With no input detection object the script reads 1, not 0.
    setVeskoFrameInt(frame, 0, wg_poInputDetection ? wg_poInputDetection->nGetScoreAverage(player) : 1);
}

void GameGlobals_display_proxy(void* frame)
{
    // The script chooses only text, duration and slot; the alignment, colour and other values are
    // the same for every message. Arguments a script omits come from the defaults in the
    // declaration, -1.0 and slot 0.
    gGame.displayMessage(veskoFrameText(frame, 0), veskoFrameFloat(frame, 4), veskoFrameInt(frame, 8), -1, -1,
                         eTextAlignX_Center, false, kOpaqueWhite, nullptr, 1.0f);
}

void GameGlobals_setDisplayColor_proxy(void* frame)
{
    if (SMessageSlot* slot = displaySlot(veskoFrameInt(frame, 0))) {
        const uint32_t r = displayChannel(veskoFrameFloat(frame, 4));
        const uint32_t g = displayChannel(veskoFrameFloat(frame, 8));
        const uint32_t b = displayChannel(veskoFrameFloat(frame, 12));
        // Alpha is fixed at full because the script passes none. Red 1.0, green 0.5 and blue 0.0
        // become 255, 127 and 0, stored as 0xFFFF7F00.
        slot->colour = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
}

void GameGlobals_setDisplayPosition_proxy(void* frame)
{
    if (SMessageSlot* slot = displaySlot(veskoFrameInt(frame, 0))) {
        slot->x = float(veskoFrameInt(frame, 4));
        slot->y = float(veskoFrameInt(frame, 8));
        slot->align = ETextAlignX(veskoFrameInt(frame, 12));
    }
}

void GameGlobals_setDisplaySize_proxy(void* frame)
{
    if (SMessageSlot* slot = displaySlot(veskoFrameInt(frame, 0)))
        slot->scale = veskoFrameFloat(frame, 4);
}

void GameGlobals_setDisplayBoxed_proxy(void* frame)
{
    if (SMessageSlot* slot = displaySlot(veskoFrameInt(frame, 0)))
        slot->boxed = veskoFrameBool(frame, 4);
}

void GameGlobals_setDisplayMaxWidth_proxy(void* frame)
{
    if (SMessageSlot* slot = displaySlot(veskoFrameInt(frame, 0)))
        slot->maxWidth = veskoFrameFloat(frame, 4);
}

void GameGlobals_vesko_awardAchievement_proxy(void*) {}

void GameGlobals_enableHUD_proxy(void* frame)
{
    // The sense is inverted: the cheat switches the HUD off, so enableHUD(0) sets it to 1 and any
    // other flag sets it to 0.
    gGame.setCheat(CGameBase::kCheatHudDisable, veskoFrameInt(frame, 0) == 0 ? 1 : 0);
}

void GameGlobals_setMotionBlur_proxy(void* frame)
{
    gUseMotionBlur = veskoFrameInt(frame, 0) != 0;
}

void GameGlobals_vesko_quitLevel_proxy(void*)
{
    gGame.requestQuitLevel();
    // Also drops a level that chainToLevel queued earlier in the same frame. With no name queued,
    // gameLoopProcess opens the menu system as soon as it handles the quit.
    gLevelToLoad[0] = 0;
    gSaveGameId = -1;
}

void GameGlobals_vesko_restartLevel_proxy(void*)
{
    gGame.requestRestart(true);
    gSaveGameId = -1;
    // Unlike quitLevel, this clears the checkpoint as well as the save, so neither id names a
    // place to resume from.
    gCheckpointId = -1;
}

void GameGlobals_chainToLevel_proxy(void* frame)
{
    // Done before the length test, so a refused name clears the save id too.
    gSaveGameId = -1;
    const char* name = veskoFrameText(frame, 0);
    // A name that does not fit the level buffer would load a different,
    // cut level: none is queued and the level goes on.
    if (std::strlen(name) >= size_t(kLevelToLoadLength)) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "GameGlobals::chainToLevel - level name too long, ignored\n");
        return;
    }
    // The name must outlast the level that queues it. It does because gameLoopEnd stops the loop
    // with quit false, while a stop with quit true empties the buffer. A queued name also keeps
    // gameLoopProcess from opening the menus between the two levels.
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", name);
    gGame.requestQuitLevel();
}

void GameGlobals_cancelWalkToOnAllCharacters_proxy(void*)
{
    // Characters keep no queue of script walks in this build: there is no
    // walk to cancel.
}

void GameGlobals_addLight_proxy(void* frame)
{
    // A vector fills 12 bytes of the frame: the position lies at 0 to 11, radius at 12, colour at
    // 16 to 27, then four floats from 28 on. A change to the declaration moves every offset after
    // it.
    gGame.addLight(veskoFrameVector(frame, 0), veskoFrameFloat(frame, 12), veskoFrameVector(frame, 16),
                   veskoFrameFloat(frame, 28), veskoFrameFloat(frame, 32), veskoFrameFloat(frame, 36),
                   veskoFrameFloat(frame, 40));
}

void GameGlobals_setGravity_proxy(void* frame)
{
    if (gPhysics)
        gPhysics->setGravity(veskoFrameVector(frame, 0));
}

void GameGlobals_resetGravity_proxy(void*)
{
    // Puts back a pull of 32 along negative Y, whatever vector setGravity left.
    if (gPhysics)
        gPhysics->setGravity(CVector(0.0f, kDefaultGravityY, 0.0f));
}

void GameGlobals_fade_proxy(void* frame)
{
    float opacity = veskoFrameFloat(frame, 0);
    float r = veskoFrameFloat(frame, 4);
    float g = veskoFrameFloat(frame, 8);
    float b = veskoFrameFloat(frame, 12);
    float duration = veskoFrameFloat(frame, 16);
    // One bad channel refuses the whole fade, and the negated range test catches NaN as well. This
    // check is what makes the unclamped channelByte usable below. The channels are taken as byte
    // values, not as the fractions setDisplayColor expects: 0.5 here is cut to 0.
    for (float channel : {opacity, r, g, b})
        if (!(channel >= 0.0f && channel <= kFadeChannelMax))
            return;
    // A duration of zero is accepted; a negative or NaN one leaves the current fade as it is.
    if (!(duration >= 0.0f))
        return;
    // Opacity goes in the top byte, then red, green and blue: 16, 32, 48 and 64 pack to
    // 0x10203040.
    gGame.setScreenFade(uint32_t(channelByte(opacity)) << 24 | uint32_t(channelByte(r)) << 16 |
                            uint32_t(channelByte(g)) << 8 | channelByte(b),
                        duration);
}

void GameGlobals_addHotKeyEvent_proxy(void*) {}

void GameGlobals_setWorkerThreadCount_proxy(void*) {}

void GameGlobals_getFPS_proxy(void* frame)
{
    // A frame of 0.02 s reads as 50. A time of zero or less gives 0 instead of a division by zero.
    float dt = gGame.getUnscaledFrameTime();
    setVeskoFrameFloat(frame, 0, dt > 0.0f ? 1.0f / dt : 0.0f);
}

void GameGlobals_test_createDynamicActor_proxy(void* frame)
{
    CActor* actorTemplate = veskoFrameObject<CActor>(frame, 4);
    CActor* actor = nullptr;
    if (actorTemplate && gGameBase) {
        // The result is at 0, the template at 4 and the position at 8 to 19, which puts the
        // orientation at 20.
        CVector angles = veskoFrameVector(frame, 20);
        actor = gGameBase->spawnDynamicActor(actorTemplate, veskoFrameVector(frame, 8),
                                             CEulerAngles(angles.x, angles.y, angles.z));
    }
    // Written on every path, so the script gets a null actor when there was no template or no game
    // to spawn it.
    setVeskoFrameWord(frame, 0, ptrToWord(actor));
}

void GameGlobals_test_removeDynamicActor_proxy(void* frame)
{
    CActor* actor = veskoFrameObject<CActor>(frame, 0);
    if (actor && gGameBase)
        gGameBase->despawnDynamicActor(actor);
}

void GameGlobals_vadivVOEventGlobal_proxy(void* frame)
{
    if (wg_poVadivVOManager)
        wg_poVadivVOManager->Say(nullptr, veskoFrameText(frame, 4), eVOPriority(veskoFrameInt(frame, 8)),
                                 eVOSpeaker(veskoFrameInt(frame, 12)), eVOType_Event, nullptr);
    // The answer is true even without a voice-over manager, and the outcome of Say is not passed
    // on. Scripts cannot use it to learn whether a line played.
    setVeskoFrameBool(frame, 0, true);
}

void GameGlobals_vadivVOEventActor_proxy(void* frame)
{
    // The actor sits second in the script's argument list, at 8, which moves priority to 12 and
    // speaker to 16; the global variant reads them at 8 and 12.
    if (wg_poVadivVOManager)
        wg_poVadivVOManager->Say(nullptr, veskoFrameText(frame, 4), eVOPriority(veskoFrameInt(frame, 12)),
                                 eVOSpeaker(veskoFrameInt(frame, 16)), eVOType_Event,
                                 veskoFrameObject<CActor>(frame, 8));
    setVeskoFrameBool(frame, 0, true);
}

// ---- Export tables ----------------------------------------------------------

namespace {

// Pairs the name scripts use with the C++ constant itself, so renumbering an enumeration needs no
// change in the tables.
struct SEnumValue {
    const char* name;
    int value;
};

void exportEnum(const char* name, const SEnumValue* values, int count)
{
    // The type is exported before its values, since each value is filed under the type's name.
    VeskoVirtualMachine::exportEnum(name);
    for (int i = 0; i < count; ++i)
        VeskoVirtualMachine::exportEnumValue(name, values[i].name, values[i].value);
}

// The count is exported as a value too, so a script can pass it as a dancer; preSetup refuses it
// because its range ends below eDancer_Count.
const SEnumValue kDancerValues[] = {
    {"eDancer_Lupa", eDancer_Lupa},     {"eDancer_Tupps", eDancer_Tupps},   {"eDancer_Rafto", eDancer_Rafto},
    {"eDancer_Orsina", eDancer_Orsina}, {"eDancer_Zwenk", eDancer_Zwenk},   {"eDancer_Nubi", eDancer_Nubi},
    {"eDancer_Brask", eDancer_Brask},   {"eDancer_Selira", eDancer_Selira}, {"eDancer_Temmo", eDancer_Temmo},
    {"eDancer_Vorlia", eDancer_Vorlia}, {"eDancer_Count", eDancer_Count},
};

// In the order of ELogicalControl (game_controls.h).
const char* const kLogicalControlNames[kGameControlCount] = {
    "eControlFireWeapon", "eControlAltFireWeapon", "eControlPrecisionMode", "eControlStrafe",
    "eControlAction1", "eControlAction2", "eControlAction3", "eControlAction4",
    "eControlAction5", "eControlAction6", "eControlActionLeft", "eControlActionDown",
    "eControlActionRight", "eControlActionUp", "eControlCenterView", "eControlStart",
    "eControlCharacterTurn", "eControlCharacterX", "eControlCharacterZ", "eControlCameraH",
    "eControlCameraP", "eControlCameraAimModeH", "eControlCameraAimModeP", "eControlDebug",
    "eControlOk", "eControlCancel", "eControlTag", "eControlOK2",
    "eControlOK3", "eControlReset", "eControlIncrease", "eControlDecrease",
    "eControlAxisMajor", "eControlAxisMinor", "eControlEvadeTop", "eControlEvadeRight",
    "eControlEvadeBottom", "eControlEvadeLeft", "eControlWaggleA", "eControlWaggleB",
    "eControlWaggleC", "eControlAccept",
};
// Catches a control added to or removed from the enumeration without an update here. It cannot see
// two names swapped, or a name left out of the list, which would leave a null at the end; the
// order is kept by hand.
static_assert(eControlAccept == 41 && kGameControlCount == 42, "ELogicalControl names follow the enumeration");

const SEnumValue kVOPriorityValues[] = {
    {"eVOPriority_None", eVOPriority_None},     {"eVOPriority_Low", eVOPriority_Low},
    {"eVOPriority_Normal", eVOPriority_Normal}, {"eVOPriority_Medium", eVOPriority_Medium},
    {"eVOPriority_High", eVOPriority_High},     {"eVOPriority_Immediate", eVOPriority_Immediate},
};

const SEnumValue kVOTypeValues[] = {
    {"eVOType_Dialog", eVOType_Dialog},
    {"eVOType_Event", eVOType_Event},
};

const SEnumValue kVOSpeakerValues[] = {
    {"eVOSpeaker_Lupa", eVOSpeaker_Lupa},     {"eVOSpeaker_Guide", eVOSpeaker_Guide},
    {"eVOSpeaker_Tupps", eVOSpeaker_Tupps},   {"eVOSpeaker_Rafto", eVOSpeaker_Rafto},
    {"eVOSpeaker_Orsina", eVOSpeaker_Orsina}, {"eVOSpeaker_Zwenk", eVOSpeaker_Zwenk},
    {"eVOSpeaker_Nubi", eVOSpeaker_Nubi},     {"eVOSpeaker_Brask", eVOSpeaker_Brask},
    {"eVOSpeaker_Selira", eVOSpeaker_Selira}, {"eVOSpeaker_Temmo", eVOSpeaker_Temmo},
    {"eVOSpeaker_Vorlia", eVOSpeaker_Vorlia}, {"eVOSpeaker_Count", eVOSpeaker_Count},
};

const SEnumValue kDamageTypeValues[] = {
    {"eDeathGeneric", eDeathGeneric},         {"eDeathCrushed", eDeathCrushed},
    {"eDeathFallApart", eDeathFallApart},     {"eDeathElectrocute", eDeathElectrocute},
    {"eDamageGeneric", eDamageGeneric},       {"eDamageBullet", eDamageBullet},
    {"eDamageFire", eDamageFire},             {"eDamageExplosion", eDamageExplosion},
    {"eDamageBlunt", eDamageBlunt},           {"eDamageWater", eDamageWater},
    {"eDamageCrush", eDamageCrush},           {"eDamageSilent", eDamageSilent},
    {"eDamageElectrocute", eDamageElectrocute}, {"eDamageNone", eDamageNone},
};

// The declaration's parameter types and order must match the offsets the proxy reads. The compiler
// cannot check this, as every proxy takes the same untyped frame.
struct SNative {
    const char* declaration;
    void (*proxy)(void*);
};

// Scripts know a native by the name in its declaration, which may differ from the proxy's, as with
// quitLevel. Default arguments live in this text too, not in the proxies.
const SNative kNatives[] = {
    {"void debugPrintUserInfo()", GameGlobals_debugPrintUserInfo_proxy},
    {"void animation()", GameGlobals_animation_proxy},
    {"int getCurrentScore(int nPlayer)", GameGlobals_getCurrentScore_proxy},
    {"int getNumPlayers()", GameGlobals_getNumPlayers_proxy},
    {"void goal()", GameGlobals_goal_proxy},
    {"void channels()", GameGlobals_channels_proxy},
    {"void team()", GameGlobals_team_proxy},
    {"void clearDebug()", GameGlobals_clearDebug_proxy},
    {"void preSetup(EDancer dancer)", GameGlobals_preSetup_proxy},
    {"int getCurrScoreAvg(int nPlayer)", GameGlobals_getCurrScoreAvg_proxy},
    {"void display(string text, float duration = -1.0, int slot = 0)", GameGlobals_display_proxy},
    {"void setDisplayColor(int slot, float red, float green, float blue)", GameGlobals_setDisplayColor_proxy},
    {"void setDisplayPosition(int slot, int xPosition, int yPosition, ETextAlignX alignment)",
     GameGlobals_setDisplayPosition_proxy},
    {"void setDisplaySize(int slot, float size)", GameGlobals_setDisplaySize_proxy},
    {"void setDisplayBoxed(int slot, bool boxed = true)", GameGlobals_setDisplayBoxed_proxy},
    {"void setDisplayMaxWidth(int slot, float maxWidth = -1.0)", GameGlobals_setDisplayMaxWidth_proxy},
    {"void awardAchievement(int achievementId)", GameGlobals_vesko_awardAchievement_proxy},
    {"void enableHUD(int flag)", GameGlobals_enableHUD_proxy},
    {"void setMotionBlur(int flag)", GameGlobals_setMotionBlur_proxy},
    {"void quitLevel()", GameGlobals_vesko_quitLevel_proxy},
    {"void restartLevel()", GameGlobals_vesko_restartLevel_proxy},
    {"void chainToLevel(String levelName, String descriptionTag = \"description\")",
     GameGlobals_chainToLevel_proxy},
    {"void cancelWalkToOnAllCharacters()", GameGlobals_cancelWalkToOnAllCharacters_proxy},
    {"void addLight(vector pos, float radius, vector rgb, float intensity, float duration, float rampUp = 0.0, "
     "float rampDown = 0.0)",
     GameGlobals_addLight_proxy},
    {"void setGravity(vector v)", GameGlobals_setGravity_proxy},
    {"void resetGravity()", GameGlobals_resetGravity_proxy},
    {"void fade(float opacity, float r, float g, float b, float duration)", GameGlobals_fade_proxy},
    {"void addHotKeyEvent((void()) eventFunction, String keyName)", GameGlobals_addHotKeyEvent_proxy},
    {"void setWorkerThreadCount(int threadCount)", GameGlobals_setWorkerThreadCount_proxy},
    {"float getFPS()", GameGlobals_getFPS_proxy},
    {"@CActor test_createDynamicActor(@CActor actorTemplate, vector pos, vector ori)",
     GameGlobals_test_createDynamicActor_proxy},
    {"void test_removeDynamicActor(@CActor actor)", GameGlobals_test_removeDynamicActor_proxy},
    {"bool vadivVOEventGlobal(string eventName, eVOPriority ePriority, eVOSpeaker eSpeaker)",
     GameGlobals_vadivVOEventGlobal_proxy},
    {"bool vadivVOEventActor(string eventName, @CActor actor, eVOPriority ePriority, eVOSpeaker eSpeaker)",
     GameGlobals_vadivVOEventActor_proxy},
};
// A new native needs its row here and a matching change to GameGlobals::kNativeCount, or the build
// stops.
static_assert(sizeof kNatives / sizeof kNatives[0] == GameGlobals::kNativeCount, "one row per native");

// Takes the length from the array's type at compile time. A plain pointer does not match the
// parameter, so a table that has decayed to one fails to compile instead of giving a wrong count.
template <class T, int N>
constexpr int countOf(const T (&)[N])
{
    return N;
}

}  // namespace

// Exports the enumerations first, because native declarations name EDancer, eVOPriority and
// eVOSpeaker as parameter types. ELogicalControl has its own loop: its names sit in a plain list,
// and the index serves as the value, which holds while that enumeration starts at 0 without gaps.
// The natives then follow in table order.
void GameGlobals::initClass()
{
    exportEnum("EDancer", kDancerValues, countOf(kDancerValues));
    VeskoVirtualMachine::exportEnum("ELogicalControl");
    for (int i = 0; i < kGameControlCount; ++i)
        VeskoVirtualMachine::exportEnumValue("ELogicalControl", kLogicalControlNames[i], i);
    VeskoVirtualMachine::exportEnumValue("ELogicalControl", "kGameControlCount", kGameControlCount);
    exportEnum("eVOPriority", kVOPriorityValues, countOf(kVOPriorityValues));
    exportEnum("eVOType", kVOTypeValues, countOf(kVOTypeValues));
    exportEnum("eVOSpeaker", kVOSpeakerValues, countOf(kVOSpeakerValues));
    for (const SNative& native : kNatives)
        VeskoVirtualMachine::exportNativeFunction(nullptr, native.declaration, native.proxy);
}

// Registers the damage types alone and adds no natives, so it uses nothing that
// GameGlobals::initClass registers.
void GamesysGlobals::initClass()
{
    exportEnum("EDamageType", kDamageTypeValues, countOf(kDamageTypeValues));
}
