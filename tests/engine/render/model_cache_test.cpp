// The rigid model cache and model instances.
#include <cstring>
#include <string>

#include "engine/core/heap.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/display_list.h"
#include "engine/render/mesh.h"
#include "engine/render/model.h"
#include "tests/engine/render/model_fixture.h"

namespace {

// A mesh-only model without materials: small enough for hundreds of files.
SSmbBuild bareModel()
{
    SSmbBuild b;
    // The model has no material list, so the part's material index is -1.
    b.meshParts.push_back(smbTrianglePart("body", -1));
    return b;
}

// Three mesh parts, a collision part and a tag part over ten frames; part p
// at frame f sits at (f, 0, 0).
SSmbBuild tenFrameModel()
{
    SSmbBuild b;
    b.materials.push_back(smbPlainMaterial());
    b.meshParts.push_back(smbTrianglePart("Wheel_L", 0));
    b.meshParts.push_back(smbTrianglePart("wheel_r", 0));
    b.meshParts.push_back(smbTrianglePart("hood", 0));
    SSmbCollisionPart hull;
    hull.name = "wheel_hull";
    // The hull and the tag share the wheel prefix with two mesh parts, so a name pattern can be
    // seen to reach across all three kinds of part.
    b.collisionParts.push_back(hull);
    b.tagParts.push_back("wheel_tag");
    b.frameCount = 10;
    // Keys are stored frame by frame, and within a frame part by part: 10 frames of 5 parts make
    // 50 keys. The five are the three mesh parts, the collision part and the tag part.
    for (int f = 0; f < 10; ++f)
        for (int p = 0; p < 5; ++p)
            b.keys.push_back(smbTurnKey(0, (float)f, 0, 0));
    return b;
}

// A mesh part carrying two morph targets of three vertices.
SSmbBuild morphModel()
{
    SSmbBuild b = bareModel();
    SMorphBuildTarget target;
    // The data is 3 * 28 = 84 zeros, 28 for each vertex of the triangle.
    target.vertices.assign(3 * 28, 0);
    // The same target is used twice, which is what the morphTargetCount of 2 in the memory test
    // goes back to.
    b.meshParts[0].packet.morphs = {target, target};
    return b;
}

// Both heaps are added up, so a loss shows whichever of them the memory came from.
long heapLevel()
{
    return (long)gOurHeap.usedBytes + gOurMem2Heap.usedBytes;
}

std::string modelName(int i)
{
    return "m" + std::to_string(i);
}

// Adds a loader that keeps the error text, so that a failed expectation can print it. A successful
// load takes a reference which the caller holds until removeReference.
class RenderModelCacheTest : public RenderModelTest {
protected:
    CModel* load(const char* name)
    {
        FastString error;
        CStrList warnings;
        CModel* model = CModelCache::load(name, error, warnings);
        lastError = (const char*)error;
        return model;
    }
    std::string lastError;
};

TEST_F(RenderModelCacheTest, AFullCacheOfReferencedModelsRefusesTheNext)
{
    // The loop runs to kModelCacheSize inclusive, giving one file more than the cache has slots.
    for (int i = 0; i <= kModelCacheSize; ++i)
        addModel(modelName(i), bareModel());
    mountDisc();
    // The references from these loads are kept, so no model can be purged when the next one asks
    // for a slot.
    for (int i = 0; i < kModelCacheSize; ++i)
        ASSERT_NE(load(modelName(i).c_str()), nullptr) << i << lastError;
    EXPECT_EQ(load(modelName(kModelCacheSize).c_str()), nullptr);
    EXPECT_EQ(lastError, "Model cache full. The cache can store a maximum of 256 files.");

    // With some unreferenced, they are purged and the load succeeds; the
    // survivors keep their order in the lowest slots.
    CModelCache::removeReference(CModelCache::cacheList[3]);
    // m3 and m7 are now without references but still occupy their slots; it is the next load that
    // purges them.
    CModelCache::removeReference(CModelCache::cacheList[7]);
    CModel* last = load(modelName(kModelCacheSize).c_str());
    ASSERT_NE(last, nullptr) << lastError;
    // Two of the 256 went and one came, which leaves 255.
    EXPECT_EQ(CModelCache::cacheUsedCount, kModelCacheSize - 1);
    // The purge closes the gaps: without m3 and m7 the order is m0, m1, m2, m4, m5, m6, m8, so
    // slot 3 holds m4 and slot 6 holds m8.
    EXPECT_STREQ(CModelCache::cacheList[3]->name, "m4");
    EXPECT_STREQ(CModelCache::cacheList[6]->name, "m8");
    // A moved model must have its own index updated too, or it would no longer agree with its
    // place in the list.
    EXPECT_EQ(CModelCache::cacheList[6]->cacheIndex, 6);
    // The 254 survivors fill slots 0 to 253, so the new model lands in slot 254.
    EXPECT_EQ(last->cacheIndex, kModelCacheSize - 2);
    // A second request shares the model.
    EXPECT_EQ(load("M256"), last);
    EXPECT_EQ(last->referenceCount, 2);
}

TEST_F(RenderModelCacheTest, MissingModelsUseThePlaceholderUnderTheirOwnName)
{
    FastString error;
    CStrList warnings;
    mountDisc();
    // At this point the disc has no placeholder either, so the load fails outright and the error
    // names the file asked for.
    EXPECT_EQ(load("ghost"), nullptr);
    EXPECT_EQ(lastError, "Can't open file models\\ghost.smb");
    // The failed slot is not found again by name, nor by the empty name
    // its cleared name would match.
    EXPECT_EQ(CModelCache::findByName("ghost"), nullptr);
    EXPECT_EQ(CModelCache::findByName(""), nullptr);

    addModel("placeholder", bareModel());
    // The disc is mounted again so that the model just added can be found.
    mountDisc();
    CModel* model = load("ghost.gmf");
    ASSERT_NE(model, nullptr) << lastError;
    // The model keeps the requested name, extension included, and not the name of the placeholder
    // file.
    EXPECT_STREQ(model->name, "ghost.gmf");
    ASSERT_FALSE(sWarnings.empty());
    EXPECT_EQ(sWarnings.back(), "MODEL: MODEL: *ERROR* 'ghost.gmf' was NOT FOUND! - using placeholder.\n");
}

TEST_F(RenderModelCacheTest, HeaderChunkThenFullChunkMakeOneModel)
{
    const SSmbBuild b = tenFrameModel();
    const HostBytes header = buildSmbHeader(b);
    const HostBytes whole = buildSmb(b);
    CInStreamMemory headerStream(header.data(), (int)header.size());
    // The two chunks spell the name differently, Cart and cart, and must still meet in the same
    // cache entry.
    CModelCache::packageHandler__ssmf(0, "Cart", headerStream);
    ASSERT_EQ(CModelCache::cacheUsedCount, 1);
    CModel* model = CModelCache::cacheList[0];
    EXPECT_TRUE(model->headerOnly);
    // After the header chunk the parts and their mesh objects exist, but there is no geometry to
    // draw yet.
    EXPECT_FALSE(model->parts[0].mesh->isDrawable());
    // Reading a chunk takes no reference; one comes with a later load.
    EXPECT_EQ(model->referenceCount, 0);

    CInStreamMemory wholeStream(whole.data(), (int)whole.size());
    CModelCache::packageHandler__smf(0, "cart", wholeStream);
    EXPECT_EQ(CModelCache::cacheUsedCount, 1);
    // The old pointer is used on purpose: the full chunk has to fill in the existing object, since
    // others may already point to it.
    EXPECT_FALSE(model->headerOnly);
    EXPECT_TRUE(model->parts[2].mesh->isDrawable());
    EXPECT_STREQ(model->name, "cart");
    // The palette keeps its one reference per entry through the second
    // reading.
    EXPECT_EQ(entry(model->materialPal[0])->referenceCount, 1);

    // A second full chunk of that name is ignored.
    CInStreamMemory again(whole.data(), (int)whole.size());
    CModelCache::packageHandler__smf(0, "CART", again);
    EXPECT_EQ(CModelCache::cacheUsedCount, 1);
    // The stream is still at its start, so the repeated chunk was turned away before a single byte
    // was read.
    EXPECT_EQ(again.tell(), 0);
}

// A header read twice (header chunk, then full chunk) and a full reading
// that fails both give back everything once the model goes.
TEST_F(RenderModelCacheTest, RereadAndFailedModelsGiveTheirMemoryBack)
{
    const SSmbBuild b = morphModel();
    const HostBytes header = buildSmbHeader(b);
    const HostBytes whole = buildSmb(b);
    // The cut copy lacks just its last byte, so the header is whole and the failure comes in the
    // full reading.
    const HostBytes cut(whole.begin(), whole.end() - 1);
    struct SCase {
        const char* what;
        bool cached;
        const HostBytes* second;
        bool loads;
    };
    const SCase cases[] = {
        {"header chunk then full chunk", true, &whole, true},
        {"header read then a whole file", false, &whole, true},
        {"header read then a cut file", false, &cut, false},
    };
    CModelCache::initted = true;
    for (const SCase& c : cases) {
        long level = 0;
        // Round 0 may leave allocations that stay for good, so the level is taken at the start of
        // round 1. The remaining 19 rounds must then end at exactly that level; a loss in each
        // round would add up.
        for (int round = 0; round < 20; ++round) {
            if (round == 1)
                level = heapLevel();  // after the first round's lasting allocations
            if (c.cached) {
                CInStreamMemory headerStream(header.data(), (int)header.size());
                CModelCache::packageHandler__ssmf(0, "morpher", headerStream);
                CInStreamMemory wholeStream(c.second->data(), (int)c.second->size());
                CModelCache::packageHandler__smf(0, "morpher", wholeStream);
                CModel* model = CModelCache::findByName("morpher");
                ASSERT_NE(model, nullptr) << c.what;
                EXPECT_EQ(model->parts[0].mesh->morphTargetCount, 2) << c.what;
                // Models from chunks hold no reference, so this purge destroys the model and the
                // next round starts without it.
                CModelCache::removeUnused(false);
            } else {
                // This model bypasses the cache and is destroyed at the end of each round, before
                // the heap is compared.
                CModel model;
                FastString error;
                CInStreamMemory headerStream(header.data(), (int)header.size());
                ASSERT_TRUE(model.loadHeader(headerStream, error)) << c.what << (const char*)error;
                EXPECT_EQ(readModel(model, *c.second, error), c.loads) << c.what << (const char*)error;
                // The count from the header must also hold after a second reading that failed, and
                // must not have doubled after one that worked.
                EXPECT_EQ(model.parts[0].mesh->morphTargetCount, 2) << c.what;
            }
        }
        EXPECT_EQ(heapLevel(), level) << c.what;
    }
}

TEST_F(RenderModelCacheTest, BadChunksAreFatal)
{
    SSmbBuild b = bareModel();
    b.versions[0] = 20;
    const HostBytes bad = buildSmb(b);
    CInStreamMemory stream(bad.data(), (int)bad.size());
    // A death test runs its statement in a child process, so the cache and the stream of this
    // process stay as they were. The expected text is a regular expression.
    EXPECT_DEATH(CModelCache::packageHandler__smf(0, "crate", stream),
                 "Model 'crate' in package is corrupt.  CModel - Incorrect .SMB file version 20");
    const HostBytes good = buildSmb(bareModel());
    CInStreamMemory goodStream(good.data(), (int)good.size());
    // The name is one character over the limit of 47, and the stream is well formed, so the length
    // alone can be the cause.
    const std::string longName(48, 'c');
    EXPECT_DEATH(CModelCache::packageHandler__ssmf(0, longName.c_str(), goodStream),
                 "Name c+ is 48 characters long. Max is 47");
}

TEST_F(RenderModelCacheTest, InstancesShareTheModelAndCountReferences)
{
    addModel("cart", tenFrameModel());
    mountDisc();
    FastString error;
    CStrList warnings;
    CModel* shared = nullptr;
    {
        CModelInstance a("cart");
        {
            CModelInstance b("CART");
            ASSERT_TRUE(a.cache(error, warnings)) << (const char*)error;
            ASSERT_TRUE(b.cache(error, warnings)) << (const char*)error;
            shared = a.getModelPtr();
            EXPECT_EQ(b.getModelPtr(), shared);
            EXPECT_EQ(shared->referenceCount, 2);
        }
        EXPECT_EQ(shared->referenceCount, 1);
        // Giving an instance another name drops its hold on the model at once, without waiting for
        // the destructor.
        a.setModelName("other");
        EXPECT_EQ(shared->referenceCount, 0);
    }
    // The destructor of a must not give back the reference a second time. The pointer can still be
    // read because an unreferenced model stays cached until a purge.
    EXPECT_EQ(shared->referenceCount, 0);

    CModelInstance unnamed;
    EXPECT_FALSE(unnamed.cache(error, warnings));
    EXPECT_STREQ((const char*)error, "No model name specified");
    // The gap before the comma in the message is the empty model name; the parentheses are escaped
    // because the text is a regular expression.
    EXPECT_DEATH(unnamed.getEndFrame(),
                 "Tried to do something with model , but modelPtr not set.  \\(CModelInstance::cache not called.\\)");
}

TEST_F(RenderModelCacheTest, FramesPercentsAndPartsOfAnInstance)
{
    addModel("cart", tenFrameModel());
    addModel("block", oneMeshModel());
    mountDisc();
    FastString error;
    CStrList warnings;
    CModelInstance cart("cart");
    ASSERT_TRUE(cart.cache(error, warnings)) << (const char*)error;
    cart.setToPercent(0.5f);
    // Ten frames end at frame 9, so half way is 0.5 * 9 = 4.5.
    EXPECT_FLOAT_EQ(cart.getCurrentFrame(), 4.5f);
    EXPECT_FLOAT_EQ(cart.getCurrentPercent(), 0.5f);
    CXForm tag;
    ASSERT_TRUE(cart.getTagToBodyMatrix("WHEEL_TAG", &tag));
    // The tag sits at x = 4 in frame 4 and x = 5 in frame 5, so frame 4.5 must blend the two. Row
    // 3 of the matrix holds the translation.
    EXPECT_FLOAT_EQ(tag.m[3][0], 4.5f);
    cart.setToFrame(20.0f);
    // A frame past the end is held at the last one, 9, and does not wrap around.
    EXPECT_FLOAT_EQ(cart.getCurrentFrame(), 9.0f);
    EXPECT_FLOAT_EQ(cart.getEndFrame(), 9.0f);
    // The box follows the frame: the triangles span x 0..1 at offset 9.
    EXPECT_FLOAT_EQ(cart.getBoundingBox().min.x, 9.0f);
    EXPECT_FLOAT_EQ(cart.getBoundingBox().max.x, 10.0f);

    EXPECT_EQ(cart.findPartByName("WHEEL_R"), 1);
    // The search by name covers mesh parts, so the tag is not found here although
    // getTagToBodyMatrix found it.
    EXPECT_EQ(cart.findPartByName("wheel_tag"), -1);
    // The pattern matches Wheel_L, wheel_r, wheel_hull and wheel_tag, but not hood, which stays
    // enabled.
    EXPECT_EQ(cart.enablePartsByNamePattern("wheel*", false), 4);
    EXPECT_FALSE(cart.getPartStatus(0));
    EXPECT_TRUE(cart.getPartStatus(2));
    // The result counts matches and not changes: four of the five parts were already off.
    EXPECT_EQ(cart.enablePartsByNamePattern("*", false), 5);
    // Setting the status of part -1 is quietly ignored, so the result of a failed search can be
    // passed straight in. Reading it is fatal.
    cart.setPartStatus(-1, true);
    EXPECT_DEATH(cart.getPartStatus(-1), "Invalid part index -1.\nModel cart only has 3 parts.");
    // Index 5 is the first one past the five parts with a status, while the message counts the
    // three mesh parts.
    EXPECT_DEATH(cart.setPartStatus(5, true), "Invalid part index 5.\nModel cart only has 3 parts.");

    CModelInstance block("block");
    ASSERT_TRUE(block.cache(error, warnings)) << (const char*)error;
    EXPECT_EQ(block.getPartXforms(), nullptr);
    block.setToFrame(5.0f);
    EXPECT_FLOAT_EQ(block.getCurrentFrame(), 0.0f);
    // With an end frame of 0 the percentage must come out as 0 and not as a division of zero by
    // zero.
    EXPECT_FLOAT_EQ(block.getCurrentPercent(), 0.0f);
}

TEST_F(RenderModelCacheTest, MemoryReportListsReferencedModelsByName)
{
    addModel("zeta", bareModel());
    addModel("Alpha", bareModel());
    addModel("unused", bareModel());
    mountDisc();
    ASSERT_NE(load("zeta"), nullptr);
    ASSERT_NE(load("Alpha"), nullptr);
    // This model stays in the cache without a reference, so the report has to pass over it in both
    // the lines and the total.
    CModelCache::removeReference(load("unused"));
    // Both listed models are built alike, so one size serves for both lines and twice that size
    // for the total.
    const int bytes = CModelCache::findByName("zeta")->getMemoryUsage(-1, false);

    COutStreamMemory out;
    CModelCache::memoryUsageReport(out, true);
    const std::string text((const char*)out.getBuffer(), (size_t)out.getLength());
    char expected[512];
    // Names are padded to 45 columns on the left and numbers are aligned right in 10, 8 and 8.
    // Alpha comes before zeta although it was loaded second, so the report is sorted.
    std::snprintf(expected, sizeof expected,
                  "%-45s%10s%8s%8s\n%-45s%10s%8s%8s\n%-45s%10d%8d%8d\n%-45s%10d%8d%8d\n--------------\n%-45s%10d\n",
                  "model", "bytes", "parts", "frames", "-----------", "-----", "-----", "------", "Alpha", bytes, 1, 1,
                  "zeta", bytes, 1, 1, "TOTAL for 2 models", 2 * bytes);
    EXPECT_EQ(text, expected);

    COutStreamMemory brief;
    CModelCache::memoryUsageReport(brief, false);
    // The brief form is a single line giving the total in units of 1024 bytes, rounded to one
    // decimal.
    std::snprintf(expected, sizeof expected, "2 simple models: %.1fK\n", 2 * bytes / 1024.0);
    EXPECT_EQ(std::string((const char*)brief.getBuffer(), (size_t)brief.getLength()), expected);
}

TEST_F(RenderModelCacheTest, KillWithModelsStillReferencedIsFatal)
{
    addModel("cart", bareModel());
    mountDisc();
    ASSERT_NE(load("cart"), nullptr);
    // The reference from the load above is still held, which makes the shut-down fatal. It happens
    // in the child process, so this one keeps its cache for TearDown.
    EXPECT_DEATH(CModelCache::kill(), "1 model left in the smf cache.  See debug output for more info.");
}

}  // namespace
