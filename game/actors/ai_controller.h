// CAiControllerBase: the AI controller a character may own, which decides
// what the character wants to do and moves it there.
//
// This is the least controller the character's life cycle needs: the
// character puts it in its idle goal at set-up and deletes it with itself.
// Goals, commands and navigation grow here. Main thread only.
#pragma once

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CActor;
class CCharacter;

// Goal and command types.
constexpr int kAiGoalIdle = 0;
constexpr int kAiGoalGoToPoint = 2;
constexpr int kAiCommandGoToPoint = 2;

// A command for the controller: what to do, from whom, and where.
struct SAiCommand {
    int type = 0;
    bool canAttack = false;
    int squad = -1;
    bool fromScript = false;
    CActor* destActor = nullptr;
    int posture = 0;
    float atDestTol = 0.0f;
    float runDistTol = 0.0f;
    float facingTol = 0.0f;
    CVector destination{0.0f, 0.0f, 0.0f};
    CEulerAngles orientation{0.0f, 0.0f, 0.0f};
};

class CAiControllerBase {
public:
    explicit CAiControllerBase(CCharacter* owner) : owner(owner) {}
    virtual ~CAiControllerBase() {}

    // Makes the idle goal the running one at once; `reason` names the
    // caller for the AI's debug output.
    virtual void slamToIdleGoal(const char* reason)
    {
        idleReason = reason;
        goalType = kAiGoalIdle;
    }
    // Takes a command; the least controller keeps it as its current one
    // and makes a go-to-point command its goal.
    virtual void setCommand(const SAiCommand& given)
    {
        command = given;
        hasCommand = true;
        if (given.type == kAiCommandGoToPoint)
            goalType = kAiGoalGoToPoint;
    }
    // The type of the running goal.
    virtual int getGoalType() const { return goalType; }
    // The last command taken; valid while hasCurrentCommand().
    const SAiCommand& getCommand() const { return command; }
    bool hasCurrentCommand() const { return hasCommand; }

    // Asks for a new obstacle-avoidance solve on the next step (a character
    // getting up, a new destination).
    void requestGridResolve() { gridResolveRequested = true; }
    bool isGridResolveRequested() const { return gridResolveRequested; }

    CCharacter* getOwner() const { return owner; }
    // The caller of the last slamToIdleGoal; null before the first.
    const char* getIdleReason() const { return idleReason; }

protected:
    CCharacter* owner;
    const char* idleReason = nullptr;
    int goalType = kAiGoalIdle;
    SAiCommand command;
    bool hasCommand = false;
    bool gridResolveRequested = false;
};
