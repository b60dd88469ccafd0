// The global water: its file (against hand-written bytes, refusals and
// truncation), the frame cycle, the height queries, the stitched patches,
// the still grid, the patch levels and the level set's steps.
#include "engine/render/water.h"

#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/vector.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/wiirend.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_set_draw.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/wdf_builder.h"

#include <memory>
#include <set>
#include <string>

namespace watertest {

// Loads from memory through the stream form of loadBinary. The message is copied out before the
// local string goes away; callers that only need the result leave error null.
bool loadWater(const HostBytes& bytes, std::string* error = nullptr)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    FastString message;
    const bool ok = gWater->loadBinary(in, message);
    if (error)
        *error = (const char*)message;
    return ok;
}

// A file of frames x N x N heights, value (frame * 7 + z * 3 + x) wrapped
// into a signed byte.
SWdfBuild rampWater(uint32_t frames, uint32_t n, float scale = 0.5f)
{
    SWdfBuild build;
    build.frameCount = frames;
    build.gridSize = n;
    build.heightScale = scale;
    // The order of the loops is the order in the file: frame outermost, x innermost. With n = 8,
    // frame 1, z 2, x 3 lands at index 64 + 16 + 3 = 83 with the value 7 + 6 + 3 = 16. On a grid
    // of 128 the last sample of frame 0 is 381 + 127 = 508, which wraps to -4.
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t z = 0; z < n; ++z)
            for (uint32_t x = 0; x < n; ++x)
                build.heights.push_back((int8_t)(f * 7 + z * 3 + x));
    return build;
}

// Works on the global water and level set, so everything it changes there is either saved and put
// back or cleared by kill.
class WaterTest : public RenderTest
{
protected:
    // These initialisers run when the fixture is constructed, before SetUp changes anything, so
    // they hold the values the test found.
    SWaterWorldHooks savedHooks = gWaterWorldHooks;
    uint8_t savedSetWater = gPortalSet->waterEnabled;
    float savedSetHeight = gPortalSet->waterHeight;

    void SetUp() override
    {
        RenderTest::SetUp();
        installWorldWaterServices();
        gPortalSet->waterEnabled = 1;
        // Differs from the 0 given to gWater->height, so a test can tell which of the two a query
        // answered with.
        gPortalSet->waterHeight = -3.0f;
        gWater->enabled = 1;
        gWater->height = 0;
    }
    void TearDown() override
    {
        gWater->kill();
        gWaterWorldHooks = savedHooks;
        gPortalSet->waterEnabled = savedSetWater;
        gPortalSet->waterHeight = savedSetHeight;
        RenderTest::TearDown();
    }
};

TEST_F(WaterTest, BuilderMatchesHandWrittenBytes)
{
    SWdfBuild build;
    build.frameCount = 2;
    build.gridSize = 2;
    build.heightScale = 0.5f;
    build.heights = {1, -1, 2, -2, 127, -128, 0, 5};
    // A header of twenty bytes, little-endian: the magic, a zero word, frame count 2, grid size 2
    // and the scale, 0.5 being 0x3F000000. The heights follow as signed bytes, -1 as 0xFF and -128
    // as 0x80.
    const HostBytes expected = {'W', 'D', 'F', '2', 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x3F,
                                1, 0xFF, 2, 0xFE, 0x7F, 0x80, 0, 5};
    EXPECT_EQ(expected, buildWdf(build));

    ASSERT_TRUE(loadWater(buildWdf(build)));
    EXPECT_EQ(2, gWater->frameCount);
    EXPECT_EQ(2, gWater->gridSize);
    EXPECT_EQ(0, gWater->frame);
    EXPECT_FLOAT_EQ(0.5f, CWater::pcMult);
    // sample takes x first, then z. Frame 0 holds 1, -1, 2, -2, so (1, 0) is the second value and
    // (1, 1) the fourth.
    EXPECT_EQ(-1, gWater->sample(1, 0));
    EXPECT_EQ(-2, gWater->sample(1, 1));
    // One call moves on one frame even with no time passed. Frame 1 starts at the fifth height, so
    // sample (1, 0) becomes the sixth, -128.
    gWater->process(0);
    EXPECT_EQ(-128, gWater->sample(1, 0));
}

