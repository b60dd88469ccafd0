// The model, material and texture caches through two level loads and a
// shut-down, the way the game drives them: actors bind instances, the level
// ends, the caches are purged and the next level binds again.
#include <string>

#include "engine/render/mesh.h"
#include "engine/render/model.h"
#include "tests/engine/render/model_fixture.h"

namespace {

class RenderModelCacheFlow : public RenderModelTest {
protected:
    // Level end as the framework runs it: actors gone, then the purges.
    static void endLevel()
    {
        CModelCache::removeUnused(false);
        CMaterialCache::removeUnused(false);
        CMini3D::resetTextureCache();
    }
    static int namedSlots()
    {
        int count = 0;
        for (int i = 1; i < slotCountUsed; ++i)
            count += slotList[i].name[0] != 0;
        return count;
    }
};

// Two levels in a row bind the same models, one of them twice over by an
// actor that is set up again; every level end gives back the models and
// their embedded materials, and a clean shut-down follows.
TEST_F(RenderModelCacheFlow, TwoLevelsThenShutDownLeaveNothingBehind)
{
    addStockMaterials();
    addModel("cart", oneMeshModel());
    addModel("crate", namedPartsModel({"lid", "box"}, 2));
    mountDisc();
    CMaterialCache::init();
    const int stockEntries = CMaterialCache::cacheUsedCount;
    CMini3D::resetTextureCache();
    const int specialSlots = namedSlots();
    FastString error;
    CStrList warnings;

    for (int level = 0; level < 2; ++level) {
        SCOPED_TRACE(level);
        {
            CModelInstance first("cart"), second("CART"), crate("crate");
            ASSERT_TRUE(first.cache(error, warnings)) << (const char*)error;
            ASSERT_TRUE(second.cache(error, warnings)) << (const char*)error;
            ASSERT_TRUE(crate.cache(error, warnings)) << (const char*)error;
            // An actor set up again binds its instance again: still one
            // reference.
            ASSERT_TRUE(crate.cache(error, warnings)) << (const char*)error;
            EXPECT_EQ(2, CModelCache::cacheUsedCount);
            EXPECT_EQ(2, first.getModelPtr()->referenceCount);
            EXPECT_EQ(1, crate.getModelPtr()->referenceCount);
            EXPECT_EQ(stockEntries + 3, CMaterialCache::cacheUsedCount);
        }
        endLevel();
        EXPECT_EQ(0, CModelCache::cacheUsedCount);
        EXPECT_EQ(stockEntries, CMaterialCache::cacheUsedCount);
        EXPECT_EQ(specialSlots, namedSlots());
    }
    CModelCache::kill();
    EXPECT_FALSE(CModelCache::initted);
    CMaterialCache::kill();
    EXPECT_EQ(0, CMaterialCache::cacheUsedCount);
    // A second start-up after the shut-down serves models again.
    CModelCache::init();
    CMaterialCache::init();
    {
        CModelInstance again("cart");
        ASSERT_TRUE(again.cache(error, warnings)) << (const char*)error;
        EXPECT_EQ(1, again.getModelPtr()->referenceCount);
    }
    CModelCache::kill();
    CMaterialCache::kill();
}

}  // namespace
