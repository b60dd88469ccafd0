// CTrigger: class record, volume, filters, setup and script methods (see
// trigger.h; the per-frame activation is in trigger_activation.cpp).
#include "engine/actors/trigger.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/actors/actor_enabled_state.h"
#include "engine/actors/actor_script.h"
#include "engine/actors/character_services.h"
#include "engine/actors/volume_code.h"
#include "engine/anim/character_base.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/platform/gtfo.h"

// Prepares a box or cylinder volume that raises script events, and lets scripts disable, enable or
// hurt the actors inside it. initClass ties the level properties to members, and setup turns their
// values into flags, bounds, a candidate list and a cleaned set of events. The inside tests all go
// through codePoint, where 0 means inside. Deleting and hurting first gather actors within
// boundRadius, which is 0 until setup has run, while enabling walks the game's whole actor list.
// isValidOriginator applies the level's filters separately from the volume test.
int32_t CTrigger::fileVersion = 35;
// The record is handed the addresses of fileVersion and of the parent's record. The parent's
// properties are brought in later, by inheritProperties in initClass.
CEntityClassType CTrigger::registryEntry("CTrigger", &CTrigger::CreateFunc, &CTrigger::fileVersion, 35,
                                         &CActor::registryEntry, sizeof(CTrigger), nullptr);

