// The effects manager: the effect cache from files and package chunks, the
// instance pool and its handles, deferred frees while the display list is
// in use, and the start-up's install of its seam entries.
#include "engine/anim/animation_event.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_memory.h"
#include "engine/fx/particle_fx.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_variable.h"
#include "engine/game/editortools_prims.h"
#include "engine/game/editortools.h"
#include "engine/render/bitfont.h"
#include "engine/render/display_list.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/math/xform.h"
#include "engine/platform/gtfo.h"
#include "sdk/dvd/control.h"
#include "tests/engine/fx/qnb_bytes.h"
#include "tests/support/host_file.h"
#include "tests/support/qnb_source.h"
#include "engine/render/mini3d.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quintaratest {

// Drives the single global manager, gQuintara, through caching, starting, placing, killing,
// processing and drawing, and checks what it answers. The fixture gives each test a fresh scratch
// disc, a display-list flag the test controls and a sink that collects warnings. Effects come from
// files written to that disc or from package bytes, and must be cached before a start returns a
// handle. Later calls name the instance by that handle, with its slot in the upper half and its
// serial in the lower. The hook and the sink are lambdas that capture nothing, so they reach the
// test's state through these globals.
std::vector<std::string> gWarnings;
// Returned by the isDisplayListInUse hook, so setting it true plays a renderer still reading the
// list. SetUp clears it, so a test that stops early with it set does not change the next one.
bool gListInUse = false;
// The oldest instance and the newest one that kills it too.
int gKilledToo[2];

// The manager over a scratch disc whose "fx" folder the tests fill.
class Quintara : public ::testing::Test {
protected:
    // The hooks, the sink and the disc root belong to the whole process, so each is saved before
    // it is replaced. The folder has to exist before the root points at it, and the hooks and sink
    // are in place before init runs.
    void SetUp() override
    {
        ASSERT_TRUE(scratch.init("qnt"));
        fxDir = std::string(scratch.path()) + "/fx";
        ASSERT_EQ(0, mkdir(fxDir.c_str(), 0700));
        const char* root = DVDControlGetRoot();
        // A null root is kept as an empty string, which TearDown reads as nothing to put back.
        oldRoot = root ? root : "";
        killFileInfoCache();
        gShouldNotHitTheDisk = false;
        ASSERT_TRUE(DVDControlSetRoot(scratch.path()));
        savedHooks = gQuintaraGameHooks;
        // Reads the flag at each call, so a test can change it between two manager calls without
        // installing the hook again.
        gQuintaraGameHooks.isDisplayListInUse = [] { return gListInUse; };
        gListInUse = false;
        savedSink = gRedTextSink;
        gWarnings.clear();
        gRedTextSink = [](const char*, const char* text) { gWarnings.push_back(text); };
        gQuintara->init();
        // The next serial after 65535 is 1, so the first start of a test gets serial 1 whatever
        // ran before it.
        gQuintara->lastSerial = 65535;
    }
    // The manager is shut down first, while the test's hooks and sink still stand; only then do
    // the earlier ones return. The file info cache is dropped before the root changes, so nothing
    // looked up on the scratch disc is carried over.
    void TearDown() override
    {
        gQuintara->kill();
        gRedTextSink = savedSink;
        gQuintaraGameHooks = savedHooks;
        killFileInfoCache();
        if (!oldRoot.empty())
            DVDControlSetRoot(oldRoot.c_str());
    }
    // Takes the file name with its extension. The file info cache is dropped and the root set
    // again so that a file written after a failed lookup can be found: the missing-file test asks
    // for an effect first and writes the placeholder afterwards.
    void writeEffect(const std::string& file, const HostBytes& bytes)
    {
        ASSERT_TRUE(writeHostFile(fxDir + "/" + file, bytes));
        killFileInfoCache();
        ASSERT_TRUE(DVDControlSetRoot(scratch.path()));
    }
    // Returns the manager's own result and leaves its message in error for the test to compare.
    // warnings is not cleared here, so it gathers over the calls of one test.
    bool cache(const char* name)
    {
        error.empty();
        return gQuintara->cacheEffect(name, error, warnings);
    }
    // A cached effect of the given header, from a package chunk.
    void cachePackaged(const char* name, const SQnbHeader& h = SQnbHeader())
    {
        // The package bytes only register the effect, not yet cached; the cache call that follows
        // marks it as startable, so no file on the scratch disc is needed.
        addPackageEffect(name, qnbBytes(h));
        ASSERT_TRUE(cache(name));
    }
    ScratchFolder scratch;
    std::string fxDir, oldRoot;
    SQuintaraGameHooks savedHooks;
    RedTextSink savedSink;
    FastString error;
    CStrList warnings;
};

