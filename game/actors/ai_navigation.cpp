// CAiControllerBase: destination, navigation-mesh paths, the four
// obstacle-avoidance modes, stuck detection and shoving, and the movement
// that follows from the steering point (see ai_controller.h).
#include <cmath>
#include <initializer_list>

#include "engine/actors/actor_game_services.h"
#include "engine/actors/physics_object.h"
#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/entity/damage_info.h"
#include "engine/game/editortools.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/physics/body.h"
#include "engine/world/obsavoid.h"
#include "engine/world/portal_set.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character.h"
#include "game/actors/character_rays.h"
#include "game/actors/flight_controller.h"
#include "game/actors/obstacle_avoid.h"

// What processNavMeshNavigation hands to processNavMesh.
struct SNavInfo {
    CCharacter* owner;
    CVector destination;
    // Starts as the origin in processNavMeshNavigation. processNavMesh writes it only once it has
    // a steering point, so a failed solve leaves it at the origin.
    CVector intermediatePoint;  // out
    float atDestTol;
    bool unused;
    bool strafe;
    bool flying;
};

namespace {

// Search distance for the polygon under the character.
const float kMaxSearchDist = 20.0f;
// The simple probe's sphere radius.
const float kProbeRadius = 1.9f;
// The sphere's radius plus half a unit: the centre rides 2.4 above the start, so the underside of
// the probe clears bumps up to 0.5 high.
const float kProbeLift = 0.5f + 1.9f;
const float kProbeMinLength = 3.0f;
const float kProbeTurn = 1.3089969f;  // 75 degrees
// Separation radius and push.
const float kSeparationRadius = 3.0f;
// Length of the push from one neighbour. It does not fade with distance inside the radius.
const float kSeparationPush = 10.0f;
// Stuck detection.
const float kStuckTime = 1.5f;
// Both distances are movement between two calls of processNavMeshNavigation, not speeds, so their
// effect depends on the frame rate.
const float kStuckMoved = 0.1f;
const float kUnstuckMoved = 1.0f;
// The obstacle grid is solved again past this distance from its last solve.
const float kGridResolveDistance = 64.0f;
// A path goal that moved this far (squared) drops the kept path.
const float kPathGoalMovedSq = 25.0f;
// A steering point farther than this on an axis is brought this near.
const float kFarSteeringPoint = 1e6f;
// The damage type of a shove: silent.
const int kShoveDamageType = eDamageSilent;

// The last contact of a query (null when it has none).
const SCollisionResult* lastContact(const CCollisionInfo& query)
{
    if (!query.results || query.resultCount <= 0)
        return nullptr;
    return &query.results[query.resultCount - 1];
}

// A query in scratch memory for the length of a scope.
class CScratchQuery {
public:
    // The memory comes raw, so constructor() has to run by hand before the query is used.
    CScratchQuery()
    {
        info = static_cast<CCollisionInfo*>(pushScratchMemory(int(sizeof(CCollisionInfo))));
        info->constructor();
    }
    ~CScratchQuery()
    {
        // The query is put back to its defaults while its memory is still held. The pop is given a
        // size and no pointer, so scopes must close in the reverse order of opening, which nested
        // blocks ensure.
        info->setDefaults();
        popScratchMemory(int(sizeof(CCollisionInfo)));
    }
    CCollisionInfo& operator*() { return *info; }
    CCollisionInfo* operator->() { return info; }

private:
    CCollisionInfo* info;
    // A copy would pop the same scratch memory a second time.
    CScratchQuery(const CScratchQuery&) = delete;
    CScratchQuery& operator=(const CScratchQuery&) = delete;
};

CVector horizontal(const CVector& v) { return CVector(v.x, 0.0f, v.z); }

// The shove: pushes a loose physics object away from the owner and gives
// it a random spin; never damages.
bool obstacleDamageCallback(const CCollisionInfo& hit, SDamageInfo* damage, void* user)
{
    if (!damage || !user)
        return false;
    CAiControllerBase* ai = static_cast<CAiControllerBase*>(user);
    const SCollisionResult* contact = lastContact(hit);
    CActor* actor = contact ? contact->context.actor : nullptr;
    // The cast by name hash is what makes the static_cast below valid. World geometry has no actor
    // and ends here with null.
    CEntity* entity = actor ? CEntity::cast(actor, CPhysicsObject::registryEntry.nameHash) : nullptr;
    if (!entity)
        return false;
    CPhysicsObject* object = static_cast<CPhysicsObject*>(entity);
    CCharacter* owner = ai->getOwner();
    // Objects with physics flags set are left alone, as are those that do not count as an obstacle
    // for this owner.
    if (object->physicsFlags != 0 || !object->isAIObstacle(owner))
        return false;
    dxBody* body = object->getODEBody(nullptr);
    if (!body)
        return false;
    // A sleeping body is left out of the simulation step, so it is woken before the force and
    // torque are added.
    BodyEnable(body);
    CVector away = object->pos - owner->pos;
    const float length = away.length();
    // An object exactly at the owner's position has no direction. The zero vector avoids a
    // division by zero, and such an object receives just the spin.
    away = length > 0.0f ? away * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
    // A force equal to the mass gives light and heavy objects the same acceleration of one unit.
    const CVector force = away * (1.0f * object->getMass());
    BodyAddForce(body, force.x, force.y, force.z);
    // A random value of 0 gives -2.5, 0.5 gives 0 and 1 gives 2.5. The torque has no vertical
    // part, so the object tips over rather than spinning like a top.
    const float a = -2.5f + 5.0f * randomUnit();
    const float b = -2.5f + 5.0f * randomUnit();
    BodyAddTorque(body, a, 0.0f, b);
    return false;
}

}  // namespace

