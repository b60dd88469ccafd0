// The game's character debug drawing: each of the three calls asks every
// character of the engine's character list once for its own kind of
// drawing, and skips any other actor found in the list.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/entity/actor.h"
#include "engine/entity/actorbase.h"
#include "engine/render/display_list.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character.h"
#include "game/vadiv/game.h"

namespace {

class CDebugDrawnCharacter : public CCharacter {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CDebugDrawnCharacter; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void addDebugAniToDisplayList(CDisplayList& list) override { note("ani", list); }
    void addDebugToDisplayList(CDisplayList& list) override { note("general", list); }
    void addAIDebugToDisplayList(CDisplayList& list) override { note("ai", list); }

    void note(const char* kind, CDisplayList& list)
    {
        asked += asked.empty() ? kind : std::string(" ") + kind;
        lastList = &list;
    }
    std::string asked;
    CDisplayList* lastList = nullptr;
};

CEntityClassType CDebugDrawnCharacter::registryEntry("CDebugDrawnCharacter", &CDebugDrawnCharacter::create, nullptr,
                                                     1, &CCharacter::registryEntry, sizeof(CDebugDrawnCharacter),
                                                     nullptr);

class CPlainActor : public CActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CPlainActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};

CEntityClassType CPlainActor::registryEntry("CPlainActor", &CPlainActor::create, nullptr, 1, &CActor::registryEntry,
                                            sizeof(CPlainActor), nullptr);

// The game base's frame lists, reached the way a derived class may.
struct SListsAccess : CGame {
    static SGameBaseActorLists& of(CGame& game) { return game.*(&SListsAccess::actorLists); }
};

class CharacterDebugDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        first = new CDebugDrawnCharacter;
        second = new CDebugDrawnCharacter;
        other = new CPlainActor;
        list.reset(new CDisplayList);
    }
    void TearDown() override
    {
        deleteActor(first);
        deleteActor(second);
        deleteActor(other);
        SListsAccess::of(gGame).characterCount = 0;
        VeskoVirtualMachine::kill();
    }
    void drawAll()
    {
        gGame.addCharacterAniDebugToDisplayList(*list);
        gGame.addCharacterDebugToDisplayList(*list);
        gGame.addCharacterAIDebugToDisplayList(*list);
    }

    CDebugDrawnCharacter* first = nullptr;
    CDebugDrawnCharacter* second = nullptr;
    CPlainActor* other = nullptr;
    std::unique_ptr<CDisplayList> list;
};

// The list as the game base builds it from the actors of the level.
TEST_F(CharacterDebugDrawing, EachCharacterOfTheBuiltListIsAskedOncePerCall)
{
    gGame.addActorToList(first);
    gGame.addActorToList(other);
    gGame.addActorToList(second);
    gGame.buildSetActorList();
    ASSERT_EQ(2, gGame.getActorLists().characterCount);
    drawAll();
    EXPECT_EQ("ani general ai", first->asked);
    EXPECT_EQ("ani general ai", second->asked);
    EXPECT_EQ(list.get(), first->lastList);
    EXPECT_EQ(list.get(), second->lastList);
}

// An actor that is not a character, should one stand in the list, is
// refused by its class and never drawn as a character.
TEST_F(CharacterDebugDrawing, AnActorThatIsNotACharacterIsSkipped)
{
    SGameBaseActorLists& lists = SListsAccess::of(gGame);
    lists.characters[0] = other;
    lists.characters[1] = first;
    lists.characterCount = 2;
    drawAll();
    EXPECT_EQ("ani general ai", first->asked);
    EXPECT_EQ("", second->asked);
}

}  // namespace
