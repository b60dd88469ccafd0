/*
 * Tests how a physics properties object gets its defaults, loads a binary record and caches the
 * effects and sounds its fields name. Fake hooks stand in for the effect and sound systems and log
 * their calls in file-level lists, which the fixture clears before each test. A test usually fills
 * a source struct, has it serialized and loaded through the fixture, then runs the cache step and
 * compares the logs, sound IDs and warnings. The base pointer for sound slots must point into the
 * object under test before its sounds are cached.
 */
#include "engine/physics/physobj_props.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/phys2b_builder.h"

namespace {

std::vector<std::string> gCachedEffects;
std::vector<std::pair<int, std::string>> gCachedSounds;  // (ID slot, name)
// Start of the soundId array of the object being cached. The sound hook gets only a reference to
// an element, so it subtracts this pointer to recover the slot index.
uint32_t* gSoundBase = nullptr;
// The fake sound engine's event ID of a name.
uint32_t fakeSoundId(const char* name) {
    // The start value is nonzero, so a short name's ID can't be mistaken for the default 0. "a"
    // gives 0x5000 * 31 + 97 = 634977.
    uint32_t id = 0x5000u;
    for (const char* c = name; *c; ++c) id = id * 31u + uint8_t(*c);
    return id;
}

// Names starting with "bad" fail before they are logged, so gCachedEffects holds successes only.
bool cacheEffect(const char* name, String& error, CStrList&) {
    if (std::strncmp(name, "bad", 3) == 0) {
        error.printf("No effect '%s'", name);
        return false;
    }
    gCachedEffects.push_back(name);
    return true;
}
// Unlike the effect hook, this logs the call before it can fail, and a failure leaves soundId
// untouched.
bool cacheSound(uint32_t& soundId, const char* name, String& error, CStrList&) {
    gCachedSounds.push_back({int(&soundId - gSoundBase), name});
    if (std::strncmp(name, "bad", 3) == 0) {
        error.printf("No sound '%s'", name);
        return false;
    }
    soundId = fakeSoundId(name);
    return true;
}

class PhysObjProps : public testing::Test {
protected:
    void SetUp() override {
        gPhysicsPropsHooks = SPhysicsPropsHooks{cacheEffect, cacheSound};
        gCachedEffects.clear();
        gCachedSounds.clear();
    }
    // The hooks are global, so the fakes would otherwise stay installed for later tests.
    void TearDown() override { gPhysicsPropsHooks = SPhysicsPropsHooks{}; }
    void read(CPhysicsObjectProperties& p, const SPhys2bProperties& source) {
        std::vector<uint8_t> bytes = CPhys2bBuilder::buildProperties(source);
        CInStreamMemory s(bytes.data(), int(bytes.size()));
        p.loadBinary(s);
        gSoundBase = p.soundId;
    }
    FastString error;
    CStrList warnings;
};

TEST_F(PhysObjProps, DefaultsAreSetByTheGameRecord) {
    CPhysicsObjectProperties p;
    EXPECT_EQ(p.value0, 0.0f);
    EXPECT_EQ(p.value2, 1.00000002e+30f);
    EXPECT_EQ(p.value4, 1.0f);
    EXPECT_EQ(p.flags, 10);
    EXPECT_EQ(p.gameValue2, -1.0f);
    EXPECT_TRUE(p.name[3].isEmpty());
    for (uint32_t id : p.soundId) EXPECT_EQ(id, 0u);
}

TEST_F(PhysObjProps, RecordReadsEveryFieldInItsOrder) {
    SPhys2bProperties src;
    src.value0 = 1.5f;
    src.value1 = 2.5f;
    // Lengths repeat 0 to 4: names 0 and 5 are empty, name 4 is "eeee". A misread length would
    // shift all the fields after it.
    for (int i = 0; i < 10; ++i) src.names[i] = std::string(size_t(i % 5), char('a' + i));  // lengths 0..4
    src.value2 = 3.0f;
    src.value3 = 4.0f;
    src.value4 = 5.0f;
    src.flags = 0x123;
    src.value5 = 6.0f;
    src.damageThreshold = 7.0f;
    src.gameInt = -9;
    src.gameEffect = "spark";
    src.gameValue1 = 8.0f;
    src.gameName = "lid";
    src.gameValue2 = 9.0f;
    CPhysicsObjectProperties p;
    read(p, src);
    EXPECT_EQ(p.value0, 1.5f);
    EXPECT_EQ(p.value1, 2.5f);
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(p.name[i], src.names[i].c_str()) << i;
    EXPECT_EQ(p.value2, 3.0f);
    EXPECT_EQ(p.value3, 4.0f);
    EXPECT_EQ(p.value4, 5.0f);
    EXPECT_EQ(p.flags, 0x123);
    EXPECT_EQ(p.value5, 6.0f);
    EXPECT_EQ(p.damageThreshold, 7.0f);
    EXPECT_EQ(p.gameInt, -9);
    EXPECT_STREQ(p.gameEffect, "spark");
    EXPECT_EQ(p.gameValue1, 8.0f);
    EXPECT_STREQ(p.gameName, "lid");
    EXPECT_EQ(p.gameValue2, 9.0f);
    p.setDefaults();
    EXPECT_TRUE(p.name[4].isEmpty());
    EXPECT_TRUE(p.gameEffect.isEmpty());
    EXPECT_EQ(p.flags, 10);
}

// Names don't map to slots by index: name 8 fills slot 4, for example. Unique names expose any
// swap.
TEST_F(PhysObjProps, CacheFillsEachSoundFromItsNameAndEffectsInOrder) {
    SPhys2bProperties src;
    for (int i = 0; i < 10; ++i) src.names[i] = "n" + std::to_string(i);
    CPhysicsObjectProperties p;
    read(p, src);
    ASSERT_TRUE(p.cache(error, warnings));
    EXPECT_EQ(gCachedEffects, (std::vector<std::string>{"n7", "n1", "n9"}));
    std::vector<std::pair<int, std::string>> wantSounds = {{0, "n0"}, {4, "n8"}, {1, "n2"}, {2, "n3"},
                                                           {3, "n6"}, {5, "n5"}, {6, "n4"}};
    EXPECT_EQ(gCachedSounds, wantSounds);
    // Each slot holds the ID of its own name.
    for (const auto& s : wantSounds) EXPECT_EQ(p.soundId[s.first], fakeSoundId(s.second.c_str())) << s.second;
    p.setDefaults();
    for (uint32_t id : p.soundId) EXPECT_EQ(id, 0u);
    EXPECT_EQ(warnings.count, 0);
}

TEST_F(PhysObjProps, EmptyNamesCacheNothing) {
    CPhysicsObjectProperties p;
    gSoundBase = p.soundId;
    EXPECT_TRUE(p.cache(error, warnings));
    EXPECT_TRUE(gCachedEffects.empty());
    EXPECT_TRUE(gCachedSounds.empty());
}

// The effect warning comes first although its name has the higher index, 7 against 2. A failing
// gameEffect instead makes cache() return false and leaves the hook's message in error without the
// "Can't cache" prefix.
TEST_F(PhysObjProps, BaseFailuresWarnButGameEffectFailureFails) {
    SPhys2bProperties src;
    src.names[2] = "badsound";
    src.names[7] = "badfx";
    CPhysicsObjectProperties p;
    read(p, src);
    EXPECT_TRUE(p.cache(error, warnings));
    ASSERT_EQ(warnings.count, 2);
    EXPECT_STREQ(warnings[0], "Can't cache 'badfx'.  No effect 'badfx'");
    EXPECT_STREQ(warnings[1], "Can't cache 'badsound'.  No sound 'badsound'");

    src.names[2].clear();
    src.names[7].clear();
    src.gameEffect = "badgame";
    CPhysicsObjectProperties q;
    read(q, src);
    EXPECT_FALSE(q.cache(error, warnings));
    EXPECT_STREQ(error, "No effect 'badgame'");
}

TEST_F(PhysObjProps, TruncatedRecordKeepsDefaultsOfUnreadFields) {
    SPhys2bProperties src;
    src.value0 = 4.0f;
    src.flags = 3;
    std::vector<uint8_t> bytes = CPhys2bBuilder::buildProperties(src);
    // Four bytes complete value0; the two left over can't fill value1, which stays 0. The flags
    // value 3 is cut off, so the default 10 remains.
    bytes.resize(6);  // value0 and half of value1
    CInStreamMemory s(bytes.data(), int(bytes.size()));
    CPhysicsObjectProperties p;
    p.loadBinary(s);
    EXPECT_EQ(p.value0, 4.0f);
    EXPECT_EQ(p.value1, 0.0f);
    EXPECT_EQ(p.flags, 10);
}

} // namespace
