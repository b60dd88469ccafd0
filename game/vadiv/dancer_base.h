// CDancerBase: the common base of every dancing figure on the stage (the
// lead dancer CDancer and the companions of dancer_companions.h).
//
// A figure owns its skinned model (a CGameDefModelInstance, optionally
// built from a character-info file and one of its variants) and a blob
// shadow. It reads the song chart's record of the measure about to start
// (the metronome's measure + 1, wrapping to record 0 after the last) and
// turns it into a body animation, a facial animation, a playback speed, a
// voice-over key and a script event; the subclasses decide when in the
// measure they switch. Every frame the base advances and poses the model,
// keeps the shadow under the figure's centre, and after the characters are
// posed mirrors the figure through its root bone.
//
// The chart's records are borrowed from the chart actor (taken on the first
// frame after the chart is loaded; they must outlive the figure). A chart
// without records makes every lookup answer "nothing" (-1, empty texts).
// The playback speed is the tempo over the base speed the chart's
// animations were made at; a base of 0 or less (no chart) plays at 1.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/character_base.h"
#include "engine/core/qmstring.h"
#include "game/vadiv/circle_shadow.h"
#include "game/vadiv/game_model_instance.h"

class CCharacterInfo;
class CCharacterInfoVariant;
class CSkeleton;
class CEntityClassTypeRegistry;
struct SAnimationEvent;
struct SDisplayListCallbackInfo;
struct SSongMoveBlock;

// The bones every dancer's skeleton names.
extern const char* const kDancerRootBone;   // "d_root"
extern const char* const kDancerHeadBone;   // "d_head"
extern const char* const kDancerSpineBone;  // "d_spine"
// The blend channels a dancer adds to its model.
extern const char* const kDancerTorsoChannel;  // "Torso Only"
extern const char* const kDancerFaceChannel;   // "Face Only"

// Loop modes of a play request (the model instance's).
constexpr int kDancerLoopForever = -3;
constexpr int kDancerPlayOnce = -2;
// nGetFacialAnimFromSongBlock's answer for a measure that says "None".
constexpr int kDancerFacialNone = -2;

// Tweakable "Dancers" / "Randomize Backup Dancers".
extern bool sGVar_bRandomizeBackupDancers;

class CDancerBase : public CCharacterBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    // Registers "CDancerBase" (no create function) with its character-info
    // property and the tweakable of the group "Dancers".
    static void initClass(CEntityClassTypeRegistry* registry);

    CDancerBase();
    ~CDancerBase() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    bool writeText(CWriter& writer, String& error) override;

    // Character info and variant (when named), the model, the blend
    // channels "Torso Only" and "Face Only"; false with the first error.
    bool setup(String& error, CStrList& warnings) override;
    // Takes the chart's records once loaded, advances and poses the model,
    // recomputes the centre and places the shadow.
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool getHurt(SDamageInfo&) override { return true; }
    int getDeadState() override { return 0; }
    bool isJumping() const override { return false; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &m_oModelInstance; }

    virtual void cacheAnimationsForCurrentLevel();
    // Mirrors the figure through its root bone; the game shell calls it
    // after the characters are posed.
    virtual void processPresentationPostPose(float dt);
    // The post-pose step of every processing dancer among the actors.
    static void processAllPostPose(CActor* const* actors, int count, float dt);
    virtual void breakIt(CVector) {}
    virtual void scoreBloomOn() {}
    virtual void scoreBloomOff() {}
    virtual void vHandleEventSetPracticeAnimation() {}
    virtual void setMyBoundingBox();
    // Adds the blend channels "Torso Only" and "Face Only" to a model with
    // a skeleton (once) and remembers their indices (-1 without).
    void vSetupChannels();
    // The model's own animation events when the figure is its poser.
    void animationEventHandler(const SAnimationEvent*) override {}

    // ---- The next measure's record.
    // Its body animation's index (-1 for none); sets the speed when found.
    int nGetAnimFromSongBlock();
    // Its facial animation's index: -1 for none, kDancerFacialNone for
    // "None"; bLoop tells whether a numbered (looping) variant was drawn.
    int nGetFacialAnimFromSongBlock(bool& bLoop);
    float fGetAnimBlendInTimeFromSongBlock() const;
    // Empty texts without a record.
    const char* szGetVOCallFromSongBlock() const;
    const char* szGetEventCallFromSongBlock() const;
    // Plays the body animation once on channel 0.
    void vSetAnimFromSongBlock();
    // Starts, replaces or ends the facial animation on "Face Only"; a
    // one-shot gives way to the remembered loop at the first call after it
    // has ended.
    void vSetFacialAnimFromSongBlock();
    CVector vecGetHeadBonePos() const { return m_vecHeadBonePos; }
    // Replaces the model: a name holding "skeletal\" is taken from just
    // after that text. False for a null name or a model that cannot load.
    bool bSetDFMModel(const char* name);
    // The file of the skeleton's animation entry of that name (case
    // ignored), or null.
    static const char* szGetAnimationFilenameFromDFM(const char* name, const CSkeleton* skeleton);
    // The record the lookups read: (measure + 1) modulo the record count;
    // null without records.
    const SSongMoveBlock* poGetNextSongBlock() const;
    // tempo / base of a record (see the header comment).
    float fComputeAnimSpeed(const SSongMoveBlock& block) const;

    // ---- Data, after CCharacterBase's.
    CGameDefModelInstance m_oModelInstance;
    DynamicString charInfoFilename;
    CVector m_vecHeadBonePos;
    int32_t m_nFacialAnimOnce;
    int32_t m_nFacialAnimLoop;
    float m_fFacialAnimLoopBlend;
    int32_t m_nTorsoChannel;
    int32_t m_nFaceChannel;
    bool m_bInitialised;
    float m_fOpacity;
    float m_fDepthBias;
    float m_fAnimSpeed;
    int32_t m_nNumSongBlocks;
    SSongMoveBlock* m_poSongBlocks;
    DynamicString charInfoVariantName;
    CCharacterInfo* m_poCharacterInfo;
    CCharacterInfoVariant* m_poCharacterInfoVariant;
    bool m_bShadow;
    CCircleShadow m_oCircleShadow;
    CVector m_vecShadowUp;
    CVector m_vecCentre;

private:
    // The index of a name in the model skeleton's library, -1 without.
    int findAnimation(const char* name) const;
    static void vChainDataCallBack(SDisplayListCallbackInfo* info);
};
