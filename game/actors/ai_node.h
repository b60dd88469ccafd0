// CAINode: an invisible marker where a character can do something: a spot
// with a facing, an idle time, a filter of which characters may use it,
// four script events (arrival, completion, on the way, animation signal)
// and seven groups of four animation names.
//
// The node answers whether a character may use it now (isAvailable): it
// must be free, the character must pass the class and name filters (the
// hero passes them whenever "heroCanUseMeFlag" is set) and no other
// character of the game's list may stand within 4 feet of it. While the
// hero may use it, the node marks itself with a debug sphere when the hero
// is near and hands its context text to the HUD overlay when the hero is
// nearer still. A node in use for its idle time (status 3) frees itself
// when the time runs out; what puts a node in use, and when its events and
// animation names serve, is up to its users.
//
// The animation names live in the level text's "Animation_list" block
// (read back under any letter case). The node is never saved. Main thread
// only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/script/event_command.h"

class CCharacter;
class CDialogDatabaseEntry;
class CEntityClassTypeRegistry;

class CAINode : public CActor {
public:
    // The node's status: free, or in use (any other value); in use for the
    // idle time counts down in process.
    enum EStatus {
        eStatus_Free = 0,
        eStatus_IdleTimed = 3,
    };
    static constexpr int kAnimationGroups = 7;
    static constexpr int kAnimationsPerGroup = 4;
    // Another character nearer than this (squared, feet) keeps the node
    // from being available.
    static constexpr float kOccupiedDistanceSq = 16.0f;
    // The hero within these squared distances gets the node's marker and
    // its context text.
    static constexpr float kMarkerDistanceSq = 243.0f;
    static constexpr float kContextDistanceSq = 81.0f;
    // The marker: a sphere this far above the node, of this radius and
    // colour.
    static constexpr float kMarkerHeight = 4.0f;
    static constexpr float kMarkerRadius = 1.0f;
    static constexpr unsigned kMarkerColour = 0x99FFFF00u;
    // The HUD message kind of the context text (the overlay's
    // eHudMessage_Context) and its duration.
    static constexpr int kContextMessageKind = 1;
    static constexpr float kContextMessageDuration = -1.0f;
    // The level text's block of animation names as written.
    static const char* const kAnimationBlockName;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers the class with its properties and exports the script class
    // (no methods).
    static void initClass(CEntityClassTypeRegistry* registry);

    CAINode();

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // Neither drawn nor collided with; a box a foot wide and high standing
    // on the position; the four events bound; the context text looked up
    // (a tag that no text database holds is a warning, and the node then
    // shows no text). False with the first event's error.
    bool setup(String& error, CStrList& warnings) override;
    // Counts the idle time down in status 3, then the hero's proximity.
    void process(float dt) override;
    // 2 feet ahead of the node and 4 feet up.
    CVector getLookAtPoint() override;
    bool writeText(CWriter& writer, String& error) override;
    bool readBlockText(const char* tag, CReader& reader, String& error) override;

    // Whether the character may use the node now (false for null).
    bool isAvailable(const CCharacter* character) const;
    // The hero's marker and context text (only with "heroCanUseMeFlag").
    void processProximity(float dt);

    const CDialogDatabaseEntry* getContextDisplayEntry() const { return contextDisplayEntry; }

    int32_t status;
    float idleTimer;
    float idleTime;
    DynamicString allowedClasses;
    DynamicString filterBaseName;
    int32_t heroCanUseMe;
    DynamicString contextDisplayTag;
    CEventCommand arrivalEvent;
    CEventCommand completionEvent;
    CEventCommand enRouteEvent;
    CEventCommand animationSignalEvent;
    int32_t animationCount;
    DynamicString animationNames[kAnimationGroups][kAnimationsPerGroup];

private:
    // Resolved from contextDisplayTag by setup; null without one.
    const CDialogDatabaseEntry* contextDisplayEntry;
};
