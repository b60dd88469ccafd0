// The skinned model cache: loading by name from the disc, the "sdfm" and
// "_dfm" chunks, binding to the skeleton on first use, the limit of 40 and
// shut-down.
#include "engine/anim/skeletal_cache.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "tests/engine/anim/anim_fixture.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/bfm_builder.h"

#include <string>

namespace {

// Drives the skinned model cache through the static calls and entry arrays of
// CDeformableModelCache and CSkeletonCache. Models come in two ways: load() reads files that a
// test added to its disc before mountDisc(), while addModelChunk() hands built bytes straight to
// the chunk handlers. Both caches are shared by the whole process, so the fixture empties them
// around each test. References are what keep things in place: each successful load counts one on
// the model, and a bound model counts one on its skeleton.
void addModelChunk(bool headerOnly, const char* name, const HostBytes& bytes)
{
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    if (headerOnly)
        CDeformableModelCache::packageHandler__sdfm(0, name, stream);
    else
        CDeformableModelCache::packageHandler__dfm(0, name, stream);
}

// Zeroing the counts by hand makes every entry removable, however a test left its references.
// Models go before skeletons because removing a model gives up the skeleton reference it holds.
void dropAllModelReferences()
{
    for (int i = 0; i < CDeformableModelCache::count; ++i)
        CDeformableModelCache::entries[i]->refCount = 0;
    CDeformableModelCache::removeUnused(true);
    for (int i = 0; i < CSkeletonCache::count; ++i)
        CSkeletonCache::entries[i]->refCount = 0;
    CSkeletonCache::removeUnused(true);
}

class ModelCache : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        // The skeletons' class tables name the tree node classes.
        initAnimationSystemClasses();
        initSkeletalSystem();
        // Runs after the system is initialised, so a test starts from counts of zero whatever ran
        // before it.
        dropAllModelReferences();
    }
    void TearDown() override
    {
        dropAllModelReferences();
        FileTestDisc::TearDown();
    }
    FastString error;
    CStrList warnings;
};

TEST_F(ModelCache, ModelsLoadFromTheDiscBoundToTheirSkeleton) {
    addFile("skeletal/dancer.bfm", smallBfm().build());
    addFile("skeletal/rig.skb", spineRig().build());
    // Only the missing "ghost" model needs this file; "dancer" never reads it.
    addFile("skeletal/placeholder.bfm", smallBfm().build());
    mountDisc();
    CDeformableModel* a = CDeformableModelCache::load("dancer", false, error, warnings);
    ASSERT_NE(a, nullptr) << static_cast<const char*>(error);
    // The lookup ignores case, so "DANCER" finds the same entry and adds the second reference
    // checked below.
    EXPECT_EQ(a, CDeformableModelCache::load("DANCER", false, error, warnings));
    CDeformableModelCacheEntry* entry = CDeformableModelCache::findByName("dancer");
    EXPECT_EQ(2, entry->refCount);
    // The model holds the one skeleton reference.
    ASSERT_EQ(1, CSkeletonCache::count);
    // Two loads of the model still count once here, since binding happens once per model and not
    // once per load.
    EXPECT_EQ(1, CSkeletonCache::entries[0]->refCount);
    EXPECT_EQ(CSkeletonCache::entries[0], a->getSkeletonPtr());
    // A missing model reads the placeholder under its own name.
    CDeformableModel* stand = CDeformableModelCache::load("ghost", false, error, warnings);
    ASSERT_NE(stand, nullptr);
    EXPECT_STREQ("ghost", stand->getName());
    // Unreferenced models go at removeUnused, then their skeletons.
    CDeformableModelCache::removeReference(a, false);
    // Two loads need two releases; with one left out, removeUnused would keep the model.
    CDeformableModelCache::removeReference(a, false);
    CDeformableModelCache::removeReference(stand, false);
    CDeformableModelCache::removeUnused(false);
    EXPECT_EQ(0, CDeformableModelCache::count);
    // Removing the model releases its skeleton but leaves the skeleton's entry in its cache, with
    // a count of zero.
    EXPECT_EQ(0, CSkeletonCache::entries[0]->refCount);
}

