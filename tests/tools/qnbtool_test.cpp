// The qnbtool program: text sources made into effect files that match
// hand-written bytes and that the engine reads as written; dump gives the
// source back; pkgtool packs the files as "_qnt" chunks; bad sources and
// files get one-line errors.
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/particle_emitters.h"
#include "engine/fx/quad_renderer.h"
#include "engine/fx/quintara_shapes.h"
#include "tests/support/host_file.h"
#include "tests/support/qnb_source.h"
#include "tests/tools/qnbtool_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qnbtooltest {

using qnbtoolfixture::kHead;
using qnbtoolfixture::kRoot;
using qnbtoolfixture::QnbTool;
using qnbtoolfixture::word;
using qnbtoolfixture::words;

// Drives the qnbtool program from outside and judges its files in three ways: against words laid
// out by hand, by dumping them back to text, and by loading them into a CEffect. Good files come
// from sources passed through create, while the damaged-file test also assembles bytes with
// CQnbBuilder, so that dump meets files create does not produce. Tests that load module records
// call gQuintara->init first and kill at the end. The error tests run tables of bad inputs through
// the tool and match the message.
TEST_F(QnbTool, HelpAndUsageErrors)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: qnbtool create OUT.qnb SOURCE.txt"));
    expectOneLineError("", "qnbtool");
    expectOneLineError("create only-one", "create takes OUT.qnb and SOURCE.txt");
    expectOneLineError("create " + path("o.qnb") + " " + path("missing.txt"), "qnbtool: cannot read");
    expectOneLineError("dump " + path("missing.qnb"), "qnbtool: cannot read");
}

// Messages come in two forms. A fault within one line gives that line's number, as in bad.txt:2:,
// and blank lines count. A fault in how items refer to each other, or in a limit, names the item
// by its index instead, as in bad.txt: module 0.
TEST_F(QnbTool, BadSourcesGetOneLineErrors)
{
    // One more than the 96 frames allowed. Each line is a good frame by itself, so only the count
    // is wrong.
    std::string ninetySevenFrames;
    for (int i = 0; i < 97; ++i)
        ninetySevenFrames += "frame effect\n";
    // The message is the part of the error line to look for, so some entries begin after the file
    // name.
    const struct {
        std::string source;
        const char* message;
    } cases[] = {
        {"colour 1\n", "bad.txt:1: unknown item 'colour'"},
        {"duration soon\n", "bad.txt:1: duration 'soon' is not a number"},
        {"\nvariable float-thing 1\n", "bad.txt:2: unknown variable type 'float-thing'"},
        {"variable float-range 1\n", "bad.txt:1: float-range: too few fields"},
        {"variable float-constant 1 2\n", "bad.txt:1: float-constant: too many fields"},
        {"variable vector-constant 1,2\n", "'1,2' is not three numbers X,Y,Z"},
        {"variable color-constant red\n", "'red' is not a colour 0xAARRGGBB"},
        {"variable float-code-input speed 1 0 2\n", "'speed' is not a name in double quotes"},
        {"variable float-distribution 2 1:1\n", "a distribution is: N VALUE:WEIGHT"},
        {"variable float-range-curve track once 2 0:1\n", "a track is: track MODE N TIME:VALUE"},
        {"variable float-constant-curve spline 1\n", "unknown curve 'spline'"},
        {"variable orient-random-direction 0,0,0 white\n",
         "bad.txt: variable 0 names a colour variable where a float one is needed"},
        {"variable vector-orient-and-length 3 none\n", "bad.txt: variable 0 names variable 3, which does not exist"},
        {"frame sideways\n", "bad.txt:1: unknown frame 'sideways'"},
        {"frame effect\nframe child 0 7 none none\n", "bad.txt: frame 1 names a parent frame that does not exist"},
        {"variable float-constant 1\nframe effect\nframe orient 0 0 0\n",
         "bad.txt: frame 1 names a float variable where an orientation one is needed"},
        {ninetySevenFrames, "bad.txt: 97 frames (at most 96)"},
        {"module 1\n", "bad.txt:1: module type '1' is not known"},
        {"effect children 0\n", "bad.txt: the effect names child module 0, which does not exist"},
        {"effect shape cube\n", "bad.txt:1: shape 'cube' is not known (none, infinite, point, sphere, box,"},
        {"effect shape sphere 0 0\n", "bad.txt:1: shape sphere: too few fields"},
        {"module emitter 1 one-float frame world\n", "bad.txt:1: emitter: 'frame' is not a variable index"},
        {"module emitter 1\n", "bad.txt:1: emitter: too few fields"},
        {"variable vector-constant 1,2,3\nmodule lifetime 0 frame world\n",
         "bad.txt: module 0 names a vector variable where a float one is needed"},
        {"module initial-color one-float frame world\n",
         "bad.txt: module 0 names a float variable where a colour one is needed"},
        {"module particle-system 0 20 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 30 0 0 frame world\n",
         "bad.txt: module 0 has 20 attribute offsets (at most 19)"},
        {"module skeletal-emitter cafe 0 frame world\n", "'cafe' is not 160 hex digits or -"},
        {"module skeletal-emitter - 1 1,1 frame world\n", "bones are: N ENABLED,SIZE,DENSITY"},
        {"module drag one-float 0.5 frame world\n", "bad.txt:1: drag: '0.5' is not a whole number"},
        {"effect frame 2\n", "bad.txt: the effect names frame 2, which does not exist"},
        {"effect\neffect\n", "bad.txt:2: a second effect line"},
    };
    for (const auto& c : cases) {
        // The same file is rewritten for each case. A failed write must stop the test here, or
        // create would report on the previous case's source.
        ASSERT_TRUE(::writeHostFile(path("bad.txt"), c.source));
        expectOneLineError("create " + path("o.qnb") + " " + path("bad.txt"), c.message);
    }
}