// A start takes the serial after lastSerial, passes over 0 and skips a serial that a live instance
// holds. From 65534 the second start gets 65535; the third wraps to 1, finds it held by the first
// instance and gets 2.
TEST_F(Quintara, SerialsStartAtOneWrapAfter65535AndSkipLiveOnes)
{
    cachePackaged("sparks");
    const int first = gQuintara->startEffect("sparks", 0, true);
    EXPECT_EQ(1, first & 0xFFFF);
    // Jumps to the end of the range instead of starting tens of thousands of effects.
    gQuintara->lastSerial = 65534;
    const int last = gQuintara->startEffect("sparks", 0, true);
    EXPECT_EQ(65535, last & 0xFFFF);
    // 1 is still carried by the first instance.
    EXPECT_EQ(2, gQuintara->startEffect("sparks", 0, true) & 0xFFFF);
    // Both instances are alive, so they must sit in different slots.
    EXPECT_NE(first >> 16, last >> 16);
}

// The serial is what tells two users of one slot apart. Here a has serial 1 and b has serial 2 in
// the same slot, so a lookup by a finds the slot but not its serial and gives null.
TEST_F(Quintara, AReusedSlotsOldHandleResolvesToNothing)
{
    cachePackaged("sparks");
    const int a = gQuintara->startEffect("sparks", 3, true);
    ASSERT_NE(nullptr, gQuintara->resolve(a));
    EXPECT_EQ(3, gQuintara->resolve(a)->group);
    EXPECT_TRUE(gQuintara->killEffect(a));
    // A second kill of the same handle finds nothing and says so, without touching the slot.
    EXPECT_FALSE(gQuintara->killEffect(a));
    const int b = gQuintara->startEffect("sparks", 0, true);
    EXPECT_EQ(a >> 16, b >> 16);  // the slot freed last is taken first
    EXPECT_EQ(nullptr, gQuintara->resolve(a));
    EXPECT_FALSE(gQuintara->isEffectActive(a));
    EXPECT_TRUE(gQuintara->isEffectActive(b));
    // Bit 31 is ignored; no slot or serial 0 names nothing.
    EXPECT_EQ(gQuintara->resolve(b), gQuintara->resolve(b | int(0x80000000u)));
    // In turn: no handle at all, the slot of b with serial 0, and serial 1 with 32767 and with 256
    // in the slot half.
    for (int bad : {0, b & 0x7FFF0000, 0x7FFF0001, 0x01000001})
        EXPECT_FALSE(gQuintara->releaseEffect(bad)) << bad;
}

// A full pool refuses the start with 0 rather than ending an older instance to make room. handle
// keeps the last one started, and killing it opens exactly the slot the next start needs.
TEST_F(Quintara, The257thStartReturnsZeroUntilASlotIsFree)
{
    cachePackaged("sparks");
    int handle = 0;
    for (int i = 0; i < kMaxQuintaraInstances; ++i)
        ASSERT_NE(0, handle = gQuintara->startEffect("sparks", 0, true)) << i;
    EXPECT_EQ(0, gQuintara->startEffect("sparks", 0, true));
    EXPECT_TRUE(gQuintara->killEffect(handle));
    EXPECT_NE(0, gQuintara->startEffect("sparks", 0, true));
    // Empties the pool, so the 0 for smoke below comes from the unknown name and not from a lack
    // of slots.
    gQuintara->resetEffectInstances();
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    EXPECT_EQ(0, gQuintara->startEffect("smoke", 0, true));  // not cached
}