namespace {

// Frames of the events: the trigger and an actor, or the trigger alone.
const int kActorEventFrame = 8;
// Frame sizes are in bytes, with four for each object argument. They must agree with the
// signatures given to the events in the constructor: trigger and actor make 8, the trigger alone
// makes 4.
const int kEdgeEventFrame = 4;

const char* const kDefaultClasses = "CActor";

void enableThroughGame(CActor* actor, bool on)
{
    // The game object does the switching when there is one. Without it the actor is switched
    // directly.
    if (gGameBase)
        gGameBase->enableActor(actor, on);
    else
        asActorBase(actor)->enable(on);
}

CActor* followingActor(CActor* actor)
{
    return asActorBase(actor)->getNextActor();
}

bool isWhite(char c)
{
    // Plain comparisons do not depend on the locale, and characters with negative values are
    // simply not white, whereas isspace has no defined result for those.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// ---- Script proxies. Frames: the object first (after a one-cell result).

void CTrigger_containsActor_proxy(void* frame)
{
    CTrigger* t = actorScriptObject<CTrigger>(frame, kActorScriptObjectScalarResult, "CTrigger", "containsActor");
    if (!t)
        return;
    // The result is at 0, the object at 4 and the actor at 8. A script that leaves the actor out
    // passes null, for which containsActor answers false.
    setVeskoFrameBool(frame, 0, t->containsActor(veskoFrameObject<CActor>(frame, 8)));
}

void CTrigger_deleteAllActorsInside_proxy(void* frame)
{
    CTrigger* t = actorScriptObject<CTrigger>(frame, kActorScriptObjectNoResult, "CTrigger", "deleteActorsInsideMe");
    if (t)
        t->deleteAllActorsInside(veskoFrameText(frame, 4));
}

void CTrigger_enableActorsInsideMe_proxy(void* frame)
{
    CTrigger* t = actorScriptObject<CTrigger>(frame, kActorScriptObjectNoResult, "CTrigger", "enableActorsInsideMe");
    // An empty name filter lets every name through in enableActorsInsideMe.
    if (t)
        t->enableActorsInsideMe(veskoFrameText(frame, 4), "");
}

void CTrigger_enableActorsInsideMeNameFilter_proxy(void* frame)
{
    CTrigger* t = actorScriptObject<CTrigger>(frame, kActorScriptObjectNoResult, "CTrigger",
                                              "enableActorsInsideMeNameFilter");
    if (t)
        t->enableActorsInsideMe(veskoFrameText(frame, 4), veskoFrameText(frame, 8));
}

void CTrigger_setMaxHitPoints_proxy(void* frame)
{
    CTrigger* t = actorScriptObject<CTrigger>(frame, kActorScriptObjectNoResult, "CTrigger", "vesko_setMaxHitPoints");
    if (t)
        t->setMaxHitPoints(veskoFrameFloat(frame, 4));
}

void CTrigger_hurtActorsInsideMe_proxy(void* frame)
{
    CTrigger* t = actorScriptObject<CTrigger>(frame, kActorScriptObjectNoResult, "CTrigger",
                                              "vesko_hurtActorsInsideMe");
    // The arguments follow the object in four-byte cells: classes at 4, damage type at 8 and
    // amount at 12.
    if (t)
        t->hurtActorsInsideMe(veskoFrameText(frame, 4), veskoFrameInt(frame, 8), veskoFrameFloat(frame, 12));
}

// Each declaration fixes the argument order that its proxy reads by byte offset, so the two must
// change together.
const SActorScriptMethod kTriggerMethods[] = {
    {"bool containsActor(@CActor actorToTest = NULL)", CTrigger_containsActor_proxy},
    {"void deleteAllActorsInside(String classes)", CTrigger_deleteAllActorsInside_proxy},
    {"void enableActorsInsideMe(String classes)", CTrigger_enableActorsInsideMe_proxy},
    {"void enableActorsInsideMeNameFilter(String classes, String actorNameFilter)",
     CTrigger_enableActorsInsideMeNameFilter_proxy},
    {"void setMaxHitPoints(float newMaxHitPoints)", CTrigger_setMaxHitPoints_proxy},
    {"void hurtActorsInsideMe(String classes, EDamageType damageType, float damageAmount)",
     CTrigger_hurtActorsInsideMe_proxy},
};

}  // namespace

// Removes white space at both ends and semicolons at the tail only. For " open(); " the start
// moves to 1 and the end from 9 to 7, which leaves "open()". Semicolons between calls stay. Text
// made up only of white space and semicolons, with no semicolon first, becomes empty, so setup
// then counts the event as unset.
void trimTriggerEventText(String& text)
{
    const char* s = text;
    int start = 0, end = int(std::strlen(s));
    while (start < end && isWhite(s[start]))
        ++start;
    while (end > start && (isWhite(s[end - 1]) || s[end - 1] == ';'))
        --end;
    // Text that needs no trimming is left untouched, with no new string made.
    if (start == 0 && end == int(std::strlen(s)))
        return;
    FastString trimmed = text.substring(start, end - start);
    text = trimmed;
}

CEntity* CTrigger::CreateFunc()
{
    // When memory runs out this gives null instead of throwing, so the caller has to test the
    // result.
    return new (std::nothrow) CTrigger;
}

void CTrigger::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    // Without a registry only the registration is left out. The property table and the script
    // class are still built.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    // The inherited properties come first, and the trigger's own are added after them.
    t.inheritProperties();
    t.add(P::eDataType_Int, "Shape", "shape", ENTITY_MEMBER_OFFSET(CTrigger, shape), true, 4);
    t.add(P::eDataType_CVector, "Size", "triggerSize", ENTITY_MEMBER_OFFSET(CTrigger, triggerSize), true,
          sizeof(CVector));
    t.add(P::eDataType_String, "Actor Classes", "allowedActorClasses",
          ENTITY_MEMBER_OFFSET(CTrigger, allowedActorClasses), true, sizeof(DynamicString));
    // This member is a character array inside the object and not a string object, so the size
    // given is the whole buffer, terminator included.
    t.add(P::eDataType_CString, "Actor name filter wildcard", "filterBaseName",
          ENTITY_MEMBER_OFFSET(CTrigger, filterBaseName), true, kTriggerFilterNameSize);
    t.add(P::eDataType_Int, "Hero filter", "filterHeroExclusive", ENTITY_MEMBER_OFFSET(CTrigger, filterHeroExclusive),
          true, 4);
    t.add(P::eDataType_Int, "Dead filter", "filterDeadExclusive", ENTITY_MEMBER_OFFSET(CTrigger, filterDeadExclusive),
          true, 4);
    t.add(P::eDataType_Int, "SBS active filter", "filterSBSActiveExclusive",
          ENTITY_MEMBER_OFFSET(CTrigger, filterSBSActiveExclusive), true, 4);
    t.add(P::eDataType_Unsigned, "Damage Types", "damageTypes", ENTITY_MEMBER_OFFSET(CTrigger, damageTypes), true, 4);
    t.add(P::eDataType_Int, "Threshold", "damageThreshold", ENTITY_MEMBER_OFFSET(CTrigger, damageThreshold), true, 4);
    t.add(P::eDataType_Int, "Max Hit-points", "maxHitPoints", ENTITY_MEMBER_OFFSET(CTrigger, maxHitPoints), true, 4);
    t.add(P::eDataType_Int, "Caused by environment filter (not from actor)", "causedByEnvironment",
          ENTITY_MEMBER_OFFSET(CTrigger, causedByEnvironment), true, 4);
    t.add(P::eDataType_Int, "Activation Type", "activationType", ENTITY_MEMBER_OFFSET(CTrigger, activationType), true,
          4);
    // One row for each event, so that they all get the same type and size below. The array is
    // sized by kTriggerEventCount. A row too many does not compile, but a missing row would leave
    // null names, so a new event needs a row here and an entry in the constructor's list.
    const struct {
        const char* label;
        const char* key;
        size_t offset;
    } kEvents[kTriggerEventCount] = {
        {"On Event", "onEvent", ENTITY_MEMBER_OFFSET(CTrigger, onEvent)},
        {"Rising edge event", "risingEdgeEvent", ENTITY_MEMBER_OFFSET(CTrigger, risingEdgeEvent)},
        {"Falling edge event", "fallingEdgeEvent", ENTITY_MEMBER_OFFSET(CTrigger, fallingEdgeEvent)},
        {"Actor enter event", "actorEnterEvent", ENTITY_MEMBER_OFFSET(CTrigger, actorEnterEvent)},
        {"Actor inside event", "actorInsideEvent", ENTITY_MEMBER_OFFSET(CTrigger, actorInsideEvent)},
        {"Actor leave event", "actorLeaveEvent", ENTITY_MEMBER_OFFSET(CTrigger, actorLeaveEvent)},
        {"Actor enter up-stream event", "actorEnterUpStreamEvent",
         ENTITY_MEMBER_OFFSET(CTrigger, actorEnterUpStreamEvent)},
        {"Actor enter down-stream event", "actorEnterDownStreamEvent",
         ENTITY_MEMBER_OFFSET(CTrigger, actorEnterDownStreamEvent)},
        {"Actor leave up-stream event", "actorLeaveUpStreamEvent",
         ENTITY_MEMBER_OFFSET(CTrigger, actorLeaveUpStreamEvent)},
        {"Actor leave down-stream event", "actorLeaveDownStreamEvent",
         ENTITY_MEMBER_OFFSET(CTrigger, actorLeaveDownStreamEvent)},
    };
    for (const auto& e : kEvents)
        t.add(P::eDataType_CEventCommand, e.label, e.key, e.offset, true, sizeof(CEventCommand));
    t.add(P::eDataType_Bool, "Is targetable ?", "target", ENTITY_MEMBER_OFFSET(CTrigger, target), true, 1);
    t.add(P::eDataType_Bool, "Is one shot ?", "oneShot", ENTITY_MEMBER_OFFSET(CTrigger, oneShot), true, 1);
    t.add(P::eDataType_Float, "On event period", "onEventPeriod", ENTITY_MEMBER_OFFSET(CTrigger, onEventPeriod), true,
          4);
    t.add(P::eDataType_Float, "Player focus distance", "playerFocusDistance",
          ENTITY_MEMBER_OFFSET(CTrigger, playerFocusDistance), true, 4);
    exportScriptClass();
}