// What create writes, against bytes written out by hand from the layout.
TEST_F(QnbTool, CreateWritesTheLayoutByHand)
{
    // The source leaves out the version, three other head values and the effect's shape, link,
    // enabled and order settings. The bytes below therefore also fix the defaults: version 35,
    // zeros, no shape, no link, enabled and order 1. The text after # does not reach the file.
    const HostBytes bytes = create("duration 1   # seconds\n"
                                   "variable float-code-input \"ab\" 1 0 2\n"
                                   "variable orient-random-direction 0,0,0 0\n"
                                   "frame effect\nframe orient 0 1 1\n"
                                   "effect frame 0 children\n");
    // After the head come variables, frames and modules. Each section is a count, then the type
    // numbers of its items, then their records; the effect's own record closes the file.
    HostBytes want;
    word(want, 35);
    want.insert(want.end(), 20, 0);          // empty dependency list
    words(want, {0x3F800000, 0, 0, 0});      // duration 1, sort bias, start delay, pre-run
    // Records differ in length and carry no type of their own, so the types 8 and 34 must both
    // stand here, ahead of the first record.
    words(want, {2, 8, 34});                 // two variables: float code input, random direction
    // The name is written with its end byte and filled up to a multiple of 4, so "ab" takes 2 + 1
    // + 1 bytes.
    want.insert(want.end(), {'a', 'b', 0, 0});
    words(want, {0x3F800000, 0, 0x40000000});  // default 1, min 0, max 2
    words(want, {0, 0, 0, 0});               // zero base angles, spread variable 0
    // The effect frame, type 3, has no record, so the words after the two types belong to the
    // orientation frame alone.
    words(want, {2, 3, 5, 0, 1, 1});         // effect frame, orientation frame (parent 0, variable 1, flag 1)
    words(want, {0});                        // no modules
    // Frame 0, -1 for no shape, -1 for no link, enabled, order 1, no children.
    words(want, {0, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 0});  // the effect's own record
    EXPECT_EQ(want, bytes);

    // The engine reads it as written.
    CEffect effect;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    effect.loadBinary(stream);
    EXPECT_EQ(1.0f, effect.duration);
    // Stops here on a wrong count, before the variables are indexed.
    ASSERT_EQ(2, effect.variables.n());
    // The cast is unchecked; the type compared on the next line is what confirms it.
    const CFloatCodeInput* input = static_cast<const CFloatCodeInput*>(effect.variables[0]);
    EXPECT_EQ(eQntVar_FloatCodeInput, input->type);
    EXPECT_STREQ("ab", static_cast<const char*>(input->name));
    EXPECT_EQ(2.0f, input->getMax());
    EXPECT_EQ(2, effect.frames.getFrameCount());
    // The file holds the frame's index 0, which loading replaces with a pointer to that frame.
    EXPECT_EQ(effect.frames.getFrame(0), effect.frame);
}