TEST_F(ModelCache, FailuresLeaveAnUnreferencedEmptyEntry) {
    // The model file is present but the rig.skb it names is not, so this load gets as far as
    // binding and fails there.
    addFile("skeletal/noskel.bfm", smallBfm().build());
    mountDisc();
    EXPECT_EQ(nullptr, CDeformableModelCache::load("absent", false, error, warnings));
    // With no placeholder on the disc, the error names the model that was asked for.
    EXPECT_STREQ("Can't open file 'absent.bfm'", error);
    EXPECT_EQ(nullptr, CDeformableModelCache::load("noskel", false, error, warnings));
    // A find() result of 0 means the error starts with this text; what follows it is left open.
    EXPECT_EQ(0, std::string(static_cast<const char*>(error)).find("Can't cache skeleton rig.skb.  "));
    // A failed load still takes up a slot, so two failures give two entries.
    ASSERT_EQ(2, CDeformableModelCache::count);
    EXPECT_EQ(0, CDeformableModelCache::entries[1]->refCount);
    EXPECT_EQ(0, CDeformableModelCache::entries[1]->getPartCount());
    // No skeleton reference is left behind.
    for (int i = 0; i < CSkeletonCache::count; ++i)
        EXPECT_EQ(0, CSkeletonCache::entries[i]->refCount);
}

TEST_F(ModelCache, ChunksGiveModelsBoundOnTheirFirstUse) {
    addFile("skeletal/rig.skb", spineRig().build());
    mountDisc();
    const HostBytes bytes = smallBfm().build();
    // "_dfm" alone: read, not yet bound, count zero.
    addModelChunk(false, "alone.bfm", bytes);
    CDeformableModelCacheEntry* alone = CDeformableModelCache::findByName("alone.bfm");
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(0, alone->refCount);
    EXPECT_EQ(0, CSkeletonCache::count);
    // No alone.bfm was put on the disc, so this load can only succeed by finishing the cached
    // entry: it binds the skeleton and takes the first reference.
    EXPECT_EQ(alone, CDeformableModelCache::load("alone.bfm", false, error, warnings));
    EXPECT_EQ(1, alone->refCount);
    EXPECT_EQ(1, CSkeletonCache::count);
    // "sdfm" then "_dfm": bound when the data arrives.
    addModelChunk(true, "pair.bfm", bytes);
    CDeformableModelCacheEntry* pair = CDeformableModelCache::findByName("pair.bfm");
    ASSERT_NE(pair, nullptr);
    EXPECT_TRUE(pair->headerOnly);
    // After the header the packets exist, but they have no vertex data to draw from yet.
    EXPECT_EQ(nullptr, pair->getLevel().packets[0].data);
    addModelChunk(false, "pair.bfm", bytes);
    EXPECT_FALSE(pair->headerOnly);
    EXPECT_TRUE(pair->getLevel().packets[0].isDrawable());
    EXPECT_EQ(CSkeletonCache::entries[0], pair->getSkeletonPtr());
    // A chunk for a complete cached model is ignored.
    addModelChunk(false, "pair.bfm", bytes);
    EXPECT_EQ(2, CDeformableModelCache::count);
}

TEST_F(ModelCache, The41stModelFailsAndKillInsistsOnAnEmptyCache) {
    mountDisc();
    const HostBytes bytes = smallBfm().build();
    for (int i = 0; i < kDeformableModelCacheSize; ++i)
        addModelChunk(false, ("m" + std::to_string(i)).c_str(), bytes);
    // The limit is reported before the file is looked for: "one more" is not on the disc either,
    // yet the error speaks of the full cache.
    EXPECT_EQ(nullptr, CDeformableModelCache::load("one more", false, error, warnings));
    EXPECT_STREQ("Deformable Model cache full. The cache can store a maximum of 40 files.", error);
    // Where load() returns null and an error, the chunk handler stops the program. The parentheses
    // are escaped because the expected text is a regular expression.
    EXPECT_DEATH(addModelChunk(true, "another", bytes),
                 "Can't load another because deformable model manager is full.  \\(Size is 40\\)");
    EXPECT_DEATH(CDeformableModelCache::addReference(nullptr),
                 "CDeformableModelCache::addReference - can't add reference to NULL dfm!");
    // One held reference is enough to make shut-down stop. The death test runs it in a child
    // process, so this process keeps its caches for TearDown to empty.
    CDeformableModelCache::entries[3]->refCount = 1;
    EXPECT_DEATH(killSkeletalSystem(), "1 model\\(s\\) left in the dfm cache.  See debug output for more info.");
}

}  // namespace