void CTrigger::exportScriptClass()
{
    // The class is exported before the methods that are attached to its name.
    VeskoVirtualMachine::exportClass("CTrigger", "CActor", -1);
    exportActorScriptMethods("CTrigger", kTriggerMethods);
}

CTrigger::CTrigger()
    : shape(eTriggerShape_Box), triggerSize(10.0f, 10.0f, 9.0f), filterHeroExclusive(eTriggerFilter_Either),
      filterDeadExclusive(eTriggerFilter_Either), filterSBSActiveExclusive(eTriggerFilter_Either),
      damageTypes(0xFFFFFFFFu), damageThreshold(0), maxHitPoints(100), causedByEnvironment(eTriggerFilter_Either),
      activationType(eTriggerActivation_None),
      onEvent("void <actor>_onActive(@CTrigger trigger, @CActor triggerActor)", kActorEventFrame),
      risingEdgeEvent("void <actor>_onRisingEdge(@CTrigger trigger)", kEdgeEventFrame),
      fallingEdgeEvent("void <actor>_onFallingEdge(@CTrigger trigger)", kEdgeEventFrame),
      actorEnterEvent("void <actor>_onActorEnter(@CTrigger trigger, @CActor triggerActor)", kActorEventFrame),
      actorInsideEvent("void <actor>_onActorInside(@CTrigger trigger, @CActor triggerActor)", kActorEventFrame),
      actorLeaveEvent("void <actor>_onactorLeave(@CTrigger trigger, @CActor triggerActor)", kActorEventFrame),
      actorEnterUpStreamEvent("void <actor>_onactorEnterUpStream(@CTrigger trigger, @CActor triggerActor)",
                              kActorEventFrame),
      actorEnterDownStreamEvent("void <actor>_onactorEnterDownStream(@CTrigger trigger, @CActor triggerActor)",
                                kActorEventFrame),
      actorLeaveUpStreamEvent("void <actor>_onactorLeaveUpStream(@CTrigger trigger, @CActor triggerActor)",
                              kActorEventFrame),
      actorLeaveDownStreamEvent("void <actor>_onactorLeaveDownStream(@CTrigger trigger, @CActor triggerActor)",
                                kActorEventFrame),
      target(false), oneShot(false), onEventPeriod(0.0f), playerFocusDistance(3.0f), active(false),
      boundRadius(0.0f), onEventTimer(0.0f), hitPoints(100.0f), trackedCount(0), candidateCount(0),
      focusHit(false), prevFocusHit(false)
{
    // The defaults filter as little as possible: the base actor class, the name pattern *, all
    // damage bits set and each three-way filter on Either.
    allowedActorClasses = kDefaultClasses;
    // Clearing the whole buffer first leaves the single * properly terminated.
    std::memset(filterBaseName, 0, sizeof filterBaseName);
    filterBaseName[0] = '*';
    std::memset(trackedCodes, 0, sizeof trackedCodes);
    // setup walks the events through this list of addresses. They point into this very object, so
    // a memberwise copy of a trigger would still point at the events of its source.
    CEventCommand* all[kTriggerEventCount] = {&onEvent,
                                              &risingEdgeEvent,
                                              &fallingEdgeEvent,
                                              &actorEnterEvent,
                                              &actorInsideEvent,
                                              &actorLeaveEvent,
                                              &actorEnterUpStreamEvent,
                                              &actorEnterDownStreamEvent,
                                              &actorLeaveUpStreamEvent,
                                              &actorLeaveDownStreamEvent};
    std::memcpy(events, all, sizeof events);
}

