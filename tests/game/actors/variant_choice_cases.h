// The variant names that every actor choosing a character info variant
// takes alike (characters, cinematic skeleton models): empty and "Random"
// in any case pick one at random, a name picks that look ignoring case, and
// an unknown name or an info without looks fails with the file's name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/anim/character_info.h"
#include "engine/math/random.h"

// `setUpWith(file, variantName, &chosen, &error)` sets a new actor up with
// that file and name and reports the variant it chose and its error; the
// result is the set-up's. `people` is an info of at least three looks named
// "look0", "look1", ...; `nobody` one without looks.
template <class SetUpWith>
void checkVariantChoices(CCharacterInfo* people, const char* nobody, SetUpWith setUpWith)
{
    const std::string file = people->getName();
    const struct {
        std::string file;
        const char* variant;
        int expected;  // -1: a random look; -2: fails
        std::string error;
    } cases[] = {
        {file, "", -1, ""},
        {file, "Random", -1, ""},
        {file, "RANDOM", -1, ""},
        {file, "rAnDoM", -1, ""},
        {file, "LOOK2", 2, ""},
        {file, "look9", -2, "Error finding variant 'look9' in cit file '" + file + "'"},
        {nobody, "", -2, std::string("Error finding valid variant in cit file '") + nobody + "'"},
    };
    const uint32_t seed = 777;
    for (const auto& c : cases) {
        gRandomNumber = seed;
        const CCharacterInfoVariant* chosen = nullptr;
        std::string error;
        const bool ok = setUpWith(c.file.c_str(), c.variant, &chosen, &error);
        EXPECT_EQ(c.expected != -2, ok) << c.variant << " " << error;
        if (c.expected == -2) {
            EXPECT_EQ(c.error, error);
        } else if (c.expected == -1) {
            gRandomNumber = seed;
            EXPECT_EQ(people->getVariant(-1), chosen) << c.variant;
        } else {
            EXPECT_EQ(&people->variants[c.expected], chosen) << c.variant;
        }
    }
}
