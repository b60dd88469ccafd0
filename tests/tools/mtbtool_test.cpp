// The mtbtool program: a material source made into a file dumps back as the
// same source and loads in the engine as written; bad sources and bad files
// get one-line errors.
#include "engine/file/qmstream_memory.h"
#include "engine/render/material.h"
#include "tests/support/host_file.h"
#include "tests/support/material_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Puts text sources and binary files through the mtbtool program and checks the text it prints,
// its one-line errors and the bytes it writes. On the good path a source is written to the
// fixture's path, create turns it into a binary, and that binary is dumped back to text or read by
// CMaterialGen2::loadBinary. kFullSource serves as both the input and the expected dump, so the
// two directions check each other. For the files dump must refuse, buildMaterial supplies the
// bytes, and the test damages them before the tool sees them.
class MaterialTool : public ToolTest {
protected:
    MaterialTool() : ToolTest("mtbtool") {}
    void writeSource(const char* name, const std::string& text) { writeHostFile(path(name), text); }
};

// Every item, in dump's order, none at its default.
const char* kFullSource =
    "dependency art\\src.mat\n"
    "dependency x\n"
    "diffuse1 white.tga\n"
    "specular1 shiny.tga\n"
    "bump1 bumpy.tga\n"
    "diffuse2 d2.tga\n"
    "specular2 s2.tga\n"
    "bump2 b2.tga\n"
    "diffuse3 d3.tga\n"
    "specular3 s3.tga\n"
    "bump3 b3.tga\n"
    "glow glow.tga\n"
    "sphere -\n"
    "blendMode 1\n"
    "textureClamp 3\n"
    "flags 0x400001\n"
    "flags2 0xB\n"
    "uvChannels 0x1234\n"
    "alphaRef 77\n"
    "alphaCompareFunc 4\n"
    "blendFunction 2\n"
    "cullMode 3\n"
    "selfIlluminationColor 0x102030\n"
    "cachedFlag 1\n"
    "maxSpecularPower 32.5\n"
    "embossTexelOffset 0.01\n"
    "transformFlags 0x1F\n"
    "animation Saw 0.5 1 0.25 0\n"
    "rotation Sine 0 45 2 0.125\n"
    "uScale Triangle 1 0.5 1 0\n"
    "vScale OnOnOff 1 0.25 3 0\n"
    "uTrans OffOffOn 0.1 0.2 0.3 0.4\n"
    "vTrans 9 -1 2 -3 4\n"
    "grid 4 2\n"
    "frame 3 0.5\n"
    "frame 7 1.25\n";

// The messages are fragments looked for in the error, so the usage cases pin just the part that
// tells them apart. In the last case both arguments are present, which gets past the argument
// count and leaves the missing source as the reason to fail.
TEST_F(MaterialTool, HelpAndUsageErrors)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: mtbtool create OUT.mtb SOURCE.txt"));
    expectOneLineError("", "mtbtool");
    expectOneLineError("create only-one", "create takes OUT.mtb and SOURCE.txt");
    expectOneLineError("dump", "dump takes one FILE.mtb");
    expectOneLineError("create " + path("o.mtb") + " " + path("missing.txt"), "mtbtool: cannot read");
}

