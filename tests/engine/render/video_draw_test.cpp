// Drawing a video's picture: the frame's three planes as GX textures on a
// quad centred in the window, the render texture target, the stages the
// video screens sample, and the GX states given back afterwards.
#include "engine/render/bink_video.h"
#include "engine/render/video_player.h"
#include "engine/render/wiirend_texture.h"
#include "sdk/dvd/control.h"
#include "sdk/dvd/dvd.h"
#include "sdk/gx/rast/rast.h"
#include "sdk/video/control.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/video_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace videodrawtest {

// Runs a video player against a scratch disc with one wide and one tall movie of a single frame
// each. The tests decode that frame, render it, and read the result back from the recorded GX
// draws and state.
class VideoDrawTest : public RenderTest {
protected:
    // The movies are written before the disc root is set, because the disc's table is read at that
    // moment. The log is cleared last, so the tests count only their own GX calls.
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        ASSERT_TRUE(mScratch.init("videodraw"));
        const std::string disc = std::string(mScratch.path()) + "/disc";
        mkdir(disc.c_str(), 0755);
        writeMovie(disc + "/wide.bik", 16, 9);
        writeMovie(disc + "/tall.bik", 9, 16);
        ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
        DVDInit();
        VideoControlReset();
        CVideoPlayer::initPlatformVideoFileExtensions();
        CMini3D::setWindow(0, 0, 640, 480);
        // A colour unlikely to be left by accident; the render-to-texture test checks that it is
        // still set afterwards.
        CMini3D::setARGB(0xFF336699u);
        GXControlClearLog();
    }
    // The player closes first, while the disc and the back end are still up. The disc root is
    // dropped before its folder is deleted.
    void TearDown() override
    {
        player.close(true);
        VideoControlReset();
        DVDControlSetRoot(nullptr);
        mScratch.kill();
        RenderTest::TearDown();
    }
    static void writeMovie(const std::string& path, uint32_t width, uint32_t height)
    {
        CVideoBuilder b;
        b.width = width;
        b.height = height;
        HostVector<uint32_t> rgba(width * height, 0xFF204060u);
        // Gives each pixel its own value, so a texel in the wrong place shows up. Both sizes have
        // 144 pixels, so the largest step is 143 (0x8F); added to the low byte 0x60 it gives 0xEF,
        // so no byte carries into the next.
        for (uint32_t i = 0; i < rgba.size(); ++i)
            rgba[i] += i * 0x010101u;
        b.addRgbaFrame(rgba, false);
        const HostBytes bytes = b.build();
        FILE* f = fopen(path.c_str(), "wb");
        // A fatal assertion leaves only this helper, not the test that called it, and needs the
        // function to return void.
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // Opens a video and decodes its first frame.
    void openAndDecode(const char* name)
    {
        ASSERT_TRUE(player.open(name));
        player.setLooping(true);
        ASSERT_EQ(1, player.process());
    }
    // Call this only while a video is open: the pointer from getVideo is used without a check. The
    // same holds for set and videoDraws.
    const BINKFRAMEBUFFERS* planes()
    {
        return static_cast<CBinkVideo*>(player.getVideo())->getFrameBuffers();
    }
    const BINKTEXTURESET* set()
    {
        return static_cast<CBinkVideo*>(player.getVideo())->getTextureSet();
    }
    // The draws that sample the picture's luminance plane.
    std::vector<const GXControlDraw*> videoDraws()
    {
        std::vector<const GXControlDraw*> out;
        // The luminance tile pointer tells the picture from clears and box fills, which do not
        // sample that plane.
        for (const GXControlDraw* d : draws())
            if (d->texture.image == set()->tiles[BINK_PLANE_Y] && d->primitive == GX_QUADS)
                out.push_back(d);
        return out;
    }
    static void box(const GXControlDraw* d, float* out)
    {
        // Both corners start at vertex 0 and grow from there, so the order of the vertices does
        // not matter. The result is left, top, right, bottom, and the draw must have at least one
        // stored vertex.
        out[0] = out[2] = d->vertices[0].pos[0];
        out[1] = out[3] = d->vertices[0].pos[1];
        for (u32 i = 1; i < d->storedVertices; ++i) {
            out[0] = std::min(out[0], d->vertices[i].pos[0]);
            out[1] = std::min(out[1], d->vertices[i].pos[1]);
            out[2] = std::max(out[2], d->vertices[i].pos[0]);
            out[3] = std::max(out[3], d->vertices[i].pos[1]);
        }
    }
    CVideoPlayer player;
    ScratchFolder mScratch;
};