// ---- Destination --------------------------------------------------------

void CAiControllerBase::dropToGround(CVector& point) const
{
    // Casts from 1 above the point to 10 below it: a point at height 5 is tested from 6 down to
    // -5. Starting above still finds the floor when the point has sunk slightly into it. On a miss
    // the height stays as it was.
    CVector hit;
    if (characterRayHits(point + CVector(0.0f, 1.0f, 0.0f), point - CVector(0.0f, 10.0f, 0.0f),
                         kCharacterRayPurposeDefault, owner, nullptr, &hit))
        point.y = hit.y;
}

// Going back to NotTried is what restarts navigation after Complete, since processNavigation
// returns at once in that state. The arrival tolerance is not touched here; passNearPoint sets it
// afterwards.
void CAiControllerBase::setDesiredDestination(const CVector& point)
{
    destination = point;
    navState = eAiNav_NotTried;
    gridResolve = true;
    if (flightMode == 1 && flightController)
        flightController->setDestination(point);
}

void CAiControllerBase::passNearPoint(const CVector& point, float tolerance, bool, const char*)
{
    setDesiredDestination(point);
    atDestTol = tolerance;
    // Done after setDesiredDestination because it changes the stored destination in place. A flyer
    // keeps the height it was given.
    if (flightMode != 1)
        dropToGround(destination);
}

void CAiControllerBase::stop(const char*)
{
    destination = owner->pos;
    atDestTol = 1.0f;
    // With Complete set, processNavigation does no work and atDest answers true on foot until
    // another destination arrives.
    navState = eAiNav_Complete;
    if (flightMode == 1) {
        if (flightController)
            flightController->stop(true);
    } else {
        dropToGround(destination);
    }
}

// On foot the answer comes from navState, which processNavigation keeps up to date. In flight it
// comes from the flight controller, with path corners filtered out first.
bool CAiControllerBase::atDest()
{
    if (flightMode == 1 && flightController) {
        if (flightController->state == 0)
            return true;
        // While the steering point is still a corner of the path, the controller's arrived flag
        // says nothing about the real destination, so it is not consulted yet.
        if (navMode == eAiNavMode_NavMesh && intermediatePoint != destination)
            return false;
        if (flightController->arrived)
            return true;
        if (flightController->state == 3)
            return distance(owner->pos, destination) < atDestTol;
        return false;
    }
    if (navState == eAiNav_Complete)
        return true;
    // Before the first navigation pass there is no result to report, so only an exact match of
    // positions counts; the tolerance is not applied.
    if (navState == eAiNav_NotTried)
        return owner->pos == destination;
    return false;
}

// ---- Navigation-mesh queries -------------------------------------------------

int CAiControllerBase::getComponent(bool)
{
    if (!gNavMesh)
        return -1;
    SNavPoly* poly = nullptr;
    CVector closest;
    // Looks for a polygon within 20 units of the character on its own layer. Both a failed search
    // and a null polygon give -1, the same answer as having no mesh.
    if (!gNavMesh->findClosestPoly(owner->pos, kMaxSearchDist, -1, &poly, &closest, navLayer, false, nullptr, nullptr,
                                   0.0f) ||
        !poly)
        return -1;
    return poly->component;
}

