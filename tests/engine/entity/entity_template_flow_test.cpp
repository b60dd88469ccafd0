// Spawning entities from a template over several frames while the actor its
// handle property names is deleted and its handle slot reused: copies made
// before keep no stale pointer, copies made after get a null handle.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/entity/hactor_text.h"
#include "tests/engine/entity/entity_fixture.h"

using namespace entity_test;

namespace {

// The live named actors of the flow.
std::map<std::string, CEntity*> gLiveActors;

CEntity* findLive(const char* name)
{
    auto it = gLiveActors.find(name);
    return it == gLiveActors.end() ? nullptr : it->second;
}

const char* liveName(const CEntity* actor)
{
    for (const auto& kv : gLiveActors)
        if (kv.second == actor) return kv.first.c_str();
    return nullptr;
}

class EntityTemplateFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestEntityClasses();
        gActorNameLookup = {findLive, liveName};
    }
    void TearDown() override
    {
        gLiveActors.clear();
        gActorNameLookup = {nullptr, nullptr};
    }

    std::unique_ptr<CProp> spawn(CProp& from)
    {
        char error[kEntityErrorBufferSize];
        CEntity* copy = CEntity::createDynamic(&from, error);
        EXPECT_NE(nullptr, copy) << error;
        EXPECT_STREQ("", error);
        return std::unique_ptr<CProp>(static_cast<CProp*>(copy));
    }
};

TEST_F(EntityTemplateFlowTest, CopiesNeverReachADeletedTargetThroughAReusedSlot)
{
    std::unique_ptr<CTrigger> door(new CTrigger);
    gLiveActors["door"] = door.get();
    CProp prototype;
    prototype.count = 7;
    prototype.target = CEntityHandle<CActor>(CEntityHandleBase(door.get()));

    std::vector<std::unique_ptr<CProp>> spawned;
    for (int frame = 0; frame < 3; ++frame) spawned.push_back(spawn(prototype));
    for (const auto& p : spawned) {
        EXPECT_EQ(7, p->count);
        EXPECT_EQ(door.get(), p->target.CEntityHandleBase::ptr());
        EXPECT_EQ(&prototype, p->getTemplateEntity());
        EXPECT_EQ(0, p->getLocalRole());
    }

    // The door goes; the next entity made takes its freed slot first.
    const uint16_t doorSlot = door->handleIndex;
    gLiveActors.erase("door");
    door.reset();
    std::unique_ptr<CTrigger> lamp(new CTrigger);
    gLiveActors["lamp"] = lamp.get();
    EXPECT_EQ(doorSlot, lamp->handleIndex);
    for (const auto& p : spawned) EXPECT_EQ(nullptr, p->target.CEntityHandleBase::ptr());
    EXPECT_EQ(nullptr, prototype.target.CEntityHandleBase::ptr());

    // Spawning goes on: the template's dead target copies as a null handle.
    for (int frame = 0; frame < 2; ++frame) {
        std::unique_ptr<CProp> late = spawn(prototype);
        EXPECT_EQ(7, late->count);
        EXPECT_EQ(nullptr, late->target.CEntityHandleBase::ptr());
        spawned.push_back(std::move(late));
    }

    // Pointing the template at the lamp affects new copies only.
    prototype.target = CEntityHandle<CActor>(CEntityHandleBase(lamp.get()));
    std::unique_ptr<CProp> lampCopy = spawn(prototype);
    EXPECT_EQ(lamp.get(), lampCopy->target.CEntityHandleBase::ptr());
    EXPECT_EQ(nullptr, spawned.front()->target.CEntityHandleBase::ptr());
}

}  // namespace
