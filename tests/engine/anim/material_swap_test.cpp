// Swapping a skinned instance's palette material by name: the swap, the
// references it moves, the cases that change nothing, and a damaged
// material file whose placeholder must come in ready to draw.
#include "tests/engine/anim/material_swap_fixture.h"

#include <cstdio>

namespace {

using MaterialSwap = MaterialSwapTest<CDeformableModelInstance>;

TEST_F(MaterialSwap, TheFirstEntryOfTheOldNameTakesTheNewMaterial)
{
    CMaterial* red = palette[1];
    CMaterialCache::addReference(red);  // held here too, to watch its count
    instance.swapMaterial("SHIRT_RED", "shirt_blue");
    EXPECT_STREQ("shirt_blue", palette[1]->name);
    EXPECT_EQ(1, references(red));  // the palette's reference went
    EXPECT_EQ(1, references(palette[1]));
    EXPECT_STREQ("skin", palette[0]->name);
    CMaterialCache::removeReference(red);
}

TEST_F(MaterialSwap, AnUnknownOldNameOrANewMaterialThatCannotLoadChangeNothing)
{
    CMaterial* const before[2] = {palette[0], palette[1]};
    instance.swapMaterial("hat", "shirt_blue");
    instance.swapMaterial("shirt_red", nullptr);
    instance.swapMaterial(nullptr, "shirt_blue");
    // Without the placeholders nothing loads.
    std::remove((root + "/materials/placeholder.bfm").c_str());
    mountDisc();
    instance.swapMaterial("shirt_red", "no_such_material");
    EXPECT_EQ(before[0], palette[0]);
    EXPECT_EQ(before[1], palette[1]);
}

TEST_F(MaterialSwap, ADamagedNewMaterialSwapsInAPlaceholderReadyToDraw)
{
    instance.swapMaterial("shirt_red", "shirt_torn");
    CMaterial* swapped = palette[1];
    ASSERT_STREQ("placeholder", swapped->name);
    EXPECT_STREQ("demo_checker.tga", swapped->diffuseMap[0].name);
    EXPECT_GT(swapped->diffuseMap[0].slot, 0);  // cached: selecting it is not fatal
    swapped->select();
}

}  // namespace