float CAiControllerBase::getPathLength(const CVector& from, const CVector& to)
{
    if (!gNavMesh)
        return -1.0f;
    // A local query is used so that measuring a length leaves the member pathQuery, which holds
    // the path being followed, untouched.
    SNavMeshPathQuery query;
    query.setDefaults();
    query.mode = 0;
    query.start = from;
    query.goal = to;
    query.findInfo.terrain = navLayer;
    query.findInfo.useAltBounds = navLayer == kNavTerrainAir ? 1 : 0;
    // With both radii at zero no clearance from the sides is requested, unlike the path that
    // processNavMesh solves for walking.
    query.desiredRadius = 0.0f;
    query.minimumRadius = 0.0f;
    gNavMesh->solve(&query);
    // -1 cannot be mistaken for a length, and callers must test for it before comparing with a
    // tolerance.
    if (query.status != eSolveStatus_Solved)
        return -1.0f;
    return query.computePathLength();
}

bool CAiControllerBase::determinePathFindValidity(const CVector& point, bool flying)
{
    const float limit = kCharacterMaxCoordinate;
    // Written as a negated "within limit" so that NaN is rejected too: comparisons with NaN are
    // false, and the negation turns that into a refusal. A plain "greater than limit" test would
    // let it through.
    if (!(std::fabs(point.x) <= limit && std::fabs(point.y) <= limit && std::fabs(point.z) <= limit))
        return false;
    // Comes after the range check, so even this mode refuses a point outside the world, but it
    // needs no mesh.
    if (pathfindingMode == eAiPathfind_AlwaysReachable)
        return true;
    if (pathfindingMode != eAiPathfind_NavMesh || !gNavMesh)
        return false;
    pathQuery.setDefaults();
    pathQuery.mode = 0;
    pathQuery.findInfo.terrain = navLayer;
    pathQuery.start = owner->pos;
    pathQuery.goal = point;
    pathQuery.findInfo.useAltBounds = flying ? 1 : 0;
    // Reachability only: the polygon search, no path points.
    pathQuery.polysOnly = 1;
    gNavMesh->solve(&pathQuery);
    return pathQuery.status == eSolveStatus_Solved;
}

// ---- The frame's path work ---------------------------------------------------

void CAiControllerBase::processNavigation(float deltaT)
{
    if (navState == eAiNav_Complete)
        return;
    if (navMode == eAiNavMode_Straight) {
        // A destination that is not a number is never reached (its distance
        // would read 0): no way there.
        if (!destination.isFinite()) {
            navState = eAiNav_Failure;
            return;
        }
        intermediatePoint = destination;
        // No mesh is involved: with a tolerance of 1, a distance of 0.8 completes and 1.2 stays in
        // route.
        navState = distance(owner->pos, destination) <= atDestTol ? eAiNav_Complete : eAiNav_InRoute;
        return;
    }
    if (navMode == eAiNavMode_None)
        return;
    // These two modes do no path work, so navState and the steering point stay as they are.
    if (pathfindingMode == eAiPathfind_AlwaysReachable || pathfindingMode == eAiPathfind_NeverReachable)
        return;
    processNavMeshNavigation(deltaT);
}

