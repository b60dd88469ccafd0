// CAiControllerBase: the goal list, goal selection, commands and the four
// goals (see ai_controller.h). The navigation the goals call is in
// ai_navigation.cpp.
#include "game/actors/ai_controller.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/strutil.h"
#include "engine/core/vartable.h"
#include "engine/game/gamebase.h"
#include "engine/math/mathutil.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character.h"
#include "game/actors/flight_controller.h"

// The two switches are plain globals because insertBaseAIGVars hands their addresses to the
// variable table, which can then change them while the game runs.
bool gAiRenderNavMeshPath = false;
bool gAiRenderFullObstacleAvoidance = false;
float sGVarObstacleAvoidanceDist = 2.0f;

const float CIdleGoal::priority = 1.0f;
const char* const CIdleGoal::name = "Idle";
const float CFollowActorGoal::priority = 3.0f;
const char* const CFollowActorGoal::name = "Follow Actor";
const float CGoToPointGoal::priority = 3.0f;
const char* const CGoToPointGoal::name = "Go To Point";
const float CPatrolGoal::priority = 1.2f;
const char* const CPatrolGoal::name = "Patrol";

namespace {

// Degrees to radians as the command's facing tolerance is converted.
const float kFacingDegToRad = 0.01745329f;
// The follow goal's searches: the owner's polygon and the target's.
const float kFollowOwnerSearch = 20.0f;
const float kFollowTargetSearch = 50.0f;

// Gives null for a missing character as well as for one without a controller, so the goals need a
// single test.
CAiControllerBase* controllerOf(CCharacter* c) { return c ? c->getAiController() : nullptr; }

}  // namespace

void insertBaseAIGVars()
{
    if (!gGVars)
        return;
    gGVars->insertBool("Base AI", "Render NavMesh Path", &gAiRenderNavMeshPath);
    gGVars->insertBool("Base AI", "Render Full Obstacle Avoidance", &gAiRenderFullObstacleAvoidance);
}

// Makes the posture and mood values known to scripts by name. Each enum is exported before its
// values, which refer to it by the same string.
void AIGlobals::initClass()
{
    VeskoVirtualMachine::exportEnum("ECommandPosture");
    VeskoVirtualMachine::exportEnumValue("ECommandPosture", "eCommandPostureStand", eCommandPostureStand);
    VeskoVirtualMachine::exportEnumValue("ECommandPosture", "eCommandPostureCrouch", eCommandPostureCrouch);
    VeskoVirtualMachine::exportEnumValue("ECommandPosture", "eCommandPostureProne", eCommandPostureProne);
    VeskoVirtualMachine::exportEnum("EMood");
    VeskoVirtualMachine::exportEnumValue("EMood", "eMoodNormal", eMoodNormal);
    VeskoVirtualMachine::exportEnumValue("EMood", "eMoodAware", eMoodAware);
    VeskoVirtualMachine::exportEnumValue("EMood", "eMoodAggressive", eMoodAggressive);
}

// ---- Goals ----------------------------------------------------------------

void CIdleGoal::enter()
{
    if (CAiControllerBase* ai = controllerOf(owner)) {
        ai->navMode = eAiNavMode_None;
        ai->stop("CIdleGoal::enter");
    }
}

// Leaving sets the nav mesh mode outright, whatever the mode was before idling, so that the next
// goal can walk.
void CIdleGoal::leave()
{
    if (CAiControllerBase* ai = controllerOf(owner))
        ai->navMode = eAiNavMode_NavMesh;
}

// The goal is wanted only while the handle still finds its actor; once that actor is deleted the
// value falls to 0 and processGoals passes the goal over.
float CFollowActorGoal::getDesirability() { return actorToFollow.ptr() ? 3.0f : 0.0f; }

void CFollowActorGoal::leave() { actorToFollow = CEntityHandle<CActor>(); }