TEST_F(MaterialTool, CreateThenDumpEchoesTheSourceAndTheEngineLoadsIt)
{
    // The comment and the blank line in front are not in the expected dump, so create has to skip
    // both without disturbing the items after them.
    writeSource("full.txt", std::string("# every field\n\n") + kFullSource);
    std::string output;
    ASSERT_EQ(0, run("create " + path("full.mtb") + " " + path("full.txt"), output)) << output;
    ASSERT_EQ(0, run("dump " + path("full.mtb"), output)) << output;
    // An exact text match: a change in dump's item order, in the choice of hex or decimal, or in
    // how it prints a number such as 0.01 fails here. A new item in the format needs a line in
    // kFullSource at the place where dump prints it.
    EXPECT_EQ(kFullSource, output);

    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("full.mtb"), bytes));
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CMaterialGen2 m;
    ASSERT_TRUE(m.loadBinary(in));
    // The reader must stop exactly at the end of the file. Surplus bytes written by create would
    // not show up in the field checks below.
    EXPECT_EQ(in.tell(), (int)bytes.size());
    EXPECT_STREQ("white.tga", m.diffuseMap[0].name);
    // The source counts texture layers from 1 and the arrays count from 0, so bump3 lands in
    // bumpMap[2].
    EXPECT_STREQ("b3.tga", m.bumpMap[2].name);
    EXPECT_STREQ("glow.tga", m.glowMap.name);
    // A lone "-" in the source stands for an empty name, and dump prints it back the same way.
    EXPECT_EQ(0, m.sphereMap.name[0]);
    EXPECT_EQ(1, m.blendMode);
    EXPECT_EQ(3, m.textureClamp);
    EXPECT_EQ(0x400001, m.flags);
    EXPECT_EQ(0xB, m.flags2);
    EXPECT_EQ(0x1234, m.uvChannels);
    EXPECT_EQ(77, m.alphaRef);
    EXPECT_EQ(4, m.alphaCompareFunc);
    EXPECT_EQ(2, m.blendFunction);
    EXPECT_EQ(3, m.cullMode);
    EXPECT_EQ(0x102030, m.selfIlluminationColor);
    EXPECT_EQ(1, m.cachedFlag);
    EXPECT_EQ(32.5f, m.maxSpecularPower);
    // Exact equality holds because the text 0.01 must become the same float as the literal 0.01f.
    // Going through a less precise conversion would fail here.
    EXPECT_EQ(0.01f, m.embossTexelOffset);
    const C2DTransform& t = m.textureTransform;
    EXPECT_EQ(0x1F, t.flags);
    // The numbers after the wave type are bias, amplitude, frequency and phase, in that order:
    // "Sine 0 45 2 0.125" gives amplitude 45 and phase 0.125.
    EXPECT_EQ(eWaveType_Sine, t.controllers[e2DTransformController_Rotation].type);
    EXPECT_EQ(45.0f, t.controllers[e2DTransformController_Rotation].amplitude);
    EXPECT_EQ(0.125f, t.controllers[e2DTransformController_Rotation].phaseShift);
    // A wave type may also be a plain number: the 9 in "vTrans 9 -1 2 -3 4" is stored as it stands
    // and dumped as 9. The third number after it, -3, is the frequency.
    EXPECT_EQ(9, t.controllers[e2DTransformController_VTrans].type);
    EXPECT_EQ(-3.0f, t.controllers[e2DTransformController_VTrans].frequency);
    EXPECT_EQ(4, t.frameColumns);
    EXPECT_EQ(2, t.frameRows);
    ASSERT_EQ(2, t.frameListCount);
    EXPECT_EQ(7, t.frameList[1].index);
    EXPECT_EQ(1.25f, t.frameList[1].time);
}

TEST_F(MaterialTool, AnEmptySourceGivesTheDefaults)
{
    writeSource("empty.txt", "# nothing\n");
    std::string output;
    ASSERT_EQ(0, run("create " + path("empty.mtb") + " " + path("empty.txt"), output)) << output;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("empty.mtb"), bytes));
    // Whole files are compared, so the defaults in create and those in SMaterialBuild must be
    // changed together.
    EXPECT_EQ(buildMaterial(SMaterialBuild()), bytes);
    // The engine reads back its own defaults (the cached flag aside).
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    CMaterialGen2 loaded;
    ASSERT_TRUE(loaded.loadBinary(in));
    CMaterialGen2 defaults;
    defaults.cachedFlag = 1;
    // memcmp covers the whole structure, so transform fields without a check of their own in this
    // test must match the constructor's values too.
    EXPECT_EQ(0, std::memcmp(&defaults.textureTransform, &loaded.textureTransform, sizeof defaults.textureTransform));
    EXPECT_TRUE(defaults == loaded);
    EXPECT_EQ(defaults.uvChannels, loaded.uvChannels);
    EXPECT_EQ(defaults.selfIlluminationColor, loaded.selfIlluminationColor);
}