CTrigger::~CTrigger()
{
    // Every slot is emptied, not just those below the counts. gatherCandidates and onEnabled can
    // set candidateCount to 0 while the slots still hold handles.
    for (CEntityHandle<CActor>& h : trackedActors)
        h = CEntityHandle<CActor>();
    for (CEntityHandle<CActor>& h : candidates)
        h = CEntityHandle<CActor>();
}

int CTrigger::codePoint(const CVector& worldPoint) const
{
    // Any shape value other than Cylinder is treated as a box.
    return actorVolumeCode(*this, worldPoint, shape == eTriggerShape_Cylinder, triggerSize);
}

bool CTrigger::containsActor(CActor* actor) const
{
    // Only the centre of the actor's bounds is tested. A large actor that reaches into the volume
    // with its centre outside does not count as inside.
    return actor && codePoint(asActorBase(actor)->worldBoundsCenter) == 0;
}

// Every filter has to agree. This says nothing about where the actor is, so a caller needs
// codePoint or containsActor as well.
bool CTrigger::isValidOriginator(CActor* actor) const
{
    if (!actor)
        return false;
    const CActorBase* base = asActorBase(actor);
    if (!base->isOfType(allowedActorClasses))
        return false;
    // The pattern * is recognised first, which saves matching the name in the default case.
    if (__zel_stricmp(filterBaseName, "*") != 0 && !simplePatternMatch(filterBaseName, base->getName(), false))
        return false;
    const bool hero = isHero(actor);
    // Require rejects actors that are not heroes, Exclude rejects heroes, and Either rejects
    // neither. The dead filter below works the same way.
    if ((filterHeroExclusive == eTriggerFilter_Require && !hero) ||
        (filterHeroExclusive == eTriggerFilter_Exclude && hero))
        return false;
    // The dead and soft-body filters concern characters only. Another kind of actor passes them
    // whatever they say, so Require on the dead filter still lets a crate through.
    if (isGameCharacter(actor)) {
        const bool dead = actor->getDeadState() != 0;
        if ((filterDeadExclusive == eTriggerFilter_Require && !dead) ||
            (filterDeadExclusive == eTriggerFilter_Exclude && dead))
            return false;
        // Every CCharacter is a CCharacterBase.
        CCharacterBase* character = static_cast<CCharacterBase*>(actor);
        const bool softBody = character->isSoftBodyActive();
        // Require needs both softBodySim and the active state, while Exclude looks at the active
        // state alone. A character that is active without softBodySim is therefore refused by
        // both.
        if (filterSBSActiveExclusive == eTriggerFilter_Require && !(character->softBodySim && softBody))
            return false;
        if (filterSBSActiveExclusive == eTriggerFilter_Exclude && softBody)
            return false;
    }
    return true;
}