void CAiControllerBase::processNavMeshNavigation(float)
{
    SNavInfo info;
    info.owner = owner;
    info.destination = destination;
    info.intermediatePoint = CVector(0.0f, 0.0f, 0.0f);
    info.atDestTol = atDestTol;
    info.unused = false;
    info.strafe = (owner->controlFlags & kCharacterControlStrafe) != 0;
    info.flying = flightMode == 1;
    // Distance covered since the previous call. The first call has no earlier position and gets 0,
    // which already counts as standing still below.
    const float moved = lastNavPosValid ? distance(lastNavPos, owner->pos) : 0.0f;
    lastNavPos = owner->pos;
    lastNavPosValid = true;

    const float length = getPathLength(owner->pos, destination);
    // Arrival is measured along the mesh, not in a straight line: a destination 0.8 away through a
    // wall but 12 units by path has not been reached. Without the -1 test an unreachable
    // destination would pass, since -1 is below a positive tolerance.
    if (length != -1.0f && length <= atDestTol) {
        intermediatePoint = destination;
        if (navState != eAiNav_Complete)
            if (CAIGoal* goal = getCurrentGoal())
                goal->notifyDestinationReached();
        navState = eAiNav_Complete;
        return;
    }

    const int result = processNavMesh(info);
    navState = result;
    // Only the grid mode returns Blocked, so the stuck handling below has no effect in the other
    // avoidance modes.
    if (result == eAiNav_Blocked && blockingActor.ptr()) {
        const bool near = blockingDist <= owner->getCollisionRadius();
        // Standing still behind a blocker that is not yet touching starts a wait of 1.5. If the
        // timer has run out in a later call and the character moved less than 1 in that call, it
        // shoves. Moving more than 1 during the wait cancels it. A blocker within the collision
        // radius is shoved at once, without waiting.
        if (stuckState == 0 && moved < kStuckMoved && !near) {
            stuckTimer = kStuckTime;
            stuckState = 1;
        } else if ((stuckTimer <= 0.0f && stuckState == 1) || near) {
            if (moved < kUnstuckMoved || near)
                shoveObstacles();
            stuckState = 0;
        } else if (stuckState == 1 && moved > kUnstuckMoved) {
            stuckTimer = kStuckTime;
            stuckState = 0;
        }
    }
    avoidancePoint = info.intermediatePoint;
    if (result == eAiNav_Failure) {
        // The goal may recover (back onto the mesh); otherwise the failure
        // stands until a new destination is set.
        if (CAIGoal* goal = getCurrentGoal())
            goal->notifyPathfindFailed(ESolveStatus(pathQuery.status));
        return;
    }
    // Blocked serves only to trigger the stuck handling. The character is still on its way, so
    // navState returns to InRoute.
    if (result == eAiNav_Blocked)
        navState = eAiNav_InRoute;
    intermediatePoint = info.intermediatePoint;
    destination = info.destination;
}

int CAiControllerBase::processNavMesh(SNavInfo& info)
{
    // The limit is 5 units: a goal that shifted by 3 on one axis and 4 on another gives exactly 25
    // and keeps the path, while a shift of 6 gives 36 and drops it.
    if (distanceSq(pathGoal, info.destination) > kPathGoalMovedSq)
        pathValid = false;
    if (pathValid) {
        // path[1] is the corner being walked to. Once it is within 1 unit on all three axes the
        // path is marked stale, yet this call still steers to it; the next call solves from the
        // new position.
        const CVector d = pathQuery.path[1] - owner->pos;
        if (std::fabs(d.x) <= 1.0f && std::fabs(d.y) <= 1.0f && std::fabs(d.z) <= 1.0f)
            pathValid = false;
    } else {
        if (!gNavMesh)
            return eAiNav_Failure;
        const float radius = owner->getCollisionRadius();
        pathQuery.setDefaults();
        pathQuery.mode = 0;
        pathQuery.findInfo.terrain = navLayer;
        pathQuery.start = owner->pos;
        // Keep the preferred distance from the corridor's sides, and never
        // squeeze through an edge narrower than the character.
        pathQuery.desiredRadius = 1.5f * radius;
        // A collision radius of 2 asks for 3 units of clearance and refuses edges under 2.
        pathQuery.minimumRadius = radius;
        pathQuery.goal = info.destination;
        pathQuery.findInfo.useAltBounds = info.flying ? 1 : 0;
        // A walker's start is put on the floor, so that a hop or step does not leave it hanging
        // above the mesh.
        if (flightMode == 0)
            dropToGround(pathQuery.start);
        gNavMesh->solve(&pathQuery);
        // Recorded before the status check, so it names the goal last tried, even when that
        // attempt failed.
        pathGoal = info.destination;
        if (pathQuery.status != eSolveStatus_Solved)
            return eAiNav_Failure;
        // Two equal leading points mean there is no way left to cover, and obstacle avoidance is
        // skipped.
        if (pathQuery.numPathPoints >= 2 && pathQuery.path[0] == pathQuery.path[1]) {
            info.intermediatePoint = info.destination;
            return eAiNav_Complete;
        }
        // The code below reads path[1] without checking, so a shorter path becomes a straight line
        // from the character to the destination.
        if (pathQuery.numPathPoints < 2) {
            pathQuery.numPathPoints = 2;
            pathQuery.path[0] = owner->pos;
            pathQuery.path[1] = destination;
        }
        smoothPathStart(pathQuery);
    }
    // Passed on by reference: the avoidance mode may replace the corner with a detour, and the
    // caller steers to whatever is left in it.
    info.intermediatePoint = pathQuery.path[1];
    return calcObstacleAvoidanceOffset(info.intermediatePoint);
}