TEST_F(WaterTest, HeaderRefusals)
{
    struct SCase {
        const char* what;
        // Four bytes with no terminating zero, so it can be copied with memcpy but not used as a
        // string.
        char magic[4];
        // Unsigned, because the limits must hold for values with the top bit set. Read as signed,
        // 0x80000000 would be negative and slip under the limit of 128.
        uint32_t frames, size;
        const char* error;  // null: loads
    } cases[] = {
        {"wrong magic", {'W', 'D', 'F', '1'}, 1, 2, "CWater::loadBinary - Invalid WDF file.  WDF1 != WDF2\n"},
        {"lower case", {'w', 'd', 'f', '2'}, 1, 2, "CWater::loadBinary - Invalid WDF file.  wdf2 != WDF2\n"},
        {"largest grid", {'W', 'D', 'F', '2'}, 1, 128, nullptr},
        {"oversize grid", {'W', 'D', 'F', '2'}, 1, 129,
         "Precomputed water cannot be converted from size(129) to Gen2 size(128)"},
        {"huge grid", {'W', 'D', 'F', '2'}, 1, 0x80000000u,
         "Precomputed water cannot be converted from size(2147483648) to Gen2 size(128)"},
        {"grid of 0", {'W', 'D', 'F', '2'}, 1, 0, "CWater::loadBinary - the water file has a grid size of 0"},
        {"no frames", {'W', 'D', 'F', '2'}, 0, 2, "CWater::loadBinary - the water file has no frames"},
        {"huge frame count", {'W', 'D', 'F', '2'}, 0xFFFFFFFFu, 128,
         "CWater::loadBinary - the water file is too short for 4294967295 frames of 128 x 128"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The heights are built for a grid of at most 128, so that the cases with huge sizes do
        // not really fill such a grid. The header fields are overwritten afterwards, and the data
        // stays that of one frame.
        SWdfBuild build = rampWater(1, c.size <= 128 ? c.size : 1);
        std::memcpy(build.magic, c.magic, 4);
        build.frameCount = c.frames;
        build.gridSize = c.size;
        std::string error;
        EXPECT_EQ(c.error == nullptr, loadWater(buildWdf(build), &error));
        // A successful load must leave the message empty as well.
        EXPECT_EQ(c.error ? c.error : "", error);
        // Drops what the accepted case loaded, so that each case starts without water.
        gWater->kill();
    }
}

TEST_F(WaterTest, TruncatedFilesAreRefusedWithoutHeightMaps)
{
    // The file is 20 + 3 x 16 = 68 bytes. The lengths cut it to nothing, inside the magic, one
    // byte short of the header, right after the header, and one height short at 67.
    const HostBytes whole = buildWdf(rampWater(3, 4));
    for (size_t length : {size_t(0), size_t(3), size_t(19), size_t(20), whole.size() - 1}) {
        SCOPED_TRACE(length);
        const HostBytes part(whole.begin(), whole.begin() + (long)length);
        std::string error;
        EXPECT_FALSE(loadWater(part, &error));
        EXPECT_FALSE(error.empty());
        // A refused file must not leave part of its state behind: neither height maps nor a frame
        // count.
        EXPECT_EQ(nullptr, CWater::precomp);
        EXPECT_EQ(0, gWater->frameCount);
    }
    // The surface answers with the set's height without height maps.
    const CVector p(1, 0, 1);
    EXPECT_FLOAT_EQ(-3.0f, gWater->getDynamicHeight(&p));
}

TEST_F(WaterTest, ProcessCyclesTheFrames)
{
    ASSERT_TRUE(loadWater(buildWdf(rampWater(3, 2))));
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        // The time passed differs on every call, from 0 to 0.9, yet each call moves on exactly one
        // frame. With three frames the third call wraps to 0.
        gWater->process(i * 0.3f);
        seen.push_back(gWater->frame);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 0, 1}), seen);
}

