// The skeleton and animation file caches, the skeletal system and the
// framework seams it fills in the game's start-up.
#include "engine/anim/skeletal_cache.h"
#include "engine/core/strlist.h"
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_exports.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "tests/engine/anim/anim_fixture.h"
#include "tests/engine/file/file_test_disc.h"
#include "game/vadiv/game.h"
#include "tests/support/pkg_builder.h"

#include <string>

namespace {

// Builds a four-frame animation with one track and two keys, at frames 0 and 3. Tests lean on
// these numbers: frameCount 4 shows that a file was really read, and the two keys make up the
// sizes in the memory report.
HostBytes smallAnimation()
{
    CAniBuilder b;
    b.frameCount = 4;
    b.tracks.push_back({"hips", {8, {key(0, 0.1f, 0.2f, 0.3f), key(3, 0.3f, 0.2f, 0.1f)}}});
    HostBytes bytes;
    HostString error;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so can't be
    // used in a function that returns bytes.
    EXPECT_TRUE(b.build(bytes, error));
    return bytes;
}

// Calls the chunk handler directly, without a package around the bytes. The handler returns
// nothing, so callers judge it by the cache's contents or by its fatal report.
void addAnimationChunk(const char* name, const HostBytes& bytes)
{
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CSkeletalAnimationFileCache::packageHandler__ani(0, name, stream);
}

// The skeleton counterpart of addAnimationChunk. The handler turns the chunk's name into the
// ".skl" form under which the entry is found later.
void addSkeletonChunk(const char* name, const HostBytes& bytes)
{
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CSkeletonCache::packageHandler__skl(0, name, stream);
}

// Drops every reference and frees everything, leaving the caches open.
void emptyCaches()
{
    // The counts are zeroed directly instead of calling removeReference, so this works however
    // many references a test left behind, even one that stopped halfway.
    for (int i = 0; i < CSkeletonCache::count; ++i)
        CSkeletonCache::entries[i]->refCount = 0;
    for (int i = 0; i < CSkeletalAnimationFileCache::count; ++i)
        CSkeletalAnimationFileCache::entries[i]->refCount = 0;
    CSkeletonCache::removeUnused(true);
    CSkeletalAnimationFileCache::removeUnused(true);
}

// The caches are static and outlive the fixture object, so they are emptied both before and after
// a test. Otherwise one test's entries would shift the next one's counts and slot indices.
class SkeletalCache : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        initAnimationSystemClasses();
        initSkeletalSystem();
        emptyCaches();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so references that the test never gave back
        // are dropped here.
        emptyCaches();
        FileTestDisc::TearDown();
    }
    FastString error;
    CStrList warnings;
};

// Follows one entry's count: two loads give 2, one removeReference gives 1 and the entry survives
// removeUnused, the second gives 0 and the next removeUnused frees it. Dropping the last reference
// does not free by itself.
TEST_F(SkeletalCache, AnimationFilesAreSharedByNameAndCounted) {
    addFile("animations/wave.ani", smallAnimation());
    mountDisc();
    CSkeletalAnimationFile* a = CSkeletalAnimationFileCache::load("wave.ani", error, warnings);
    ASSERT_NE(a, nullptr) << static_cast<const char*>(error);
    // The look-up ignores case, so this returns the same object and adds a reference rather than
    // opening a file.
    EXPECT_EQ(CSkeletalAnimationFileCache::load("WAVE.ANI", error, warnings), a);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(a->cacheIndex, 0);
    CSkeletalAnimationFileCache::removeReference(a);
    // A null is accepted here and changes nothing, whereas addReference stops the program on null.
    CSkeletalAnimationFileCache::removeReference(nullptr);
    CSkeletalAnimationFileCache::removeUnused(false);
    EXPECT_EQ(CSkeletalAnimationFileCache::findByName("wave.ani"), a);  // one reference left
    CSkeletalAnimationFileCache::removeReference(a);
    CSkeletalAnimationFileCache::removeUnused(false);
    EXPECT_EQ(CSkeletalAnimationFileCache::getCount(), 0);

    // A failed load leaves an empty entry that the next removeUnused frees.
    EXPECT_EQ(CSkeletalAnimationFileCache::load("gone.ani", error, warnings), nullptr);
    // The message shows the path as the cache builds it: the "animations" folder, a backslash,
    // then the name asked for.
    EXPECT_STREQ(error, "Can't open 'animations\\gone.ani'");
    EXPECT_EQ(CSkeletalAnimationFileCache::getCount(), 1);
    EXPECT_EQ(CSkeletalAnimationFileCache::getEntry(0)->refCount, 0);
    CSkeletalAnimationFileCache::removeUnused(false);
    EXPECT_EQ(CSkeletalAnimationFileCache::getCount(), 0);
}

