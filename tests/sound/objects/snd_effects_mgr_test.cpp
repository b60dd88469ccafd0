// The plug-in registry: keys, refusals and the instances it creates.
#include "sound/objects/snd_effects_mgr.h"

#include <gtest/gtest.h>

namespace {

// Drives the plug-in registry through its static interface with two stub creators: one counts its
// calls and hands out the address of a static int, the other returns null. Registrations are
// checked by their results and by key lookup, then by creating plug-ins and parameter blocks from
// the keys. The registry is shared static state, so the fixture sets it up and tears it down
// around each test and restarts the count.
int s_created = 0;
void* createOne(void*)
{
    ++s_created;
    static int instance;
    return &instance;
}
void* createNothing(void*)
{
    return nullptr;
}

class CSndEffectsMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CSndEffectsMgr::Init();
        s_created = 0;
    }
    void TearDown() override { CSndEffectsMgr::Term(); }
};

TEST_F(CSndEffectsMgrTest, ASecondRegistrationOfAKeyIsRefused)
{
    EXPECT_EQ(CSndEffectsMgr::RegisterPlugin(2, 1, 1, createOne, createOne), SND_Success);
    EXPECT_EQ(CSndEffectsMgr::RegisterPlugin(2, 1, 1, createOne, createOne), SND_Fail);
    // 0x10012 is the packed key of type 2, company 1 and plug-in 1: the type is the lowest digit
    // and the two ones sit at bits 4 and 16.
    EXPECT_TRUE(CSndEffectsMgr::IsRegistered(0x10012));
    // Another type, company or plug-in ID is another key.
    EXPECT_EQ(CSndEffectsMgr::RegisterPlugin(3, 1, 1, createOne, createOne), SND_Success);
    EXPECT_EQ(CSndEffectsMgr::RegisterPlugin(2, 2, 1, createOne, createOne), SND_Success);
    EXPECT_EQ(CSndEffectsMgr::RegisterPlugin(2, 1, 2, createOne, createOne), SND_Success);
    // Term empties the registry, yet the next registration succeeds without another Init; TearDown
    // then calls Term a second time.
    CSndEffectsMgr::Term();
    EXPECT_FALSE(CSndEffectsMgr::IsRegistered(0x10012));
    EXPECT_EQ(CSndEffectsMgr::RegisterPlugin(2, 1, 1, createOne, createOne), SND_Success);
}

TEST_F(CSndEffectsMgrTest, NullCreatorsAreInvalidAndRegisterNothing)
{
    EXPECT_EQ(CSndEffectsMgr::RegisterPlugin(2, 1, 1, nullptr, createOne), SND_InvalidParameter);
    EXPECT_EQ(CSndEffectsMgr::RegisterPlugin(2, 1, 1, createOne, nullptr), SND_InvalidParameter);
    EXPECT_FALSE(CSndEffectsMgr::IsRegistered(0x10012));
}

TEST_F(CSndEffectsMgrTest, ManyRegistrationsGrowTheRegistryAndStayFindable)
{
    for (uint32_t id = 0; id < 23; ++id)
        ASSERT_EQ(CSndEffectsMgr::RegisterPlugin(3, 0, id, createOne, createOne), SND_Success) << id;
    for (uint32_t id = 0; id < 23; ++id)
        EXPECT_TRUE(CSndEffectsMgr::IsRegistered(CSndEffectsMgr::Key(3, 0, id))) << id;
}

TEST_F(CSndEffectsMgrTest, AllocCreatesRegisteredPluginsOnly)
{
    ASSERT_EQ(CSndEffectsMgr::RegisterPlugin(3, 0, 7, createOne, createOne), SND_Success);
    ASSERT_EQ(CSndEffectsMgr::RegisterPlugin(3, 0, 8, createNothing, createNothing), SND_Success);
    // Both out pointers start non-null, so the null checks below prove that a failed call clears
    // them.
    void* plugin = &s_created;
    SND::ISndPluginParam* params = reinterpret_cast<SND::ISndPluginParam*>(&s_created);
    EXPECT_EQ(CSndEffectsMgr::Alloc(nullptr, CSndEffectsMgr::Key(3, 0, 9), plugin), SND_Fail);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_EQ(CSndEffectsMgr::AllocParams(nullptr, CSndEffectsMgr::Key(3, 0, 9), params), SND_Fail);
    EXPECT_EQ(params, nullptr);
    EXPECT_EQ(CSndEffectsMgr::Alloc(nullptr, CSndEffectsMgr::Key(3, 0, 8), plugin), SND_Fail);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_EQ(CSndEffectsMgr::Alloc(nullptr, CSndEffectsMgr::Key(3, 0, 7), plugin), SND_Success);
    EXPECT_NE(plugin, nullptr);
    EXPECT_EQ(CSndEffectsMgr::AllocParams(nullptr, CSndEffectsMgr::Key(3, 0, 7), params), SND_Success);
    EXPECT_NE(params, nullptr);
    // One call came from Alloc and one from AllocParams, both for plug-in 7; the refused keys
    // never reached createOne.
    EXPECT_EQ(s_created, 2);
}

}  // namespace
