// qnbtool's strip, model, skinned-model, sound and camera-shake records:
// written as laid out by hand, given back by dump, read by the engine to
// their end; bad name lists and 16-byte names get one-line errors.
#include "engine/file/qmstream_memory.h"
#include "engine/fx/model_renderer.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_sound_shake.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/strip_renderer.h"
#include "tests/tools/qnbtool_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qnbdrawingrecords {

using qnbtoolfixture::kHead;
using qnbtoolfixture::kRoot;
using qnbtoolfixture::QnbTool;
using qnbtoolfixture::words;

// Builds sources from one-line module records that share the ending kBase, runs them through the
// tool and checks the file from both sides: its bytes against a hand-made word list, and the
// loaded CEffect's fields against the source. kBase begins with a space and ends the line, so it
// can be appended to a module's own values. Modules are numbered in source order, and both the
// children lists and the casts on effect.modules rely on that order. The engine tests need
// gQuintara->init before loading and kill afterwards.
const char* const kBase = " frame world shape none linked none enabled 1 order 1 children\n";
// The module base record of kBase.
const std::initializer_list<uint32_t> kBaseWords = {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 0};

TEST_F(QnbTool, SoundShakeAndModelRecordsAreWrittenAsLaidOut)
{
    HostBytes bytes;
    std::string output;
    ASSERT_EQ(0, createFile(std::string(kHead) + "module sound-effect \"Go\" \"Stop_it\"" + kBase +
                            "module camera-shake 0.5 2 1 0 0.25 1" + kBase +
                            "module model-renderer 7 2 \"rock\" \"\" \"glow\" 1 0,1,none,-1,0 0,2,none,3,1 "
                            "0,1,none,-1,0 0,1,none,-1,0 \"\" 0 0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 "
                            "0,1,none,-1,0 zero-vector 1" +
                            kBase + "effect frame none shape none linked none enabled 1 order 1 children 0 1 2\n",
                        bytes, output))
        << output;
    HostBytes want;
    words(want, {35, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // version, empty dependencies, four zero floats
    // The type numbers of all three modules stand together before the first record: 22 is the
    // sound effect, 33 the camera shake and 20 the model renderer.
    words(want, {0, 0, 3, 22, 33, 20});            // no variables or frames; three modules
    // In the text the base settings follow the module's own values, but in the file they come
    // first: -2 for frame world, -1 for no shape, -1 for no link, enabled, order 1, no children.
    words(want, kBaseWords);
    // Strings carry an end byte and are filled up to a multiple of 4. "Go" fits one word;
    // "Stop_it" with its end byte is exactly 8 bytes, so it gets no filling.
    words(want, {0x6F47, 0x706F7453, 0x0074695F});  // "Go", "Stop_it"
    words(want, kBaseWords);
    // trigger time, duration, strength, ramp up, ramp down, speed
    words(want, {0x3F000000, 0x40000000, 0x3F800000, 0, 0x3E800000, 0x3F800000});
    words(want, kBaseWords);
    // "rock" fills a word by itself, so its end byte needs a second word of zeros. The last zero
    // is the empty second name.
    words(want, {7, 2, 0x6B636F72, 0, 0});                 // reserved, "rock", ""
    words(want, {0x776F6C67, 0, 0, 0, 1});                 // "glow" in 16 bytes, per component
    // A parameter is five words in the order of its text fields. 0xFFFFFFF8 is -8, the index for a
    // variable given as none, so 0,2,none,3,1 becomes 0, 2, -8, 3, 1.
    words(want, {0, 1, 0xFFFFFFF8, 0xFFFFFFFF, 0, 0, 2, 0xFFFFFFF8, 3, 1});
    words(want, {0, 1, 0xFFFFFFF8, 0xFFFFFFFF, 0, 0, 1, 0xFFFFFFF8, 0xFFFFFFFF, 0});
    // Unlike the model names, an input name has a fixed 16 bytes, so an empty one still takes four
    // words; the fifth word is the flag.
    words(want, {0, 0, 0, 0, 0});                          // input B: empty name, one value
    words(want, {0, 3, 0xFFFFFFF8, 0xFFFFFFFF, 0});
    for (int i = 0; i < 3; ++i)
        words(want, {0, 1, 0xFFFFFFF8, 0xFFFFFFFF, 0});
    words(want, {0xFFFFFFFC, 1});                          // the zero vector, all passes
    // Here the first word is -3, frame none, and the 3 after the order counts the children 0, 1
    // and 2.
    words(want, {0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 3, 0, 1, 2});
    EXPECT_EQ(want, bytes);

    gQuintara->init();
    CEffect effect;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    effect.loadBinary(stream);
    EXPECT_EQ(int(bytes.size()), stream.tell());
    ASSERT_EQ(3, effect.moduleCount);
    // The casts are unchecked: index 0 is the sound effect only because it is the first module
    // line of the source.
    const auto* sound = static_cast<const CQuintaraSoundEffect*>(effect.modules[0]);
    EXPECT_STREQ("Stop_it", sound->releaseSoundName);
    const auto* shake = static_cast<const CQuintaraCameraShake*>(effect.modules[1]);
    EXPECT_EQ(2.0f, shake->duration);
    EXPECT_EQ(1.0f, shake->strength);
    const auto* models = static_cast<const CModelRendererModule*>(effect.modules[2]);
    EXPECT_EQ(2, models->getModelCount());
    EXPECT_STREQ("glow", models->inputA.name);
    EXPECT_EQ(1, models->allPasses);
    gQuintara->kill();
}

TEST_F(QnbTool, DumpGivesBackTheDrawingRecords)
{
    // The text must be exactly what dump prints, with the base settings spelled out, because it is
    // compared as a whole string.
    const std::string source =
        std::string(kHead) +
        "variable float-constant 1\n"
        "variable vector-constant 0,1,0\n"
        "module particle-system -1 0 0 0 0 0 frame world shape none linked none enabled 1 order 1 children 1 2 3\n"
        "module strip-renderer 2 5 \"trail.tga\" 1 \"fx_glow\" 3 0 zero-float 1 1 1 4" + kBase +
        "module model-renderer 0 3 \"a\" \"bb\" \"ccc\" \"effect_input_1\" 0 0,3,none,-1,0 0,1,none,-1,0 "
        "0,1,none,-1,0 0,1,none,-1,0 \"effect_input_2\" 0 0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 "
        "0,1,none,-1,0 1 0" + kBase +
        "module deformable-model-renderer 1 \"dancer\" \"spin\" \"fifteen_chars_x\" 1 0,2,0,1,0 0,1,none,-1,0 "
        "0,1,none,-1,0 0,1,none,-1,0 \"b\" 0 0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 zero-vector "
        "0" + kBase +
        "module sound-effect \"\" \"Release\"" + kBase + "module camera-shake 0 0.5 0 0 0 1" + kBase +
        "effect frame none shape none linked none enabled 1 order 1 children 0 4 5\n";
    HostBytes bytes;
    std::string output;
    ASSERT_EQ(0, createFile(source, bytes, output)) << output;
    ASSERT_EQ(0, run("dump " + path("fx.qnb"), output));
    EXPECT_EQ(source, output);
    gQuintara->init();
    CEffect effect;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    effect.loadBinary(stream);
    EXPECT_EQ(int(bytes.size()), stream.tell());
    ASSERT_EQ(6, effect.moduleCount);
    const auto* strip = static_cast<const CStripRendererModule*>(effect.modules[1]);
    EXPECT_EQ(4, strip->subdivisions);
    // The source gives variable index 0; loading turns it into a pointer to the effect's own
    // variable. The cast brings the typed reference to the common base for the comparison.
    EXPECT_EQ(effect.variables[0], static_cast<CQuintaraVariable*>(strip->textureScroll));
    const auto* skinned = static_cast<const CDeformableModelRendererModule*>(effect.modules[3]);
    // 15 characters are the longest input name, since the 16th byte ends the string.
    EXPECT_STREQ("fifteen_chars_x", skinned->inputA.name);
    EXPECT_EQ(effect.variables[0], skinned->inputA.params[0].variable);
    gQuintara->kill();
}

TEST_F(QnbTool, BadNameListsAndShortNamesGetOneLineErrors)
{
    struct Case {
        const char* name;
        std::string record;
        const char* message;
    };
    // Four parameters for one input, with a space at both ends so that the pieces of a record can
    // be joined directly.
    const std::string inputs = " 0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 ";
    // kBase is appended to these records, so a record that is too short runs into the word frame.
    // The shake has five values instead of six and therefore reports 'frame' as a bad number; the
    // list of three names likewise finds frame in place of the third.
    const Case cases[] = {
        {"a count beyond the names", "module model-renderer 0 3 \"a\" \"b\"", "a name list is"},
        {"a name without quotes", "module model-renderer 0 1 rock", "a name list is"},
        {"a 16-byte name too long",
         "module model-renderer 0 0 \"sixteen_chars_xx\" 0" + inputs + "\"b\" 0" + inputs + "zero-vector 0",
         "at most 15 characters"},
        {"a shake short of a value", "module camera-shake 0 0.5 0 0 0", "'frame' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostBytes bytes;
        std::string output;
        // createFile is used because create would itself fail the test on a nonzero exit code.
        EXPECT_NE(0, createFile(std::string(kHead) + c.record + kBase + kRoot, bytes, output));
        EXPECT_NE(std::string::npos, output.find(c.message)) << output;
        EXPECT_EQ(1, std::count(output.begin(), output.end(), '\n')) << output;
    }
}

}  // namespace qnbdrawingrecords