// Without placeholder.qnb a missing file is a failure; with it, the call succeeds and the entry
// has the placeholder's contents under the requested name. The durations 7 and 3 show which file
// each entry was read from.
TEST_F(Quintara, MissingFilesCacheThePlaceholderUnderTheirName)
{
    EXPECT_FALSE(cache("fire"));
    EXPECT_STREQ("Can't open 'fire.qnb'", static_cast<const char*>(error));
    SQnbHeader placeholder;
    placeholder.duration = 7;
    writeEffect("placeholder.qnb", qnbBytes(placeholder));
    SQnbHeader smoke;
    smoke.duration = 3;
    writeEffect("smoke.qnb", qnbBytes(smoke));
    // The extension asked for does not matter: Fire.qnt is looked for as Fire.qnb, as the warning
    // shows. The entry keeps the caller's capitals without the extension, while getEffect ignores
    // both case and extension.
    EXPECT_TRUE(cache("Fire.qnt"));
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(1u, gWarnings.size());
    EXPECT_EQ("QUINTARA: *ERROR* 'Fire.qnb' was NOT FOUND! - using placeholder.\n", gWarnings[0]);
    ASSERT_NE(nullptr, gQuintara->getEffect("FIRE"));
    EXPECT_EQ(7.0f, gQuintara->getEffect("fire.x")->duration);
    EXPECT_STREQ("Fire", static_cast<const char*>(gQuintara->getEffect("fire")->name));
    EXPECT_TRUE(cache("SMOKE.qnb"));
    EXPECT_EQ(3.0f, gQuintara->getEffect("smoke")->duration);
    EXPECT_TRUE(gQuintara->getEffect("smoke")->isCached);
    EXPECT_EQ(2, gQuintara->getCachedEffectCount());
    // Still the one warning for Fire, since smoke was read from its own file.
    EXPECT_EQ(1u, gWarnings.size());
}

// An empty or null name counts as success with nothing to do. A .VTL name also succeeds, but
// leaves a warning for the caller. The count at the end shows that none of these calls, nor the
// long name by either route, made an entry.
TEST_F(Quintara, NamesThatCacheNothing)
{
    EXPECT_TRUE(cache(""));
    EXPECT_TRUE(cache(nullptr));
    EXPECT_TRUE(cache("old.VTL"));
    ASSERT_EQ(1, warnings.count);
    EXPECT_STREQ("Vantrel no longer supported.  Please replace 'old.VTL' with a Quintara effect.", warnings[0]);
    // A name longer than 255 characters is refused, not cut to another name.
    const std::string longName(256, 'a');
    // 256 characters is the shortest length refused. Cutting it to 255 would let two different
    // long names share one entry.
    EXPECT_FALSE(cache(longName.c_str()));
    EXPECT_EQ(nullptr, gQuintara->getEffect(longName.c_str()));
    addPackageEffect(longName.c_str(), qnbBytes());
    EXPECT_EQ(0, gQuintara->getCachedEffectCount());
}

TEST_F(Quintara, The257thCacheFails)
{
    writeEffect("placeholder.qnb", qnbBytes());
    // None of the names e0 to e255 has a file, so each takes the placeholder and one file is
    // enough to fill all 256 entries.
    for (int i = 0; i < kMaxQuintaraEffects; ++i)
        ASSERT_TRUE(cache(("e" + std::to_string(i)).c_str())) << i;
    // The placeholder could still be read, so only the full cache can make this fail.
    EXPECT_FALSE(cache("one_too_many"));
    EXPECT_STREQ("Too many effects already cached (256)", static_cast<const char*>(error));
    // The name is looked up before the room is checked, and in any case of letters: E7 finds e7.
    EXPECT_TRUE(cache("E7"));  // one already cached still succeeds
    addPackageEffect("from_package", qnbBytes());  // ignored when full
    EXPECT_EQ(nullptr, gQuintara->getEffect("from_package"));
}

// getEffect finds an effect registered from a package even before it is cached, so a non-null
// result does not mean it may be started; isCached does.
TEST_F(Quintara, APackageEffectStartsOnlyOnceCached)
{
    addPackageEffect("glow.qnt", qnbBytes());
    ASSERT_NE(nullptr, gQuintara->getEffect("glow"));
    EXPECT_FALSE(gQuintara->getEffect("glow")->isCached);
    // Starting it too early ends the program instead of returning 0. EXPECT_DEATH runs the
    // statement in a child process, so the manager here is unchanged and the test can go on.
    EXPECT_DEATH(gQuintara->startEffect("glow", 0, true),
                 "QUINTARA: Trying to start effect glow but it hasn't been cached.");
    EXPECT_TRUE(cache("glow"));
    EXPECT_NE(0, gQuintara->startEffect("GLOW.qnb", 0, true));
}

