// The stage's animated props and their hot-streak machine:
//  - CAnimatedActor: a placeable actor with a skinned model (a
//    CGameDefModelInstance) named by the "Model file" property or taken
//    from a character-info file and one of its variants;
//  - CHotStreakObject: an animated actor that idles in time with the song
//    before, during and after the dancing and switches to a character-info
//    variant while a player is on a hot streak. Its animations are made at
//    120 beats a minute and are played at the song's tempo, restarted on
//    the first beat of every measure;
//  - CJukeBox: a hot-streak object with a second model that emits music
//    notes, burst and note effects, and note materials chosen by player;
//  - CDancingFurniture: a hot-streak object under its own class name.
//
// The level script moves the hot-streak state (vHotStreak, vShowHotStreak,
// vPlayAnim); a prop arms itself once move detection first runs and falls
// into its outro when move detection stops. The chart's records are
// borrowed from the chart actor on the first frame a chart exists and must
// outlive the prop. Props find the metronome, the chart and move detection
// through their global pointers; without them a prop idles at 120 beats a
// minute. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "game/vadiv/game_model_instance.h"
#include "game/vadiv/vfx_wrapper.h"

class CCharacterInfo;
class CCharacterInfoVariant;
class CEntityClassTypeRegistry;
class CMaterial;
struct SSongMoveBlock;

// Which player is on a hot streak, as the level script tells the props (and
// the stage floor) about it.
enum eHotStreakType {
    eHotStreakType_None = 0,
    eHotStreakType_OnlyP1 = 1,
    eHotStreakType_OnlyP2 = 2,
    eHotStreakType_Both = 3,
    eHotStreakType_Toggle = 4,
    eHotStreakType_Count = 5,
};

// The animations of a hot-streak object, by the value its lookup table
// gives each name.
enum eHotStreakAnim {
    eHotStreakAnim_IdleIntro = 0,
    eHotStreakAnim_Idle = 1,
    eHotStreakAnim_IdleOutro = 2,
    eHotStreakAnim_StartHS = 3,
    eHotStreakAnim_IdleHS = 4,
    eHotStreakAnim_count = 5,
};

// States of the hot-streak machine (CHotStreakObject::m_eState).
enum eHotStreakState {
    eHotStreakState_BeforeDancing = 0,
    eHotStreakState_Begin = 1,
    eHotStreakState_Starting = 2,
    eHotStreakState_HotStreak = 3,
    eHotStreakState_End = 4,
    eHotStreakState_Passing = 5,
    eHotStreakState_Dancing = 6,
    eHotStreakState_Outro = 7,
};

// The animation every hot-streak object must have; the others fall back to it.
extern const char* const kHotStreakIdleAnimation;  // "idle_120bpm_a1"
// The tempo the props' animations are made at.
constexpr float kHotStreakAnimBPM = 120.0f;

// Exports the two enumerations to scripts.
class HotStreakTypesGlobals {
public:
    static void initClass();
};

// Registers the four prop classes, parents first, with their script
// classes and functions.
void registerHotStreakPropClasses(CEntityClassTypeRegistry* registry);

class CAnimatedActor : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CAnimatedActor();
    ~CAnimatedActor() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode, CEntity*) override {}
    // "charInfoVariantName" is read and written besides the properties.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    bool writeText(CWriter& writer, String& error) override;

    // Character info and variant (when a file is named), the model, its
    // bounding box and one pose; false with the first error.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &m_oModelInstance; }

    virtual void init();
    virtual bool setupAnimVars(String& error, CStrList& warnings) { return true; }
    virtual void processAnimaVar(float dt) {}
    virtual CGameDefModelInstance* poGetGameDefModelInstance() { return &m_oModelInstance; }
    virtual float getCapsuleHeight() { return m_fCapsuleHeight; }
    virtual float getCapsuleRadius() { return m_fCollisionRadius; }
    virtual float getCollisionRadius() { return m_fCollisionRadius; }

    // With a character info: the named variant becomes the model's look;
    // false when the info has no such variant or applying it fails (the
    // model keeps its look). True, doing nothing, without a character info.
    bool SetupNewInfoVariantModel(const char* name);

    // ---- Data, after CActor's.
    DynamicString modelFileName;
    DynamicString charInfoFilename;
    DynamicString charInfoVariantName;
    CGameDefModelInstance m_oModelInstance;
    CCharacterInfo* m_poCharacterInfo;
    CCharacterInfoVariant* m_poCharacterInfoVariant;
    float m_fCollisionRadius;
    float m_fCapsuleHeight;
    float m_fFade;
};

