// CAiControllerBase: the AI controller a character may own, which decides
// what the character wants to do and moves it there.
//
// The controller keeps a short list of goals (CAIGoal), ordered by goal
// priority, highest first: follow an actor, go to a point, walk a patrol
// route, stand idle. Each frame the most desirable goal runs, unless a
// command has pinned one (command lock 1 from the game, 2 from a script; a
// game command never displaces a script one). The running goal names a
// point to pass near; the navigation half (ai_navigation.cpp) keeps that
// destination, asks the navigation mesh for a path, lets one of four
// obstacle-avoidance modes bend the steering point, shoves physics objects
// when the character is stuck, and turns the steering point into a heading
// change and a displacement of the character. A flier hands its movement
// to its flight controller.
//
// The character owns the controller (CCharacter::setAiController) and runs
// it from its own autonomy step while the AI steers it (updateTimers, then
// process). The controller owns its goals and, once obstacle avoidance mode
// 4 first needs it, its obstacle grid. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/entity/entity_handle.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/world/navmesh.h"

class CActor;
class CCharacter;
class CDisplayList;
class CFlightController;
class CObstacleAvoid;
struct CDisplayListPrim_Text3DPos;
struct SNavInfo;

// Goal types.
enum EGoalType {
    eGoalType_Idle = 0,
    eGoalType_FollowActor = 1,
    eGoalType_GoToPoint = 2,
    eGoalType_Patrol = 3,
    eGoalType_Count = 4,
};
// Script enumerations "ECommandPosture" and "EMood" (AIGlobals).
enum ECommandPosture {
    eCommandPostureStand = 0,
    eCommandPostureCrouch = 1,
    eCommandPostureProne = 2,
};
enum EMood {
    eMoodNormal = 0,
    eMoodAware = 1,
    eMoodAggressive = 2,
};
// The go-to-point goal's own failure notice: 4, no way at all.
enum EPathfindingResult {
    ePathfindingResult_Found = 0,
    ePathfindingResult_Failed = 4,
};

// Navigation states, pathfinding, navigation and obstacle-avoidance modes.
enum EAiNavState {
    eAiNav_NotTried = 0,
    eAiNav_Complete = 1,
    eAiNav_InRoute = 2,
    eAiNav_Blocked = 3,  // an actor blocks the way near by; one frame only
    eAiNav_Failure = 4,
};
enum EAiPathfindingMode {
    eAiPathfind_NavMesh = 0,
    eAiPathfind_AlwaysReachable = 1,
    eAiPathfind_NeverReachable = 2,
};
enum EAiNavigationMode {
    eAiNavMode_NavMesh = 0,
    eAiNavMode_Straight = 1,
    eAiNavMode_None = 2,
};
enum EAiAvoidanceMode {
    eAiAvoid_None = 0,
    eAiAvoid_Global = 1,
    eAiAvoid_Separation = 2,
    eAiAvoid_SimpleProbe = 3,
    eAiAvoid_Grid = 4,
};

// The developer switch word (CGameBase cheats) that stops every AI
// controller's process while it is not 0.
constexpr int kCheatStopAI = 2;
// Goals a controller's list can hold.
constexpr int kAiMaxGoals = 8;
// Points a patrol route holds.
constexpr int kAiMaxPatrolPoints = 10;
constexpr int kAiRouteNameSize = 32;
// A facing tolerance at or above this means any heading will do.
constexpr float kAiAnyFacing = 1e30f;
// The turn the AI's character may make per second (radians): the frame's
// turn budget is this times the frame time.
constexpr float kAiTurnRate = 6.2831853f;

// Developer variables of the group "Base AI" and the AI's avoidance
// distance (registered by insertBaseAIGVars).
extern bool gAiRenderNavMeshPath;
extern bool gAiRenderFullObstacleAvoidance;
extern float sGVarObstacleAvoidanceDist;
void insertBaseAIGVars();

// The AI's script enumerations ("ECommandPosture", "EMood"); CGame::init
// exports them.
struct AIGlobals {
    static void initClass();
};

