// Warnings and errors in the message box, the fatal report's error sink,
// the memory-size formatter, the busy counter and the script interface.
#include "tests/engine/game/editor_recorder.h"

#include "engine/core/vartable.h"
#include "engine/game/keys.h"
#include "engine/game/menu_controls.h"
#include "engine/platform/deterministic.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using EditorMessageTest = EditorToolsTest;

// In deterministic mode the box draws a single frame and returns without waiting for a key, so one
// swap is the whole life of the box. The line feed in the message splits it, which gives three
// texts with the title first.
TEST_F(EditorMessageTest, AWarningDrawsOneFrameOfTheBoxInTheDeterministicMode)
{
    setMenuControlMode(0);
    gEd->warning("Level %s failed\nsecond line", "songs\\a.lvl");
    EXPECT_EQ(recorder.swaps, 1);
    ASSERT_EQ(recorder.texts.size(), 3u);
    // x0 = 10% of 640, y0 = 25% of 480, the text from two lines down.
    EXPECT_EQ(recorder.texts[0].text, "Warning");
    EXPECT_EQ(recorder.texts[0].x, 64);
    EXPECT_EQ(recorder.texts[0].y, 120);
    EXPECT_EQ(recorder.texts[0].colour, warningTextColor);
    EXPECT_EQ(recorder.texts[1].text, "Level songs\\a.lvl failed");
    // The recorder reports a font line height of 16, so the message begins at 120 + 2 * 16 = 152
    // and its second line is at 168.
    EXPECT_EQ(recorder.texts[1].y, 120 + 2 * 16);
    EXPECT_EQ(recorder.texts[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(recorder.texts[2].text, "second line");
    EXPECT_EQ(recorder.texts[2].y, 120 + 3 * 16);
    // The order matters here: renders in progress end before the scene begins, and the fonts are
    // flushed after the last text but before the scene ends. The recorder does not log the mutex
    // calls in this list, which is why the depth is checked on its own below.
    const std::vector<std::string> frame = {"endRendersInProgress", "beginScene", "setValidStates", "clear 3",
                                            "setWindow 0 0 640 480", "drawText", "drawText", "drawText",
                                            "flushAllFonts", "endScene", "toggle"};
    EXPECT_EQ(recorder.calls, frame);
    // Zero means that as many unlocks as locks were made; a return path that kept the mutex would
    // leave 1.
    EXPECT_EQ(recorder.mutexDepth, 0);
    EXPECT_EQ(getMenuControlMode(), 0);
}

// With the deterministic mode off, the box keeps drawing until it sees one of its two keys. The
// recorder's toggle() sets the key in the key table at the third swap, so exactly three frames are
// expected.
TEST_F(EditorMessageTest, InRealTimeTheBoxWaitsForEnterOrEscape)
{
    setDeterministicMode(false);
    for (int key : {kMessageBoxEnterKey, kMessageBoxEscapeKey}) {
        // The recorder presses the key only when its swap count equals pressAtSwap. Without this
        // reset the second round would go on from 3 to 4, never match, and the box would wait
        // without end.
        recorder.swaps = 0;
        recorder.texts.clear();
        recorder.pressAtSwap = 3;
        recorder.keyToPress = key;
        setMenuControlMode(0);
        gEd->error("broken");
        EXPECT_EQ(recorder.swaps, 3) << "key " << key;
        EXPECT_EQ(recorder.texts[0].text, "Error");
        EXPECT_EQ(recorder.texts[0].colour, errorTextColor);
        // The box clears the key it reacted to, so the same press is not seen again by code that
        // reads the key table afterwards.
        EXPECT_EQ(keyset[key], 0);
        EXPECT_EQ(getMenuControlMode(), 0);
    }
    setDeterministicMode(true);
}

TEST_F(EditorMessageTest, TheMenuControlModeIsOnWhileTheBoxIsUpAndRestoredAfter)
{
    // 7 differs both from 0 and from the 1 that the box sets, so the last check can tell a
    // restored mode from one that was merely cleared.
    setMenuControlMode(7);
    int modeDuringSwap = -1;
    // Samples the mode in the middle of the frame, the one moment when the test can look while the
    // box is up. The base toggle() still runs, so swaps are recorded as usual.
    struct CModeRecorder : CRecordingEditorRenderer {
        int* seen;
        void toggle() override
        {
            *seen = getMenuControlMode();
            CRecordingEditorRenderer::toggle();
        }
    } modeRecorder;
    modeRecorder.seen = &modeDuringSwap;
    gEditorToolsRenderer = &modeRecorder;
    gEd->warning("x");
    EXPECT_EQ(modeDuringSwap, 1);
    EXPECT_EQ(getMenuControlMode(), 7);
    setMenuControlMode(0);
}

// wrappedText holds what the box handed to wrapText, before any wrapping, so it shows the cut made
// while formatting: 3000 characters go in and 2047 arrive, which with the terminator makes 2048
// bytes.
TEST_F(EditorMessageTest, LongTextIsCutTo2047Characters)
{
    const std::string text(3000, 'w');
    gEd->warning("%s", text.c_str());
    EXPECT_EQ(recorder.wrappedText, std::string(2047, 'w'));
}

TEST_F(EditorMessageTest, NoBoxWithoutFontRendererOrInteraction)
{
    gEdFont = nullptr;
    gEd->warning("no font");
    EXPECT_EQ(recorder.swaps, 0);
    gEd->clearQueuedRenderCalls();

    // Puts the font back, so that in the next case the non-interactive flag is the only reason for
    // the box to stay away. SetUp does not reset the recorder's swap count, so the zero checks
    // cover the earlier cases too.
    EditorToolsTest::SetUp();
    gNonInteractiveMode = true;
    gEd->error("quiet");
    EXPECT_EQ(recorder.swaps, 0);
    // Must be off again before the next case, or the flag would hide the effect of the missing
    // renderer.
    gNonInteractiveMode = false;

    gEditorToolsRenderer = nullptr;
    gEd->error("no renderer");  // returns without drawing anywhere
    EXPECT_EQ(recorder.swaps, 0);
}

TEST_F(EditorMessageTest, TheBoxKeepsAtMost12WrappedLines)
{
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "line " + std::to_string(i) + "\n";
    gEd->warning("%s", text.c_str());
    ASSERT_EQ(recorder.texts.size(), 13u);
    EXPECT_EQ(recorder.texts.back().text, "line 11");
}

// The fatal report reaches the box through the error sink, cut to the
// box's buffer, before the program stops.
class CFatalEchoRenderer : public CRecordingEditorRenderer {
public:
    // Writes to stderr because a death test runs its statement in a child process: the records
    // kept in the child's memory are lost, and only its error output can be matched by the parent.
    void drawText(const CBitFont* font, int x, int y, unsigned c, unsigned flags, const char* text) override
    {
        std::fprintf(stderr, "[box] %s\n", text);
    }
    int wrapText(const CBitFont*, const char* text, char* out, int, int lineLength, int) override
    {
        std::fprintf(stderr, "[box length] %d\n", int(std::strlen(text)));
        // Twenty characters are enough for the expected "Msg: Out of mmmm" and keep the 5000
        // characters of the message out of the output.
        std::snprintf(out, size_t(lineLength), "%.20s", text);
        return 1;
    }
};

// Runs only in the child of the death test, so the replaced renderer pointer does not reach the
// other tests.
void fatalWithLongMessage()
{
    static CFatalEchoRenderer echo;
    gEditorToolsRenderer = &echo;
    const std::string message(5000, 'm');
    GTFO("Out of %s", message.c_str());
}

TEST_F(EditorMessageTest, FatalReportsReachTheBoxCutToItsBuffer)
{
    // The pattern also fixes the order: the text is wrapped first, then the title is drawn, then
    // the message.
    EXPECT_DEATH(fatalWithLongMessage(), "\\[box length\\] 2047.*\\[box\\] Error.*Msg: Out of mmmm");
}

// Nothing in the test or its fixture installs the sink, so a non-null pointer must come from the
// program's own initialization. Calling it directly shows that it formats like error(): the title
// and three lines make four texts.
TEST_F(EditorMessageTest, TheErrorSinkIsInstalledFromProgramStart)
{
    ASSERT_NE(gFatalErrorSink, nullptr);
    ASSERT_NE(gEd, nullptr);
    gFatalErrorSink("FATAL ERROR\n%s\nFile: %s line: %d", "report", "x.cpp", 12);
    ASSERT_EQ(recorder.texts.size(), 4u);
    EXPECT_EQ(recorder.texts[0].text, "Error");
    EXPECT_EQ(recorder.texts[1].text, "FATAL ERROR");
    EXPECT_EQ(recorder.texts[3].text, "File: x.cpp line: 12");
}

TEST(EditorToolsFormatTest, MemorySizesAreApproximated)
{
    struct SCase {
        double bytes;
        const char* text;
    };
    // Units are steps of 1024, and small multiples keep two decimals: 1536 / 1024 gives 1.50KB.
    // Larger ones are rounded to whole units: 15000 / 1024 = 14.6 gives 15KB, and 15000000 /
    // 1048576 = 14.3 gives 14MB. Less than one byte prints a bare 0 without a unit.
    const SCase cases[] = {
        {0.5, "0"},        {0.0, "0"},         {1.0, "1b"},          {1023.0, "1023b"},
        {1536.0, "1.50KB"}, {15000.0, "15KB"}, {512000.0, "500KB"},   {2.5 * 1048576, "2.50MB"},
        {15000000.0, "14MB"}, {300.0 * 1048576, "300MB"}, {3.0 * 1073741824.0, "3.00GB"},
    };
    for (const SCase& c : cases) {
        char out[32];
        CEditorTools::formatMemorySizeStringApprox(c.bytes, out);
        EXPECT_STREQ(out, c.text) << c.bytes;
    }
    char huge[32];
    CEditorTools::formatMemorySizeStringApprox(1e300, huge);  // stays inside its 32 bytes
    EXPECT_LT(std::strlen(huge), 32u);
}

TEST(EditorToolsFormatTest, MemoryInfoAndBusyCounter)
{
    char info[128];
    CEditorTools::getMemUsageInfo(info);
    EXPECT_STREQ(info, "No memory debug info available for this compiler.");
    // The counter is global, so the test compares against its value on entry instead of assuming
    // zero. The calls nest: two begins need two ends.
    const int before = gBusyCounter;
    gEd->beginBusy();
    gEd->beginBusy();
    EXPECT_EQ(gBusyCounter, before + 2);
    gEd->endBusy();
    gEd->endBusy();
    EXPECT_EQ(gBusyCounter, before);
}

// Brings up the script machine on top of the recorder fixture. The machine must be running before
// initClass() registers the editor's exports in it, and TearDown goes the other way round. The
// three debug variables live in gGVars, not in the machine, so they are removed by name for the
// next SetUp to register them again.
class EditorScriptTest : public EditorToolsTest {
protected:
    void SetUp() override
    {
        EditorToolsTest::SetUp();
        VeskoVirtualMachine::init();
        CEditorTools::initClass();
    }
    void TearDown() override
    {
        VeskoVirtualMachine::kill();
        for (const char* name : {"Render Queued Render Calls", "Red Text: Render", "Red Text: Clear"})
            gGVars->remove("Debug", name);
        EditorToolsTest::TearDown();
    }

    // The proxy exported for a declaration of the class.
    void (*proxy(const char* declaration))(void*)
    {
        char key[512];
        // The export table is searched by a key built from the class name and the declaration
        // text, so the strings passed in have to describe the function as it was exported.
        EXPECT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey("CEditorTools", declaration, key, sizeof key));
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        EXPECT_NE(entry, nullptr) << declaration;
        // EXPECT_NE only records a failure and carries on, so this return keeps the lines below
        // from reading a null entry.
        if (!entry)
            return nullptr;
        EXPECT_EQ(entry->kind, VeskoExport::eKind_Native);
        return reinterpret_cast<void (*)(void*)>(wordToPtr<void>(uint32_t(entry->value)));
    }
};

// The colour parameters come in the order a, b, r, g, which is neither the order of the packed
// colour nor the usual r, g, b; the frames built below depend on it.
const char* const kSphere = "void queueSphere(Vector point, float radius, String name, int howManyFrames = 60, "
                            "int a = 255, int b = 255, int r = 255, int g = 255)";
const char* const kLine = "void queueLine(Vector point1, Vector point2, String name, int howManyFrames = 60, "
                          "int a = 255, int b = 255, int r = 255, int g = 255)";
const char* const kText = "void queueText3D(String text, Vector worldPosition, String name, int howManyFrames = 60, "
                          "int a = 255, int b = 255, int r = 255, int g = 255)";

TEST_F(EditorScriptTest, TheClassRegistersItsGlobalFlagsAndFunctions)
{
    const VeskoExport* global = VeskoVirtualMachine::findExport("CEditorTools editorTools");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(wordToPtr<void>(uint32_t(global->value)), static_cast<void*>(gEd));
    CGlobalVariable* flag = gGVars->findMember("Debug", "Red Text: Render");
    ASSERT_NE(flag, nullptr);
    // The variable points straight at the flag, so changing it in the debug menu changes what the
    // editor reads.
    EXPECT_EQ(flag->pointer, &renderRedTextFlag);
    EXPECT_NE(gGVars->findMember("Debug", "Render Queued Render Calls"), nullptr);
    EXPECT_NE(gGVars->findMember("Debug", "Red Text: Clear"), nullptr);
}

TEST_F(EditorScriptTest, ProxiesQueueFromTheirFrames)
{
    // The frame is laid out by hand as a script call would leave it: the object at 0, the point at
    // 4 to 15, the radius at 16, the name pointer at 20, and five integers from 24 to 43.
    uint8_t frame[64] = {};
    FastString name("probe");
    setVeskoFrameWord(frame, 0, ptrToWord(gEd));
    setVeskoFrameVector(frame, 4, CVector(1, 2, 3));
    setVeskoFrameFloat(frame, 16, 0.5f);
    setVeskoFrameWord(frame, 20, ptrToWord(static_cast<const char*>(name)));
    const int sphereArgs[] = {7, 255, 1, 2, 3};  // frames, a, b, r, g
    for (int i = 0; i < 5; ++i)
        setVeskoFrameInt(frame, 24 + 4 * i, sphereArgs[i]);
    proxy(kSphere)(frame);
    ASSERT_EQ(gEd->getQueuedRenderCallCount(), 1);
    const SQueuedRenderCall& call = gEd->getQueuedRenderCall(0);
    EXPECT_STREQ(call.name, "probe from script");
    EXPECT_EQ(call.frames, 7);
    EXPECT_EQ(call.prim.sphere.radius, 0.5f);
    EXPECT_EQ(call.prim.sphere.centre.y, 2.0f);
    // The arguments a = 255, b = 1, r = 2, g = 3 are packed as a, r, g, b, which gives FF 02 03
    // 01.
    EXPECT_EQ(call.prim.sphere.colour, 0xFF020301u);
}

TEST_F(EditorScriptTest, ANullObjectRaisesTheNamedScriptError)
{
    struct SCase {
        const char* declaration;
        const char* message;
    };
    const SCase cases[] = {
        {kSphere, "CEditorTools::vesko_queueSphere - called on NULL object"},
        {kLine, "CEditorTools::vesko_queueLine - called on NULL object"},
        {kText, "CEditorTools::vesko_queueText3D - called on NULL object"},
    };
    for (const SCase& c : cases) {
        // A zeroed frame has a null object in its first word. The proxy must report that before it
        // uses the object, so the other arguments can stay zero as well.
        uint8_t frame[64] = {};
        proxy(c.declaration)(frame);
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10);
        EXPECT_STREQ(static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage), c.message);
        // Cleared so that each case has to raise the code itself and no error is left for later
        // tests.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    }
    EXPECT_EQ(gEd->getQueuedRenderCallCount(), 0);
}

}  // namespace