void CTrigger::gatherCandidates()
{
    // A count of 0 also means that there is no list and the vicinity is to be searched, so the
    // early returns below leave the trigger in that mode.
    candidateCount = 0;
    // The list leaves heroes out, so it would be of no use to a trigger that accepts only heroes.
    if (filterHeroExclusive == eTriggerFilter_Require || !gGameBase)
        return;
    int count = 0;
    for (CActor* a = gGameBase->getFirstActor(); a; a = followingActor(a)) {
        if (isHero(a) || !asActorBase(a)->isOfType(allowedActorClasses))
            continue;
        // The test comes before the store, so exactly kTriggerMaxCandidates actors still fit. One
        // more drops the whole list, since a partial one would miss actors without any sign of it.
        if (count == kTriggerMaxCandidates) {
            // Too many to keep: search the vicinity each frame instead.
            count = 0;
            break;
        }
        // Handles are kept instead of plain pointers because the list outlives this call, and
        // actors may go away in the meantime.
        candidates[count++] = CEntityHandle<CActor>(a);
    }
    candidateCount = count;
}

bool CTrigger::setup(String& error, CStrList& warnings)
{
    // The base set-up runs first, and its failure ends this one before any trigger state is
    // changed.
    if (!CActor::setup(error, warnings))
        return false;
    // Both flags start cleared, and the activation types that need one set it again below. A
    // repeated set-up with another type thus keeps no flag from the previous one.
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable);

    if (activationType == eTriggerActivation_Collision)
        activationType = eTriggerActivation_ContainsActor;
    if (activationType == eTriggerActivation_Collision || activationType == eTriggerActivation_Damage)
        actorFlags |= kActorFlagCollidable;
    if (activationType == eTriggerActivation_PlayerLooksAt || activationType == eTriggerActivation_PlayerNear)
        actorFlags |= kActorFlagRenderable;

    // The volume stands on its origin, so width and depth are halved but the height is not. The
    // default size of 10, 10, 9 gives a box from (-5, 0, -4.5) to (5, 10, 4.5).
    const CVector half(triggerSize.x * 0.5f, triggerSize.y, triggerSize.z * 0.5f);
    setBoundingBox(CBoundingBox3D(CVector(-half.x, 0.0f, -half.z), CVector(half.x, half.y, half.z)));
    active = false;
    // The radius is measured from the origin and not from the box's centre, because the script
    // methods search around pos. It must follow setBoundingBox, whose box it reads.
    boundRadius = getBoundingBox().computeBoundingSphereRadiusFromOrigin();
    onEventTimer = 0.0f;
    hitPoints = float(maxHitPoints);

    // An empty expression is not checked and is no error. This has to come before
    // gatherCandidates, which applies the expression to each actor.
    if (!allowedActorClasses.isEmpty() && !CEntityClassTypeRegistry::isValidClassTypeExp(allowedActorClasses)) {
        error = "Invalid character in allowedActorClasses string. Only class name and logical operators allowed";
        return false;
    }
    // Handles were released by a set-up before; start watching afresh.
    for (int i = 0; i < trackedCount; ++i)
        trackedActors[i] = CEntityHandle<CActor>();
    trackedCount = 0;
    gatherCandidates();

    // The events are cleaned first, so that text left empty by trimming counts as unset in the
    // checks that follow. setData is called only where trimming changed something.
    for (CEventCommand* e : events) {
        DynamicString text;
        text = e->getCallText();
        trimTriggerEventText(text);
        if (std::strcmp(text, e->getCallText()) != 0)
            e->setData(text);
    }

    CEventCommand* streams[4] = {&actorEnterUpStreamEvent, &actorEnterDownStreamEvent, &actorLeaveUpStreamEvent,
                                 &actorLeaveDownStreamEvent};
    // The activation type decides which events can be raised, and the others are emptied. The five
    // containment and player types lose just the four stream events, Flow keeps everything, and
    // the remaining types, such as Damage and None, keep onEvent alone.
    switch (activationType) {
    case eTriggerActivation_ContainsActor:
    case eTriggerActivation_CameraInside:
    case eTriggerActivation_ActorOrCamera:
    case eTriggerActivation_PlayerLooksAt:
    case eTriggerActivation_PlayerNear:
        for (CEventCommand* e : streams)
            e->setData("");
        break;
    case eTriggerActivation_Flow: {
        bool anyStream = false;
        for (CEventCommand* e : streams)
            anyStream |= !e->getCallText().isEmpty();
        // A warning does not stop the set-up. The trigger still works with its other events.
        if (!anyStream)
            warnings.add("Flow trigger doesn't use any actually 'flow' events.  Why not just use a 'contains actor' "
                         "trigger?");
        break;
    }
    default:
        for (CEventCommand* e : events)
            if (e != &onEvent)
                e->setData("");
        // These types have no repeating event, so any period from the level is dropped.
        onEventPeriod = 0.0f;
        break;
    }

    // Counted after the switch, so the warnings describe the events that are left and not those
    // the level listed.
    int setCount = 0;
    for (CEventCommand* e : events)
        setCount += e->getCallText().isEmpty() ? 0 : 1;
    if (setCount == 0 && activationType != eTriggerActivation_None)
        warnings.add("Trigger has no events.  If you don't need to 'activate' the trigger, then please set it to the "
                     "'none' type");
    if (setCount > 1 && oneShot)
        warnings.add("One-shot trigger specifies multiple events that can be raised.");
    if (activationType == eTriggerActivation_Damage && damageTypes == 0)
        warnings.add("Damage trigger doesn't have any allowed damage types.  Will never be activated.");
    if (shape == eTriggerShape_Cylinder && activationType == eTriggerActivation_Damage)
        warnings.add("Cylindrical triggers can't be activated by collision or damage.  This trigger will act like a "
                     "box");
    // A period has a meaning only when onEvent exists and may be raised more than once.
    if (onEvent.getCallText().isEmpty() || oneShot)
        onEventPeriod = 0.0f;

    // Event set-up comes last because the texts are final only now, after the trimming and
    // emptying. The first event that fails makes the whole set-up fail with its error.
    for (CEventCommand* e : events)
        if (!e->setup(error))
            return false;
    return true;
}