TEST_F(VideoDrawTest, TheFrameFillsTheWindowAtItsOwnAspectCentred)
{
    // The wide movie in 640 x 480 is 640 * 9 / 16 = 360 high, leaving (480 - 360) / 2 = 60 above
    // and below. In the 320 x 240 window at (100,50) it is 180 high with a margin of 30, so it
    // runs from 80 to 260. The tall one is 480 * 9 / 16 = 270 wide, with 185 on either side.
    struct Case {
        const char* name;
        float window[4];
        float quad[4];  // left, top, right, bottom
    } cases[] = {
        // 16:9 in 4:3: full width, centred vertically.
        {"wide", {0, 0, 640, 480}, {0, 60, 640, 420}},
        {"wide", {100, 50, 420, 290}, {100, 80, 420, 260}},
        // Taller than the window: full height, centred horizontally.
        {"tall", {0, 0, 640, 480}, {185, 0, 455, 480}},
    };
    for (const Case& c : cases) {
        openAndDecode(c.name);
        // Set after the video is opened, which shows that the quad is worked out from the window
        // at render time and not at open.
        CMini3D::setWindow(c.window[0], c.window[1], c.window[2], c.window[3]);
        GXControlClearLog();
        player.render();
        const std::vector<const GXControlDraw*> found = videoDraws();
        ASSERT_EQ(1u, found.size()) << c.name;
        ASSERT_EQ(4u, found[0]->storedVertices);
        float b[4];
        box(found[0], b);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(c.quad[i], b[i], 0.01f) << c.name << " corner value " << i;
        // The three planes are loaded on maps 0-2, clamped.
        const GXControlState* s = GXControlGetState();
        // Map order is Y, Cr, Cb, the same order as the tiles. Each size is taken from its own
        // plane, as the colour planes need not be as large as Y.
        const BINKPLANE* p[3] = {&planes()->YPlane, &planes()->cRPlane, &planes()->cBPlane};
        for (int m = 0; m < 3; ++m) {
            EXPECT_EQ(set()->tiles[m], s->texMap[m].image) << m;
            EXPECT_EQ(p[m]->Width, s->texMap[m].width) << m;
            EXPECT_EQ(p[m]->Height, s->texMap[m].height) << m;
            EXPECT_EQ((u32)GX_CLAMP, s->texMap[m].wrapS) << m;
        }
        // The next case opens its movie on the same player.
        player.close(true);
    }
}

TEST_F(VideoDrawTest, TheTexturesHoldTheDecodedPlanesInTiles)
{
    openAndDecode("wide");
    GXControlClearLog();
    player.render();
    const std::vector<const GXControlDraw*> found = videoDraws();
    ASSERT_EQ(1u, found.size());
    const GXControlRegion* region = GXControlFindRegion(found[0]->textureRegion);
    ASSERT_NE(region, nullptr);
    const BINKPLANE& y = planes()->YPlane;
    // 16 x 9 in 8 x 4 tiles: two tiles across, three down.
    ASSERT_EQ(16u * 12u, region->stored);
    for (u32 row = 0; row < y.Height; ++row)
        for (u32 col = 0; col < y.Width; ++col)
            EXPECT_EQ(y.Buffer[row * y.Width + col],
                      region->bytes[((row / 4) * 2 + col / 8) * 32 + (row % 4) * 8 + col % 8])
                << row << "," << col;
}