// Fills every slot from package chunks, then tries both ways in. A full table makes load return
// null with a message, but makes the package handler stop the program.
TEST_F(SkeletalCache, The801stAnimationFileFails) {
    mountDisc();
    const HostBytes bytes = smallAnimation();
    // The names a0.ani to a799.ani must all differ, because a chunk whose name is already cached
    // is ignored and would leave a slot free.
    for (int i = 0; i < 800; ++i)
        addAnimationChunk(FastString("a%d.ani", i), bytes);
    EXPECT_EQ(CSkeletalAnimationFileCache::getCount(), 800);
    EXPECT_EQ(CSkeletalAnimationFileCache::load("another.ani", error, warnings), nullptr);
    EXPECT_STREQ(error, "Animation file cache full. The cache can store a maximum of 800 files.\n");
    // A cached name is still served when the table is full, so the look-up has to come before the
    // check for a free slot.
    CSkeletalAnimationFile* cached = CSkeletalAnimationFileCache::load("A799.ani", error, warnings);
    ASSERT_NE(cached, nullptr);
    // The count is 1 and not 2, because a package chunk enters the cache without a reference; only
    // this load took one.
    EXPECT_EQ(cached->refCount, 1);
    EXPECT_EQ(cached->frameCount, 4);
    // The statement runs in a child process, so the parent's cache still holds its 800 entries
    // afterwards. The message is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(addAnimationChunk("another.ani", bytes),
                 "Can't load another.ani because animation file cache is full.  \\(Size is 800\\)");
    // Package files that nothing references go at the next reset.
    CSkeletalAnimationFileCache::removeUnused(false);
    // Of the 800 entries 799 had no reference. The last one added moves down to slot 0: its
    // address stays the same and its cacheIndex is rewritten to match.
    ASSERT_EQ(CSkeletalAnimationFileCache::getCount(), 1);
    EXPECT_EQ(CSkeletalAnimationFileCache::getEntry(0), cached);
    EXPECT_EQ(cached->cacheIndex, 0);
}

// A repeated chunk is harmless, but a chunk of the wrong version ends the program.
TEST_F(SkeletalCache, PackageChunksAreReadOnceAndBadOnesStop) {
    const HostBytes bytes = smallAnimation();
    addAnimationChunk("Step", bytes);
    addAnimationChunk("STEP", bytes);  // cached: ignored
    ASSERT_EQ(CSkeletalAnimationFileCache::getCount(), 1);
    // The entry keeps the spelling of the chunk that came first, although look-ups ignore case.
    EXPECT_STREQ(CSkeletalAnimationFileCache::getEntry(0)->getName(), "Step");
    EXPECT_EQ(CSkeletalAnimationFileCache::getEntry(0)->refCount, 0);
    HostBytes bad = bytes;
    // The version stands at the start of the data with its low byte first, so this one byte turns
    // version 7 into 9.
    bad[0] = 9;
    EXPECT_DEATH(addAnimationChunk("bad", bad),
                 "\\*\\*ERROR\\*\\* Failed to load animation bad from package.  Incorrect version 9.  Current "
                 "version is 7.");
}