// While the list is in use a kill still returns true, but only sets the state to Inactive. The
// slot stays taken, so the handle still resolves and the instance is counted, while isEffectActive
// already says no. Code that needs to know whether an effect still runs must ask isEffectActive,
// not resolve.
TEST_F(Quintara, AnEffectKilledDuringRenderingIsListedUntilTheNextProcess)
{
    cachePackaged("sparks");
    const int a = gQuintara->startEffect("sparks", 0, true);
    const int b = gQuintara->startEffect("sparks", 1, true);
    gListInUse = true;
    EXPECT_TRUE(gQuintara->killEffect(a));
    EXPECT_TRUE(gQuintara->killEffect(b));
    ASSERT_NE(nullptr, gQuintara->resolve(a));
    EXPECT_EQ(eEffectInstance_Inactive, gQuintara->resolve(a)->state);
    EXPECT_FALSE(gQuintara->isEffectActive(a));
    EXPECT_EQ(2, gQuintara->getInstanceCount());
    gListInUse = false;
    // Processing group 0 frees the Inactive instances of every group.
    gQuintara->process(1.0f / 30, 0);
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    EXPECT_EQ(nullptr, gQuintara->resolve(b));
}

// A display-list chain callback that kills an instance while the manager
// walks the instances (the game's list-in-use flag clear) leaves it Inactive
// for the next process: the walk goes on to the older instances instead of
// following the links of a freed node.
TEST_F(Quintara, AChainCallbackThatKillsAnInstanceLeavesItForTheNextProcess)
{
    // Written as source text, so that each instance has an emitter and a quad renderer to draw.
    // The quad renderer's record is three literals with no comma between them, which the language
    // joins into one string; a comma there would split the record into separate lines.
    const HostVector<HostString> lines = {
        "variable float-constant 30",
        "variable float-constant 5",
        "frame effect",
        "module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3",
        "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
        "module lifetime 1 frame 0",
        "module quad-renderer 0 0 1 0 0 1 \"fx_spark.tga\" 0 \"stock\\white_diffuse\" 0 0.7853982 0 "
        "0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 0 0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 "
        "0,1,none,-1,0 50 0 zero-vector 0 0 1 0 0 255 0 0 frame 0",
        "effect frame 0 children 0",
    };
    SQnbEffect parsed;
    HostString parseError;
    ASSERT_TRUE(parseQnbSource(lines, parsed, parseError)) << parseError.c_str();
    addPackageEffect("drawn", writeQnbEffect(parsed));
    ASSERT_TRUE(cache("drawn"));
    CMini3D::setViewPosition(CVector(0, 0, -10));
    // One for each instance. The callback receives its address as data, so the array has to stay
    // in place until the draw is over.
    struct SKill {
        int handle;
        int calls;
    };
    // Each instance kills itself; the newest also kills the oldest, which
    // the walk has not reached yet.
    SKill kills[3] = {};
    // Start order gives age: kills[0] is the oldest and kills[2] the newest.
    for (SKill& k : kills)
        k.handle = gQuintara->startEffect("drawn", 0, true);
    // Gives the emitters a step of 0.2 seconds before anything is drawn.
    gQuintara->process(0.2f, 0);
    // Captures nothing, so the two handles it compares come from gKilledToo, which must be filled
    // before the draw.
    const auto killer = [](CDisplayList&, CDisplayListNode*, void* data) {
        SKill* k = static_cast<SKill*>(data);
        ++k->calls;
        gQuintara->killEffect(k->handle);
        // True only in the first call for the newest instance, which the walk reaches first. The
        // oldest is then killed while it is still ahead of the walk.
        if (k->calls == 1 && k->handle == gKilledToo[1])
            gQuintara->killEffect(gKilledToo[0]);
    };
    gKilledToo[0] = kills[0].handle;
    gKilledToo[1] = kills[2].handle;
    for (SKill& k : kills)
        ASSERT_TRUE(gQuintara->setEffectSetupDisplayListChainDataCallback(k.handle, killer, &k));
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    // Both volumes are boxes reaching 500 units each way, so that clipping does not keep the
    // effects near the origin from being drawn.
    list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    list->masterClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    // gListInUse is false here, so only the manager's knowledge of its own walk can put off the
    // frees.
    gQuintara->addToDisplayList(*list, 0);
    // Every instance was still walked once, the oldest too though it was
    // already killed.
    for (const SKill& k : kills)
        EXPECT_EQ(1, k.calls);
    // All three were killed, yet none has given up its slot.
    EXPECT_EQ(3, gQuintara->getInstanceCount());
    for (const SKill& k : kills) {
        ASSERT_NE(nullptr, gQuintara->resolve(k.handle));
        EXPECT_FALSE(gQuintara->isEffectActive(k.handle));
    }
    gQuintara->process(1.0f / 30, 0);
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    // Outside the walk a kill frees at once again.
    const int later = gQuintara->startEffect("drawn", 0, true);
    EXPECT_TRUE(gQuintara->killEffect(later));
    EXPECT_EQ(0, gQuintara->getInstanceCount());
}