TEST_F(VideoDrawTest, StatesAndCameraAreGivenBackAfterTheFrame)
{
    // What a box draws with before any video.
    CMini3D::boxFill(10, 10, 20, 20);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    // Draw and state are copied by value, because the log is cleared and the state changes before
    // they are compared.
    const GXControlDraw before = *GXControlGetDraw(0);
    const GXControlState stateBefore = *GXControlGetState();

    openAndDecode("wide");
    // None of these are the resting values 0, 1 and 1, so a render that merely reset the camera
    // instead of restoring it would be caught.
    CMini3D::vx = 5.0f;
    CMini3D::vm5 = 0.5f;
    CMini3D::zoomX = 3.0f;
    GXControlClearLog();
    player.render();
    EXPECT_FLOAT_EQ(5.0f, CMini3D::vx);
    EXPECT_FLOAT_EQ(0.5f, CMini3D::vm5);
    EXPECT_FLOAT_EQ(3.0f, CMini3D::zoomX);

    // The count before the box is also the index of the box's own draw, since draws are numbered
    // from 0.
    const u32 drawsAfterVideo = GXControlGetDrawCount();
    // The same box as at the start, so any difference between the two draws comes from state the
    // video left behind.
    CMini3D::boxFill(10, 10, 20, 20);
    ASSERT_EQ(drawsAfterVideo + 1, GXControlGetDrawCount());
    const GXControlDraw* after = GXControlGetDraw(drawsAfterVideo);
    EXPECT_EQ(before.format, after->format);
    EXPECT_EQ(before.vtxDesc, after->vtxDesc);
    EXPECT_EQ(before.blendMode, after->blendMode);
    const GXControlState* s = GXControlGetState();
    EXPECT_EQ(stateBefore.zCompare, s->zCompare);
    EXPECT_EQ(stateBefore.cullMode, s->cullMode);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(stateBefore.viewport[i], s->viewport[i]) << i;
    // The camera values are static and would carry over into later tests.
    CMini3D::vx = 0.0f;
    CMini3D::vm5 = 1.0f;
    CMini3D::zoomX = 1.0f;

    // Closed, no map names the freed planes any more.
    const void* tiles[3] = {set()->tiles[0], set()->tiles[1], set()->tiles[2]};
    // The tile pointers had to be read before this, while set could still reach the video.
    // Afterwards they are only compared, never read through.
    player.close(true);
    for (int m = 0; m < 3; ++m)
        EXPECT_NE(tiles[m], GXControlGetState()->texMap[m].image) << m;
}

TEST_F(VideoDrawTest, NothingIsDrawnWithoutAnOpenVideo)
{
    player.render();
    EXPECT_EQ(0u, GXControlGetDrawCount());
    player.selectTextures(0, 1, 2);
    // Counts all GX calls, not just draws, so neither render nor selectTextures may touch the
    // state without a video.
    EXPECT_EQ(0u, GXControlGetCallCount());
    EXPECT_FALSE(player.selectMaterial());
    // A video whose open failed draws nothing either.
    EXPECT_FALSE(player.open("missing"));
    player.render();
    EXPECT_EQ(0u, GXControlGetDrawCount());
}

TEST_F(VideoDrawTest, RenderToTextureClearsTheTargetAndKeepsWindowAndColour)
{
    const int target = 3;
    gSpecialTextures.renderTextureSize[target][0] = 128;
    gSpecialTextures.renderTextureSize[target][1] = 64;
    // The window is away from the origin and differs in size from the target, so a picture placed
    // by the window instead of the target would miss the expected corners.
    CMini3D::setWindow(10, 20, 330, 260);
    openAndDecode("wide");
    GXControlClearLog();
    player.renderToTexture(target);
    // 16:9 in 128 x 64: full height, centred across.
    const std::vector<const GXControlDraw*> found = videoDraws();
    ASSERT_EQ(1u, found.size());
    float b[4];
    box(found[0], b);
    // The picture is 64 * 16 / 9 = 113.78 wide, so it reaches 56.89 to either side of the target's
    // centre at 64, from about 7.11 to 120.89.
    const float expected[4] = {64 - 56.888f, 0, 64 + 56.888f, 64};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(expected[i], b[i], 0.01f) << i;
    // The target was cleared (a draw before the picture) to black.
    ASSERT_GE(GXControlGetDrawCount(), 2u);
    EXPECT_NE(found[0], GXControlGetDraw(0));
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    EXPECT_FLOAT_EQ(10, x1);
    EXPECT_FLOAT_EQ(20, y1);
    EXPECT_FLOAT_EQ(330, x2);
    EXPECT_FLOAT_EQ(260, y2);
    EXPECT_EQ(0xFF336699u, CMini3D::constantColorARGB);
    // Zero means drawing goes to the screen again.
    EXPECT_EQ(0, CMini3D::renderToTextureFlag);

    // Without a video only the clear is drawn, and an unknown target is left alone.
    player.close(true);
    GXControlClearLog();
    player.renderToTexture(target);
    EXPECT_EQ(1u, GXControlGetDrawCount());
    GXControlClearLog();
    // These are the two numbers just outside the valid range, 0 to kMaxSpecialTextures - 1;
    // neither may cause a single GX call.
    player.renderToTexture(-1);
    player.renderToTexture(kMaxSpecialTextures);
    EXPECT_EQ(0u, GXControlGetCallCount());
}