// Checks the skeleton table's limit of 48, the way names are brought to one form, and how the
// surviving entries are packed together.
TEST_F(SkeletalCache, SkeletonsAreSharedAndThe49thFails) {
    const HostBytes rig = spineRig().build();
    for (int i = 0; i < 48; ++i)
        addSkeletonChunk(FastString("rig%d.skb", i), rig);
    EXPECT_EQ(CSkeletonCache::getCount(), 48);
    // The chunk was called "rig3.skb"; the cache stores it with the extension ".skl". That is why
    // "RIG3", without an extension, counts as the same skeleton below.
    EXPECT_STREQ(CSkeletonCache::getEntry(3)->getName(), "rig3.skl");
    addSkeletonChunk("RIG3", rig);  // the same skeleton: ignored
    mountDisc();
    // As with animations, load reports a full table to its caller, while the package handler below
    // treats it as fatal.
    EXPECT_EQ(CSkeletonCache::load("another", error, warnings), nullptr);
    EXPECT_STREQ(error, "Animation file cache full. The cache can store a maximum of 48 models.\n");
    EXPECT_DEATH(addSkeletonChunk("another", rig), "packageHandler__skl - Out of memory");

    // rig7 is fetched before rig2 on purpose: the order after the reset must follow the old slots,
    // 2 before 7, and not the order of the loads.
    CSkeleton* s = CSkeletonCache::load("rig7.skb", error, warnings);
    ASSERT_NE(s, nullptr);
    CSkeleton* t = CSkeletonCache::load("rig2", error, warnings);
    // Together with the load this makes two references on rig2, which the entry must still have
    // after it moves from slot 2 to slot 0.
    CSkeletonCache::addReference(t);
    CSkeletonCache::removeUnused(false);
    ASSERT_EQ(CSkeletonCache::getCount(), 2);
    // Survivors keep their order with new slot indices.
    EXPECT_EQ(CSkeletonCache::getEntry(0), t);
    EXPECT_EQ(CSkeletonCache::getEntry(1), s);
    EXPECT_EQ(CSkeletonCache::getEntry(1)->cacheIndex, 1);
    EXPECT_EQ(CSkeletonCache::getEntry(0)->refCount, 2);
    // Adding a reference to null is fatal in both caches, so a caller must check what load
    // returned before sharing it.
    EXPECT_DEATH(CSkeletonCache::addReference(nullptr), "SkeletonCache::addReference - can't add reference to NULL");
    EXPECT_DEATH(CSkeletalAnimationFileCache::addReference(nullptr),
                 "CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
}

TEST_F(SkeletalCache, SkeletonsLoadFromTheDisc) {
    // The disc holds the file as ".skb", while the cache entry and its look-ups use ".skl"; the
    // two spellings meet in the load below.
    addFile("skeletal/dancer.skb", spineRig().build());
    mountDisc();
    CSkeleton* s = CSkeletonCache::load("dancer.skb", error, warnings);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CSkeletonCache::load("DANCER.skl", error, warnings), s);
    // A skeleton missing from the disc would be replaced by "placeholder.skb" if that existed.
    // This disc has none, so the load fails.
    EXPECT_EQ(CSkeletonCache::load("ghost", error, warnings), nullptr);
    EXPECT_STREQ(error, "Can't open 'skeletal\\ghost.skb'");
    CStrList files;
    // The rig has no animation called "walk", so the list stays empty.
    CSkeletonCache::getSkeletalAnimationFilenameList("walk", files);
    EXPECT_EQ(files.count, 0);
}

// Three animations are cached but only two are referenced, so the report must leave the third out
// of both its list and its totals.
TEST_F(SkeletalCache, MemoryReportsListReferencedEntriesByName) {
    const HostBytes bytes = smallAnimation();
    addAnimationChunk("zeta.ani", bytes);
    addAnimationChunk("Alpha.ani", bytes);
    addAnimationChunk("unused.ani", bytes);
    // zeta goes in before Alpha, so the order in the detailed report can only come from sorting by
    // name.
    CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFileCache::findByName("zeta.ani"));
    CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFileCache::findByName("alpha.ani"));
    addSkeletonChunk("dancer", spineRig().build());
    CSkeletonCache::addReference(CSkeletonCache::findByName("dancer"));

    COutStreamMemory out;
    // With false the report gives one total line for each kind; with true, further down, it also
    // lists every referenced entry.
    skeletalModelMemoryUsageReport(out, false);
    HostString text(reinterpret_cast<const char*>(out.getBuffer()), size_t(out.getLength()));
    // 168 + 12 overhead and 2 keys of 8 bytes each, twice.
    EXPECT_EQ(text, "2 animations: 0.4K\n1 skeletons: 9.1K\n0 skeletal models: 0.0K\n");

    COutStreamMemory detail;
    skeletalModelMemoryUsageReport(detail, true);
    text.assign(reinterpret_cast<const char*>(detail.getBuffer()), size_t(detail.getLength()));
    const size_t alpha = text.find("Alpha.ani");
    const size_t zeta = text.find("zeta.ani");
    ASSERT_NE(alpha, HostString::npos);
    EXPECT_LT(alpha, zeta);
    EXPECT_EQ(text.find("unused.ani"), HostString::npos);
    // Names are padded to 70 columns here (9 letters and 61 spaces) and to 45 for skeletons. The
    // sizes are 180 / 1024 = 0.18K overhead, 16 / 1024 = 0.02K of keys and 196 / 1024 = 0.19K
    // together.
    EXPECT_NE(text.find("Alpha.ani" + HostString(61, ' ') + "      0.18K      0.02K      0.19K\n"), HostString::npos)
        << text;
    EXPECT_NE(text.find("TOTAL for 2 animations"), HostString::npos);
    EXPECT_NE(text.find("dancer.skl" + HostString(35, ' ') + "       9.1K\n"), HostString::npos) << text;
    EXPECT_NE(text.find("TOTAL for 1 skeletons"), HostString::npos);
}