// Sources in the form dump prints come back unchanged through a file.
TEST_F(QnbTool, DumpGivesBackTheSource)
{
    // The comparison is by text, so the sources spell out the head and effect settings that create
    // would otherwise fill in. The third one also refers forward: variable 6,
    // vector-orient-and-length, names orientation 9, which is declared three lines later.
    // References can therefore be checked only after the whole list is read.
    const std::string sources[] = {
        std::string(kHead) + kRoot,
        std::string("version 35\nduration 2\nsort-bias -0.5\nstart-delay 0.25\nprerun 0.1\n") +
            "variable float-constant 2.5\n"
            "variable float-range 1 5\n"
            "variable float-variance 10 2\n"
            "variable float-gaussian 0 1\n"
            "variable float-distribution 2 7:1 8:0.5\n"
            "variable float-distribution-curve 3 0:0 1:2 3:0\n"
            "variable float-code-input \"speed\" 4 0 9\n"
            "variable float-constant-curve scaled const 3\n"
            "variable float-range-curve track once 2 0:0 1:10 track loop 2 0:0 2:10\n"
            "variable float-variance-curve wave sine 1 4 0.5 0.25 0.5\n" +
            kRoot,
        std::string(kHead) +
            "variable vector-constant 1,2,3\n"
            "variable vector-range 0,0,0 1,0,0\n"
            "variable vector-box -1,-1,-1 1,1,1 1\n"
            "variable vector-perturb 0,1,0 0.75\n"
            "variable vector-sphere 0,0,0 2 0\n"
            "variable vector-code-input \"aim\" 0,0,1 100\n"
            "variable vector-orient-and-length 9 one-float\n"
            "variable vector-length-by-time 0,0,2 const 5\n"
            "variable vector-by-time const 1 track none 1 0:1 scaled wave off-off-on 0 1 2 0\n"
            "variable orient-constant 0.5,0.25,-0.75\n"
            "variable orient-random 0 0 1\n"
            "variable orient-variance 0,0,0 0.5,0,0.25\n"
            "variable orient-by-time const 0 track 7 0 wave 9 1 1 1 1\n"
            "variable orient-code-input \"turn\" 0,1.5,0\n"
            "variable orient-random-direction 0,0,0 one-float\n"
            "frame effect\n"
            "frame child 0 world 0 9\n"
            "frame orient 1 zero-orient 1\n"
            "frame child screen face-camera zero-vector none\n"
            "effect frame 0 shape none linked none enabled 0 order -2 children\n",
        std::string(kHead) +
            "variable color-constant 0xFF102030\n"
            "variable color-constant-curve 1 2 0:1,0,0,0 2:1,1,1,1\n"
            "variable color-code-input \"tint\" 0x80FFFFFF\n"
            "variable color-hsl-variance 0xFF808080 30 10 5\n"
            "variable color-range 0xFF000000 0xFFFFFFFF\n"
            "variable color-constant-curve 0 0\n" +
            kRoot,
    };
    for (const std::string& source : sources) {
        // Writes fx.qnb, the file dumped below, and fails the test if the tool reports an error.
        // Its bytes are not needed here.
        create(source);
        std::string output;
        EXPECT_EQ(0, run("dump " + path("fx.qnb"), output));
        EXPECT_EQ(source, output);
    }
}