TEST_F(VideoDrawTest, SelectTexturesPutsThePlanesOnTheStagesClamped)
{
    SAPITextureFormat f;
    f.type = 17;
    f.width = 8;
    f.height = 8;
    f.mipCount = 0;
    int handles[3];
    const int stages[3] = {0, 3, 6};
    // Puts an ordinary texture on each stage first, so the test can tell whether selectTextures
    // changes those textures or only what the stages point to.
    for (int i = 0; i < 3; ++i) {
        handles[i] = APIDLLallocateTexture(&f, 0);
        ASSERT_GE(handles[i], 1);
        ASSERT_EQ(1, APIDLLselectTexture(handles[i], stages[i]));
    }
    openAndDecode("wide");
    const int blend = CMini3D::mtb;
    // With a video open this answers true and leaves the multi-texture blend mode as it was.
    EXPECT_TRUE(player.selectMaterial());
    EXPECT_EQ(blend, CMini3D::mtb);
    player.selectTextures(stages[0], stages[1], stages[2]);
    const BINKPLANE* p[3] = {&planes()->YPlane, &planes()->cRPlane, &planes()->cBPlane};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(nullptr, desiredTexture[stages[i]]);
        const GXTexObj* obj = desiredTexture[stages[i]]->gxTex;
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(p[i]->Width, obj->width) << i;
        EXPECT_EQ(p[i]->Height, obj->height) << i;
        EXPECT_EQ((u32)GX_TF_I8, obj->format) << i;
        EXPECT_EQ(set()->tiles[i], obj->image) << i;
        // The textures that were on the stages keep their own texels.
        EXPECT_NE(obj, textureList[handles[i]].gxTex) << i;
    }
    // A later draw with a stage's texture samples that texture, not the plane.
    ASSERT_EQ(1, APIDLLselectTexture(handles[0], stages[0]));
    // Loads the texture by hand on map 0, as a draw would, to show that its own texture object
    // still refers to its own texels.
    textureList[handles[0]].load(GX_TEXMAP0, GX_TLUT0, GX_CLAMP, GX_CLAMP);
    EXPECT_EQ(textureList[handles[0]].data, GXControlGetState()->texMap[0].image);
    // Closing the video takes its planes off the stages still showing them.
    player.close(true);
    // Stages 3 and 6 still showed planes and are emptied. Stage 0 was given handles[0] again
    // before the close, so it must keep that texture: closing clears a stage only if it still
    // shows the video.
    EXPECT_EQ(nullptr, desiredTexture[stages[1]]);
    EXPECT_EQ(nullptr, desiredTexture[stages[2]]);
    EXPECT_EQ(&textureList[handles[0]], desiredTexture[stages[0]]);
    for (int i = 0; i < 3; ++i)
        APIDLLfreeTexture(handles[i]);
}

