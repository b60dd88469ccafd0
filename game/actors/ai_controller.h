// CAiControllerBase: the AI controller a character may own, which decides
// what the character wants to do and moves it there.
//
// This is the least controller the character's life cycle needs: the
// character puts it in its idle goal at set-up and deletes it with itself.
// Goals, commands and navigation grow here. Main thread only.
#pragma once

class CCharacter;

class CAiControllerBase {
public:
    explicit CAiControllerBase(CCharacter* owner) : owner(owner) {}
    virtual ~CAiControllerBase() {}

    // Makes the idle goal the running one at once; `reason` names the
    // caller for the AI's debug output.
    virtual void slamToIdleGoal(const char* reason) { idleReason = reason; }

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
    bool gridResolveRequested = false;
};