// The limit lies between the 32767 accepted here and the 40000 refused. The setters return true
// even when a position is dropped: the result says that the handle was found, not that the
// placement was taken.
TEST_F(Quintara, PlacingKeepsPositionsInsideTheLimit)
{
    cachePackaged("sparks");
    const int h = gQuintara->startEffect("sparks", 0, true);
    const CEffectInstance* e = gQuintara->resolve(h);
    CXForm x;
    x.identity();
    x.m[0][1] = 1.0f;  // the orientation becomes the transpose
    x.m[3][0] = 5.0f;
    x.m[3][2] = -32767.0f;
    EXPECT_TRUE(gQuintara->setEffectPositionAndOrientation(h, x));
    EXPECT_EQ(CVector(5, 0, -32767), e->position);
    EXPECT_EQ(1.0f, e->orientation.m[1][0]);
    // Beyond the limit: with a CXForm neither part is taken; with a position
    // and Euler angles the orientation still is.
    x.m[3][1] = 40000.0f;
    // Changes the orientation entry too, so that taking it by mistake would show:
    // orientation.m[1][0] would fall from 1 to 0.
    x.m[0][1] = 0.0f;
    EXPECT_TRUE(gQuintara->setEffectPositionAndOrientation(h, x));
    EXPECT_EQ(CVector(5, 0, -32767), e->position);
    EXPECT_EQ(1.0f, e->orientation.m[1][0]);
    // Zero angles give a 0 at m[1][0], which proves that this overload took the orientation
    // although it dropped the position.
    EXPECT_TRUE(gQuintara->setEffectPositionAndOrientation(h, CVector(0, -40000, 0), kZeroEulerAngles));
    EXPECT_EQ(CVector(5, 0, -32767), e->position);
    EXPECT_EQ(0.0f, e->orientation.m[1][0]);
    EXPECT_FALSE(gQuintara->setEffectPosition(0, CVector(0, 0, 0)));
}

// The first tag has 25 characters and the second exactly 23. A refused attach leaves the instance
// as it was, still with no attachment.
TEST_F(Quintara, AttachingKeepsPointersAndRefusesTagsLongerThan23)
{
    cachePackaged("sparks");
    const int h = gQuintara->startEffect("sparks", 0, true);
    const CEffectInstance* e = gQuintara->resolve(h);
    const CVector at(1, 2, 3);
    CMatrix turned;
    turned.identity();
    EXPECT_FALSE(gQuintara->attachEffectToDeformableModelTag(h, nullptr, &at, &turned, "a_tag_name_longer_than_23"));
    EXPECT_EQ(eEffectAttach_None, e->attachType);
    EXPECT_TRUE(gQuintara->attachEffectToDeformableModelTag(h, nullptr, &at, &turned, "exactly_23_characters__"));
    EXPECT_STREQ("exactly_23_characters__", e->attachTag);
    EXPECT_EQ(eEffectAttach_DeformableModel, e->attachType);
    // Compares addresses, not values: the instance keeps the caller's pointer, so the vector has
    // to live as long as the attachment.
    EXPECT_EQ(&at, e->attachB);
    EXPECT_EQ(-1, e->attachBone);
    // Attached by pointers, the instance follows them every step.
    CVector moving(4, 5, 6);
    // Replaces the tag attachment. The position is copied from the pointer in process, not here,
    // so each change to moving is seen after the next step.
    EXPECT_TRUE(gQuintara->attachEffectPositionAndOrientation(h, &moving, nullptr));
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(CVector(4, 5, 6), e->position);
    moving.x = 9;
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(9.0f, e->position.x);
    // Detaching leaves the last copied position, 9; the later change to 11 is no longer followed.
    EXPECT_TRUE(gQuintara->detachEffect(h));
    moving.x = 11;
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(9.0f, e->position.x);
}