// Drops the leading points crowded within 1 unit of the start, which would make the character
// twitch. With points at 0, 0.3, 0.6, 4 and 10 along a line, first is 3, two points go, and 0, 4
// and 10 remain.
void CAiControllerBase::smoothPathStart(SNavMeshPathQuery& query)
{
    int first = -1;
    // The final point is left out of the search. If all inner points are close, first stays -1 and
    // the path is unchanged.
    for (int i = 1; i <= query.numPathPoints - 2; ++i)
        if (distanceSq(query.path[i], query.path[0]) > 1.0f) {
            first = i;
            break;
        }
    // Covers both -1, where nothing was found, and 1, where there is nothing between the start and
    // the point to remove.
    if (first <= 1)
        return;
    const int removed = first - 1;
    // Copying upwards is right here because each write lands below the slots still to be read.
    for (int i = first; i < query.numPathPoints; ++i)
        query.path[i - removed] = query.path[i];
    query.numPathPoints -= removed;
}

// ---- Obstacle avoidance ---------------------------------------------------

int CAiControllerBase::calcObstacleAvoidanceOffset(CVector& point)
{
    switch (avoidanceMode) {
    case eAiAvoid_Global: {
        if (!gObstacleAvoidance)
            return eAiNav_InRoute;
        CObsAvoidQuery query;
        query.reset();
        query.setStart(pathQuery.start, 4.0f, 1.5f);
        query.setGoal(pathQuery.goal, 0.5f, 0.5f);
        query.target = point;
        query.owner = owner;
        query.flags = CObsAvoidQuery::kCodeAllowSubstitute;
        query.avoidDistance = sGVarObstacleAvoidanceDist;
        const CVector answer = gObstacleAvoidance->solve(query);
        // The result bit is read from the same flags field that carried the request. When it is
        // set, the answer is ignored and the corner stands.
        if (uint32_t(query.flags) & CObsAvoidQuery::kResultNotFree)
            return eAiNav_InRoute;
        // A changed answer means a detour. Characters that can strafe get the strafe flag, so they
        // can sidestep instead of turning first.
        if (answer != point) {
            if (canStrafe())
                owner->controlFlags |= kCharacterControlStrafe;
            point = answer;
        }
        return eAiNav_InRoute;
    }
    case eAiAvoid_Separation: {
        const CVector push = processSeparation();
        // This mode leaves the steering point alone and nudges the physics body instead; a
        // character without a body is not pushed.
        if (owner->body)
            BodyAddExternalForce(owner->body, push.x, push.y, push.z);
        return eAiNav_InRoute;
    }
    case eAiAvoid_SimpleProbe:
        // The return value is not needed: when no way round is found, the point is left as it was.
        processSimpleNavMeshObstacleAvoidance(point);
        return eAiNav_InRoute;
    case eAiAvoid_Grid:
        return solveObstacleGrid(point);
    default:
        return eAiNav_InRoute;
    }
}