TEST_F(WaterTest, DynamicHeightIsExactAtSamplesAndBilinearBetween)
{
    ASSERT_TRUE(loadWater(buildWdf(rampWater(2, 8, 0.25f))));
    // The second argument has no part in the heights read below; 99 would show up at once if it
    // did.
    gWater->setHeight(10.0f, 99.0f);
    // Moves to frame 1, whose values are 7 higher than those of frame 0, so reading the wrong
    // frame would be noticed.
    gWater->process(0);
    // Samples lie 2.5 units apart, and the range covers more than one repeat of the 8 x 8 grid
    // with negative positions included.
    for (int i = -9; i <= 17; i += 2) {
        for (int j = -9; j <= 17; j += 3) {
            const CVector p(2.5f * i, 0, 2.5f * j);
            // The mask wraps negative indices too: -9 & 7 is 7. At i = j = -9 the sample is 7 + 21
            // + 7 = 35 and the height 10 + 8.75 = 18.75. All these numbers are exact in a float,
            // so EXPECT_EQ can be used.
            const int s = (int8_t)(7 + (j & 7) * 3 + (i & 7));
            EXPECT_EQ(10.0f + 0.25f * s, gWater->getDynamicHeight(&p)) << i << "," << j;
        }
    }
    // Half way between samples 1 and 2 along x, on row 0 of frame 1.
    const CVector mid(3.75f, 0, 0);
    // 3.75 / 2.5 is 1.5, halfway between the values 8 and 9, so 8.5 x 0.25 is added to 10 and
    // gives 12.125.
    EXPECT_FLOAT_EQ(10.0f + 0.25f * (7 + 1.5f), gWater->getDynamicHeight(&mid));
    // Just below zero lies in cell -1 (sample 7 of the wrapped row).
    const CVector below(-1.25f, 0, 0);
    // -1.25 / 2.5 is -0.5, which has to round down to cell -1; cutting towards zero would pick
    // cell 0. The values 14 and 7 average 10.5, giving 12.625.
    EXPECT_FLOAT_EQ(10.0f + 0.25f * 0.5f * ((7 + 7) + 7), gWater->getDynamicHeight(&below));
}

TEST_F(WaterTest, GetHeightNeedsTheSetsWater)
{
    ASSERT_TRUE(loadWater(buildWdf(rampWater(1, 2))));
    gWater->setHeight(4.0f, 0);
    float result = 123.0f;
    // Water must be switched on both in the level set and in gWater. If either is off, getHeight
    // returns false, and the result is left as the caller had it.
    gPortalSet->waterEnabled = 0;
    EXPECT_FALSE(gWater->getHeight(CVector(0, 0, 0), &result));
    EXPECT_EQ(123.0f, result);
    gPortalSet->waterEnabled = 1;
    gWater->enabled = 0;
    EXPECT_FALSE(gWater->getHeight(CVector(0, 0, 0), &result));
    gWater->enabled = 1;
    // The result pointer may be null when the caller only asks whether there is water.
    EXPECT_TRUE(gWater->getHeight(CVector(2.5f, 0, 0), nullptr));
    EXPECT_TRUE(gWater->getHeight(CVector(2.5f, 0, 0), &result));
    EXPECT_FLOAT_EQ(4.0f + 0.5f * 1, result);
}

// Vertex indices a patch's triangles use.
std::set<int> usedVertices(const SWaterPatch& patch)
{
    // Collected from the index list and not from the vertices, since stitching leaves out a vertex
    // by no longer naming it in a triangle.
    std::set<int> used;
    for (int i = 0; i < patch.triangleCount * 3; ++i)
        used.insert(patch.faceList[i]);
    return used;
}