// The frame limit applies when an instance is set up, not when the effect is cached: the effect
// with 97 frames caches without trouble, and only its start returns 0. The instance taken for that
// start is given back at once, so the count is 0.
TEST_F(Quintara, NinetySixFramesSetUpAndNinetySevenFail)
{
    for (int frames : {96, 97}) {
        SQnbHeader h;
        h.body = {0, frames};
        h.body.insert(h.body.end(), frames, 3);  // effect frames, no records
        h.body.insert(h.body.end(), {0, 0, -1, -1, 1, 1, 0});
        const std::string name = "frames" + std::to_string(frames);
        cachePackaged(name.c_str(), h);
        const int handle = gQuintara->startEffect(name.c_str(), 0, true);
        EXPECT_EQ(frames == 96, handle != 0) << frames;
        EXPECT_EQ(frames == 96 ? 1 : 0, gQuintara->getInstanceCount()) << frames;
        // Clears the 96-frame instance, so that the next count starts from zero.
        gQuintara->resetEffectInstances();
    }
    // A failed set-up while the display list is in use waits for process.
    gListInUse = true;
    // The caller gets 0 and so has no handle to the instance that still holds a slot; only process
    // can free it.
    EXPECT_EQ(0, gQuintara->startEffect("frames97", 0, true));
    EXPECT_EQ(1, gQuintara->getInstanceCount());
    gListInUse = false;
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(0, gQuintara->getInstanceCount());
}

// The default is read through the instance, not from the effect's variable, so this shows that
// set-up copied it or falls back to it.
TEST_F(Quintara, InstancesCarryTheDefaultsOfTheirCodeInputs)
{
    SQnbHeader h;
    // A colour code input named "tint" with default 0xFF102030.
    h.body = {1, 31, 0x746E6974, 0, int32_t(0xFF102030u), 0, 0, -3, -1, -1, 1, 1, 0};
    cachePackaged("tinted", h);
    EXPECT_EQ(1, gQuintara->getEffect("tinted")->codeInputCount);
    const int handle = gQuintara->startEffect("tinted", 0, false);
    const CEffectInstance* instance = gQuintara->resolve(handle);
    ASSERT_NE(nullptr, instance);
    // The cast holds because the record's only variable is the colour input, which therefore has
    // index 0.
    const CColorCodeInput* tint = static_cast<const CColorCodeInput*>(gQuintara->getEffect("tinted")->variables[0]);
    EXPECT_STREQ("tint", static_cast<const char*>(tint->name));
    EXPECT_EQ(0xFF102030u, instance->getCodeInputValue(tint));
}

// The rows fit 255 * (1 - (1 - column / 255) ^ (255 / row)), rounded. For row 128 and column 128
// that is 1 - 0.498 ^ 1.992 = 0.7506, times 255 = 191.4, so 191. Row 255 returns the column
// unchanged, and row 0 gives 255 for every column listed but 0.
TEST_F(Quintara, TheFadeTableHasItsTellingRows)
{
    // Paired by position with the nine values of each row below; a new column needs a value in
    // every row and a new loop bound.
    const int columns[] = {0, 1, 2, 16, 64, 128, 192, 254, 255};
    const struct {
        int row;
        int values[9];
    } rows[] = {
        {0, {0, 255, 255, 255, 255, 255, 255, 255, 255}},
        {1, {0, 161, 221, 255, 255, 255, 255, 255, 255}},
        {16, {0, 15, 30, 164, 252, 255, 255, 255, 255}},
        {128, {0, 2, 4, 31, 112, 191, 239, 255, 255}},
        {255, {0, 1, 2, 16, 64, 128, 192, 254, 255}},
    };
    for (const auto& r : rows)
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(r.values[i], CQuintara::lodAlpha[r.row][columns[i]]) << r.row << ", " << columns[i];
}

// The texts the overlay put in a display list, with their places.
struct SOverlayText {
    std::string text;
    uint32_t colour;
    int x, y;
};