// A header of version 34 makes a file that the engine refuses and that
// dump does not read.
TEST_F(QnbTool, Version34IsWrittenAndRefused)
{
    // create writes the version the source asks for, even 34; it is the readers that insist on 35.
    const HostBytes bytes = create("version 34\n");
    ASSERT_GE(bytes.size(), 4u);
    // The version is a little-endian word, so its low byte comes first.
    EXPECT_EQ(34, bytes[0]);
    // The block runs in a child process, so the engine ending the program does not end the test.
    // The expected text is a regular expression matched against the child's error output.
    EXPECT_DEATH(
        {
            CEffect effect;
            CInStreamMemory stream(bytes.data(), int(bytes.size()));
            effect.loadBinary(stream);
        },
        "Invalid effect version 34.  Current version is 35.");
    expectOneLineError("dump " + path("fx.qnb"), "fx.qnb': version 34 (only 35 is read)");
}

TEST_F(QnbTool, DamagedFilesGetOneLineErrors)
{
    const HostBytes good = create("variable float-code-input \"ab\" 1 0 2\nframe effect\n");
    // The head takes 40 bytes, the variable's count and type 8, its name 4 and its three floats
    // 12, so the variable ends at 64. Cutting at 60 takes away the third float.
    HostBytes cut(good.begin(), good.begin() + 60);
    HostBytes longer = good;
    // One extra word after a complete file gives the 4 bytes named in the message.
    words(longer, {7});
    // These files hold values that create refuses, so they are put together word by word. After
    // fileHeader the order is variables, frames, modules and the effect's record, and an empty
    // section is a single 0.
    CQnbBuilder abstract, badRef, loop, bigCount, track;
    abstract.fileHeader(35).u32(1).u32(12).u32(0).u32(0).moduleBase(-3, -1, -1, true, 1, {});
    // The record holds two variable indices. -8 means none, but -1 has no such meaning and is
    // reported as a missing variable.
    badRef.fileHeader(35).u32(1).u32(19).i32(-1).i32(-8).u32(0).u32(0).moduleBase(-3, -1, -1, true, 1, {});
    // The effect's record follows the type directly, with no record for the module. The unknown
    // type has to be refused before a record is looked for, since its length could not be known.
    loop.fileHeader(35).u32(0).u32(0).u32(1).u32(34).moduleBase(-3, -1, -1, true, 1, {0});
    CQnbBuilder offsets, bones, shape;
    // Announces 20 offsets and then ends. The expected message names the limit of 19 and not the
    // end of the file, so the count must be checked before the offsets are read.
    offsets.fileHeader(35).u32(0).u32(0).u32(1).u32(1).moduleBase(-2, -1, -1, true, 1, {}).i32(0).u32(20);
    bones.fileHeader(35).u32(0).u32(0).u32(1).u32(24).moduleBase(-2, -1, -1, true, 1, {});
    // The 80 bytes are what a source gives as 160 hex digits. The count 56 is one above the limit,
    // and no bone entries follow it.
    bones.bytes(HostBytes(80, 0)).i32(56);
    // The base record stops inside its shape. Kind 3 is a sphere, which has 7 words of its own, as
    // the particle module test below lays out, and only one is given.
    shape.fileHeader(35).u32(0).u32(0).u32(1).u32(2).i32(-2).i32(3).u32(0);
    // So many four-byte type numbers would take 2^32 bytes, which is 0 in 32-bit arithmetic. A
    // size check that multiplied in 32 bits would let this count through.
    bigCount.fileHeader(35).u32(0x40000000);
    // The last word announces 1000 keys, and the file ends there.
    track.fileHeader(35).u32(1).u32(9).u32(1).u32(0).u32(1).u32(2).u32(1).u32(1000);
    const struct {
        HostBytes bytes;
        const char* message;
    } cases[] = {
        {cut, "variable 0: runs past the end"},
        {longer, "4 bytes follow the effect's own record"},
        {abstract.data(), "variable 0 has type 12, which cannot be created"},
        {badRef.data(), "variable 0 names variable -1, which does not exist"},
        {loop.data(), "module 0 has type 34, which is not known"},
        {offsets.data(), "module 0: 20 attribute offsets (at most 19)"},
        {bones.data(), "module 0: 56 bone entries (0 to 55)"},
        {shape.data(), "module 0's shape: runs past the end"},
        {bigCount.data(), "the header runs past the end"},
        {track.data(), "variable 0: a track runs past the end"},
        {HostBytes{35, 0}, "too short for an effect file"},
    };
    for (const auto& c : cases) {
        // As with the bad sources, a failed write must not leave the previous case's file to be
        // dumped.
        ASSERT_TRUE(::writeHostFile(path("bad.qnb"), c.bytes));
        expectOneLineError("dump " + path("bad.qnb"), c.message);
    }
}

