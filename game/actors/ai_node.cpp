// CAINode (see ai_node.h).
#include "game/actors/ai_node.h"

#include <cstdio>
#include <new>
#include <strings.h>

#include "engine/actors/actor_game_services.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/core/textdb.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/reader.h"
#include "engine/file/writer.h"
#include "engine/game/editortools.h"
#include "engine/game/heroes.h"
#include "engine/math/box3d.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character.h"

int32_t CAINode::fileVersion = 11;
CEntityClassType CAINode::registryEntry("CAINode", &CAINode::CreateFunc, &CAINode::fileVersion, 11,
                                        &CActor::registryEntry, sizeof(CAINode), nullptr);
// Written as the block's tag and compared again in readBlockText, so changing it makes existing
// level text unreadable here.
const char* const CAINode::kAnimationBlockName = "Animation_list";

namespace {

// Event frames: the node and the character, then the signal's text.
const int kCharacterEventFrame = 8;
// Four bytes an argument: two make 8, and the text brings it to 12. These sizes must follow the
// signatures given in the constructor.
const int kSignalEventFrame = 12;

const char* const kAnimationCountKey = "numAnis";

// "animationNames_<group>_<index>".
void animationNameKey(char (&key)[32], int group, int index)
{
    // The prefix takes 15 characters, leaving 16 for the numbers and the terminator's byte.
    // Passing the array by reference keeps sizeof at 32 instead of a pointer's size.
    std::snprintf(key, sizeof key, "animationNames_%d_%d", group, index);
}

float distanceSq(const CActor* a, const CVector& to)
{
    // Left squared to save the root; the limits it is compared with are squared as well.
    return (asActorBase(a)->pos - to).lengthSq();
}

}  // namespace

CEntity* CAINode::CreateFunc()
{
    // Gives null instead of throwing when memory runs out, so the result has to be tested.
    return new (std::nothrow) CAINode;
}

void CAINode::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    // Without a registry only the registration is skipped; the properties and the script class are
    // still set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    // The inherited properties come first, then the node's own. Each of those passes a member's
    // offset and size, so its type constant must match how the member is declared.
    t.inheritProperties();
    t.add(P::eDataType_Float, "Idle time", "idleTime", ENTITY_MEMBER_OFFSET(CAINode, idleTime), true, sizeof(float));
    t.add(P::eDataType_String, "Allowed classes", "allowedClasses", ENTITY_MEMBER_OFFSET(CAINode, allowedClasses),
          true, sizeof(DynamicString));
    t.add(P::eDataType_String, "Actor name wildcard", "filterBaseName", ENTITY_MEMBER_OFFSET(CAINode, filterBaseName),
          true, sizeof(DynamicString));
    t.add(P::eDataType_Int, "Hero can use me", "heroCanUseMeFlag", ENTITY_MEMBER_OFFSET(CAINode, heroCanUseMe), true,
          sizeof(int32_t));
    t.add(P::eDataType_String, "Context text display", "contextDisplayTag",
          ENTITY_MEMBER_OFFSET(CAINode, contextDisplayTag), true, sizeof(DynamicString));
    t.add(P::eDataType_CEventCommand, "Arrival Event", "arrivalEvent", ENTITY_MEMBER_OFFSET(CAINode, arrivalEvent),
          true, sizeof(CEventCommand));
    t.add(P::eDataType_CEventCommand, "Completion Event", "completionEvent",
          ENTITY_MEMBER_OFFSET(CAINode, completionEvent), true, sizeof(CEventCommand));
    t.add(P::eDataType_CEventCommand, "En Route Event", "enRouteEvent", ENTITY_MEMBER_OFFSET(CAINode, enRouteEvent),
          true, sizeof(CEventCommand));
    t.add(P::eDataType_CEventCommand, "Animation Signal Event", "animationSignalEvent",
          ENTITY_MEMBER_OFFSET(CAINode, animationSignalEvent), true, sizeof(CEventCommand));
    VeskoVirtualMachine::exportClass("CAINode", "CActor", -1);
}

// Each event pairs a script signature with the size of its arguments; adding an argument means
// changing both. The default filters let through characters of whatever name.
CAINode::CAINode()
    : status(eStatus_Free), idleTimer(0.0f), idleTime(5.0f), heroCanUseMe(0),
      arrivalEvent("void <actor>_onArrival(@CAINode aiNode, @CCharacter triggerActor)", kCharacterEventFrame),
      completionEvent("void <actor>_onCompletion(@CAINode aiNode, @CCharacter triggerActor)", kCharacterEventFrame),
      enRouteEvent("void <actor>_enRoute(@CAINode aiNode, @CCharacter triggerActor)", kCharacterEventFrame),
      animationSignalEvent("void <actor>_animationSignal(@CAINode aiNode, @CCharacter triggerActor, String text)",
                           kSignalEventFrame),
      animationCount(0), contextDisplayEntry(nullptr)
{
    allowedClasses = "CCharacter";
    filterBaseName = "*";
}

void CAINode::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