void CFollowActorGoal::process(float)
{
    CAiControllerBase* ai = controllerOf(owner);
    if (!ai)
        return;
    // With nobody to follow, the target stays the owner's own position.
    CVector target = owner->pos;
    if (CActor* followedActor = actorToFollow.ptr()) {
        CActorBase* followed = asActorBase(followedActor);
        // The offsets are turned by the followed actor's rotation, so the place kept is relative
        // to the way that actor faces and swings round as it turns.
        target = followed->pos + followed->rotation.xformB2I(CVector(xOffset, 0.0f, zOffset));
        if (gNavMesh) {
            const int component = ai->getComponent(false);
            SNavPoly* poly = nullptr;
            CVector closest;
            const float heightBefore = target.y;
            // The search is limited to the owner's own nav mesh component. When it finds no
            // polygon the raw target is used as it is.
            if (gNavMesh->findClosestPoly(target, kFollowTargetSearch, component, &poly, &closest, ai->navLayer,
                                          false, nullptr, nullptr, 0.0f) &&
                poly) {
                target = gNavMesh->embedPointInPoly(closest, poly, owner->getCollisionRadius(), false);
                // In the air layer only the sideways correction is wanted, so the height from
                // before the search is put back.
                if (ai->navLayer == kNavTerrainAir)
                    target.y = heightBefore;
            }
        }
    }
    ai->passNearPoint(target, 1.0f, false, "CFollowActorGoal::process");
    if (!run)
        owner->controlFlags |= kCharacterControlDriven;
}

float CGoToPointGoal::getDesirability() { return (destActor.ptr() || pending) ? 3.0f : 0.0f; }

void CGoToPointGoal::enter()
{
    if (CAiControllerBase* ai = controllerOf(owner))
        ai->passNearPoint(destination, atDestTol, false, "CGoToPointGoal::enter");
    // A walk to a plain point has no actor to keep it desirable, so pending stands in for one. A
    // walk to an actor leaves it alone, and loses its desirability if that actor is deleted.
    if (!destActor.ptr())
        pending = true;
}

void CGoToPointGoal::leave()
{
    destActor = CEntityHandle<CActor>();
    pending = false;
}

void CGoToPointGoal::process(float)
{
    CAiControllerBase* ai = controllerOf(owner);
    if (!ai)
        return;
    if (ai->atDest()) {
        bool turning = false;
        // facingTol is in radians here, converted from the command's degrees; kAiAnyFacing or more
        // skips the turn altogether.
        if (facingTol < kAiAnyFacing) {
            const float error = wrapPi(orientation.heading - owner->orient.heading);
            if (std::fabs(error) > facingTol) {
                // With no turning left for this frame the goal waits and tries again later,
                // without reporting the arrival. The test also keeps the division below from
                // dividing by zero.
                if (!(owner->turnBudget > 0.0f))
                    return;
                owner->deltaHeading = clampAngularDisplacement(error, owner->turnBudget);
                // The request is the share of the budget used: a turn of 0.05 with a budget of 0.1
                // asks for 0.5. The budget is then set to zero, so nothing else can spend it
                // again.
                float x = owner->deltaHeading / owner->turnBudget;
                owner->movementRequest.x = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
                owner->turnBudget = 0.0f;
                turning = true;
            }
        }
        if (!turning) {
            // The lock is dropped before the event, so a command given by the handler is not
            // refused because of the walk that has just ended.
            ai->commandLock = 0;
            const CEntityHandle<CActor> arrivedAt = destActor;
            CActor* arrivedActor = arrivedAt.ptr();
            const char* destName = arrivedActor ? asActorBase(arrivedActor)->name : "bogus";
            // The handler can run arbitrary script, which may delete this goal. Both counters are
            // noted beforehand and read back through ai, and no member of the goal may be touched
            // until the generation has been compared.
            const unsigned generation = ai->getGoalListGeneration();
            const unsigned commands = ai->getCommandCount();
            owner->callEventCommandPassingThisAndDestName(owner->walkEndEvent, destName);
            // The handler emptied the goal list: this goal is gone.
            if (ai->getGoalListGeneration() != generation)
                return;
            // The handler sent the character on (to the same actor, another
            // one or a plain point): that walk stays as it was given.
            if (ai->getCommandCount() != commands)
                return;
            // setCommand can put a new actor in this goal without raising the command count, when
            // code rather than a script commands the goal already running. Only the actor arrived
            // at is forgotten, so such a new one stays.
            if (destActor == arrivedAt)
                destActor = CEntityHandle<CActor>();
            pending = false;
            return;
        }
    } else {
        // CAiControllerBase::process runs the goals before the movement and passes this flag on to
        // it, so the flag counts in the same frame.
        owner->controlFlags |= kCharacterControlStrafe;
        owner->rotateToFace(ai->destination, 0.01745f);
    }
    // Squared lengths are compared, which saves a square root: a runDistTol of 3 tests against 9.
    const CVector d = owner->pos - destination;
    if (d.x * d.x + d.y * d.y + d.z * d.z < runDistTol * runDistTol)
        owner->controlFlags |= kCharacterControlDriven;
}