void CTrigger::onEnabled(bool on)
{
    CActor::onEnabled(on);
    if (!on)
        return;
    // A trigger that is switched on starts as inactive, with nothing carried over from before it
    // was switched off. While the game loop is not yet running, the candidate list made by setup
    // is kept.
    focusHit = prevFocusHit = active = false;
    onEventTimer = 0.0f;
    // Actors may have come and gone while the trigger slept.
    if (gGameBase && gGameBase->isLoopRunning())
        candidateCount = 0;
}

int CTrigger::getAimPointList(CVector* points)
{
    // A null list is allowed, so a caller can ask for the number of points alone. The point is
    // relative to the trigger's origin: with the default size it is (0, 5, 0).
    if (points)
        points[0] = getBoundingBox().center();
    return 1;
}

void CTrigger::setMaxHitPoints(float value)
{
    // Truncated; a script's value beyond the int range keeps that range's
    // end (a float-to-int conversion out of range has no defined result),
    // and one that is not a number counts as 0.
    maxHitPoints = truncateToInt32(value);
    // The current points are refilled and keep the fraction that the maximum loses. A value of
    // 12.7 gives a maximum of 12 and 12.7 current points.
    hitPoints = value;
}

void CTrigger::deleteAllActorsInside(const char* classes)
{
    // The search is a hook that may not be installed, and then the call does nothing.
    if (!gActorWorldHooks.findActorsInVicinity)
        return;
    CActor* found[kTriggerMaxScriptVicinity];
    // The radius search is the coarse step. It fills at most kTriggerMaxScriptVicinity entries,
    // and codePoint below then drops those within the radius but outside the volume.
    const int count =
        gActorWorldHooks.findActorsInVicinity(pos, boundRadius, found, kTriggerMaxScriptVicinity, classes);
    // Despite the name, the actors are disabled and not destroyed. They are collected before the
    // first one is switched off, so the switching cannot disturb the search. The trigger leaves
    // itself out, as its own centre may lie inside.
    for (int i = 0; i < count; ++i)
        if (found[i] != this && codePoint(asActorBase(found[i])->worldBoundsCenter) == 0)
            enableThroughGame(found[i], false);
}