// A particle module record with an emission shape in its base record,
// against bytes written out by hand, and as the engine reads it.
TEST_F(QnbTool, CreateWritesParticleModulesByHand)
{
    // The emitter's line has a shape between its frame and its order, to show where the shape's
    // words go. The system names the emitter as its child by index, one line before the emitter is
    // declared.
    const HostBytes bytes = create("variable float-constant 10\n"
                                   "module particle-system 48 2 0 12 1 60 0.5 1 frame world children 1\n"
                                   "module emitter 1 one-float 0 0 one-float none 10 2 frame world "
                                   "shape sphere 1 0.5 1 2 3 4 1 order 3\n"
                                   "effect children 0\n");
    HostBytes want;
    word(want, 35);
    want.insert(want.end(), 20, 0);
    words(want, {0, 0, 0, 0});
    // One variable, type 2 for float-constant, and 10 as a float.
    words(want, {1, 2, 0x41200000});                        // one float constant of 10
    words(want, {0});                                       // no frames
    words(want, {2, 1, 2});                                 // a particle system and an emitter
    // The last two words are the number of children and the child's index, both 1.
    words(want, {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 1, 1});  // system base: world, one child
    // The offset list carries its own count: 2, then 0 and 12. 0x42700000 is 60 and 0x3F000000 is
    // 0.5.
    words(want, {48, 2, 0, 12, 1, 0x42700000, 0x3F000000, 1});      // stride, offsets, fixed 60, start 0.5, mode 1
    // A shape is written inside the base record, between frame and link. After its kind, 3, come
    // the sphere's seven values in source order: 1, 0.5, 1, the radii 2, 3 and 4, and 1. Without a
    // shape, a single -1 stands in this place.
    words(want, {0xFFFFFFFE, 3, 1, 0x3F000000, 1, 0x40000000, 0x40400000, 0x40800000, 1});  // base: sphere
    words(want, {0xFFFFFFFF, 1, 3, 0});                     // no link, enabled, order 3, no children
    // Negative indices name built-in variables: -3 is one-float and -8 is none. The last two words
    // are the floats 10 and 2.
    words(want, {1, 0xFFFFFFFD, 0, 0, 0xFFFFFFFD, 0xFFFFFFF8, 0x41200000, 0x40000000});  // the emitter
    // The first word is -3 again, but in a frame field it means frame none. What a negative index
    // means depends on the field it stands in.
    words(want, {0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 1, 0});  // the effect: one child
    EXPECT_EQ(want, bytes);

    gQuintara->init();
    CEffect effect;
    // Also checks that the engine stops exactly at the last byte, which would show a record read
    // too short or too long even where the fields below happen to match.
    loadWholeEffect(bytes, effect);
    ASSERT_EQ(2, effect.moduleCount);
    const auto* system = static_cast<const CParticleSystem*>(effect.modules[0]);
    EXPECT_EQ(60.0f, system->fixedStepRate);
    EXPECT_EQ(1, system->releaseMode);
    const auto* emitter = static_cast<const CEmitterModule*>(effect.modules[1]);
    // Index 0 in the file has become a pointer to the effect's variable, and none has become a
    // null pointer.
    EXPECT_EQ(effect.variables[0], emitter->rate);
    EXPECT_EQ(nullptr, emitter->burstInterval);
    EXPECT_EQ(2.0f, emitter->minRate);
    // Must hold before the cast below, which would otherwise be followed through a null pointer.
    ASSERT_NE(nullptr, emitter->shape);
    const auto* sphere = static_cast<const CQuintaraSphere*>(emitter->shape);
    EXPECT_TRUE(sphere->surface && sphere->ellipsoid && sphere->hemisphere);
    EXPECT_EQ(0.5f, sphere->thickness);
    EXPECT_EQ(4.0f, sphere->radiusZ);
    EXPECT_EQ(3, emitter->renderOrder);
    // The stride of 48 from the file is not kept: cache works it out from the attributes in use,
    // here 12 + 12 + 4 + 4 + 4 = 36.
    effect.cache();
    EXPECT_EQ(12 + 12 + 4 + 4 + 4, system->particleStride);
    gQuintara->kill();
}