void CGoToPointGoal::notifyPathfindFailed(EPathfindingResult result)
{
    if (result != ePathfindingResult_Failed)
        return;
    // Aiming at the owner's own position replaces a destination that has no path. Other results
    // are left alone.
    if (CAiControllerBase* ai = controllerOf(owner))
        ai->passNearPoint(owner->pos, 1.0f, false, "CGoToPointGoal::notifyPathfindFailed");
}

// Fills the route with the actors whose names match routeName. Matches beyond kAiMaxPatrolPoints
// are ignored, in the order of the game's actor list and before sorting. With no match it returns
// false and pointCount stays 0, which stops process from choosing points.
bool CPatrolGoal::buildPatrolList()
{
    pointCount = 0;
    CActor* found[kAiMaxPatrolPoints];
    int n = 0;
    if (gGameBase) {
        for (CActor* a = gGameBase->getFirstActor(); a && n < kAiMaxPatrolPoints;
             a = asActorBase(a)->getNextActor()) {
            // The owner's own name may fit the pattern, and it must not patrol to itself.
            if (a == owner)
                continue;
            if (simplePatternMatch(routeName, asActorBase(a)->name, false))
                found[n++] = a;
        }
    }
    if (n == 0)
        return false;
    // Names are compared byte by byte, so "way10" sorts before "way2"; numbers in route names need
    // leading zeros.
    std::qsort(found, size_t(n), sizeof(CActor*), [](const void* x, const void* y) {
        return std::strcmp(asActorBase(*static_cast<CActor* const*>(x))->name,
                           asActorBase(*static_cast<CActor* const*>(y))->name);
    });
    for (int i = 0; i < kAiMaxPatrolPoints; ++i)
        points[i] = i < n ? CEntityHandle<CActor>(found[i]) : CEntityHandle<CActor>();
    pointCount = n;
    // One before the first point, since getNextPointToWalkTo steps forward before it reads. Three
    // points are visited as 0, 1, 2, 0.
    currentPoint = -1;
    status = eStatus_NoPoint;
    return true;
}

CVector CPatrolGoal::getNextPointToWalkTo()
{
    if (pointCount <= 0)
        return owner->pos;
    if (++currentPoint >= pointCount)
        currentPoint = 0;
    // A point deleted since the route was built keeps the owner where it is.
    CActor* point = points[currentPoint].ptr();
    return point ? asActorBase(point)->pos : owner->pos;
}

void CPatrolGoal::enter()
{
    if (CAiControllerBase* ai = controllerOf(owner))
        ai->stop("CPatrolGoal::setPointToStartFrom");
}

