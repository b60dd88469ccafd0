// The shared fixture of the character tests that need a body and a level:
// a test-only character class that levels can create (CFixtureCharacter,
// a 6-foot capsule of radius 1 unless told otherwise), the main physics
// world, a game object, and small level geometries (floor, step down,
// ledge, wall) installed as rooms that the world's collision queries walk.
//
// Use: derive a test fixture from CharacterWorldTest, build the rooms with
// the geometry helpers, loadLevel(rooms), then makeCharacter(...). The
// fixture deletes its characters (bodies and geoms first), the level and
// the physics world in TearDown. Names here are unique in the test folder
// (its files share unity sources).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/actors/actor_game_services.h"
#include "engine/actors/character_services.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/physics/contact_material.h"
#include "engine/physics/physics.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"
#include "engine/world/portal_set.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/world/portbsp.h"
#include "engine/world/world_collision.h"
#include "game/actors/character.h"
#include "tests/engine/actors/phys_world_fixture.h"
#include "tests/game/actors/character_class.h"
#include "tests/support/world_room_builder.h"

// A character a level (or a test) can create, with capsule values.
class CFixtureCharacter : public CCharacter {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CFixtureCharacter; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    static constexpr float kRadius = 1.0f;
    static constexpr float kHeight = 6.0f;
};
inline CEntityClassType CFixtureCharacter::registryEntry("CFixtureCharacter", &CFixtureCharacter::create, nullptr, 1,
                                                         &CCharacter::registryEntry,
                                                         int32_t(sizeof(CFixtureCharacter)), nullptr);

namespace character_world {

// Ground type of the fixture floors' part 0.
constexpr int kFloorGroundType = 3;
// Half the side of the fixture rooms; rooms reach from -kDepth to kTop.
constexpr float kHalfSide = 40.0f;
constexpr float kDepth = 60.0f;
constexpr float kTop = 40.0f;

inline world_test::SRoomGeometry emptyRoom()
{
    world_test::SRoomGeometry room;
    room.bounds = CBoundingBox3D(CVector(-kHalfSide, -kDepth, -kHalfSide), CVector(kHalfSide, kTop, kHalfSide));
    room.parts.push_back(world_test::part(kFloorGroundType));
    return room;
}

// A quad a, b, c, d (counter-clockwise seen from the side it faces).
inline void addQuad(world_test::SRoomGeometry& room, const CVector& a, const CVector& b, const CVector& c,
                    const CVector& d)
{
    room.triangles.push_back(world_test::triangle(a, b, c));
    room.triangles.push_back(world_test::triangle(a, c, d));
}

// A level floor at height y over x and z in [x0, x1] x [-kHalfSide, kHalfSide].
inline void addFloorStrip(world_test::SRoomGeometry& room, float x0, float x1, float y)
{
    world_test::addFloor(room, CVector(x0, y, -kHalfSide), CVector(x1, y, kHalfSide), y, 2);
}

// A floor at y = 0 everywhere.
inline world_test::SRoomGeometry flatFloor()
{
    world_test::SRoomGeometry room = emptyRoom();
    addFloorStrip(room, -kHalfSide, kHalfSide, 0.0f);
    return room;
}

// An upper floor at `height` for x < 0 and a lower one at 0 for x > 0, with
// the riser at x = 0 facing +x. Walking +x off the upper floor steps down
// `height` feet: below 3 feet a step, above it a ledge.
inline world_test::SRoomGeometry stepDown(float height)
{
    world_test::SRoomGeometry room = emptyRoom();
    addFloorStrip(room, -kHalfSide, 0.0f, height);
    addFloorStrip(room, 0.0f, kHalfSide, 0.0f);
    addQuad(room, CVector(0, 0, kHalfSide), CVector(0, 0, -kHalfSide), CVector(0, height, -kHalfSide),
            CVector(0, height, kHalfSide));
    return room;
}

// The flat floor with a wall at x = wallX facing -x, `height` feet high.
inline world_test::SRoomGeometry floorAndWall(float wallX, float height = 20.0f)
{
    world_test::SRoomGeometry room = flatFloor();
    addQuad(room, CVector(wallX, 0, -kHalfSide), CVector(wallX, 0, kHalfSide), CVector(wallX, height, kHalfSide),
            CVector(wallX, height, -kHalfSide));
    return room;
}

// No floor at all (a character only falls).
inline world_test::SRoomGeometry bottomless() { return emptyRoom(); }

}  // namespace character_world

class CCharacterWorldGame : public CGameBase {
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
    void setFrameTime(float dt) { frameTime = dt; }
};

class CharacterWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        registerCharacterClasses();
        if (!gActorClassRegistry->findByClassName("CFixtureCharacter")) {
            CFixtureCharacter::registryEntry.inheritProperties();
            gActorClassRegistry->registerEntityClassType(&CFixtureCharacter::registryEntry);
        }
        savedGame = gGameBase;
        game.reset(new CCharacterWorldGame);
        game->setFrameTime(1.0f / 30.0f);
        startPhysicsTestWorld(100.0f);
        savedBspHooks = gActorBspHooks;
        installWorldBspServices();
        installWorldCollisionServices();
        // The program's own character services (isCharacter, the physics
        // contacts' character record).
        savedCharacterHooks = gActorCharacterHooks;
        savedContactHooks = gContactActorHooks;
        installCharacterServices();
        // The game's character list is the fixture's characters.
        savedShellHooks = gActorGameShellHooks;
        gActorGameShellHooks.getCharacters = listFixtureCharacters;
        fixtureInstance() = this;
        warningsSeen().clear();
        savedRedTextSink = gRedTextSink;
        gRedTextSink = [](const char* channel, const char* text) {
            warningsSeen().push_back(std::string(channel ? channel : "") + ": " + (text ? text : ""));
        };
    }
    void TearDown() override
    {
        // Each leaves the list before it goes (a character's destructor
        // walks the game's list).
        while (!characters.empty()) {
            CFixtureCharacter* c = characters.back();
            characters.pop_back();
            delete c;
        }
        level.reset();
        for (CActor*& hero : gHeroList)
            hero = nullptr;
        gHeroCount = 0;
        gActorBspHooks = savedBspHooks;
        gActorGameShellHooks = savedShellHooks;
        gActorCharacterHooks = savedCharacterHooks;
        gContactActorHooks = savedContactHooks;
        gRedTextSink = savedRedTextSink;
        fixtureInstance() = nullptr;
        stopPhysicsTestWorld();
        game.reset();
        gGameBase = savedGame;
        VeskoVirtualMachine::kill();
    }

    // Installs the rooms as the level (replacing a level loaded before).
    void loadLevel(const HostVector<world_test::SRoomGeometry>& rooms)
    {
        level.reset();
        level.reset(new world_test::CTestWorld(rooms));
    }
    void loadLevel(const world_test::SRoomGeometry& room)
    {
        HostVector<world_test::SRoomGeometry> rooms;
        rooms.push_back(room);
        loadLevel(rooms);
    }

    // A character standing at `at`, set up (body and geoms built), in the
    // given physics mode, filed in the level loaded (load the level first);
    // a failed set-up fails the test and returns null. It is in the game's
    // character list (getGameCharacters).
    CFixtureCharacter* makeCharacter(const CVector& at, int mode = CCharacter::ePhysicsMode_Kinematic,
                                     float radius = CFixtureCharacter::kRadius,
                                     float height = CFixtureCharacter::kHeight,
                                     int shape = eCharacterShape_Capsule)
    {
        return makeCharacterOf<CFixtureCharacter>(at, mode, radius, height, shape);
    }
    // The same for a test's own subclass of CFixtureCharacter.
    template <class T>
    T* makeCharacterOf(const CVector& at, int mode = CCharacter::ePhysicsMode_Kinematic,
                       float radius = CFixtureCharacter::kRadius, float height = CFixtureCharacter::kHeight,
                       int shape = eCharacterShape_Capsule)
    {
        T* c = new T;
        characters.push_back(c);
        std::snprintf(asActorBase(c)->name, CActorBase::kNameSize, "walker%d", int(characters.size()));
        c->capsuleRadius = radius;
        c->capsuleHeight = height;
        c->collisionShape = shape;
        c->setPos(&at, nullptr);
        FastString err;
        CStrList warnings;
        if (!c->setup(err, warnings)) {
            ADD_FAILURE() << "character set-up failed: " << static_cast<const char*>(err);
            return nullptr;
        }
        c->setPhysicsMode(mode);
        // Filed in the level, where other actors' queries find it.
        asActorBase(c)->insertIntoBsp();
        return c;
    }
    // Runs the character's frame move n times (the frame step's call).
    void moveFrames(CCharacter* c, int n, float dt = 1.0f / 30.0f)
    {
        game->setFrameTime(dt);
        for (int i = 0; i < n; ++i)
            c->handleCollisionDetection(dt, false);
    }
    // The warnings redText gave since SetUp ("channel: text").
    static std::vector<std::string>& warningsSeen()
    {
        static std::vector<std::string> seen;
        return seen;
    }
    // Deletes one of the fixture's characters early.
    void destroyCharacter(CFixtureCharacter* c)
    {
        for (size_t i = 0; i < characters.size(); ++i)
            if (characters[i] == c) {
                characters.erase(characters.begin() + long(i));
                delete c;
                return;
            }
    }

    static CharacterWorldTest*& fixtureInstance()
    {
        static CharacterWorldTest* instance = nullptr;
        return instance;
    }
    static int listFixtureCharacters(CActor** out, int max)
    {
        int n = 0;
        if (CharacterWorldTest* f = fixtureInstance())
            for (CFixtureCharacter* c : f->characters)
                if (n < max)
                    out[n++] = c;
        return n;
    }

    std::unique_ptr<CCharacterWorldGame> game;
    CGameBase* savedGame = nullptr;
    SActorGameShellHooks savedShellHooks;
    SActorCharacterHooks savedCharacterHooks;
    SContactActorHooks savedContactHooks;
    RedTextSink savedRedTextSink = nullptr;
    SActorBspHooks savedBspHooks;
    std::unique_ptr<world_test::CTestWorld> level;
    std::vector<CFixtureCharacter*> characters;
};
