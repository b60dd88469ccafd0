// The seam list: each row reads its own entry, and the start-up check
// reports exactly the built entries that are empty.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/game/asset_build_deps.h"
#include "engine/physics/physics_seams.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/physobj_props.h"

namespace {

// Walks the rows in order and returns the first whose table and entry both match, or null. The
// std::string wrapping makes == compare text and not addresses.
const SPhysicsSeam* findSeam(const char* table, const char* entry)
{
    int count = 0;
    const SPhysicsSeam* seams = getPhysicsSeams(&count);
    for (int i = 0; i < count; ++i)
        if (std::string(seams[i].table) == table && std::string(seams[i].entry) == entry)
            return &seams[i];
    return nullptr;
}

TEST(PhysicsSeams, RowsAreUniqueAndNameTheirFiller)
{
    int count = 0;
    const SPhysicsSeam* seams = getPhysicsSeams(&count);
    ASSERT_GT(count, 0);
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        // The second member of the insert result is false for a repeated key. Joining table and
        // entry lets two tables share an entry name.
        EXPECT_TRUE(names.insert(std::string(seams[i].table) + "." + seams[i].entry).second) << seams[i].entry;
        EXPECT_NE(std::string(seams[i].filledBy), "");
    }
}

TEST(PhysicsSeams, TheCheckReportsBuiltEntriesLeftEmpty)
{
    // The hook tables are global, so both are copied here and put back at the end. The two asserts
    // that can leave early come before the tables are changed.
    const SPhysicsFileHooks savedFile = gPhysicsFileHooks;
    const SPhysicsPropsHooks savedProps = gPhysicsPropsHooks;
    const SPhysicsSeam* skip = findSeam("gPhysicsFileHooks", "skipDependencyList");
    const SPhysicsSeam* model = findSeam("gPhysicsFileHooks", "loadModel");
    ASSERT_NE(skip, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(skip->built);
    EXPECT_FALSE(model->built);

    gPhysicsFileHooks = SPhysicsFileHooks{};
    gPhysicsPropsHooks = SPhysicsPropsHooks{};
    // The row reads the live table: the same pointer answers false here and true once the hook is
    // set below.
    EXPECT_FALSE(skip->isFilled());
    testing::internal::CaptureStdout();
    // Kept as a baseline, because other tables may have empty entries too. Filling one built entry
    // must lower the count by exactly one.
    const int emptyBefore = checkPhysicsSeams();
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("Seam gPhysicsFileHooks.skipDependencyList is empty (filled by "), std::string::npos)
        << report;
    // An entry of a module that is not built yet is not reported.
    EXPECT_EQ(report.find("loadModel"), std::string::npos) << report;

    gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
    EXPECT_TRUE(skip->isFilled());
    testing::internal::CaptureStdout();
    EXPECT_EQ(checkPhysicsSeams(), emptyBefore - 1);
    testing::internal::GetCapturedStdout();

    gPhysicsFileHooks = savedFile;
    gPhysicsPropsHooks = savedProps;
}

} // namespace