TEST_F(WaterTest, PatchesStitchToCoarserNeighbours)
{
    ASSERT_TRUE(loadWater(buildWdf(rampWater(1, 2))));
    // Without coarser neighbours a level holds two triangles per cell and
    // uses every vertex.
    for (int level = 0; level < CWater::kLevels; ++level) {
        // Level 0 is a single cell with 2 triangles and 4 vertices; level 4 has 16 x 16 cells, 512
        // triangles and 289 vertices. The grid size of 2 in the loaded file has no effect on this.
        const int cells = 1 << level;
        EXPECT_EQ(2 * cells * cells, CWater::pat[level][0].triangleCount) << level;
        EXPECT_EQ((size_t)((cells + 1) * (cells + 1)), usedVertices(CWater::pat[level][0]).size());
    }
    // Level 4 of variant 1: column 0 uses only every second vertex.
    const SWaterPatch& stitched = CWater::pat[4][1];
    const std::set<int> used = usedVertices(stitched);
    // A row has 17 vertices, so r * 17 is the vertex of row r in column 0. The odd ones have no
    // partner on a coarser neighbour's edge, and using them would let cracks open between the
    // patches.
    for (int r = 0; r <= 16; ++r)
        EXPECT_EQ(r % 2 == 0, used.count(r * 17) == 1) << r;
    // Fifteen columns of 16 whole cells give 480 triangles. In column 0 each pair of cells needs
    // three instead of four, adding 24, so 504 in all against 512 unstitched.
    EXPECT_EQ(2 * 16 * 15 + 8 * 3, stitched.triangleCount);
    // Every variant covers the patch's area exactly: the signed areas of
    // its triangles (in cells) add up to the whole patch.
    for (int level = 1; level < CWater::kLevels; ++level) {
        // The levels start at 1 here because a patch of one cell has no middle vertex on its edge
        // that stitching could leave out.
        const int side = (1 << level) + 1;
        for (int v = 0; v < CWater::kVariants; ++v) {
            const SWaterPatch& p = CWater::pat[level][v];
            double area = 0;
            for (int t = 0; t < p.triangleCount; ++t) {
                const uint16_t* f = p.faceList + 3 * t;
                const int x0 = f[0] % side, z0 = f[0] / side, x1 = f[1] % side, z1 = f[1] / side;
                const int x2 = f[2] % side, z2 = f[2] / side;
                // Half the cross product of two sides, taken as an absolute value, so the winding
                // of a triangle does not matter. A gap makes the sum too small, an overlap too
                // large.
                area += 0.5 * std::abs((x1 - x0) * (z2 - z0) - (x2 - x0) * (z1 - z0));
            }
            // The areas are multiples of one half and add up without rounding, so an exact
            // comparison works. For level 4 the sum is 256.
            EXPECT_DOUBLE_EQ((side - 1) * (side - 1), area) << level << "/" << v;
        }
    }
}

TEST_F(WaterTest, StillGridLeavesTheCentreHole)
{
    ASSERT_TRUE(loadWater(buildWdf(rampWater(1, 2))));
    // 21 x 21 vertices make 20 x 20 cells. Leaving out the four around the centre vertex keeps
    // 396, at two triangles each 792.
    EXPECT_EQ(441, gWater->stillVertexCount);
    EXPECT_EQ(792, gWater->stillTriangleCount);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 441; ++i) {
        lo = std::min(lo, gWater->stillVertices[i].x);
        hi = std::max(hi, gWater->stillVertices[i].x);
        EXPECT_FLOAT_EQ(127.98f, gWater->stillVertices[i].y);
    }
    // The grid is not symmetric about 0; it reaches 40 units further on the positive side.
    EXPECT_FLOAT_EQ(-6360.0f, lo);
    EXPECT_FLOAT_EQ(6400.0f, hi);
    // No triangle touches the centre vertex (row 10, column 10).
    for (int i = 0; i < 792 * 3; ++i)
        EXPECT_NE(10 * 21 + 10, gWater->stillIndices[i]);
    // The limits are kept squared, so a squared distance can be compared without a root. They
    // shrink from 7680 at level 0 to 30 at level 4, the finest.
    EXPECT_FLOAT_EQ(7680.0f * 7680.0f, CWater::lodLevel[0]);
    EXPECT_FLOAT_EQ(30.0f * 30.0f, CWater::lodLevel[4]);
}

TEST_F(WaterTest, MissingFileNamesIt)
{
    FastString error;
    // This form takes the path of the level set: the folder is dropped from the name in the
    // message and .bst is replaced by .wdf.
    EXPECT_FALSE(gWater->loadBinary("world\\nowhere_set.bst", error));
    EXPECT_STREQ("Can't open nowhere_set.wdf.", (const char*)error);
}