void CTrigger::hurtActorsInsideMe(const char* classes, int damageType, float damageAmount)
{
    if (!gActorWorldHooks.findActorsInVicinity)
        return;
    CActor* found[kTriggerMaxScriptVicinity];
    const int count =
        gActorWorldHooks.findActorsInVicinity(pos, boundRadius, found, kTriggerMaxScriptVicinity, classes);
    // Leaves before the damage record is allocated when there is nobody to hurt.
    if (count <= 0)
        return;
    // The record reaches scripts (the damage filter event) as a 32-bit
    // word, so it lives on the engine's heap rather than the stack.
    SDamageInfo* damage = new (std::nothrow) SDamageInfo;
    if (!damage)
        GTFO("CTrigger::hurtActorsInsideMe - Out of memory");
    // reset gives every field a starting value, so it has to come before the three that are set
    // here.
    damage->reset();
    damage->damageType = damageType;
    damage->strength = damageAmount;
    // The trigger itself is named as the source of the damage.
    damage->setWhoFired(this);
    for (int i = 0; i < count; ++i)
        if (found[i] != this && codePoint(asActorBase(found[i])->worldBoundsCenter) == 0)
            asActorBase(found[i])->getHurt(*damage);
    // One record serves all the actors in turn and is freed after the last, so getHurt must not
    // lead anything to keep its address.
    delete damage;
}

void CTrigger::enableActorsInsideMe(const char* classes, const char* nameFilter)
{
    if (!gGameBase)
        return;
    CActor* next = nullptr;
    for (CActor* a = gGameBase->getFirstActor(); a; a = next) {
        // Read the link first: enabling may move the actor in the list.
        next = followingActor(a);
        CActorBase* base = asActorBase(a);
        // Only actors that are now disabled are handled, and those in any other state are passed
        // over. The trigger skips itself as well.
        if (a == this || base->createStatus != kCreateStatusDisabled || !base->isOfType(classes))
            continue;
        if (codePoint(base->worldBoundsCenter) != 0)
            continue;
        // A null or empty filter accepts every name.
        if (nameFilter && nameFilter[0] && !simplePatternMatch(nameFilter, base->getName(), false))
            continue;
        enableThroughGame(a, true);
    }
}

int CTrigger::getSaveStateSize()
{
    // The size must cover what saveState writes. A field added to saveState needs its bytes added
    // here and a matching read in loadState.
    return CActor::getSaveStateSize() + kActorEnabledStateBytes;
}

void CTrigger::saveState(COutStream& out)
{
    // Nothing of the trigger's own progress, such as hitPoints or the tracked actors, is added to
    // the state here.
    saveActorEnabledState(*this, out);
}

bool CTrigger::loadState(CInStream& in, String& error)
{
    // Reads back what saveState wrote. The class name is passed along with the error string.
    return loadActorEnabledState(*this, "CTrigger", in, error);
}
