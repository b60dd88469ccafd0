// The game model's palette swap by slot: the swap and its references, the
// slots and names that change nothing, and a damaged material file whose
// placeholder must come in ready to draw.
#include "game/vadiv/game_model_instance.h"
#include "tests/engine/anim/material_swap_fixture.h"

namespace {

using GameModelMaterialSwap = MaterialSwapTest<CGameDefModelInstance>;

TEST_F(GameModelMaterialSwap, TheSlotTakesTheNewMaterialAndGivesUpTheOld)
{
    CMaterial* red = palette[1];
    CMaterialCache::addReference(red);  // held here too, to watch its count
    instance.vMaterial_Swap(1, "shirt_blue");
    EXPECT_STREQ("shirt_blue", palette[1]->name);
    EXPECT_EQ(1, references(red));
    EXPECT_EQ(1, references(palette[1]));
    EXPECT_STREQ("skin", palette[0]->name);
    EXPECT_EQ(1, instance.nMaterial_ID("SHIRT_BLUE"));
    CMaterialCache::removeReference(red);
}

TEST_F(GameModelMaterialSwap, ADamagedMaterialSwapsInAPlaceholderReadyToDraw)
{
    instance.vMaterial_Swap(0, "shirt_torn");
    CMaterial* swapped = palette[0];
    ASSERT_STREQ("placeholder", swapped->name);
    EXPECT_GT(swapped->diffuseMap[0].slot, 0);  // cached: selecting it is not fatal
    swapped->select();
}

}  // namespace