TEST_F(WaterTest, LevelSetStepsDriveTheWater)
{
    gPortalSet->waterHeight = 6.0f;
    gPortalSet->initWater();
    EXPECT_FLOAT_EQ(6.0f, gWater->height);
    ASSERT_TRUE(loadWater(buildWdf(rampWater(2, 2))));
    gPortalSet->processWater(0.016f);
    EXPECT_EQ(1, gWater->frame);
    gPortalSet->waterEnabled = 0;
    gPortalSet->processWater(0.016f);
    EXPECT_EQ(1, gWater->frame);
    FastString error;
    EXPECT_TRUE(gPortalSet->loadWater(error));  // no water declared: nothing read
    // The earlier load is still in place: loadWater succeeded without touching the two frames
    // already there.
    EXPECT_EQ(2, gWater->frameCount);
    gPortalSet->unloadWater();
    EXPECT_EQ(nullptr, CWater::precomp);
    EXPECT_EQ(0, gWater->frameCount);
}

// Adds what drawing needs: textures, a display list and a scene begun in SetUp and ended in
// TearDown. The tests therefore draw inside an open scene and must not end it themselves.
class WaterDrawTest : public WaterTest
{
protected:
    void SetUp() override
    {
        WaterTest::SetUp();
        cacheTwoDTexturesForTest();
        savedTextures = gSpecialTextures.renderTextureCount;
        // Starts the table from 0 so that the three textures get the indices 0 to 2. The old count
        // is put back after they are freed.
        gSpecialTextures.renderTextureCount = 0;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(i, addSpecialTexture(64, 64));
        CMini3D::createSpecialTextures();
        list.reset(new CDisplayList);
        gPortalSet->waterAlpha = 0.5f;
        savedPolyFlag = CMini3D::polyFlag;
        CMini3D::beginScene();
    }
    void TearDown() override
    {
        CMini3D::endScene();
        // The far plane over the sky leaves the polygon flags at 0 (its
        // caller's states are the display list's); later tests draw with
        // the flags they found.
        CMini3D::polyFlag = savedPolyFlag;
        gRenderGlobalWater = 1;
        list.reset();
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = savedTextures;
        // The textures are gone by now, so the cache must not go on treating one of them as the
        // current texture.
        CMini3D::resetTextureCache();
        WaterTest::TearDown();
    }
    // A main scene whose camera stands at the point looking level along z.
    CDisplayListScene* sceneAt(const CVector& position)
    {
        // The view goes into CMini3D first because setFromMini3D copies it from there into the
        // scene's camera. The list is reset on each call, so a scene from an earlier call must not
        // be used any more.
        CMini3D::setViewPosition(position);
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        CMini3D::setOrigin(CVector(0, 0, 0));
        list->reset();
        CDisplayListScene* scene = list->addScene();
        scene->kind = kSceneMain;
        scene->camera.setFromMini3D();
        return scene;
    }
    // Vertices of the draws since the log was cleared.
    static u32 drawnVertices()
    {
        u32 n = 0;
        for (const GXControlDraw* d : draws())
            n += d->vertexCount;
        return n;
    }

    int savedTextures = 0;
    int savedPolyFlag = 0;
    std::unique_ptr<CDisplayList> list;
};

TEST_F(WaterDrawTest, RenderDrawsPatchesAndStillWaterOnlyWhileSwitchedOn)
{
    ASSERT_TRUE(loadWater(buildWdf(rampWater(2, 32))));
    CDisplayListScene* scene = sceneAt(CVector(3, 8, -20));
    // Taken before any rendering, to check at the end that render gives the caller's state back.
    const int cull = CMini3D::cullMode, flags = CMini3D::polyFlag;
    const unsigned colour = CMini3D::constantColorARGB;
    gRenderGlobalWater = 0;
    GXControlClearLog();
    gWater->render(*list, scene);
    EXPECT_EQ(0u, drawnVertices());

    gRenderGlobalWater = 1;
    GXControlClearLog();
    gWater->render(*list, scene);
    // The camera's patch (index 15) holds the camera's cell.
    EXPECT_EQ(1, gWater->cameraCellX);
    // With samples 2.5 apart, x = 3 falls in cell 1. z = -20 lies right on the border at -8 and
    // counts to the cell below it, -9.
    EXPECT_EQ(-9, gWater->cameraCellZ);
    // A patch is 16 cells wide, so cell 1 is in patch 0 and cell -9 in patch -1. Subtracting 15
    // puts the camera's patch at index 15 and gives the origins -15 and -16.
    EXPECT_EQ(-15, gWater->patchOriginX);
    EXPECT_EQ(-16, gWater->patchOriginZ);
    // Reflection passes, patches and the still grid (792 triangles) drew.
    EXPECT_GT(drawnVertices(), 792u * 3);
    EXPECT_EQ(cull, CMini3D::cullMode);
    EXPECT_EQ(flags, CMini3D::polyFlag);
    EXPECT_EQ(colour, CMini3D::constantColorARGB);
}