int CAiControllerBase::solveObstacleGrid(CVector& point)
{
    if (!obstacleGrid) {
        obstacleGrid = new CObstacleAvoid;
        if (!obstacleGrid)
            return eAiNav_InRoute;
        // A new grid has no solution to continue from, so it must solve before getNextDestination
        // is asked.
        gridResolve = true;
    }
    CObstacleAvoid::SObstacleAvoidOutput output;
    output.reset();
    CActor* blocker = blockingActor.ptr();
    // The old solution is given up on request, after the owner strays over 64 units from where it
    // was solved, or once the remembered blocker has moved more than 1 unit. Otherwise the grid is
    // asked for its next point, and solved again if it has none.
    bool solveAgain = gridResolve || distance(owner->pos, gridSolvePos) > kGridResolveDistance ||
                      (blocker && distance(asActorBase(blocker)->pos, blockingActorPos) > 1.0f);
    if (!solveAgain && !obstacleGrid->getNextDestination(output))
        solveAgain = true;
    if (solveAgain) {
        CObstacleAvoid::SObstacleAvoidInput input;
        input.reset();
        input.pathQuery = &pathQuery;
        input.owner = owner;
        input.radius = owner->getCollisionRadius();
        input.tolerance = atDestTol;
        // The failed getNextDestination call may have written to the output, so it is cleared
        // before the solve.
        output.reset();
        obstacleGrid->solve(input, output);
        gridSolvePos = owner->pos;
        gridResolve = false;
        // Drawn whatever the settings, so the random sequence does not
        // depend on them.
        const int red = iRand(0, 255);
        const int green = iRand(0, 255);
        const int blue = iRand(0, 255);
        if (gAiRenderNavMeshPath && gEd)
            gEd->queueSphere(output.point, 0.25f, 0,
                             0xFF000000u | (unsigned(red) << 16) | (unsigned(green) << 8) | unsigned(blue), 1,
                             nullptr);
    }
    int result = eAiNav_InRoute;
    // Status 0 steers to the grid's point and forgets the blocker. Status 1 does the same but
    // remembers the blocker, and status 2 keeps the path corner and requests a new solve for the
    // next call.
    switch (output.status) {
    case 0:
        point = output.point;
        avoidancePoint = point;
        blockingActor = CEntityHandle<CActor>();
        break;
    case 1: {
        blockingActor = CEntityHandle<CActor>(output.actor);
        // Kept for the movement test at the next call, which decides whether the solution still
        // fits.
        if (output.actor)
            blockingActorPos = asActorBase(output.actor)->pos;
        blockingDist = output.distance;
        point = output.point;
        avoidancePoint = point;
        // A blocker farther off is merely steered around. With a collision radius of 1.5, Blocked
        // starts at a distance of 3.5.
        if (output.actor && blockingDist <= 2.0f + owner->getCollisionRadius())
            result = eAiNav_Blocked;
        break;
    }
    case 2:
        blockingActor = CEntityHandle<CActor>();
        blockingDist = 0.0f;
        gridResolve = true;
        break;
    default:
        break;
    }
    return result;
}

void CAiControllerBase::destroyObstacleGrid()
{
    delete obstacleGrid;
    // Clearing the pointer lets solveObstacleGrid build a new grid later and makes a second call
    // harmless.
    obstacleGrid = nullptr;
}

CVector CAiControllerBase::processSeparation()
{
    CVector sum(0.0f, 0.0f, 0.0f);
    CActor* list[kMaxGameCharacters];
    const int count = getGameCharacters(list, kMaxGameCharacters);
    for (int i = 0; i < count && list[i]; ++i) {
        CCharacter* other = asCharacter(list[i]);
        if (!other || other == owner || other->getDeadState() == kCharacterDead)
            continue;
        const CVector d = owner->pos - other->pos;
        // Height is left out of the range test, while the push below uses the full direction
        // including height.
        if (d.x * d.x + d.z * d.z > kSeparationRadius * kSeparationRadius)
            continue;
        const float length = d.length();
        // A neighbour 2 units away along x gives 2 * (10 / 2) = 10 along x, the same strength as
        // at 1 unit. Characters on opposite sides cancel out, and one at the very same spot is
        // skipped because it gives no direction.
        if (length > 0.0f)
            sum += d * (kSeparationPush / length);
    }
    return sum;
}