void CPatrolGoal::process(float)
{
    CAiControllerBase* ai = controllerOf(owner);
    if (ai) {
        // Arrived at the point walked to: wait there (for the wait timer).
        if (status == eStatus_EnRoute && ai->atDest()) {
            status = eStatus_AtPoint;
            waitTimer = 0.0f;
        }
        // Not on the way (no point yet, or waiting at one) and done
        // waiting: on to the next point. While on the way the point stays.
        if (status != eStatus_EnRoute && waitTimer <= 0.0f && pointCount > 0) {
            ai->passNearPoint(getNextPointToWalkTo(), passingTol, false, "CPatrolGoal::process");
            // getNextPointToWalkTo has already moved currentPoint on, so this faces the new point;
            // the call above must stay first.
            if (ai->flightController)
                ai->flightController->faceActor(points[currentPoint].ptr());
            status = eStatus_EnRoute;
        }
    }
    owner->controlFlags |= kCharacterControlDriven;
}

void CPatrolGoal::updateTimers(float deltaT)
{
    waitTimer -= deltaT;
    if (waitTimer < 0.0f)
        waitTimer = 0.0f;
}

// ---- The controller --------------------------------------------------------

CAiControllerBase::CAiControllerBase(CCharacter* owner) : owner(owner), goals(0, kAiMaxGoals) {}

// The controller owns its goals and its flight controller, and deletes both here.
CAiControllerBase::~CAiControllerBase()
{
    destroyObstacleGrid();
    delete flightController;
    flightController = nullptr;
    for (int i = 0; i < goals.n(); ++i)
        delete goals[i];
    goals.n(0);
}

// The caller owns the new goal. An unknown type leaves a message in lastError and gives null,
// which insertGoal ignores.
CAIGoal* CAiControllerBase::createNewGoal(EGoalType type)
{
    switch (type) {
    case eGoalType_Idle:
        return new CIdleGoal(owner);
    case eGoalType_FollowActor:
        return new CFollowActorGoal(owner);
    case eGoalType_GoToPoint:
        return new CGoToPointGoal(owner);
    case eGoalType_Patrol:
        return new CPatrolGoal(owner);
    default:
        break;
    }
    std::snprintf(lastError, sizeof lastError, "CAiControllerBase::createNewGoal - invalid goal type %d.", int(type));
    return nullptr;
}

void CAiControllerBase::insertGoal(CAIGoal* goal)
{
    if (!goal)
        return;
    // The goal goes in front of the first one of lower priority, so equals keep the order they
    // were added in. Adding 1.2 to a list of 3.0 and 1.0 puts it at index 1.
    int at = goals.n();
    for (int i = 0; i < goals.n(); ++i)
        if (goals[i]->getPriority() < goal->getPriority()) {
            at = i;
            break;
        }
    goals.add();  // fatal past kAiMaxGoals
    for (int i = goals.n() - 1; i > at; --i)
        goals[i] = goals[i - 1];
    goals[at] = goal;
    // The last goal becomes the current one whichever was inserted, and without a call to its
    // enter.
    currentGoal = goals.n() - 1;
}

void CAiControllerBase::setup()
{
    commandLock = 0;
    // Goals already in the list are kept, so a second setup adds only the missing types.
    for (int type = eGoalType_Idle; type < eGoalType_Count; ++type)
        if (!findGoal(EGoalType(type)))
            insertGoal(createNewGoal(EGoalType(type)));
    lookAtActor = nullptr;
    lookAtPoint = CVector(0.0f, 0.0f, 0.0f);
    lookAtPriority = 0;
}

CAIGoal* CAiControllerBase::findGoal(EGoalType type) const
{
    for (int i = 0; i < goals.n(); ++i)
        if (goals[i]->type == type)
            return goals[i];
    return nullptr;
}

CAIGoal* CAiControllerBase::getCurrentGoal() const
{
    return currentGoal >= 0 && currentGoal < goals.n() ? goals[currentGoal] : nullptr;
}

int CAiControllerBase::getGoalType() const
{
    CAIGoal* goal = getCurrentGoal();
    // No current goal reads as idle here, while isInGoal(eGoalType_Idle) gives false in that case.
    return goal ? goal->type : eGoalType_Idle;
}

bool CAiControllerBase::isInGoal(EGoalType type) const
{
    CAIGoal* goal = getCurrentGoal();
    return goal && goal->type == type;
}

