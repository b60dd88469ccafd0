// The lead dancer's companions, every one a CDancerBase that takes its
// moves from the same song chart:
//  - CDancerBackup: backup dancers beside the lead, switching to the next
//    measure's move on the last beat once "Background Delay Amount" of it
//    has passed; each records itself as the session's side dancer of its
//    side of the lead (the stars fly over their heads);
//  - CDancerLeadingTrail: a faded ghost of another dancer that switches
//    slightly ahead of it (on the second-to-last beat, once the beat phase
//    reaches 1 - the lead amount; failing that on the last beat);
//  - CDancerBloom: a copy of another dancer drawn with a small depth bias,
//    switching on the last beat like the lead;
//  - CDancerCrowd: audience figures that idle and, once the dance session
//    has told them to start cheering, react every 2 to 3 seconds to the
//    lead dancer's score average with a cheer, an indifferent move or a
//    jeer from the crowd manager.
// Each chart-following figure starts a measure's move once, guarded by a
// latch that clears on the beat that opens its switching window. A figure
// that goes clears the session's side-dancer entries that name it. Main
// thread only.
#pragma once

#include <cstdint>

#include "engine/entity/entity_handle.h"
#include "game/vadiv/dancer_base.h"

// Tweakable "Dancers" / "Background Delay Amount" (0 to 0.9 of a beat).
extern float sGVar_fBackgroundDelayAmount;

// Registers the four companion classes (after CDancerBase).
void registerDancerCompanionClasses(CEntityClassTypeRegistry* registry);

class CDancerBackup : public CDancerBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CDancerBackup();
    ~CDancerBackup() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // The session's next dancer file when randomised, the base's set-up,
    // the side slot, the switch delay and the head position.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    // Becomes the session's side dancer of its side of the lead: entry 1
    // when the lead stands on the figure's side of the lead's own x axis
    // ((lead - figure) . lead's x > 0), else 0. The side, -1 without a
    // lead or a session.
    int vTakeSideSlot(const CDancerBase* lead);

    bool m_bSwitched;
    float m_fSwitchDelay;
};

class CDancerLeadingTrail : public CDancerBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CDancerLeadingTrail();
    ~CDancerLeadingTrail() override {}
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    bool setup(String& error, CStrList& warnings) override;
    // First frame after the chart loads: the chart's second model (when it
    // names one; otherwise the trail keeps its own), the copied dancer's
    // place and the trail's fade.
    void process(float dt) override;

    int32_t eLeadingTrailNumber;
    float fLeadAmountTime;
    float fAlphaValue;
    CEntityHandle<CActor> hDancerBase;
    bool m_bSwitched;
    float m_fSwitchPhase;
};

class CDancerBloom : public CDancerBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CDancerBloom();
    ~CDancerBloom() override {}
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;

    CEntityHandle<CActor> hDancerBase;
};

class CDancerCrowd : public CDancerBase {
public:
    static const int kIdleNameSize = 64;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CDancerCrowd();
    ~CDancerCrowd() override {}
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // The base's set-up; "Cheering for" outside 0..1 becomes 0.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    // Reacting starts 0.1 to 0.8 s from now.
    void vStartCheering();
    // The reaction of a score average: a jeer for 0..2, an indifferent move
    // for 3..6, a cheer for 7..9; null (with a warning) for any other.
    const char* szReactionForScore(int average) const;

    char idleAnimationName[kIdleNameSize];
    int32_t m_ePlayerId;
    float m_fCheerDelay;
    float m_fReactionTime;
};

// Every crowd figure of the level starts cheering (the dance session's
// cheer); the number told.
int vStartCrowdCheering();