bool CAiControllerBase::processSimpleNavMeshObstacleAvoidance(CVector& point)
{
    CVector start = pathQuery.start;
    CVector probe = point - start;
    const float length = probe.length();
    // The probe is cut to the avoidance distance, or stretched to 3 when shorter, so that a nearby
    // corner still looks far enough ahead. A zero probe stays zero.
    if (length > sGVarObstacleAvoidanceDist && length > 0.0f)
        probe = probe * (sGVarObstacleAvoidanceDist / length);
    else if (length < kProbeMinLength && length > 0.0f)
        probe = probe * (kProbeMinLength / length);
    start.y += kProbeLift;

    float radius = kProbeRadius;
    CVector contactPoint;
    {
        // The block gives the scratch memory back before the side probes take theirs, and
        // contactPoint keeps the one value needed from it.
        CScratchQuery query;
        query->setupMovingSphere(start, radius, probe);
        query->ignoreActor(owner);
        query->ignoreActorType("!CCharacter&!CPhysicsObject");
        if (!gPortalSet || !gPortalSet->collisionDetection(*query))
            return true;
        const SCollisionResult* contact = lastContact(*query);
        // For a physics object no detour is sought: the point stays and the caller keeps heading
        // for it.
        if (contact && contact->context.actor &&
            CEntity::cast(contact->context.actor, CPhysicsObject::registryEntry.nameHash))
            return false;
        contactPoint = contact ? contact->point : start;
    }
    // With the contact within 2.9 of the character, a full-size sphere could already touch the
    // obstacle at its start, so the side probes use 0.95.
    if (distance(owner->pos, contactPoint) <= 1.0f + kProbeRadius)
        radius *= 0.5f;
    SFindClosestPolyInfo find;
    // Limits the detour to the mesh component under the character, so it is not sent to a separate
    // piece.
    find.component = getComponent(false);
    find.terrain = navLayer;
    find.hDistTol = 0.0f;
    find.vDistBelowPolyTol = 5.0f;
    // The searched point keeps the probe's lift of 2.4, which this tolerance has to cover.
    find.vDistAbovePolyTol = 10.0f;
    find.vDistAboveAltBoundsTol = SFindClosestPolyInfo::defaultVDistAboveAltBoundsTol;
    find.vDistBelowAltBoundsTol = SFindClosestPolyInfo::defaultVDistBelowAltBoundsTol;

    const float probeLength = probe.length();
    // Measured from the z axis towards x, matching the sine and cosine below. Heading 0 turned by
    // 75 degrees gives about (0.97, 0, 0.26).
    const float heading = std::atan2(probe.x, probe.z);
    // The positive turn is tried first, and the first side that is both free and on the mesh wins.
    for (float turn : {kProbeTurn, -kProbeTurn}) {
        const float h = heading + turn;
        const CVector direction(std::sin(h), 0.0f, std::cos(h));
        CScratchQuery query;
        query->setupMovingSphere(start, radius, direction * (probeLength > 0.0f ? probeLength : 1.0f));
        query->ignoreActor(owner);
        query->ignoreActorType("!CCharacter&!CPhysicsObject");
        if (gPortalSet && gPortalSet->collisionDetection(*query))
            continue;
        if (!gNavMesh)
            continue;
        find.resetResults();
        // The sweep checks the whole probe length, but the new steering point lies just one unit
        // to the side and is then moved onto the mesh.
        find.point = start + direction;
        if (gNavMesh->findClosestPoly(find) && find.poly) {
            point = find.closestPoint;
            return true;
        }
    }
    return false;
}

// ---- Stuck and shove ---------------------------------------------------------

void CAiControllerBase::shoveObstacles()
{
    if (!gPortalSet)
        return;
    const float radius = owner->getCapsuleRadius();
    // Called before processNavMeshNavigation stores the new steering point, so this is the
    // direction the character was already being moved in.
    CVector probe = horizontal(intermediatePoint - owner->pos);
    const float length = probe.length();
    // Reaches at least one body width ahead: with a radius of 1.5, a distance of 1 is stretched to
    // 3.
    if (length > 0.0f && length < 2.0f * radius)
        probe = probe * (2.0f * radius / length);
    SDamageInfo damage;
    damage.reset();
    damage.damageType = kShoveDamageType;
    damage.wSourceOfDamage = owner->pos;
    damage.setWhoFired(owner);
    // Feet, the middle of the body (the target point), the top of the capsule.
    const float lifts[3] = {0.0f, 0.5f * owner->getShapeHeight(), owner->getShapeHeight()};
    for (float lift : lifts) {
        CScratchQuery query;
        query->setupMovingSphere(owner->pos + CVector(0.0f, lift, 0.0f), radius, probe);
        query->ignoreActor(owner);
        // The pushing happens in the callback, which casts the user pointer back to
        // CAiControllerBase, so exactly that type must be passed. An object met at several heights
        // can be pushed by each sweep.
        gPortalSet->damageWorld(*query, damage, obstacleDamageCallback, this);
    }
}

// ---- Movement ------------------------------------------------------------------