void CAiControllerBase::switchToGoal(int index)
{
    // The old goal leaves while it is still the current one, and the index moves before enter, so
    // code called from enter sees the new goal. An index outside the list means no current goal.
    if (CAIGoal* old = getCurrentGoal())
        old->leave();
    currentGoal = index;
    if (CAIGoal* now = getCurrentGoal())
        now->enter();
}

// One frame's work in a fixed order: goals choose where to go, navigation works on the way there,
// and movement follows from its state. Suspension or the cheat stops all three.
void CAiControllerBase::process(float deltaT)
{
    if (suspended != 0)
        return;
    if (gGameBase && gGameBase->getCheat(kCheatStopAI))
        return;
    // Under script control only the choosing of goals stops; navigation and movement go on.
    if (!scriptAIControl)
        processGoals(deltaT);
    processNavigation(deltaT);
    if (flightMode == 1) {
        if (flightController)
            flightController->process(deltaT);
    } else if (navState == eAiNav_InRoute) {
        computeMovementFromPathFind(deltaT, (owner->controlFlags & kCharacterControlStrafe) != 0);
    } else {
        if (CDeformableModelInstance* model = owner->getModelInstance())
            model->resetMovement();
        owner->filterWalkRunPct(deltaT);
    }
}

void CAiControllerBase::processGoals(float deltaT)
{
    // A commanded goal runs without competing, so desirabilities count only while the lock is 0.
    if (commandLock != 0) {
        if (CAIGoal* goal = getCurrentGoal())
            goal->process(deltaT);
        return;
    }
    float best = 0.0f;
    int chosen = -1;
    for (int i = 0; i < goals.n(); ++i) {
        const float d = goals[i]->getDesirability();
        // Strictly greater, starting from 0: an undesirable goal is never chosen, and of two equal
        // ones the earlier in the list wins. If none is wanted, nothing is processed.
        if (d > best) {
            best = d;
            chosen = i;
        }
    }
    if (chosen < 0)
        return;
    if (chosen == currentGoal) {
        goals[chosen]->process(deltaT);
        return;
    }
    // A newly chosen goal is only entered now; its process first runs on the next call.
    switchToGoal(chosen);
    commandLock = 0;
}

// Gives the command's actor, offsets and destination to the goal of its
// type.
void CAiControllerBase::applyCommandToGoal(const SCommand& command)
{
    if (command.type == eGoalType_FollowActor) {
        if (CFollowActorGoal* follow = static_cast<CFollowActorGoal*>(findGoal(eGoalType_FollowActor))) {
            follow->actorToFollow = CEntityHandle<CActor>(command.actor);
            follow->xOffset = command.xOffset;
            follow->zOffset = command.zOffset;
            follow->posture = command.posture;
            follow->run = command.run;
        }
    } else if (command.type == eGoalType_GoToPoint) {
        if (CGoToPointGoal* go = static_cast<CGoToPointGoal*>(findGoal(eGoalType_GoToPoint))) {
            go->destActor = CEntityHandle<CActor>(command.actor);
            if (command.actor) {
                // Position and facing are copied when the command is given, so the walk does not
                // chase an actor that moves later. The follow goal reads its actor afresh on each
                // process.
                go->destination = asActorBase(command.actor)->pos;
                go->orientation = asActorBase(command.actor)->orient;
            } else {
                go->destination = command.destination;
                go->orientation = command.orientation;
            }
            go->atDestTol = command.atDestTol;
            go->runDistTol = command.runDistTol;
            go->posture = command.posture;
            go->facingTol = command.facingTol * kFacingDegToRad;
        }
    }
}