// Shut-down objects only to entries that are still referenced. Each death check runs in a child,
// so the parent's system stays open and the test can drop one reference and go on to the next
// case.
TEST_F(SkeletalCache, ShutdownInsistsThatNothingIsLeft) {
    addSkeletonChunk("dancer", spineRig().build());
    addAnimationChunk("wave", smallAnimation());
    CSkeletonCache::addReference(CSkeletonCache::findByName("dancer"));
    EXPECT_DEATH(killSkeletalSystem(), "1 skeleton\\(s\\) left in the cache.  See debug output for more info.");
    CSkeletonCache::removeReference(CSkeletonCache::findByName("dancer"));
    CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFileCache::findByName("wave"));
    EXPECT_DEATH(killSkeletalSystem(), "1 animation\\(s\\) left in the animation file cache.");
    CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFileCache::findByName("wave"));
    // Both entries are still cached at this point but have no references; the shut-down frees them
    // itself.
    killSkeletalSystem();
    EXPECT_EQ(CSkeletonCache::getCount(), 0);
    EXPECT_EQ(CSkeletalAnimationFileCache::getCount(), 0);
    // Closed: removeUnused leaves entries alone until the system opens again.
    addAnimationChunk("late", smallAnimation());
    CSkeletalAnimationFileCache::removeUnused(false);
    EXPECT_EQ(CSkeletalAnimationFileCache::getCount(), 1);
    // Opens the system again before TearDown calls removeUnused.
    initSkeletalSystem();
}

// The seams as the game's start-up fills them: the package loader hands
// "_skl" and "_ani" chunks to the caches through the game base's handler
// table, the game base's cache reset frees what nothing uses, and its
// memory report prints the caches.
TEST_F(SkeletalCache, GameStartUpFillsTheFrameworkSeams) {
    installGamePhysicsServices();
    installSkeletalSystem();  // what CGame::init calls
    // Checked before the call, since calling through an empty hook would crash the whole run
    // instead of failing this test.
    ASSERT_NE(gGameBaseSystems.initSkeletalSystem, nullptr);
    gGameBaseSystems.initSkeletalSystem();
    // Registering adds to a global handler table. The old length is kept so that the added
    // handlers can be dropped once the package is loaded and don't pile up for later tests.
    const int handlersBefore = packageLoadHandlerCount;
    gGame.registerPackageLoadHandlers();

    CPkgBuilder pkg;
    pkg.addChunk("_skl", "dancer.skb", spineRig().build());
    pkg.addChunk("_ani", "wave.ani", smallAnimation());
    const HostBytes bytes = pkg.build();
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    char message[kPackageMessageSize];
    ASSERT_TRUE(loadPackage(stream, message)) << message;
    packageLoadHandlerCount = handlersBefore;
    ASSERT_EQ(CSkeletonCache::getCount(), 1);
    ASSERT_EQ(CSkeletalAnimationFileCache::getCount(), 1);
    EXPECT_EQ(CSkeletonCache::getEntry(0)->getBoneCount(), 7);
    EXPECT_EQ(CSkeletalAnimationFileCache::getEntry(0)->frameCount, 4);

    FastString scriptError;
    ASSERT_NE(gGameBaseExportHooks.cacheSkeletalAnimationFile, nullptr);
    // The script hook succeeds for a cached file but leaves no reference behind, so the count is
    // still 0 and the next reset may free the animation.
    EXPECT_TRUE(gGameBaseExportHooks.cacheSkeletalAnimationFile("wave.ani", scriptError));
    EXPECT_EQ(CSkeletalAnimationFileCache::getEntry(0)->refCount, 0);

    COutStreamMemory out;
    gGame.getMemoryUsageReport(out, false);
    const HostString report(reinterpret_cast<const char*>(out.getBuffer()), size_t(out.getLength()));
    // Both caches hold an entry here, yet the report counts zero because neither is referenced.
    EXPECT_NE(report.find("0 animations: 0.0K\n0 skeletons: 0.0K\n"), HostString::npos) << report;

    gGame.resetCaches();
    EXPECT_EQ(CSkeletonCache::getCount(), 0);
    EXPECT_EQ(CSkeletalAnimationFileCache::getCount(), 0);
    // The reset has just emptied both caches, so the shut-down has nothing to object to. The
    // system is then opened again through the same hooks.
    gGameBaseSystems.killSkeletalSystem();
    gGameBaseSystems.initSkeletalSystem();
}

}  // namespace
