// Fixture of the game loop tests: a fresh game base per test, project actor
// classes that record what the loop does to them (processing, starting,
// stopping, collision notifications), stand-ins named like the classes the
// lists sort into (characters, water, wind), and a portal set stand-in that
// gives each room a preset simulation distance.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/entity/actor.h"
#include "engine/entity/actorbase.h"
#include "engine/game/collisionnotify.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"

namespace gameloop_test {

// What the loop did to actors, in order: "process:<name>", "start:<name>",
// "stop:<name>", "notify:<name>:<count>".
extern std::vector<std::string> gLoopLog;

class CLoopActor : public CActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CLoopActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void process(float dt) override;
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override;
    void collisionNotify(int count, SCollisionNotify* notifies) override;
    int getDeadState() override { return deadState; }
    dxBody* getODEBody(CVector*) override { return body; }

    int deadState = 1;
    // The body the actor answers with (a stand-in address, never touched).
    dxBody* body = nullptr;
    // Records delivered to this actor, copied.
    std::vector<SCollisionNotify> notified;
    // Set by a test: the actor deletes this one while processing.
    CActor* victim = nullptr;
    // Set by a test: the actor deletes this one when notified of a collision.
    CActor* notifyVictim = nullptr;
    // Set by a test: the actor despawns itself while processing.
    bool despawnSelf = false;
    // Names of the other parties of the delivered records ("" for none),
    // read through the pointer as a receiver would.
    std::vector<std::string> otherNames;
};

// Stand-ins with the names of the classes the lists sort actors into.
class CCharacter : public CLoopActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CCharacter; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};

class CWaterActorBase : public CLoopActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CWaterActorBase; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};

class CWindActor : public CLoopActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CWindActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    CVector wind;
};

// The game base under test.
class CLoopGame : public CGameBase {
public:
    uint32_t lastClock() const { return lastFrameTime; }
    float getMaxFrameTime() const { return maxFrameTime; }
};

// Simulation distance each room gets once the heroes are measured; rooms
// beyond the table are out of reach.
constexpr int kTestRooms = 16;
extern float gPresetRoomDistance[kTestRooms];
// Rooms the game views report.
extern std::vector<int> gViewRooms;

class GameLoopTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new listed, enabled actor of the class in the given rooms.
    template <class T>
    T* spawn(const char* name, int priority = 100, std::vector<int> rooms = {0})
    {
        T* actor = new T;
        place(actor, name, priority, rooms);
        return actor;
    }
    void place(CActor* actor, const char* name, int priority, const std::vector<int>& rooms);
    void makeHero(CActor* actor);
    // buildActiveSetActorList, buildCharacterList, buildActorProcessList.
    void buildFrame();
    // Names in the process list, in order.
    std::vector<std::string> processNames() const;

    CLoopGame* game = nullptr;
};

CActorBase* base(CActor* actor);

}  // namespace gameloop_test