// Keeps the order of the nodes, which the test relies on when it picks texts by index. The strings
// are copied, so the result does not depend on the list. The checks are EXPECTs because a gtest
// ASSERT cannot be used in a function that returns a value.
std::vector<SOverlayText> overlayTexts(const CDisplayList& list)
{
    std::vector<SOverlayText> out;
    for (int i = 0; i < list.node2DCount; ++i) {
        const SDisplayList2DNode& node = list.nodes2D[i];
        EXPECT_EQ(10000, node.layer);
        const auto* prim = static_cast<const CDisplayListPrim_Text2D*>(node.userData);
        EXPECT_EQ(eDisplayListPrim_Text2D, prim->type);
        EXPECT_EQ(0xFF000000u, prim->secondColour);
        out.push_back({prim->text, prim->colour, int(prim->x), int(prim->y)});
    }
    return out;
}

// The overlay lists the group-0 instances newest first, with their state in
// its colour; one killed while the list is in use stays listed as Inactive
// until the next process.
TEST_F(Quintara, TheOverlayListsGroupZeroInstancesUntilTheyAreFreed)
{
    cachePackaged("sparks");
    const int older = gQuintara->startEffect("sparks", 0, true);
    // In group 1, so it must not appear in the overlay's rows or in its count.
    gQuintara->startEffect("sparks", 1, true);
    const int newer = gQuintara->startEffect("sparks", 0, true);
    ASSERT_TRUE(gQuintara->setEffectPosition(newer, CVector(1.5f, -2, 300)));
    // A debug font with a cell of 10 x 20 pixels at scale 1.5.
    CBitFont font;
    font.maxCharWidth = 10;
    font.maxCharHeight = 20;
    font.scale = 1.5f;
    // Puts the old font back however the test ends, also when an ASSERT returns early. It is
    // declared after font and so destroyed before it, which keeps gEdFont from pointing at a dead
    // local.
    struct SFontSwap {
        const CBitFont* saved = gEdFont;
        ~SFontSwap() { gEdFont = saved; }
    } swap;
    gEdFont = &font;
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    gQuintara->addDebugToDisplayList(*list);
    EXPECT_EQ(0, list->node2DCount) << "drawn only while the overlay is on";

    gQuintara->debugDisplay = true;
    gQuintara->avgProcessTime = gQuintara->avgRenderTime = -1.0f;  // as at start-up
    gListInUse = true;
    ASSERT_TRUE(gQuintara->killEffect(newer));
    gQuintara->addDebugToDisplayList(*list);
    std::vector<SOverlayText> texts = overlayTexts(*list);
    // Four label and value pairs, five column titles, and two rows of five. The rows therefore
    // start at indices 13 and 18.
    ASSERT_EQ(8u + 5u + 2 * 5u, texts.size());
    char cached[64];
    // Built from the effect's own size, so the test does not depend on how large the structures
    // are on the host.
    std::snprintf(cached, sizeof cached, "1 (%.2fKB)", gQuintara->getEffect("sparks")->getMemorySizeInBytes() / 1024.0f);
    const struct {
        const char* text;
        uint32_t colour;
    } head[] = {
        {"Cached effects", 0xFF2040F0u}, {cached, 0xFFFFFFFFu},
        {"Process", 0xFF2040F0u},        {"-1.0000 ms", 0xFFFFFFFFu},
        {"Active effects", 0xFF2040F0u}, {"2 (0.00KB of 200.00KB)", 0xFFFFFFFFu},
        {"Render", 0xFF2040F0u},         {"-1.0000 ms", 0xFFFFFFFFu},
        {"Handle", 0xFF2040F0u},         {"Name", 0xFF2040F0u},
        {"State", 0xFF2040F0u},          {"Age (s)", 0xFF2040F0u},
        {"Position", 0xFF2040F0u},
    };
    for (size_t i = 0; i < sizeof head / sizeof head[0]; ++i) {
        EXPECT_EQ(head[i].text, texts[i].text) << i;
        EXPECT_EQ(head[i].colour, texts[i].colour) << i;
    }
    EXPECT_EQ(750, texts[2].x);
    EXPECT_EQ(900, texts[3].x);
    EXPECT_EQ(texts[0].x + 200, texts[1].x);
    const int x0 = texts[0].x, y0 = texts[0].y;
    EXPECT_EQ(y0 + 30, texts[4].y);
    // Column starts in characters. A cell is 10 * 1.5 = 15 pixels wide and 20 * 1.5 = 30 high, so
    // column 6 begins 90 pixels to the right of x0 and the first row lies four lines, 120 pixels,
    // below y0.
    const int columns[] = {0, 6, 22, 28, 34};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(x0 + columns[i] * 15, texts[8 + i].x) << i;
        EXPECT_EQ(y0 + 90, texts[8 + i].y) << "the titles sit two lines below";
        EXPECT_EQ(x0 + columns[i] * 15, texts[13 + i].x) << i;
        EXPECT_EQ(y0 + 120, texts[13 + i].y);
        EXPECT_EQ(y0 + 150, texts[18 + i].y);
    }
    char handle[16];
    std::snprintf(handle, sizeof handle, "%08X", unsigned(newer));
    EXPECT_EQ(handle, texts[13].text);
    EXPECT_EQ("sparks", texts[14].text);
    EXPECT_EQ(0xFFFFFF80u, texts[14].colour);
    EXPECT_EQ("Inactive", texts[15].text);
    EXPECT_EQ(0x80808080u, texts[15].colour);
    EXPECT_EQ("1.5, -2.0, 300.0", texts[17].text);
    std::snprintf(handle, sizeof handle, "%08X", unsigned(older));
    EXPECT_EQ(handle, texts[18].text);
    EXPECT_EQ("Active", texts[20].text);
    EXPECT_EQ(0xFF20F040u, texts[20].colour);
    EXPECT_EQ("0.0", texts[21].text);

    gListInUse = false;
    // Frees the killed instance and ages the other by 0.25 seconds.
    gQuintara->process(0.25f, 0);
    std::unique_ptr<CDisplayList> next(new CDisplayList);
    gQuintara->addDebugToDisplayList(*next);
    texts = overlayTexts(*next);
    // One row is left, at indices 13 to 17, so its age is now text 16.
    ASSERT_EQ(8u + 5u + 5u, texts.size());
    // Two instances are still alive, but the one in group 1 is not counted. Before the step the
    // count was 2 because it included the Inactive one.
    EXPECT_EQ("1 (0.00KB of 200.00KB)", texts[5].text);
    EXPECT_EQ("0.0000 ms", texts[3].text);
    // 0.25 is exact in binary, so one decimal is a tie, and printf rounds it to the even digit.
    EXPECT_EQ("0.2", texts[16].text);
    // The manager is shared by all the tests, so the overlay is switched off again.
    gQuintara->debugDisplay = false;
}