// A goal: one kind of behaviour. The owner and character both hold the
// owning character.
class CAIGoal {
public:
    CAIGoal(EGoalType type, CCharacter* owner) : type(type), owner(owner), character(owner) {}
    virtual ~CAIGoal() {}
    virtual float getDesirability() = 0;
    virtual void enter() = 0;
    virtual void leave() = 0;
    virtual void process(float deltaT) = 0;
    virtual void updateTimers(float deltaT) {}
    // Recovery after a failed path search (ESolveStatus): back onto the
    // mesh when the start or the goal is off it.
    virtual void notifyPathfindFailed(ESolveStatus status);
    virtual void notifyDestinationReached() {}
    // Adds the goal's name as a line of debug text and moves the text down.
    virtual void addDebugToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text);
    virtual const char* getName() const { return "BASECLASS"; }
    virtual unsigned int getPropertyColor() const { return 0x00007000u; }
    virtual float getPriority() const = 0;
    virtual bool allowedToConverse() const { return false; }
    virtual bool allowedToAmbientLookAt() const { return false; }

    EGoalType getType() const { return type; }

    EGoalType type;
    CCharacter* owner;
    CCharacter* character;
};

class CIdleGoal : public CAIGoal {
public:
    static const float priority;
    static const char* const name;
    explicit CIdleGoal(CCharacter* owner) : CAIGoal(eGoalType_Idle, owner) {}
    float getDesirability() override { return 1.0f; }
    void enter() override;
    void leave() override;
    void process(float) override {}
    const char* getName() const override { return name; }
    unsigned int getPropertyColor() const override { return 0xFF007000u; }
    float getPriority() const override { return priority; }
    bool allowedToConverse() const override { return true; }
    bool allowedToAmbientLookAt() const override { return true; }
};

class CFollowActorGoal : public CAIGoal {
public:
    static const float priority;
    static const char* const name;
    explicit CFollowActorGoal(CCharacter* owner) : CAIGoal(eGoalType_FollowActor, owner) {}
    float getDesirability() override;
    void enter() override {}
    void leave() override;
    void process(float deltaT) override;
    const char* getName() const override { return name; }
    unsigned int getPropertyColor() const override { return 0xFF800080u; }
    float getPriority() const override { return priority; }
    bool allowedToAmbientLookAt() const override { return true; }

    // Actors are held by handle: one that is deleted reads as none.
    CEntityHandle<CActor> actorToFollow;
    float xOffset = 0.0f, zOffset = 0.0f;  // in the followed actor's axes
    bool run = false;
    ECommandPosture posture = eCommandPostureStand;
};

class CGoToPointGoal : public CAIGoal {
public:
    static const float priority;
    static const char* const name;
    explicit CGoToPointGoal(CCharacter* owner) : CAIGoal(eGoalType_GoToPoint, owner) {}
    float getDesirability() override;
    void enter() override;
    void leave() override;
    void process(float deltaT) override;
    const char* getName() const override { return name; }
    unsigned int getPropertyColor() const override { return 0xFF800080u; }
    float getPriority() const override { return priority; }
    using CAIGoal::notifyPathfindFailed;
    // Result 4: stop where the owner stands; other results nothing.
    virtual void notifyPathfindFailed(EPathfindingResult result);

    CEntityHandle<CActor> destActor;
    CVector destination{0.0f, 0.0f, 0.0f};
    CEulerAngles orientation{0.0f, 0.0f, 0.0f};
    bool pending = false;  // a plain point is being approached
    float atDestTol = 1.0f;
    float facingTol = kAiAnyFacing;  // radians
    float runDistTol = 0.0f;
    ECommandPosture posture = eCommandPostureStand;
};

class CPatrolGoal : public CAIGoal {
public:
    static const float priority;
    static const char* const name;
    explicit CPatrolGoal(CCharacter* owner) : CAIGoal(eGoalType_Patrol, owner) {}
    float getDesirability() override { return pointCount > 0 ? 1.2f : 0.0f; }
    void enter() override;
    void leave() override {}
    void process(float deltaT) override;
    void updateTimers(float deltaT) override;
    void addDebugToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text) override;
    const char* getName() const override { return name; }
    unsigned int getPropertyColor() const override { return 0x00008000u; }
    float getPriority() const override { return priority; }
    bool allowedToAmbientLookAt() const override { return true; }
    // The next point of the route (round again after the last).
    virtual CVector getNextPointToWalkTo();
    // Gathers the level's actors whose names match the route name (at most
    // kAiMaxPatrolPoints), sorted by name; whether any was found.
    bool buildPatrolList();

    enum { eStatus_NoPoint = 0, eStatus_EnRoute = 1, eStatus_AtPoint = 2 };
    float waitTimer = 0.0f;
    float passingTol = 5.0f;
    char routeName[kAiRouteNameSize] = {};
    CEntityHandle<CActor> points[kAiMaxPatrolPoints];
    int currentPoint = -1;
    int pointCount = 0;
    int status = eStatus_NoPoint;
};