class CHotStreakObject : public CAnimatedActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CHotStreakObject();
    ~CHotStreakObject() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode, CEntity*) override {}
    void onEnabled(bool on) override;
    // The machine back to its start, the animated actor's set-up and the
    // animation lookup table (missing animations fall back to the idle).
    bool setup(String& error, CStrList& warnings) override;
    // Tempo, the end of dancing, the state step, then the model.
    void process(float dt) override;
    bool collideWithMe(CCollisionInfo& query) override;

    // ---- Script functions.
    void vShowHotStreak(bool bToggle, bool bShow);
    void vHotStreak(int type);
    // False (with a warning) for a value outside the enumeration.
    bool vPlayAnim(int anim);

    // Cuts the name at its first ".mtl" (in place) and loads it into an
    // empty slot; an empty name or a filled slot does nothing.
    static void vLoadAndCacheMaterial(char* name, CMaterial** slot, String& error, CStrList& warnings);

    // ---- Steps shared with the jukebox.
    // Takes the chart's records once and sets m_fAnimSpeed from the tempo.
    void vUpdateTempo();
    // Falls out of the dance when move detection stopped (see the state
    // table); true when it changed the state.
    void vCheckEndOfDancing();
    // Restarts the current animation on a measure's first beat or when
    // channel 0 has completed.
    void vReplayOnBeat();
    // State 0's work: the intro idle until move detection first runs.
    void vStepBeforeDancing();
    // State 7's work: the outro idle, restarted every measure.
    void vStepOutro();
    // The start animation, once at its own speed.
    void vPlayStartOnce();
    // The look of a hot-streak type: "HotStreakP1", "HotStreakP2" or
    // "HotStreakB" for types 1 to 3, "Standard" for 0; other types keep it.
    void vShowHotStreakLook(int type);

    // Loop modes of the model's play requests.
    static const int kLoopForever = -3;
    static const int kPlayOnce = -2;

    int32_t m_eState;
    int32_t m_eRequestedType;
    int32_t m_eShownType;
    int32_t m_eCurrentAnim;
    bool m_bArmed;
    CGameDefModelInstance::SAnimationLookup m_aoAnimLookup[eHotStreakAnim_count];
    float m_fAnimSpeed;
    int32_t m_nNumSongBlocks;
    SSongMoveBlock* m_poSongBlocks;
};

class CJukeBox : public CHotStreakObject {
public:
    static const int kNoteEffects = 10;
    static const int kNoteMaterials = 4;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CJukeBox();
    ~CJukeBox() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode, CEntity*) override {}
    void onEnabled(bool on) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;

    virtual void vInit();

    DynamicString m_szNoteModelName;
    CGameDefModelInstance m_oNoteModel;
    CGameDefModelInstance::SAnimationLookup m_oNoteLookup;
    char m_aszNoteMaterialName[kNoteMaterials][64];
    CMaterial* m_apoNoteMaterial[kNoteMaterials];
    int32_t m_nNoteSlot;
    int32_t m_nNoteSlotL;
    float m_fNoteTimer;
    CVFXWrapper m_oBurstP1;
    CVFXWrapper m_oBurstP2;
    CVFXWrapper m_oBurstBoth;
    CVFXWrapper m_oBurstCoop;
    CVFXWrapper m_aoNotesP1[kNoteEffects];
    CVFXWrapper m_aoNotesP2[kNoteEffects];

private:
    // State 1's work: the hot streak's sound, animations, effects, note
    // materials and variant for the requested type.
    void vBeginHotStreak();
    // Every burst and note effect lets its last particles fade.
    void vReleaseEffects();
};

class CDancingFurniture : public CHotStreakObject {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CDancingFurniture() {}
    ~CDancingFurniture() override {}
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode, CEntity*) override {}
};