TEST_F(WaterDrawTest, PatchLevelsFollowDistanceAndStitch)
{
    ASSERT_TRUE(loadWater(buildWdf(rampWater(1, 2))));
    // Only the view set by this call matters here; the scene it returns is not used.
    sceneAt(CVector(20, 1, 20));
    std::vector<SPatchInfo> info(CWater::kPatchGrid * CWater::kPatchGrid);
    gWater->choosePatchLevels(info.data(), CVector(20, 1, 20));
    // 20 / 2.5 is cell 8, in the patch of cells 0 to 15, which is the one at index 15 in both
    // directions. Rows of patches run along z, so pz is multiplied by the grid width.
    const SPatchInfo& centre = info[15 * CWater::kPatchGrid + 15];
    EXPECT_TRUE(centre.visible);
    EXPECT_EQ(4, centre.level);
    // Every visible patch next to a coarser visible patch carries its edge bit.
    for (int pz = 0; pz < CWater::kPatchGrid; ++pz) {
        // Starts at 1 because each patch is compared with the one to its left.
        for (int px = 1; px < CWater::kPatchGrid; ++px) {
            const SPatchInfo& here = info[pz * CWater::kPatchGrid + px];
            const SPatchInfo& left = info[pz * CWater::kPatchGrid + px - 1];
            // A lower level is coarser. The finer patch is the one that adapts, so it carries the
            // bit for the edge they share: column 0 here, and the last column of the left patch in
            // the opposite case.
            if (left.level < here.level) {
                EXPECT_TRUE(here.variant & CWater::kEdgeColumn0) << px << "," << pz;
            }
            if (left.level > here.level) {
                EXPECT_TRUE(left.variant & CWater::kEdgeLastColumn) << px << "," << pz;
            }
        }
    }
}

TEST_F(WaterDrawTest, FarPlaneOverTheSky)
{
    ASSERT_TRUE(loadWater(buildWdf(rampWater(1, 2))));
    gPortalSet->fogEnabled = 1;
    gPortalSet->fogColor[0] = 10;
    gPortalSet->fogEnd = 5000.0f;
    const unsigned colour = CMini3D::constantColorARGB;
    // Above the surface: one fog-coloured plane.
    sceneAt(CVector(0, 5, 0));
    GXControlClearLog();
    gWater->renderOverSkyBox();
    EXPECT_EQ(6u, drawnVertices());
    // Below it: the depth-only plane, the far quad, then the depth clear.
    sceneAt(CVector(0, -5, 0));
    GXControlClearLog();
    gWater->renderOverSkyBox();
    std::vector<u32> counts;
    for (const GXControlDraw* d : draws())
        counts.push_back(d->vertexCount);
    // Two planes of two triangles each, then a quad of four vertices. The list is compared in
    // order because the depth-only plane has to come before the far quad, and the depth clear
    // last.
    EXPECT_EQ((std::vector<u32>{6, 6, 4}), counts);
    EXPECT_EQ(colour, CMini3D::constantColorARGB);
    gRenderGlobalWater = 0;
    GXControlClearLog();
    gWater->renderOverSkyBox();
    EXPECT_EQ(0u, drawnVertices());
    // The water fixtures do not save the fog fields, so the test puts them back to 0 itself.
    gPortalSet->fogEnabled = 0;
    gPortalSet->fogColor[0] = 0;
    gPortalSet->fogEnd = 0;
}

}  // namespace watertest