// One pixel through the TEV stages recorded for the picture, each stage's
// texture value looked up by the plane its map holds (Y, Cr, Cb); the
// colour in 0..255.
struct STevPixel {
    // Red, green and blue, not rounded. A value can lie outside 0 to 255 if the last stage does
    // not clamp.
    float rgb[3];
};
// Works out the colour half of each recorded stage in floating point. The alpha half is not run,
// so an alpha argument reads the register's recorded starting value whatever stage asks for it.
STevPixel runRecordedTev(const GXControlState& s, const void* const planes[3], const int value[3])
{
    // Row 0 is the previous-stage register and rows 1 to 3 are colour registers 0 to 2, in GX
    // numbering.
    float regs[4][4];
    for (int r = 0; r < 4; ++r)
        for (int ch = 0; ch < 4; ++ch)
            regs[r][ch] = (&s.tevColor[r].r)[ch] / 255.0f;
    for (u32 i = 0; i < s.numTevStages; ++i) {
        const GXControlTevStage& t = s.tev[i];
        // Stays 0 if the stage has no map or its map holds none of the three planes. One number is
        // enough, as an I8 texel gives the same intensity in colour and alpha.
        float tex = 0.0f;
        if (t.map != GX_TEXMAP_NULL)
            for (int p = 0; p < 3; ++p)
                if (s.texMap[t.map].image == planes[p])
                    tex = value[p] / 255.0f;
        // K0 to K3 give their colour channel by channel, and K0_A to K3_A spread one alpha over
        // all channels. Any other selection is read as 1.
        float konst[4] = {1, 1, 1, 1};
        if (t.kColorSel >= GX_TEV_KCSEL_K0 && t.kColorSel <= GX_TEV_KCSEL_K3)
            for (int ch = 0; ch < 4; ++ch)
                konst[ch] = (&s.tevKColor[t.kColorSel - GX_TEV_KCSEL_K0].r)[ch] / 255.0f;
        if (t.kColorSel >= GX_TEV_KCSEL_K0_A && t.kColorSel <= GX_TEV_KCSEL_K3_A)
            for (float& k : konst)
                k = s.tevKColor[t.kColorSel - GX_TEV_KCSEL_K0_A].a / 255.0f;
        float out[3];
        for (int ch = 0; ch < 3; ++ch) {
            float in[4];
            for (int k = 0; k < 4; ++k) {
                // The first eight arguments alternate colour and alpha for each register: 2 is the
                // colour of row 1 and 3 is its alpha. An argument that none of the branches below
                // matches counts as 0.
                const u32 arg = t.colorIn[k];
                float v = 0.0f;
                if (arg <= GX_CC_A2)
                    v = regs[arg / 2][arg % 2 ? 3 : ch];
                else if (arg == GX_CC_TEXC || arg == GX_CC_TEXA)
                    v = tex;
                else if (arg == GX_CC_ONE)
                    v = 1.0f;
                else if (arg == GX_CC_HALF)
                    v = 0.5f;
                else if (arg == GX_CC_KONST)
                    v = konst[ch];
                // a, b and c are 8-bit inputs.
                in[k] = k < 3 ? std::min(std::max(v, 0.0f), 1.0f) : v;
            }
            // Blends from a to b by c, then adds the result to d or subtracts it, and applies
            // bias, scale and clamp in that order. With a 0.2, b 0.6, c 0.5 and d 0.5 the blend is
            // 0.4 and the sum 0.9; adding a half gives 1.4, which clamping cuts to 1.
            const float lerp = in[0] * (1.0f - in[2]) + in[1] * in[2];
            float v = in[3] + (t.colorOp[0] == GX_TEV_SUB ? -lerp : lerp);
            v += t.colorOp[1] == GX_TB_ADDHALF ? 0.5f : t.colorOp[1] == GX_TB_SUBHALF ? -0.5f : 0.0f;
            // Indexed by the GX scale codes: times 1, 2 and 4, then divide by 2.
            const float scales[4] = {1.0f, 2.0f, 4.0f, 0.5f};
            v *= scales[t.colorOp[2] & 3];
            // An unclamped result keeps its sign and overshoot, which a later stage can still use
            // through d.
            if (t.colorOp[3])
                v = std::min(std::max(v, 0.0f), 1.0f);
            out[ch] = v;
        }
        for (int ch = 0; ch < 3; ++ch)
            regs[t.colorOp[4] & 3][ch] = out[ch];
    }
    // The pixel's colour is what the last stage leaves in the previous-stage register.
    return STevPixel{{regs[0][0] * 255.0f, regs[0][1] * 255.0f, regs[0][2] * 255.0f}};
}

TEST_F(VideoDrawTest, ThePictureCombinesTheThreePlanesIntoColour)
{
    openAndDecode("wide");
    player.render();
    ASSERT_EQ(1u, videoDraws().size());
    const GXControlState& s = *GXControlGetState();
    const void* planes[3] = {set()->tiles[0], set()->tiles[1], set()->tiles[2]};
    // Y, Cr, Cb of BT.601 video-range colours, and the colour each gives.
    const struct {
        // In video range Y runs from 16 to 235 and the colour planes are centred on 128. Mid grey
        // has Y 126, as (126 - 16) * 255 / 219 is about 128. The last case has no channel near 0
        // or 255, so clamping cannot hide a wrong factor there.
        int ycrcb[3];
        int rgb[3];
    } cases[] = {
        {{16, 128, 128}, {0, 0, 0}},       {{235, 128, 128}, {255, 255, 255}}, {{126, 128, 128}, {128, 128, 128}},
        {{81, 240, 90}, {255, 0, 0}},      {{145, 34, 54}, {0, 255, 0}},       {{41, 110, 240}, {0, 0, 255}},
        {{170, 166, 106}, {240, 157, 135}},
    };
    for (const auto& c : cases) {
        const STevPixel p = runRecordedTev(s, planes, c.ycrcb);
        // Three steps of 255 leave room for the rounding of the 8-bit stage constants.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(c.rgb[ch], p.rgb[ch], 3.0f)
                << "Y " << c.ycrcb[0] << " Cr " << c.ycrcb[1] << " Cb " << c.ycrcb[2] << " channel " << ch;
    }
    // The picture's opacity is its alpha.
    EXPECT_EQ(255, s.tevKColor[0].a);
    // Input d of the alpha half is added as it stands, and K0_A makes it the alpha of constant 0,
    // so 255 there means a fully opaque picture.
    EXPECT_EQ((u32)GX_CA_KONST, s.tev[0].alphaIn[3]);
    EXPECT_EQ((u32)GX_TEV_KASEL_K0_A, s.tev[0].kAlphaSel);
}


