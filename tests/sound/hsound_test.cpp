// Cached sound events: identifiers are the FNV-1 hash of the lower-cased
// name, at most 128 characters of it.
#include "sound/hsound.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns names into identifiers and checks them against known numbers, then checks what playing
// instances copy. No sound is played: letter case and anything past 128 characters make no
// difference to an identifier, and an empty or null name fails without touching the earlier one.
TEST(HSound, CachesTheFnv1HashOfTheLowerCasedName)
{
    HSound sound;
    EXPECT_EQ(0u, sound.getId());
    // Published FNV-1 32-bit values.
    EXPECT_TRUE(sound.cache("a", false));
    EXPECT_EQ(0x050C5D7Eu, sound.getId());
    EXPECT_TRUE(sound.cache("foobar", false));
    EXPECT_EQ(0x31F0B262u, sound.getId());
    // Lowering the case comes before hashing, so this matches foobar.
    EXPECT_TRUE(sound.cache("FooBar", true));
    EXPECT_EQ(0x31F0B262u, sound.getId());
    EXPECT_EQ(0.0f, sound.getLengthInSeconds());
}

TEST(HSound, EmptyNamesResolveNothingAndKeepTheEarlierEvent)
{
    HSound sound;
    EXPECT_FALSE(sound.find(""));
    EXPECT_FALSE(bool(sound));
    sound.cache("Pause_VO");
    const uint32_t id = sound.getId();
    EXPECT_NE(0u, id);
    EXPECT_FALSE(sound.cache(""));
    EXPECT_EQ(id, sound.getId());
    EXPECT_FALSE(sound.find(nullptr));
    EXPECT_EQ(id, sound.getId());
    sound.release();
    EXPECT_FALSE(bool(sound));
}

TEST(HSoundInstance, AssignmentCopiesOnlyThePlayingID)
{
    HSoundInstance source(42);
    source.setIsPlaying(true);
    source.setLengthInSeconds(2.5f);
    HSoundInstance copy(source);  // the copy constructor copies every field
    EXPECT_TRUE(copy.isPlaying());
    EXPECT_EQ(2.5f, copy.getLengthInSeconds());
    HSoundInstance target;
    target.setLengthInSeconds(1.0f);
    target = source;
    EXPECT_EQ(42u, target.getPlayingID());
    // The flag and the length stay the target's own, false and 1.0, not the source's true and 2.5.
    EXPECT_FALSE(target.isPlaying());
    EXPECT_EQ(1.0f, target.getLengthInSeconds());
    target.setIsPlaying(true);
    target.setIsPlaying(false);  // an end clears the playing ID too
    EXPECT_FALSE(target.isActive());
}

TEST(HSound, OnlyTheFirst128CharactersCount)
{
    HSound a, b, c;
    a.cache(std::string(128, 'x').c_str());
    b.cache((std::string(128, 'x') + "tail").c_str());
    // One character short of the limit must give another identifier, which shows that the 128th
    // character still counts.
    c.cache(std::string(127, 'x').c_str());
    EXPECT_EQ(a.getId(), b.getId());
    EXPECT_NE(a.getId(), c.getId());
}

} // namespace
