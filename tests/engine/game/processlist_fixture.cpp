/*
 * Gives the game loop tests a small world they can control. SetUp installs fake room, view and
 * wind functions in gGameLoopSystems, so the code under test gets its distances from
 * gPresetRoomDistance by way of sRoomDistance, and the actors write what happens to them into
 * gLoopLog. A test presets distances, spawns actors, names its heroes, calls buildFrame and then
 * reads processNames or the log. These tables and the hero list are globals, so SetUp resets them
 * before each test, and TearDown deletes the actors while the game still exists.
 */
#include "tests/engine/game/processlist_fixture.h"

#include <cstdio>

#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gameloop_systems.h"
#include "engine/script/vesko_vm.h"

namespace gameloop_test {

std::vector<std::string> gLoopLog;
float gPresetRoomDistance[kTestRooms];
std::vector<int> gViewRooms;

CEntityClassType CLoopActor::registryEntry("CLoopActor", &CLoopActor::create, nullptr, 1, &CActor::registryEntry,
                                           sizeof(CLoopActor), nullptr);
CEntityClassType CCharacter::registryEntry("CCharacter", &CCharacter::create, nullptr, 1,
                                           &CLoopActor::registryEntry, sizeof(CCharacter), nullptr);
CEntityClassType CWaterActorBase::registryEntry("CWaterActorBase", &CWaterActorBase::create, nullptr, 1,
                                                &CLoopActor::registryEntry, sizeof(CWaterActorBase), nullptr);
CEntityClassType CWindActor::registryEntry("CWindActor", &CWindActor::create, nullptr, 1,
                                           &CLoopActor::registryEntry, sizeof(CWindActor), nullptr);

void CLoopActor::process(float dt)
{
    // Logged before the deletions below, so this actor's entry comes ahead of anything they cause.
    gLoopLog.push_back(std::string("process:") + name);
    if (victim) {
        CActor* doomed = victim;
        // Cleared before the deletion, so a later frame does not delete the same actor again.
        victim = nullptr;
        deleteActor(doomed);
    }
    if (despawnSelf) {
        despawnSelf = false;
        // Nothing touches the actor's members after this call, which may end its life.
        gGameBase->despawnDynamicActor(this);
    }
}

void CLoopActor::startProcessing()
{
    // One entry per call, written before the base class acts, so a repeated start shows up as a
    // second entry.
    gLoopLog.push_back(std::string("start:") + name);
    CActor::startProcessing();
}

void CLoopActor::stopProcessing(EStopProcessingReason reason)
{
    gLoopLog.push_back(std::string("stop:") + name);
    CActor::stopProcessing(reason);
}

void CLoopActor::collisionNotify(int count, SCollisionNotify* notifies)
{
    gLoopLog.push_back(std::string("notify:") + name + ":" + std::to_string(count));
    for (int i = 0; i < count; ++i) {
        notified.push_back(notifies[i]);
        const CActor* other = notifies[i].other.actor;
        // The name is copied now, so a test can still read it after the other actor is deleted. An
        // empty string for a null actor keeps this list in step with notified.
        otherNames.push_back(other ? asActorBase(other)->getName() : "");
    }
    // Runs after the whole batch is read, because the victim may be the other party of one of its
    // records.
    if (notifyVictim) {
        CActor* doomed = notifyVictim;
        notifyVictim = nullptr;
        deleteActor(doomed);
    }
}

CActorBase* base(CActor* actor)
{
    return asActorBase(actor);
}

namespace {

// Working distances, kept apart from the presets: changing a preset has no effect here until the
// next reset and update.
float sRoomDistance[kTestRooms];

void resetSimDistances()
{
    for (float& d : sRoomDistance)
        d = 1e30f;
}

// The point is ignored, so each hero measures the same presets. Distances only go down: after a
// reset, a preset of 100 turns 1e30 into 100, and raising the preset to 1000 leaves 100 until the
// next reset.
void updateSimDistancesFromPoint(const CVector&)
{
    for (int i = 0; i < kTestRooms; ++i)
        if (gPresetRoomDistance[i] < sRoomDistance[i])
            sRoomDistance[i] = gPresetRoomDistance[i];
}

float getRoomSimDistance(int room)
{
    // A room outside the table reads as 1e30, the same as a room that was never reached.
    return (room >= 0 && room < kTestRooms) ? sRoomDistance[room] : 1e30f;
}

void setRoomSimDistance(int room, float distance)
{
    if (room >= 0 && room < kTestRooms)
        sRoomDistance[room] = distance;
}

// Returns how many rooms were written, not how many there are: three view rooms with a capacity of
// 2 give 2.
int getGameViewRooms(int* rooms, int capacity)
{
    int n = 0;
    for (int room : gViewRooms)
        if (n < capacity)
            rooms[n++] = room;
    return n;
}

bool getWindVel(CActor* windActor, const CVector&, CVector* velocity)
{
    *velocity = static_cast<CWindActor*>(windActor)->wind;
    return true;
}

}  // namespace

void GameLoopTest::SetUp()
{
    // Static because registration must happen once per program, while the script machine is
    // started and killed around each test.
    static bool registered = false;
    VeskoVirtualMachine::init();
    if (!registered) {
        // Other fixtures of this program may have registered the engine's
        // classes already: each class is registered once.
        registered = true;
        if (!gActorClassRegistry->findByClassName("CActorBase"))
            CActorBase::initClass(gActorClassRegistry);
        if (!gActorClassRegistry->findByClassName("CActor"))
            CActor::initClass(gActorClassRegistry);
        // Parents come first: the other three name CLoopActor's entry as their parent, so it has
        // to be handled before them.
        for (CEntityClassType* type : {&CLoopActor::registryEntry, &CCharacter::registryEntry,
                                       &CWaterActorBase::registryEntry, &CWindActor::registryEntry}) {
            type->inheritProperties();
            gActorClassRegistry->registerEntityClassType(type);
        }
    }
    gLoopLog.clear();
    gViewRooms.clear();
    // Every room starts out of reach, so a test must preset the rooms it wants near.
    for (float& d : gPresetRoomDistance)
        d = 1e30f;
    resetSimDistances();
    gGameLoopSystems = SGameLoopSystems{};
    gGameLoopSystems.resetSimDistances = resetSimDistances;
    gGameLoopSystems.updateSimDistancesFromPoint = updateSimDistancesFromPoint;
    gGameLoopSystems.getRoomSimDistance = getRoomSimDistance;
    gGameLoopSystems.setRoomSimDistance = setRoomSimDistance;
    gGameLoopSystems.getGameViewRooms = getGameViewRooms;
    gGameLoopSystems.getWindVel = getWindVel;
    for (CActor*& hero : gHeroList)
        hero = nullptr;
    gHeroCount = 0;
    game = new CLoopGame;
    // The queue outlives game objects: start each test with it empty.
    game->resetCollisionNotifyQueue();
}

void GameLoopTest::TearDown()
{
    // Fetches the head again each time, which relies on deleteActor taking the actor off the list.
    // An actor that a test removed from the list is not found here.
    while (CActor* a = game->getFirstActor())
        deleteActor(a);
    delete game;
    game = nullptr;
    gGameLoopSystems = SGameLoopSystems{};
    for (CActor*& hero : gHeroList)
        hero = nullptr;
    gHeroCount = 0;
    VeskoVirtualMachine::kill();
}

void GameLoopTest::place(CActor* actor, const char* name, int priority, const std::vector<int>& rooms)
{
    CActorBase* b = base(actor);
    // Names longer than the field are cut to fit and stay terminated.
    std::snprintf(b->name, sizeof b->name, "%s", name);
    b->processPriority = priority;
    b->createStatus = kCreateStatusEnabled;
    b->roomCount = int(rooms.size());
    for (size_t i = 0; i < rooms.size() && i < size_t(CActorBase::kMaxRooms); ++i)
        b->rooms[i] = rooms[i];
    // Listed last, when name, priority, status and rooms are already filled in.
    game->addActorToList(actor);
}

void GameLoopTest::makeHero(CActor* actor)
{
    gHeroList[gHeroCount++] = actor;
}

// Builds the lists without processing anybody, though actors may be started or stopped on the way.
// Tests call processActorProcessList themselves.
void GameLoopTest::buildFrame()
{
    game->buildActiveSetActorList();
    game->buildCharacterList();
    game->buildActorProcessList();
}

std::vector<std::string> GameLoopTest::processNames() const
{
    std::vector<std::string> out;
    const SGameBaseActorLists& l = game->getActorLists();
    // An emptied slot is reported as "(null)" and keeps its position, so a test sees the gap.
    for (int i = 0; i < l.processCount; ++i)
        out.push_back(l.process[i] ? base(l.process[i])->getName() : "(null)");
    return out;
}

}  // namespace gameloop_test
