// The demo dancer's cloth through the program's own start-up (CGame::init
// on the demo disc, nothing installed by the test): the "_jug" chunk of the
// dancer's package fills the skeletal simulation file cache, a cloth loads
// from it by the model's name, is set up on the dancer and swings as the
// dancer moves; the cache reset empties it and the disc's "skeletal" folder
// serves the file after that.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/anim/cloth_sim.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeletal_sim_file.h"
#include "engine/core/strlist.h"
#include "engine/file/package.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoClothStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("skeletal/dancer.jug"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoClothStartup, TheDancersClothComesFromItsPackageAndSwings)
{
    int entries = 0;
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_anim/skeletal_sim_file")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
            ++entries;
        }
    EXPECT_EQ(entries, 3);

    ASSERT_TRUE(loadPackage("dancer.pkg"));
    ASSERT_EQ(CSkeletalSimFileCache::getUsedCount(), 1);
    const SSkeletalSimFileEntry& entry = *CSkeletalSimFileCache::getEntry(0);
    EXPECT_STREQ(entry.name, "dancer.jug");
    std::ifstream file(disc + "/skeletal/dancer.jug", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(std::string(static_cast<const char*>(entry.data), size_t(entry.size)), text);

    FastString error;
    CStrList warnings;
    CDeformableModelInstance instance;
    instance.setModelName("dancer");
    ASSERT_TRUE(instance.cache(error, warnings)) << (const char*)error;
    char name[kSkeletalSimFileNameSize];
    CSkeletalSimFileCache::makeFileName("dancer", ".jug", name, sizeof name);
    CClothSim cloth;
    ASSERT_TRUE(cloth.load(name, error)) << (const char*)error;
    EXPECT_EQ(cloth.getVersion(), 17);
    ASSERT_EQ(cloth.getElementCount(), 4);
    EXPECT_EQ(cloth.getCollideBoneCount(), 1);
    EXPECT_EQ(cloth.getLinkCount(), 2);
    ASSERT_TRUE(cloth.setup(&instance, error));
    const SBoneSim& forearm = *cloth.getElement(1);
    EXPECT_STREQ(forearm.name, "forearmL");
    EXPECT_EQ(forearm.linkCount, 1);

    // The dancer steps sideways: the sleeves trail behind, then settle.
    const CVector start = forearm.tip;
    CVector move(0.1f, 0, 0);
    const CVector origin(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        instance.poseToHome(nullptr);
        cloth.process(1.0f / 30, 2, &instance, &move, &origin, nullptr, 1);
    }
    EXPECT_LT(forearm.tip.x, start.x - 0.01f);
    for (int i = 0; i < 600 && !cloth.isAsleep(); ++i) {
        instance.poseToHome(nullptr);
        cloth.process(1.0f / 30, 2, &instance, nullptr, &origin, nullptr, 1);
    }
    EXPECT_TRUE(cloth.isAsleep());

    // The game's cache reset empties the cache; the disc serves the file.
    gGame.resetCaches();
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 0);
    ASSERT_TRUE(cloth.load(name, error)) << (const char*)error;
    EXPECT_EQ(CSkeletalSimFileCache::getUsedCount(), 1);
    EXPECT_EQ(cloth.getElementCount(), 4);
}

}  // namespace
