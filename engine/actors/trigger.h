// CTrigger: the level designer's trigger, an invisible box or upright
// elliptic cylinder that watches which actors are inside it and raises
// script events as they enter, stay, leave or cross it in a direction, while
// the main view's camera is inside, when a hero looks at it or comes near,
// or when it is damaged.
//
// The volume is triggerSize.x wide and triggerSize.z deep about the actor's
// position and triggerSize.y high from it upwards, in the actor's own frame
// (codePoint, volume_code.h). Actors count when they pass the originator
// filter: their class matches allowedActorClasses, their name matches
// filterBaseName, and the hero, dead and soft-body filters hold.
//
// Work happens in processAutonomy (trigger_activation.cpp); process is
// empty. At most kTriggerMaxTracked actors are watched at once (the others
// wait for a free slot); up to kTriggerMaxCandidates actors of the allowed
// classes are gathered at setup, beyond that the trigger searches its
// vicinity each frame. A running trigger allocates nothing. A trigger that
// raises an event while oneShot is set disables itself first; every event
// call is followed by a check, and a trigger that got disabled stops its
// frame's work there. Saved state: the base record and the enabled byte.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_handle.h"
#include "engine/script/event_command.h"

class CEntityClassTypeRegistry;

// Watched actors, setup candidates and vicinity buffers.
const int kTriggerMaxTracked = 32;
const int kTriggerMaxCandidates = 64;
const int kTriggerMaxVicinity = 256;
const int kTriggerMaxScriptVicinity = 512;
// Distance beyond the volume's bounding sphere within which actors are
// watched.
const float kTriggerWatchReach = 20.0f;
const int kTriggerFilterNameSize = 32;
const int kTriggerEventCount = 10;

enum ETriggerShape {
    eTriggerShape_Box = 0,
    eTriggerShape_Cylinder = 1,
};

enum ETriggerActivation {
    eTriggerActivation_None = 0,
    eTriggerActivation_ContainsActor = 1,
    eTriggerActivation_Collision = 2,  // becomes ContainsActor at setup
    eTriggerActivation_Damage = 3,
    eTriggerActivation_Flow = 4,
    eTriggerActivation_CameraInside = 5,
    eTriggerActivation_ActorOrCamera = 6,
    eTriggerActivation_PlayerLooksAt = 7,
    eTriggerActivation_PlayerNear = 8,
};

// The filters' three-way settings: 0 excludes, 1 requires, 2 accepts both.
enum ETriggerFilter {
    eTriggerFilter_Exclude = 0,
    eTriggerFilter_Require = 1,
    eTriggerFilter_Either = 2,
};

class CTrigger : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (initClass exports them too).
    static void exportScriptClass();

    CTrigger();
    ~CTrigger() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    bool setup(String& error, CStrList& warnings) override;
    void onEnabled(bool on) override;
    void process(float dt) override {}
    void processAutonomy(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    int getAimPointList(CVector* points) override;
    void callEventCommandPassingThis(const CEventCommand& command) override;
    int getSaveStateSize() override;
    void saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;

    // 0 inside the volume; outside -1 on the local negative x side, else 1.
    int codePoint(const CVector& worldPoint) const;
    // The originator filter.
    bool isValidOriginator(CActor* actor) const;
    // The actor is given and its bounds centre is inside.
    bool containsActor(CActor* actor) const;

    // The script methods' work on the actors inside: disable them, hurt
    // them with one new attack, or enable the disabled ones (whose name
    // matches nameFilter when it is not empty).
    void deleteAllActorsInside(const char* classes);
    void hurtActorsInsideMe(const char* classes, int damageType, float damageAmount);
    void enableActorsInsideMe(const char* classes, const char* nameFilter);
    void setMaxHitPoints(float value);

    // ---- Level properties.
    int32_t shape;
    CVector triggerSize;
    DynamicString allowedActorClasses;
    char filterBaseName[kTriggerFilterNameSize];
    int32_t filterHeroExclusive;
    int32_t filterDeadExclusive;
    int32_t filterSBSActiveExclusive;
    uint32_t damageTypes;
    int32_t damageThreshold;
    int32_t maxHitPoints;
    int32_t causedByEnvironment;
    int32_t activationType;
    CEventCommand onEvent;
    CEventCommand risingEdgeEvent;
    CEventCommand fallingEdgeEvent;
    CEventCommand actorEnterEvent;
    CEventCommand actorInsideEvent;
    CEventCommand actorLeaveEvent;
    CEventCommand actorEnterUpStreamEvent;
    CEventCommand actorEnterDownStreamEvent;
    CEventCommand actorLeaveUpStreamEvent;
    CEventCommand actorLeaveDownStreamEvent;
    bool target;
    bool oneShot;
    float onEventPeriod;
    float playerFocusDistance;

    // ---- Running state.
    bool active;
    float boundRadius;
    float onEventTimer;
    float hitPoints;
    int32_t trackedCount;
    CEntityHandle<CActor> trackedActors[kTriggerMaxTracked];
    int32_t trackedCodes[kTriggerMaxTracked];
    int32_t candidateCount;
    // Held by handle: an actor deleted during the level drops out.
    CEntityHandle<CActor> candidates[kTriggerMaxCandidates];
    bool focusHit;
    bool prevFocusHit;

private:
    CEventCommand* events[kTriggerEventCount];

    // Raises an event with the trigger and an actor; false when the trigger
    // is disabled afterwards (the frame's work stops).
    bool raise(CEventCommand& event, CActor* actor);
    // Raises an edge event; false when the trigger is disabled afterwards.
    bool raiseEdge(CEventCommand& event);
    // Watches the actors near the volume; false when the frame must stop.
    bool processNearbyActors(bool& inside);
    void removeTracked(int slot);
    bool isTracked(CActor* actor) const;
    void gatherCandidates();
    // The focus test of activation types 7 and 8.
    void testPlayerFocus();
};

// Normalises an event's call text as setup does: trims white space and
// strips trailing ';' and white space.
void trimTriggerEventText(String& text);