TEST_F(MaterialTool, BadSourcesNameTheLine)
{
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"diffuse1 a.tga\ncolour red\n", ":2: unknown item 'colour'"},
        {"blendMode 1\nblendMode 2\n", ":2: 'blendMode' is given twice"},
        {"flags 0xZZ\n", ":1: flags needs one number"},
        {"flags 0x100000000\n", ":1: flags needs one number"},
        {"maxSpecularPower fast\n", ":1: maxSpecularPower needs one number"},
        {"diffuse1 a.tga b.tga\n", ":1: diffuse1 needs one NAME"},
        {"rotation Wobble 0 1 1 0\n", ":1: rotation needs TYPE BIAS AMPLITUDE FREQUENCY PHASE"},
        {"grid 0 2\n", ":1: grid needs COLUMNS ROWS, each at least 1"},
        {"frame 1 2\nframe 2 1\n", ":2: frame times must ascend"},
        {"frame 0 0\nframe 0 0\nframe 0 0\nframe 0 0\nframe 0 0\nframe 0 0\nframe 0 0\nframe 0 0\nframe 0 0\n"
         "frame 0 0\nframe 0 0\nframe 0 0\nframe 0 0\nframe 0 0\nframe 0 0\nframe 0 0\nframe 0 0\n",
         ":17: more than 16 frames"},
    };
    for (const auto& c : cases) {
        writeSource("bad.txt", c.source);
        expectOneLineError("create " + path("bad.mtb") + " " + path("bad.txt"), c.message);
    }
    // A name field in the file is 256 bytes with its terminating zero, which leaves 255 for the
    // name. This one is a single character too long.
    writeSource("long.txt", "glow " + std::string(256, 'n') + "\n");
    expectOneLineError("create " + path("bad.mtb") + " " + path("long.txt"), "glow name is longer than 255");
}

TEST_F(MaterialTool, DumpRefusesBadFiles)
{
    SMaterialBuild plain;
    HostBytes good = buildMaterial(plain);
    SMaterialBuild old;
    // 0x60019 is 393241 in decimal, one below the wanted 393242; the error prints both in decimal.
    old.version = 0x60019;
    HostBytes noZero = good;
    // The names start at byte 24 and take 256 bytes each, so 24 + 256 * 3 = 792 is the start of
    // the fourth. Filling all 256 bytes leaves no zero in it, and the message counts names from 1.
    std::memset(noZero.data() + 24 + 256 * 3, 'n', 256);
    SMaterialBuild frames;
    frames.transform.frames.assign(17, {0, 1.0f});
    HostBytes longer = good;
    longer.push_back(0);
    // The shortened files end one stage later each time: inside the version word, in the
    // dependency list, in the second texture name (bytes 280 to 535) and one byte before the end
    // of the record. The error therefore shows which length check caught the cut.
    const struct {
        HostBytes bytes;
        const char* message;
    } cases[] = {
        {buildMaterial(old), "version 393241, not 393242"},
        {HostBytes(good.begin(), good.begin() + 2), "no version word"},
        {HostBytes(good.begin(), good.begin() + 10), "the dependency list runs past the end"},
        {HostBytes(good.begin(), good.begin() + 300), "the texture names run past the end"},
        {HostBytes(good.begin(), good.end() - 1), "the record runs past the end"},
        {noZero, "texture name 4 has no terminating zero"},
        {buildMaterial(frames), "frame list of 17 entries (at most 16)"},
        {longer, "1 bytes after the record"},
    };
    for (const auto& c : cases) {
        // The string is built from a pair of iterators because the file holds zero bytes, and a
        // plain C string would end at the first of them.
        writeHostFile(path("bad.mtb"), std::string(c.bytes.begin(), c.bytes.end()));
        expectOneLineError("dump " + path("bad.mtb"), c.message);
    }
}

}  // namespace