void CAiControllerBase::computeMovementFromPathFind(float deltaT, bool strafe)
{
    CVector toPoint = intermediatePoint - owner->pos;
    // A point that is not a number has no direction: no turn and no step.
    // One too far for its squared distance to be a float is brought nearer
    // along its direction (the distance only bounds the step).
    const bool hasDirection = toPoint.isFinite();
    if (!hasDirection) {
        toPoint = CVector(0.0f, 0.0f, 0.0f);
    } else {
        // Scaling by the largest axis keeps the direction without squaring huge numbers: (2e6, 0,
        // 1e6) becomes (1e6, 0, 5e5).
        const float farthest = std::fmax(std::fabs(toPoint.x), std::fmax(std::fabs(toPoint.y), std::fabs(toPoint.z)));
        if (farthest > kFarSteeringPoint)
            toPoint = toPoint * (kFarSteeringPoint / farthest);
    }
    // In the body's own frame z is ahead and x is to the side. The distance ignores height, so a
    // point straight above counts as reached.
    const CVector local = owner->rotation.xformI2B(toPoint);
    const float lx = local.x, lz = local.z;
    const float dist = std::sqrt(lx * lx + lz * lz);
    float speed = 1.0f;
    // Strafing asks for a direction of length 1 and leaves the heading alone. At distance 0 the
    // earlier request stands.
    if (strafe) {
        if (dist > 0.0f) {
            owner->movementRequest.z = lz / dist;
            owner->movementRequest.x = lx / dist;
        }
    } else {
        // Stays at this huge value when no turn can be made, which falls in the over-90-degrees
        // case below and stops forward movement.
        float angle = 9999.9f;
        const float budget = owner->turnBudget;
        // The budget is used up by one call; a second call finds 0 and neither turns nor advances
        // until it is refilled.
        owner->turnBudget = 0.0f;
        if (budget > 0.0f && hasDirection) {
            angle = wrapPi(std::atan2(lx, lz));
            if (angle > budget)
                angle = budget;
            if (angle < -budget)
                angle = -budget;
            owner->deltaHeading = angle;
            // Share of the allowed turn, from -1 to 1. With a budget of 0.1, a point at 1.57 turns
            // the body by 0.1 and requests 1.
            owner->movementRequest.x = angle / budget;
        }
        // Uses the turn after the limit, not the full angle to the point. Up to 45 degrees keeps
        // full speed, over 90 stops, and 67.5 gives 1 - 0.3927 / 0.7854 = 0.5.
        const float a = std::fabs(angle);
        if (a < 0.7853982f)
            speed = 1.0f;
        else if (a > 1.5707964f)
            speed = 0.0f;
        else
            speed = 1.0f - (a - 0.7853982f) / 0.7853982f;
        owner->movementRequest.z = speed;
    }
    owner->filterWalkRunPct(deltaT);
    CDeformableModelInstance* model = owner->getModelInstance();
    if (!model)
        return;
    // The animation decides how far to step and the steering point decides where to. The length is
    // read before the reset, which keeps the same movement from being used twice.
    const float step = model->getMovement().length();
    model->resetMovement();
    if (step > 0.0f && dist > 0.0f) {
        CVector move(lx, 0.0f, lz);
        // A point nearer than the step is not overshot: with a step of 0.3 and 0.1 left, the move
        // is 0.1.
        if (dist > step)
            move = move * (step / dist);
        move = move * speed;
        // Turned back into world space and added, so displacement already gathered is kept.
        owner->animDisplacement += owner->rotation.xformB2I(move);
    }
}

// ---- Recovery ------------------------------------------------------------------

void CAIGoal::notifyPathfindFailed(ESolveStatus status)
{
    // Replaces the destination with a nearby point on the mesh when the start or goal was off it.
    // Other statuses change nothing, so the failure set by the caller stays.
    CAiControllerBase* ai = owner ? owner->getAiController() : nullptr;
    if (!ai || !gNavMesh)
        return;
    SNavPoly* poly = nullptr;
    CVector closest;
    if (status == eSolveStatus_NoStartPoly || status == eSolveStatus_NoStartOrGoalPoly) {
        if (gNavMesh->findClosestPoly(owner->pos, kMaxSearchDist, -1, &poly, &closest, ai->navLayer, false, nullptr,
                                      nullptr, 0.0f) &&
            poly) {
            ai->passNearPoint(closest, 1.0f, false, "CAIGoal::notifyPathfindFailed");
            // Steer to the mesh, not to the point of the failed path.
            ai->intermediatePoint = ai->destination;
            // Must follow passNearPoint, which sets NotTried. The caller returns right after this
            // call, so the state and steering point written here stand.
            ai->navState = eAiNav_InRoute;
        }
    } else if (status == eSolveStatus_NoGoalPoly) {
        // Searching the character's own component keeps the replacement goal on the piece of mesh
        // it stands on.
        const int component = ai->getComponent(false);
        if (gNavMesh->findClosestPoly(ai->destination, kMaxSearchDist, component, &poly, &closest, ai->navLayer,
                                      false, nullptr, nullptr, 0.0f) &&
            poly) {
            ai->passNearPoint(closest, ai->atDestTol, false, "CAIGoal::notifyPathfindFailed");
            ai->intermediatePoint = closest;
            ai->navState = eAiNav_InRoute;
        }
    }
}