void CAiControllerBase::setCommand(const SCommand& command)
{
    applyCommandToGoal(command);
    int index = -1;
    for (int i = 0; i < goals.n(); ++i)
        if (goals[i]->type == command.type) {
            index = i;
            break;
        }
    if (index < 0)
        return;
    // For the goal already running, a command from code only refreshes the data set above: there
    // is no new enter and the lock stays as it is.
    if (index == currentGoal && !command.fromScript)
        return;
    // The lock is 2 for a script's command, 1 for one from code and 0 when free. Code cannot
    // replace a script's command (1 < 2), but a command of equal or higher rank takes over.
    const int lock = command.fromScript ? 2 : 1;
    if (lock < commandLock)
        return;
    // CGoToPointGoal compares this count across its arrival event to notice a new command.
    ++commandCount;
    if (index == currentGoal) {
        // Re-entered: leaving forgets the goal's actor, which is the one
        // this command has just named, so the command is given again.
        goals[index]->leave();
        applyCommandToGoal(command);
        goals[index]->enter();
    } else {
        switchToGoal(index);
    }
    commandLock = lock;
}

void CAiControllerBase::clearCommand(bool force, const char*)
{
    // A script's command survives unless the caller forces it; otherwise the last goal in the list
    // takes over, which is idle after setup.
    if (commandLock == 2 && !force)
        return;
    commandLock = 0;
    switchToGoal(goals.n() - 1);
}

void CAiControllerBase::slamToIdleGoal(const char* who)
{
    idleReason = who;
    commandLock = 0;
    switchToGoal(goals.n() - 1);
}

void CAiControllerBase::removeAllGoals()
{
    // Raised before the goals are deleted, so that a goal whose event handler led here can tell
    // that it no longer exists. The goals are deleted without a call to leave.
    ++goalListGeneration;
    for (int i = 0; i < goals.n(); ++i)
        delete goals[i];
    goals.n(0);
    currentGoal = -1;
    insertGoal(createNewGoal(eGoalType_Idle));
}

bool CAiControllerBase::setFollowActor(CActor* actor)
{
    CFollowActorGoal* follow = static_cast<CFollowActorGoal*>(findGoal(eGoalType_FollowActor));
    if (!follow)
        return false;
    // Only names the actor. The switch comes from processGoals, once no command holds the lock and
    // this goal wins on desirability.
    follow->actorToFollow = CEntityHandle<CActor>(actor);
    return true;
}

bool CAiControllerBase::setupPatrolRoute(const char* route)
{
    CPatrolGoal* patrol = static_cast<CPatrolGoal*>(findGoal(eGoalType_Patrol));
    if (!patrol)
        return false;
    // A null route becomes an empty name, and one too long for the buffer is cut short.
    std::snprintf(patrol->routeName, sizeof patrol->routeName, "%s", route ? route : "");
    return patrol->buildPatrolList();
}

void CAiControllerBase::setActorToFace(CActor* actor)
{
    // The actor is remembered in each mode, but passed on at once only while flying.
    actorToFace = CEntityHandle<CActor>(actor);
    if (flightController && flightMode == 1)
        flightController->faceActor(actor);
}

void CAiControllerBase::setFlightMode(int mode)
{
    flightMode = mode;
    // Made on the first switch to mode 1 and kept when the mode changes back, so later switches
    // reuse it until the destructor deletes it.
    if (mode == 1 && !flightController)
        flightController = new CFlightController(owner);
}

bool CAiControllerBase::getWLookAtPos(CVector& out) const
{
    // Priority 0 means there is nothing to look at; out is still set, to the origin.
    if (lookAtPriority == 0) {
        out = CVector(0.0f, 0.0f, 0.0f);
        return false;
    }
    out = lookAtPoint;
    return true;
}

void CAiControllerBase::updateTimers(float deltaT)
{
    // Timers run down for all goals, not just the current one.
    for (int i = 0; i < goals.n(); ++i)
        goals[i]->updateTimers(deltaT);
    stuckTimer -= deltaT;
    if (stuckTimer < 0.0f)
        stuckTimer = 0.0f;
    suspensionTimer -= deltaT;
    if (suspensionTimer < 0.0f)
        suspensionTimer = 0.0f;
    // Only a suspension of value 1 ends with the timer; other nonzero values stay in force when it
    // runs out.
    if (suspensionTimer == 0.0f && suspended == 1)
        suspended = 0;
}