class CAiControllerBase {
public:
    // A command: the goal type to pin, who sends it, and the goal's values.
    // Can attack and squad are carried but not used.
    struct SCommand {
        EGoalType type = eGoalType_Idle;
        bool canAttack = false;
        int squad = -1;
        bool fromScript = false;
        CActor* actor = nullptr;  // actor to follow, or destination actor
        // Follow actor.
        float xOffset = 0.0f, zOffset = 0.0f;
        bool run = false;
        // Both.
        ECommandPosture posture = eCommandPostureStand;
        // Go to point.
        float atDestTol = 1.0f;
        float runDistTol = 0.0f;
        float facingTol = kAiAnyFacing;  // degrees
        CVector destination{0.0f, 0.0f, 0.0f};
        CEulerAngles orientation{0.0f, 0.0f, 0.0f};
    };

    explicit CAiControllerBase(CCharacter* owner);
    virtual ~CAiControllerBase();

    // ---- Goals and commands (ai_controller.cpp).
    // Lock 0, the four standard goals in priority order (idle current),
    // look-at cleared.
    virtual void setup();
    // The frame's work: goals, navigation, then movement (flight or path).
    virtual void process(float deltaT);
    virtual void updateTimers(float deltaT);
    virtual void addDebugToDisplayList(CDisplayList& list);
    virtual void addDebugNavigationToDisplayList(CDisplayList& list, CDisplayListPrim_Text3DPos& text);
    virtual void setCommand(const SCommand& command);
    // A new goal of the type, or null (with the error text kept for
    // getLastError) for a type without one.
    virtual CAIGoal* createNewGoal(EGoalType type);
    virtual void processNavigation(float deltaT);
    virtual bool canStrafe() { return true; }
    virtual void setDesiredDestination(const CVector& point);
    virtual bool atDest();
    virtual bool determinePathFindValidity(const CVector& point, bool flying);
    virtual void setActorToFace(CActor* actor);
    virtual void computeMovementFromPathFind(float deltaT, bool strafe);
    virtual float getSightRange() { return sightRange; }
    virtual float getHorConstraint() { return horConstraint; }
    virtual bool setupPatrolRoute(const char* route);

    void processGoals(float deltaT);
    // Back to the last goal (idle) unless a script command holds and
    // force is false.
    void clearCommand(bool force, const char* who);
    void slamToIdleGoal(const char* who);
    // Deletes every goal and puts a lone idle goal in the list (not
    // entered; the lock stays).
    void removeAllGoals();
    bool isInGoal(EGoalType type) const;
    bool setFollowActor(CActor* actor);
    bool getWLookAtPos(CVector& out) const;
    // The script takes the goals over: process skips choosing and running
    // them (navigation and movement go on).
    void setScriptAiControl(bool on) { scriptAIControl = on; }
    // Flight mode 1 makes the character a flier, moved by its flight
    // controller (made on first use); 0 walks it.
    void setFlightMode(int mode);

    // The first goal of the type; null when the list has none.
    CAIGoal* findGoal(EGoalType type) const;
    CAIGoal* getCurrentGoal() const;
    int getCurrentGoalIndex() const { return currentGoal; }
    int getGoalCount() const { return goals.n(); }
    CAIGoal* getGoal(int index) const { return goals[index]; }
    // The running goal's type; idle while there is none.
    int getGoalType() const;
    int getCommandLock() const { return commandLock; }
    // The text of the last error (an invalid goal type); empty when none.
    const char* getLastError() const { return lastError; }
    // The caller of the last slamToIdleGoal, for the debug text; null
    // before the first.
    const char* getIdleReason() const { return idleReason; }
    // Counts the goal lists that removeAllGoals threw away: a goal whose
    // step calls out (an event) learns from it whether it still exists.
    unsigned getGoalListGeneration() const { return goalListGeneration; }
    // Counts the commands that setCommand carried out: an arriving goal
    // learns from it whether its walk-end handler gave a new command.
    unsigned getCommandCount() const { return commandCount; }