// Frame sink for the rasteriser. The user pointer must be an SRastImage that lives as long as the
// sink is in use; each frame overwrites the one before, so the last one shown remains.
void keepShownFrame(const SRastImage& image, u32, void* user)
{
    *static_cast<SRastImage*>(user) = image;
}

// Through the rasteriser, in the back end's own screen space: the shown
// frame holds the video's picture where the quad lies (red left, blue
// right) and the clear colour beside it, though the picture lies before the
// screen space's near plane; the back end's clip mode is sent again after.
TEST_F(VideoDrawTest, TheShownFrameHoldsThePicture)
{
    const std::string disc = std::string(mScratch.path()) + "/disc";
    CVideoBuilder b;
    b.width = b.height = 16;
    HostVector<uint32_t> rgba(16 * 16);
    // The remainder is the column, so columns 0 to 7 are red and 8 to 15 blue.
    for (uint32_t i = 0; i < rgba.size(); ++i)
        rgba[i] = i % 16 < 8 ? 0xE02020FFu : 0x2020E0FFu;
    b.addRgbaFrame(rgba, true);
    const HostBytes bytes = b.build();
    FILE* f = fopen((disc + "/halves.bik").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    // The disc's table is read when it is set.
    ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
    DVDInit();

    CRasterizer rast;
    rast.init();
    // Attached before wiiReInit and setValidStates, so the GX states they send also reach the
    // rasteriser.
    ASSERT_TRUE(rast.attach());
    SRastImage shown;
    rast.setFrameSink(keepShownFrame, &shown);
    wiiReInit(true);
    CMini3D::setValidStates();
    openAndDecode("halves");
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::beginScene();
    // Changes the clipping state before the video is drawn, so the check after render sees whether
    // the picture's own clip mode was undone. Mode 0 is GX_CLIP_ENABLE.
    APIDLLenableClipping(0x1F);
    player.render();
    EXPECT_EQ(0u, GXControlGetState()->clipMode);
    APIDLLenableClipping(0);
    CMini3D::endScene();
    // Presents the frame, which is what hands it to the sink; shown is not read before this.
    CMini3D::toggle();
    EXPECT_EQ(0u, rast.problemCount());
    rast.kill();
    ASSERT_GT(shown.width, 0);
    // A square picture in a 4:3 window: the middle three quarters across.
    const int row = shown.height / 2;
    // In a 640 wide frame the picture covers 80 to 560 with the colour change at 320. The samples
    // fall at 192 in the red half, 448 in the blue half, and 32 and 608 in the black margins.
    const struct {
        int x;
        uint32_t rgb;
    } samples[] = {{shown.width * 3 / 10, 0xE02020u}, {shown.width * 7 / 10, 0x2020E0u}, {shown.width / 20, 0u},
                   {shown.width * 19 / 20, 0u}};
    for (const auto& sample : samples) {
        // The shift drops the alpha byte, leaving 0xRRGGBB to match the sample colours.
        const uint32_t got = shown.rgba[size_t(row) * size_t(shown.width) + size_t(sample.x)] >> 8;
        // The wider tolerance of 12 allows for the trip through the video's Y, Cr and Cb planes
        // and back.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int(sample.rgb >> shift & 0xFF), int(got >> shift & 0xFF), 12)
                << "x " << sample.x << ": " << std::hex << got;
    }
}

}  // namespace videodrawtest