TEST_F(QnbTool, DumpGivesBackEveryModuleType)
{
    // Modules are numbered from 0 in the order of these lines. The particle system, 0, owns 1 to
    // 18 and 24 to 26; the region, 19, owns the shape modules 20 to 23. The emitter and the
    // acceleration are linked to 19. A line put in or taken out shifts the later numbers, so the
    // children and linked lists and the count of 27 must change with it.
    const std::string source =
        std::string(kHead) +
        "variable float-constant 1\n"
        "variable vector-constant 0,1,0\n"
        "variable orient-constant 0,1,0\n"
        "variable color-constant 0xFF00FF00\n"
        "module particle-system -1 3 0 4 -1 1 15 0.5 2 frame world shape none linked none enabled 1 order 1 children "
        "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 24 25 26\n"
        "module emitter 0 0 one-float 1 0 0 5 1 frame world shape box 1 0.25 1,2,3 1 linked 19 enabled 1 order 1 "
        "children\n"
        "module initial-velocity 1 frame world shape none linked none enabled 1 order 1 children\n"
        "module initial-size 0 0 0 zero-float 0 frame world shape none linked none enabled 0 order 1 children\n"
        "module initial-orientation 2 2 frame world shape none linked none enabled 1 order 1 children\n"
        "module initial-rotation-rate zero-orient frame world shape none linked none enabled 1 order 1 children\n"
        "module initial-color 3 frame world shape none linked none enabled 1 order 1 children\n"
        "module lifetime 0 frame world shape none linked none enabled 1 order 1 children\n"
        "module acceleration 1 frame world shape none linked 19 enabled 1 order 1 children\n"
        "module drag 0 1 frame world shape none linked none enabled 1 order 1 children\n"
        "module attraction 0 2 frame world shape none linked none enabled 1 order 1 children\n"
        "module size-multiplier 0 one-float none frame world shape none linked none enabled 1 order 1 children\n"
        "module color 2 2 0:1,1,0,0 1:0,0,0,1 1 frame world shape none linked none enabled 1 order 1 children\n"
        "module animated-texture 2 12 8 1 zero-float frame world shape none linked none enabled 1 order 1 children\n"
        "module orient-with-velocity frame velocity shape none linked none enabled 1 order 1 children\n"
        "module meta-effect \"spark\" 0 0 frame world shape none linked none enabled 1 order 1 children\n"
        "module collision-plane 1 0.5 2 1 0.1 1 1 0 0 0 30 \"\" frame world shape none linked none enabled 1 "
        "order 1 children\n"
        "module collision \"walls\" 0 0.25 1 0 1 one-float 0 0 \"hit\" frame world shape none linked none "
        "enabled 1 order 1 children\n"
        "module skeletal-emitter - 2 1,0.5,20 0,1,10 frame world shape none linked none enabled 1 order 1 "
        "children\n"
        "module region frame world shape none linked none enabled 1 order 1 children 20 21 22 23\n"
        "module sphere-shape 0 0 1 1 2 3 1 frame world shape none linked none enabled 1 order 1 children\n"
        "module box-shape 0 0 2,2,2 0 frame world shape none linked none enabled 1 order 1 children\n"
        "module cylinder-shape 1 0.5 0 1 1 2 frame world shape none linked none enabled 1 order 1 children\n"
        "module cone-shape 0 0 1 2 1 frame world shape none linked none enabled 1 order 1 children\n"
        "module ordered-mesh-emitter 1 one-float 0 0 one-float one-float \"mesh\" 1 2 3 4 2 1 0 1 0 zero-float "
        "frame world shape disk 0 0 1 1 2 1 0 linked none enabled 1 order 1 children\n"
        "module rotational-acceleration 2 frame world shape cone 1 0 1 2 1 linked none enabled 1 order 1 "
        "children\n"
        "module rotational-drag 0 frame world shape cylinder 0 0 1 1 1 1 linked none enabled 1 order 1 "
        "children\n"
        "effect frame none shape none linked none enabled 1 order 1 children 0 19\n";
    // The text comparison covers both directions of the tool; the load that follows checks the
    // same bytes against the engine's own reader.
    const HostBytes bytes = createAndDumpBack(source);
    gQuintara->init();
    CEffect effect;
    loadWholeEffect(bytes, effect);
    EXPECT_EQ(27, effect.moduleCount);
    gQuintara->kill();
}