    // ---- Navigation (ai_navigation.cpp).
    // The goals' way to move the character: destination (dropped to the
    // ground unless flying) and arrival tolerance.
    void passNearPoint(const CVector& point, float tolerance, bool unused, const char* who);
    // Stop where the character stands.
    void stop(const char* who);
    // -1 when the search fails, else the length of the path.
    float getPathLength(const CVector& from, const CVector& to);
    // The component of the polygon under the character (within 20 feet),
    // -1 when none.
    int getComponent(bool unused);
    // The path work of the frame on the navigation mesh.
    void processNavMeshNavigation(float deltaT);
    // Asks for a new obstacle-grid solve on the next step (a character
    // getting up, a new destination).
    void requestGridResolve() { gridResolve = true; }
    bool isGridResolveRequested() const { return gridResolve; }
    // The sum of the pushes away from characters within 3 feet.
    CVector processSeparation();
    // The simple probe: the point bent round what a sphere sweep meets.
    bool processSimpleNavMeshObstacleAvoidance(CVector& point);

    CCharacter* getOwner() const { return owner; }
    int getNavigationLayer() const { return navLayer; }
    const SNavMeshPathQuery& getPathQuery() const { return pathQuery; }
    CObstacleAvoid* getObstacleGrid() const { return obstacleGrid; }

    // ---- Fields (Part order). Tests and the script interface set the
    // modes directly.
    CCharacter* owner;
    int currentGoal = -1;
    int commandLock = 0;
    Array<CAIGoal*> goals;
    bool scriptAIControl = false;

    // Navigation.
    CVector destination{0.0f, 0.0f, 0.0f};
    CVector intermediatePoint{0.0f, 0.0f, 0.0f};
    float atDestTol = 1.0f;
    CEntityHandle<CActor> actorToFace;
    int navState = eAiNav_NotTried;
    int pathfindingMode = eAiPathfind_NavMesh;
    int navMode = eAiNavMode_NavMesh;
    int avoidanceMode = eAiAvoid_None;
    float stuckTimer = 0.0f;
    int stuckState = 0;
    CEntityHandle<CActor> blockingActor;
    CObstacleAvoid* obstacleGrid = nullptr;
    CVector gridSolvePos{0.0f, 0.0f, 0.0f};
    float blockingDist = 0.0f;
    CVector blockingActorPos{0.0f, 0.0f, 0.0f};
    bool gridResolve = false;
    CVector avoidancePoint{0.0f, 0.0f, 0.0f};
    bool pathValid = false;
    CVector pathGoal{0.0f, 0.0f, 0.0f};
    int navLayer = kNavTerrainLand;
    SNavMeshPathQuery pathQuery;
    // The owner's position at the last navigation-mesh step: the stuck test
    // measures the move of the frame from it (the frame step runs the AI
    // before the move, when the character's last pose is its current one).
    CVector lastNavPos{0.0f, 0.0f, 0.0f};
    bool lastNavPosValid = false;

    int flightMode = 0;
    CFlightController* flightController = nullptr;
    float sightRange = 50.0f;
    float horConstraint = 0.0f;
    int suspended = 0;
    float suspensionTimer = 0.0f;
    CActor* lookAtActor = nullptr;
    CVector lookAtPoint{0.0f, 0.0f, 0.0f};
    int lookAtPriority = 0;

protected:
    // Inserts a goal after every goal of equal or higher priority.
    void insertGoal(CAIGoal* goal);
    // Leaves the current goal, makes index current and enters it.
    void switchToGoal(int index);
    // setCommand's first steps: the command's fields into its goal.
    void applyCommandToGoal(const SCommand& command);
    int processNavMesh(SNavInfo& info);
    void smoothPathStart(SNavMeshPathQuery& query);
    int calcObstacleAvoidanceOffset(CVector& point);
    // Mode 4: the obstacle grid, solved again when needed; the result as
    // calcObstacleAvoidanceOffset's.
    int solveObstacleGrid(CVector& point);
    void shoveObstacles();
    // Drops a point to the level's floor (a ray from 1 foot above to 10
    // below); unchanged when nothing is hit.
    void dropToGround(CVector& point) const;
    // The obstacle grid's end (ai_navigation.cpp, which knows its type).
    void destroyObstacleGrid();

    const char* idleReason = nullptr;
    char lastError[96] = {};
    unsigned goalListGeneration = 0;
    unsigned commandCount = 0;
};
