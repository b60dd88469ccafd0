// gxreplay: a saved stream becomes one PNG per displayed frame, the same
// pictures the live rasteriser made; bad input gets one line and exit 1.
#include "sdk/gx/control.h"
#include "sdk/gx/gx.h"
#include "sdk/gx/rast/rast.h"
#include "sdk/gx/rast/rast_image.h"
#include "tests/tools/tool_fixture.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// Draws a small scene through the GX calls with a live rasteriser attached, keeps the pictures it
// makes and saves the recorded stream. The tool then replays that stream in its own process, and
// its PNG files must match the kept pictures pixel for pixel. The second test covers streams and
// folders that the tool must refuse.
class GxReplayTool : public ToolTest {
protected:
    GxReplayTool() : ToolTest("gxreplay") {}
};

// The sink receives the caller's vector through the user pointer and stores a copy of each image,
// in display order.
void keepFrame(const SRastImage& image, u32, void* user)
{
    static_cast<std::vector<SRastImage>*>(user)->push_back(image);
}

// Two frames: a red clear with a green triangle, then a blue clear.
std::vector<SRastImage> saveTwoFrames(const std::string& path)
{
    GXControlReset();
    CRasterizer live;
    live.init();
    std::vector<SRastImage> frames;
    live.setFrameSink(keepFrame, &frames);
    EXPECT_TRUE(live.attach());
    // This is just the destination that the copy call asks for. The pictures are collected through
    // the sink, and the test does not read this buffer.
    static u8 xfb[32];
    // Maps pixel coordinates to clip space with y pointing down: x from 0 to 64 becomes -1 to 1,
    // and y from 0 to 48 becomes 1 to -1. The vertices' z of 0.5 becomes -0.5, inside GX's depth
    // range of -1 to 0.
    Mtx44 p = {{2.0f / 64, 0, 0, -1}, {0, -2.0f / 48, 0, 1}, {0, 0, 1, -1}, {0, 0, 0, 1}};
    GXSetProjection(p, GX_ORTHOGRAPHIC);
    GXSetViewport(0, 0, 64, 48, 0, 1);
    GXSetScissor(0, 0, 64, 48);
    GXSetDispCopySrc(0, 0, 64, 48);
    GXSetCopyClear(GXColor{255, 0, 0, 255}, 0xFFFFFF);
    GXCopyDisp(xfb, GX_TRUE);
    GXSetNumChans(1);
    // Lighting is off and the colour comes from the vertex. The single TEV stage passes it on, so
    // the triangle is plain green.
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetCullMode(GX_CULL_NONE);
    // The count must match the vertices that follow, and each vertex gives position and then
    // colour, as the descriptor above lists them.
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    GXPosition3f32(4, 4, 0.5f);
    GXColor1u32(0x00FF00FF);
    GXPosition3f32(60, 4, 0.5f);
    GXColor1u32(0x00FF00FF);
    GXPosition3f32(4, 44, 0.5f);
    GXColor1u32(0x00FF00FF);
    GXEnd();
    // Must be set before the next copy, since that copy's clear is what paints the last frame
    // blue.
    GXSetCopyClear(GXColor{0, 0, 255, 255}, 0xFFFFFF);
    GXCopyDisp(xfb, GX_TRUE);
    GXCopyDisp(xfb, GX_TRUE);
    EXPECT_TRUE(GXControlSaveStream(path.c_str()));
    live.kill();
    GXControlReset();
    return frames;
}

TEST_F(GxReplayTool, WritesEachDisplayedFrameAsTheLiveRasteriserDrewIt)
{
    const std::vector<SRastImage> live = saveTwoFrames(path("scene.gxs"));
    ASSERT_EQ(3u, live.size());
    std::string output;
    ASSERT_EQ(0, run(path("scene.gxs") + " " + path("frames"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("3 frames written")) << output;
    for (u32 i = 0; i < live.size(); ++i) {
        char name[32];
        // Frames are numbered from 0 with five digits, so three frames end at frame_00002.png.
        std::snprintf(name, sizeof name, "frames/frame_%05u.png", i);
        SRastImage read;
        HostString error;
        ASSERT_TRUE(rastReadPng(path(name).c_str(), read, error)) << name << ": " << error;
        SRastCompare same = rastCompareImages(live[i], read, 0, false);
        EXPECT_TRUE(same.sameSize) << name;
        EXPECT_EQ(0u, same.differentPixels) << name;
    }
    struct stat st;
    // The next number must not exist, which shows that the tool wrote no extra frame.
    EXPECT_NE(0, stat(path("frames/frame_00003.png").c_str(), &st));
}

TEST_F(GxReplayTool, RefusesBadInputWithOneLine)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: gxreplay STREAM DIR")) << output;
    // The explicit length keeps the zero bytes; without it the string would end at the first one.
    // The number after the tag is 9, which the tool does not know.
    writeHostFile(path("junk.gxs"), std::string("GXST\x09\0\0\0", 8));
    // Version 2 gets past the version check, but the file ends after one more number, so the tool
    // finds the stream incomplete.
    writeHostFile(path("short.gxs"), std::string("GXST\x02\0\0\0\x05\0\0\0", 12));
    writeHostFile(path("afile"), std::string("x"));
    struct {
        std::string arguments, message;
    } cases[] = {
        {path("missing.gxs") + " " + path("out"), "missing.gxs': cannot open the stream"},
        {path("junk.gxs") + " " + path("out"), "junk.gxs': unknown version"},
        {path("short.gxs") + " " + path("out"), "short.gxs': truncated or inconsistent stream"},
        {path("junk.gxs") + " " + path("afile"), "afile': not a folder"},
        {path("junk.gxs"), "takes a stream file and a folder"},
    };
    for (const auto& c : cases)
        expectOneLineError(c.arguments, c.message);
}

}  // namespace