// The program's install fills the entries of the lower layers' tables.
TEST_F(Quintara, InstallFillsTheEffectEntries)
{
    installParticleFx();
    ASSERT_NE(nullptr, gGameBaseSystems.packageHandlers[eGamePackageHandler_qnt]);
    HostBytes bytes = qnbBytes();
    CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    gGameBaseSystems.packageHandlers[eGamePackageHandler_qnt](0, "installed.qnt", stream);
    EXPECT_TRUE(gAnimationEffectHooks.cacheEffect("Installed", error, warnings));
    const int h = gAnimationEffectHooks.startEffect("installed", 0, true);
    ASSERT_NE(nullptr, gQuintara->resolve(h));
    // Null pointers are accepted, and the bone number is stored all the same.
    EXPECT_TRUE(gAnimationEffectHooks.attachToBone(h, nullptr, nullptr, nullptr, 4));
    EXPECT_EQ(4, gQuintara->resolve(h)->attachBone);
    EXPECT_TRUE(gAnimationEffectHooks.attachSkeletalEmitter(h, nullptr, nullptr, nullptr));
    EXPECT_EQ(eEffectAttach_SkeletalEmitter, gQuintara->resolve(h)->attachType);
    // The cached effect's length, and no skeletal emitter among its modules;
    // an effect that is not cached is not described.
    float length = -1;
    bool skeletal = true;
    EXPECT_TRUE(gAnimationEffectHooks.describeEffect("installed", &length, &skeletal));
    EXPECT_EQ(gQuintara->getEffect("installed")->duration, length);
    EXPECT_FALSE(skeletal);
    EXPECT_FALSE(gAnimationEffectHooks.describeEffect("missing", &length, &skeletal));
    // Instances are cleared before the cache, so no instance is left using an effect that is
    // dropped.
    gLevelPrepSystems.resetEffectInstances();
    EXPECT_EQ(nullptr, gQuintara->resolve(h));
    gLevelPrepSystems.resetQuintaraEffectCache();
    EXPECT_EQ(nullptr, gQuintara->getEffect("installed"));
}

}  // namespace quintaratest
