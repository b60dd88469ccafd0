// Cached sound events: identifiers are the FNV-1 hash of the lower-cased
// name, at most 128 characters of it.
#include "sound/hsound.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HSound, CachesTheFnv1HashOfTheLowerCasedName)
{
    HSound sound;
    EXPECT_EQ(0u, sound.getId());
    // Published FNV-1 32-bit values.
    EXPECT_TRUE(sound.cache("a", false));
    EXPECT_EQ(0x050C5D7Eu, sound.getId());
    EXPECT_TRUE(sound.cache("foobar", false));
    EXPECT_EQ(0x31F0B262u, sound.getId());
    EXPECT_TRUE(sound.cache("FooBar", true));
    EXPECT_EQ(0x31F0B262u, sound.getId());
    EXPECT_EQ(0.0f, sound.getLengthInSeconds());
}

TEST(HSound, EmptyNamesCacheNothing)
{
    HSound sound;
    sound.cache("Pause_VO");
    EXPECT_NE(0u, sound.getId());
    EXPECT_FALSE(sound.cache(""));
    EXPECT_EQ(0u, sound.getId());
    sound.cache("Pause_VO");
    EXPECT_FALSE(sound.cache(nullptr));
    EXPECT_EQ(0u, sound.getId());
}

TEST(HSound, OnlyTheFirst128CharactersCount)
{
    HSound a, b, c;
    a.cache(std::string(128, 'x').c_str());
    b.cache((std::string(128, 'x') + "tail").c_str());
    c.cache(std::string(127, 'x').c_str());
    EXPECT_EQ(a.getId(), b.getId());
    EXPECT_NE(a.getId(), c.getId());
}

} // namespace