// The quad renderer's record: dump gives the source back, the engine reads
// every field as written, and bad parameters get one-line errors.
TEST_F(QnbTool, QuadRendererRecordsComeBackAndLoad)
{
    // The values differ from each other where they can, so that two fields read in the wrong order
    // are likely to show up in the checks below. The two inputs are groups of four parameters,
    // each parameter given as SPARE,SOURCE,REF,ATTRIB,AGE.
    const std::string source =
        std::string(kHead) +
        "variable vector-range -1,-1,0 1,1,0\n"
        "variable float-constant 2\n"
        "module particle-system -1 0 0 30 0 0 frame world shape none linked none enabled 1 order 1 children 1\n"
        "module quad-renderer 2 1 5 1 1 0 \"fx_spark.tga\" 1 \"fx_default\" 1 0.5 1 0,3,none,-1,0 "
        "0,1,1,-1,0 0,2,none,8,1 0,1,zero-float,-1,0 0 0,1,0,-1,1 0,1,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 "
        "12.5 100 0 1 1 0 4 0.5 200 1 1 frame screen shape none linked none enabled 1 order 3 children\n"
        "effect frame none shape none linked none enabled 1 order 1 children 0\n";
    const HostBytes bytes = createAndDumpBack(source);
    gQuintara->init();
    {
        // The inner block destroys the effect before gQuintara is killed below.
        CEffect effect;
        loadWholeEffect(bytes, effect);
        ASSERT_EQ(2, effect.moduleCount);
        // Confirms that this is the quad renderer before the unchecked cast.
        ASSERT_EQ(16, effect.modules[1]->getType());
        const auto* quad = static_cast<const CQuadRendererModule*>(effect.modules[1]);
        EXPECT_EQ(2, quad->billboardAxis);
        EXPECT_EQ(1, quad->billboardStyle);
        EXPECT_EQ(5, quad->destBlend);
        EXPECT_EQ(1, quad->sortMode);
        EXPECT_TRUE(quad->polyFlag80);
        EXPECT_FALSE(quad->polyFlag40);
        EXPECT_STREQ("fx_spark.tga", quad->texture.name);
        EXPECT_STREQ("fx_default", (const char*)quad->materialName);
        EXPECT_EQ(0.5f, quad->roundNormalAngle);
        // REF in the second parameter, 0,1,1,-1,0, is variable 1; the 8 checked next is ATTRIB in
        // the third, 0,2,none,8,1.
        EXPECT_EQ(effect.variables[1], quad->inputA[1].variable);
        EXPECT_EQ(8, quad->inputA[2].attrib);
        EXPECT_EQ(effect.variables[0], quad->inputB[0].variable);
        EXPECT_EQ(12.5f, quad->flipUChance);
        // The pivot is the 0 after 12.5 and 100, which names the vector variable. The cast gives
        // both sides the same pointer type.
        EXPECT_EQ(effect.variables[0], static_cast<CQuintaraVariable*>(quad->pivot));
        EXPECT_EQ(1, quad->allPasses);
        EXPECT_TRUE(quad->addNodeBit31);
        EXPECT_FALSE(quad->omitNodeBit28);
        EXPECT_EQ(0.5f, quad->nearCullDistance);
        EXPECT_EQ(200, quad->maxLodAlpha);
        EXPECT_TRUE(quad->twoSidedLighting && quad->facePosZ);
        EXPECT_EQ(3, quad->renderOrder);
    }
    gQuintara->kill();

    // Four good parameters. The first, with its space, is 14 characters long, so substr(14) leaves
    // the other three, and a case can put a bad parameter in front and still have four.
    const std::string params = "0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 0,1,none,-1,0";
    // Holds the values up to the first input's parameters, so a case adds only the rest of the
    // line.
    const std::string head = "module quad-renderer 0 0 0 0 0 1 \"t\" 0 \"m\" 0 1 0 ";
    // The first case drops AGE from a parameter, the second names a variable in a source that has
    // none, the third gives a float where the pivot needs a vector, and the last leaves out the
    // final flag.
    const struct {
        std::string source;
        const char* message;
    } cases[] = {
        {head + "0,3,none,-1 " + params.substr(14) + " 0 " + params + " 0 0 zero-vector 0 0 1 0 0 255 0 0\n",
         "'0,3,none,-1' is not a parameter SPARE,SOURCE,REF,ATTRIB,AGE"},
        {head + "0,1,4,0,0 " + params.substr(14) + " 0 " + params + " 0 0 zero-vector 0 0 1 0 0 255 0 0\n",
         "bad.txt: module 0 names variable 4, which does not exist"},
        {head + params + " 0 " + params + " 0 0 one-float 0 0 1 0 0 255 0 0\n",
         "bad.txt: module 0 names a float variable where a vector one is needed"},
        {head + params + " 0 " + params + " 0 0 zero-vector 0 0 1 0 0 255 0\n", "quad-renderer: too few fields"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(::writeHostFile(path("bad.txt"), c.source));
        expectOneLineError("create " + path("o.qnb") + " " + path("bad.txt"), c.message);
    }
}

// pkgtool packs an effect as a "_qnt" chunk that the manager reads under
// the chunk's name, and refuses a file that is not an effect.
TEST_F(QnbTool, PkgtoolPacksEffectsAsQntChunks)
{
    // Names the output spark.qnb, so the default fx.qnb is not used here.
    create("duration 3\nvariable float-constant 1\n", "spark");
    // The fixture's run starts qnbtool, so the other program is started by its full path through
    // runCommand.
    const std::string pkgtool = toolPath("pkgtool");
    std::string output;
    ASSERT_EQ(0, runCommand(pkgtool + " build " + path("fx.pkg") + " _qnt:" + path("spark.qnb") + "=spark.qnb",
                            output))
        << output;
    HostBytes packed;
    ASSERT_TRUE(readHostFile(path("fx.pkg"), packed));
    // The manager must be up before loadPackage, because the handler registered next passes the
    // chunk to it.
    gQuintara->init();
    addPackageLoadHandler("_qnt", CQuintara::packageHandler__qnt);
    CInStreamMemory stream(packed.data(), int(packed.size()));
    char message[kPackageMessageSize] = "";
    EXPECT_TRUE(loadPackage(stream, message)) << message;
    // The chunk is named spark.qnb, but the effect is found without the ending and in capitals.
    const CEffect* effect = gQuintara->getEffect("SPARK");
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ(3.0f, effect->duration);
    // Loading from a package only reads the effect; cache is a separate, later step.
    EXPECT_FALSE(effect->isCached);
    gQuintara->kill();

    // The first four letters are taken as the version word, so the file is refused for its
    // version.
    ASSERT_TRUE(::writeHostFile(path("junk.qnb"), std::string("not an effect")));
    // The exit code shows that pkgtool looks inside a "_qnt" file before packing it, and does not
    // just copy its bytes.
    EXPECT_EQ(1, runCommand(pkgtool + " build " + path("fx.pkg") + " _qnt:" + path("junk.qnb"), output));
    EXPECT_NE(std::string::npos, output.find("junk.qnb': version")) << output;
}

}  // namespace qnbtooltest