bool CAINode::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // The node is a marker in the level: it is neither drawn nor collided with. The box set next
    // is one unit on each side and stands on its position.
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable);
    setBoundingBox(CBoundingBox3D(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.0f, 0.5f)));
    CEventCommand* const events[] = {&arrivalEvent, &completionEvent, &enRouteEvent, &animationSignalEvent};
    // The first event that fails ends the setup, with its message left in error.
    for (CEventCommand* event : events)
        if (!event->setup(error))
            return false;
    // Cleared first so that a repeated setup cannot keep an entry from an earlier tag. An unknown
    // tag is just a warning: the pointer stays null and processProximity shows no text.
    contextDisplayEntry = nullptr;
    if (!contextDisplayTag.isEmpty()) {
        contextDisplayEntry = VeskoVirtualMachine::findDialogEntryByTag(contextDisplayTag);
        if (!contextDisplayEntry)
            warnings.addf("%s - Undefined context display tag '%s'", name, static_cast<const char*>(contextDisplayTag));
    }
    return true;
}

void CAINode::process(float dt)
{
    // Only the timed idle state ends by itself. This runs before the proximity check, so a node
    // that becomes free can show its marker in the same frame.
    if (status == eStatus_IdleTimed) {
        idleTimer -= dt;
        if (idleTimer <= 0.0f) {
            idleTimer = 0.0f;
            status = eStatus_Free;
        }
    }
    processProximity(dt);
}

CVector CAINode::getLookAtPoint()
{
    // Two units ahead of the node and four up, so turning the node turns the gaze of whoever looks
    // there.
    return pos + rotation.getBodyZAxisInInertialSpace() * 2.0f + CVector(0.0f, 4.0f, 0.0f);
}

bool CAINode::isAvailable(const CCharacter* character) const
{
    if (!character || status != eStatus_Free)
        return false;
    const CActorBase* asker = asActorBase(character);
    // A hero skips both filters when the flag is set; without it the hero is filtered like the
    // others. Class and name must both pass, and "*" accepts everything without a lookup.
    if (!(heroCanUseMe && isHero(character))) {
        const bool classPasses = allowedClasses == "*" || asker->isOfType(allowedClasses);
        const bool namePasses = filterBaseName == "*" || simplePatternMatch(filterBaseName, asker->name, false);
        if (!classPasses || !namePasses)
            return false;
    }
    CActor* characters[kMaxGameCharacters];
    const int count = getGameCharacters(characters, kMaxGameCharacters);
    // Another character standing close enough takes the node, whatever its own status says. The
    // asker is left out, or it would block the node by reaching it.
    for (int i = 0; i < count; ++i)
        if (characters[i] != character && distanceSq(characters[i], pos) <= kOccupiedDistanceSq)
            return false;
    return true;
}

void CAINode::processProximity(float dt)
{
    if (!heroCanUseMe)
        return;
    CActor* characters[kMaxGameCharacters];
    const int count = getGameCharacters(characters, kMaxGameCharacters);
    for (int i = 0; i < count; ++i) {
        CCharacter* hero = asCharacter(characters[i]);
        // isAvailable goes through the characters again, so the cheaper tests come first and it
        // runs just for heroes.
        if (!hero || !isHero(hero) || !isAvailable(hero))
            continue;
        const float d2 = distanceSq(hero, pos);
        // The marker and the text have separate distances and conditions: the marker needs the
        // editor tools, the text needs a dialog entry found in setup.
        if (d2 <= kMarkerDistanceSq && gEd)
            gEd->queueSphere(pos + CVector(0.0f, kMarkerHeight, 0.0f), kMarkerRadius, 0, kMarkerColour, 1, nullptr);
        if (d2 <= kContextDistanceSq && contextDisplayEntry)
            displayGameHudMessage(kContextMessageKind, contextDisplayEntry->text, kContextMessageDuration);
    }
}

// ---- Level text -------------------------------------------------------------------

bool CAINode::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error) || !writer.beginBlock(kAnimationBlockName, error))
        return false;
    // The writer takes a pointer to int, so a local copy is passed.
    int count = animationCount;
    if (!writer.write_int(kAnimationCountKey, &count, error))
        return false;
    // Each slot is written, whatever the count says, so empty names keep their place. Groups are
    // the outer loop here and in readBlockText, and the two must stay in step.
    for (int group = 0; group < kAnimationGroups; ++group)
        for (int index = 0; index < kAnimationsPerGroup; ++index) {
            char key[32];
            animationNameKey(key, group, index);
            if (!writer.write_String(key, &animationNames[group][index], error))
                return false;
        }
    return writer.endBlock(error);
}

bool CAINode::readBlockText(const char* tag, CReader& reader, String& error)
{
    // A null tag or another block's tag goes to the base class. The comparison ignores case.
    if (!tag || strcasecmp(tag, kAnimationBlockName) != 0)
        return CActor::readBlockText(tag, reader, error);
    if (!reader.beginBlock(nullptr, error))
        return false;
    // Read into a local first, so a failed read leaves the member's count unchanged.
    int count = 0;
    if (!reader.read_int(kAnimationCountKey, &count, error))
        return false;
    animationCount = count;
    for (int group = 0; group < kAnimationGroups; ++group)
        for (int index = 0; index < kAnimationsPerGroup; ++index) {
            char key[32];
            animationNameKey(key, group, index);
            // A failure here ends the load, but names read before it have already replaced the old
            // ones.
            if (!reader.read_String(key, &animationNames[group][index], error))
                return false;
        }
    return reader.endBlock(error);
}
