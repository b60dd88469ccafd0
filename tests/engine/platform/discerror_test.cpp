/*
 * Checks the disc error texts, the screen that shows them and the disc reads that wait behind it.
 * A test sets the drive's state, installs an onFrame script that changes the state at a chosen
 * frame, and then calls the code under test, which presents frames until the state lets it go. The
 * script has to be in place before the call, because the call does not return while the screen is
 * up. Afterwards the test compares the GX draw log, the frame counts and the fixture's event list
 * with what it expects. CheckedReadTest adds a mounted file with known contents to the same setup.
 */
#include "engine/core/strlist.h"
#include "engine/file/qmstream_file.h"
#include "engine/platform/consolescreen_draw.h"
#include "engine/platform/discerror.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/gcutil.h"
#include "engine/platform/homebutton.h"
#include "engine/platform/romfont.h"
#include "sdk/dvd/control.h"
#include "sdk/hbm/control.h"
#include "sdk/os/control.h"
#include "sdk/vi/control.h"
#include "sdk/wpad/control.h"
#include "tests/engine/platform/consolescreen_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Texts ------------------------------------------------------------------

struct SDiscTexts {
    // Index into the text tables under test, so a row is matched by this value and not by its
    // place in kTexts.
    ELanguage language;
    const char* out;    // formatted with the title
    const char* retry;
    const char* fatal;
};

// The texts as Latin-1 bytes; the title ends in the trade-mark sign 0x99.
#define TITLE "Tamblor Vadiv\x99"
// The EN_ strings are shared by the English row and the seven rows that expect English, so a
// change of wording here changes eight expectations.
#define EN_OUT "Please insert the \n" TITLE " disc."
#define EN_RETRY "The disc could not be read. Refer to the Wii Operations Manual for details."
#define EN_FATAL                                                                              \
    "An error has occurred.\n\nPress the EJECT Button, remove the disc, and turn off the power " \
    "to the console. Please read the Wii Operations Manual for further instructions."

// Some words are split into two literals after an accented letter, because a \x escape takes in
// every hex digit that follows it. In "r\xe9" "f" the split ends the escape before the f, which
// would otherwise become part of the number; the c after \xfc needs the same. Letters such as s or
// t are no hex digits and can follow directly.
const SDiscTexts kTexts[] = {
    {eLanguage_English, EN_OUT, EN_RETRY, EN_FATAL},
    {eLanguage_French, "Veuillez ins\xe9rer le disque \n" TITLE ".",
     "Impossible de lire le disque. Veuillez vous r\xe9"
     "f\xe9rer au mode d'emploi Wii pour plus de d\xe9tails.",
     "Une erreur est survenue.\n\nAppuyez sur le bouton EJECT, retirez le disque et \xe9teignez la "
     "console. Veuillez vous r\xe9"
     "f\xe9rer au mode d'emploi Wii pour plus de d\xe9tails."},
    {eLanguage_Italian, "Inserisci il disco di \n" TITLE ".",
     "Impossibile leggere il disco. Per maggiori informazioni, consulta il manuale di istruzioni "
     "della console Wii.",
     "Si \xe8 verificato un errore.\n\nPremi il pulsante EJECT, estrai il disco e spegni la console. "
     "Per maggiori informazioni, consulta il manuale di istruzioni della console Wii."},
    {eLanguage_Spanish, "Inserta el disco de \n" TITLE ".",
     "No se puede leer el disco. Consulta el manual de instrucciones de la consola Wii para obtener "
     "m\xe1s informaci\xf3n.",
     "Se ha producido un error.\n\nPulsa el Bot\xf3n EJECT, extrae el disco y apaga la consola. "
     "Consulta el manual de instrucciones de la consola Wii para obtener m\xe1s informaci\xf3n."},
    {eLanguage_German, "Bitte schiebe die \n" TITLE "-Disc ein.",
     "Diese Disc kann nicht gelesen werden. Bitte lies die Wii-Bedienungsanleitung, um weitere "
     "Informationen zu erhalten.",
     "Ein Fehler ist aufgetreten.\n\nDr\xfc"
     "cke den Ausgabeknopf, entnimm die Disc und schalte die Wii-Konsole aus. Bitte lies die "
     "Wii-Bedienungsanleitung, um weitere Informationen zu erhalten."},
    {eLanguage_Dutch, "Voer de disk van \n" TITLE " in.",
     "De disk kan niet worden gelezen. Lees de Wii-handleiding voor meer informatie.",
     "Er is een fout opgetreden.\n\nDruk op de EJECT-knop, verwijder de disk en zet het Wii-systeem "
     "uit. Lees de Wii-handleiding voor meer informatie."},
    // Every other language reads English.
    {eLanguage_Japanese, EN_OUT, EN_RETRY, EN_FATAL},
    {eLanguage_Portuguese, EN_OUT, EN_RETRY, EN_FATAL},
    {eLanguage_Korean, EN_OUT, EN_RETRY, EN_FATAL},
    {eLanguage_Czech, EN_OUT, EN_RETRY, EN_FATAL},
    {eLanguage_Hungarian, EN_OUT, EN_RETRY, EN_FATAL},
    {eLanguage_Polish, EN_OUT, EN_RETRY, EN_FATAL},
    {eLanguage_Russian, EN_OUT, EN_RETRY, EN_FATAL},
};

TEST(DiscErrorTexts, EveryLanguageHasItsTextsAsLatin1Bytes)
{
    // The loop visits just the rows of kTexts, so the count (13 rows) is compared first. A
    // language added to the tables without a row here fails at this line instead of going
    // untested.
    ASSERT_EQ((size_t)kDiscTextLanguages, sizeof kTexts / sizeof kTexts[0]);
    for (const SDiscTexts& t : kTexts) {
        SCOPED_TRACE(t.language);
        EXPECT_STREQ(TITLE, aszAPP_NAME[t.language]);
        char out[256];
        formatDiscOutMessage(t.language, out, sizeof out);
        EXPECT_STREQ(t.out, out);
        EXPECT_STREQ(t.retry, wiiDiscRetryMessage[t.language]);
        EXPECT_STREQ(t.fatal, wiiDiscFatalMessage[t.language]);
    }
    char out[256];
    // The value 99 matches no language in kTexts; the message must then be the English one.
    formatDiscOutMessage((ELanguage)99, out, sizeof out);
    EXPECT_STREQ(EN_OUT, out);
}

// ---- The status check and its screen -------------------------------------------

class DiscErrorTest : public ConsoleScreenTest {
protected:
    // A draw's vertices, kept beyond the stream's next clear.
    using Quad = std::vector<GXControlVertex>;
    // Copies as many vertices as the log stored for the draw, so the result no longer depends on
    // d.
    static Quad quadOf(const GXControlDraw* d) { return Quad(d->vertices, d->vertices + d->storedVertices); }

    // The screen's frames for one disc error: the script clears the drive
    // state at clearFrame.
    void clearAt(int clearFrame)
    {
        // The counter rises before the check, and the frame in which the state clears is still
        // presented: clearAt(5) gives frames 0 to 5, a count of 6. The lambda captures this, so it
        // must not run once the fixture is gone.
        onFrame() = [clearFrame, this](int frame) {
            ++frames;
            if (frame == clearFrame)
                DVDControlSetDriveStatus(DVD_STATE_END);
        };
    }
    // The quads the ROM font draws for a message's lines in the screen's
    // layout, as the retry screen must draw them.
    static std::vector<Quad> expectedText(const char* message)
    {
        // The screen's vertex formats, as its frames set them.
        screenBeginFrame();
        // Drops what screenBeginFrame logged, so the draws read below are those of the text alone.
        GXControlClearLog();
        gROMFont->scale = 1.0f;
        gROMFont->color = 0xFFFFFFFFu;
        gROMFont->shadowColor = 0;
        gROMFont->alphaScale = 1.0f;
        CStrList lines;
        wrapText(message, lines, kRetryTextWidth * (float)PIXX);
        {
            // The renderer has its own scope and is destroyed before the draws are counted.
            CScreenFontRenderer renderer;
            float lineHeight = (float)gROMFont->fontData->leading;
            // Centres a block four lines taller than the text, which puts the text two line
            // heights above the middle. With a height of 480, a leading of 20 and 3 lines, top is
            // (480 - 20 * 7) / 2 = 170, where plain centring would give 210.
            float top = ((float)PIXY - lineHeight * (float)(lines.count + 4)) * 0.5f;
            for (int i = 0; i < lines.count; ++i)
                gROMFont->drawStringC((float)PIXX * 0.5f, top + (float)i * lineHeight, lines[i]);
        }
        std::vector<Quad> out;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
            out.push_back(quadOf(GXControlGetDraw(i)));
        GXControlClearLog();
        return out;
    }
    // The draws of one presented frame, without the HOME icon.
    static std::vector<Quad> textDrawsOfFrame(u32 frame)
    {
        std::vector<Quad> out;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i) {
            // The log spans several frames, so draws are picked by frame number. The icon is left
            // out because expectedText has no quad for it.
            const GXControlDraw* d = GXControlGetDraw(i);
            if (d->frame == frame && textureName(d->texture.image) != kHomeIconTexture)
                out.push_back(quadOf(d));
        }
        return out;
    }
    static bool sameQuads(const std::vector<Quad>& a, const std::vector<Quad>& b)
    {
        // Order counts: quad i of one list is compared with quad i of the other, byte for byte. A
        // draw without exactly 4 vertices makes the result false even for identical lists. Two
        // empty lists are equal, which is why the state test first asserts that its expected list
        // has content.
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].size() != 4 || b[i].size() != 4 ||
                std::memcmp(a[i].data(), b[i].data(), 4 * sizeof(GXControlVertex)) != 0)
                return false;
        return true;
    }

    // Frames seen by the script. clearAt does not reset it, so a test that runs several screens
    // sets it to 0 before each one.
    int frames = 0;
};

// One drive state, the result checkDVDStatusCode must give for it, and the text its screen must
// show. The text function may fill the caller's 256-byte buffer or ignore it and return a table
// entry, so its result is good only while that buffer lives.
struct SStateCase {
    int state;
    int wrongDiscResult;
    const char* (*text)(char* buffer);
};

TEST_F(DiscErrorTest, EachErrorStateShowsItsTextUntilTheDriveRecovers)
{
    const SStateCase cases[] = {
        {DVD_STATE_NO_DISK, 0,
         [](char* b) {
             formatDiscOutMessage(eLanguage_English, b, 256);
             return (const char*)b;
         }},
        {DVD_STATE_WRONG_DISK, 1,
         [](char* b) {
             formatDiscOutMessage(eLanguage_English, b, 256);
             return (const char*)b;
         }},
        {DVD_STATE_RETRY, 0, [](char*) { return (const char*)wiiDiscRetryMessage[eLanguage_English]; }},
    };
    for (const SStateCase& c : cases) {
        SCOPED_TRACE(c.state);
        char buffer[256];
        // The reference text goes through the same GX log as the screen, so it is built before
        // GXControlReset; later, its draws would mix with the screen's.
        std::vector<Quad> expected = expectedText(c.text(buffer));
        ASSERT_FALSE(expected.empty());
        events().clear();
        frames = 0;
        GXControlReset();
        DVDControlSetDriveStatus(c.state);
        clearAt(5);
        EXPECT_EQ(c.wrongDiscResult, checkDVDStatusCode(c.state));
        EXPECT_EQ(6, frames);
        EXPECT_EQ(6u, GXControlGetState()->copyCount);
        // No text for the first three frames, then the message's lines.
        for (u32 f = 0; f < 3; ++f)
            EXPECT_TRUE(textDrawsOfFrame(f).empty()) << f;
        for (u32 f = 3; f < 6; ++f)
            EXPECT_TRUE(sameQuads(expected, textDrawsOfFrame(f))) << f;
        EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
        // The order is part of the check: sound and video are paused before the screen runs and
        // released after it, and postDiskErrorFunction comes last.
        std::vector<std::string> expectedEvents = {
            "reInit(0)",           "soundPause(1)",         "pauseBink(1)",
            "prepareValidStates",  "setQuickClear(1)",      "setQuickClear(0)",
            "soundPause(0)",       "reopenVideos",          "setVideoExitInputDelay(2.000000)",
            "pauseBink(0)",        "postDiskErrorFunction",
        };
        EXPECT_EQ(expectedEvents, events());
    }
}

TEST_F(DiscErrorTest, AConsoleInFrenchGetsTheFrenchText)
{
    setCurrentLanguage(eLanguage_French);
    std::vector<Quad> expected = expectedText(wiiDiscRetryMessage[eLanguage_French]);
    GXControlReset();
    DVDControlSetDriveStatus(DVD_STATE_RETRY);
    // Frame 3 is the first to carry text, so clearing there gives the shortest run that shows the
    // message.
    clearAt(3);
    EXPECT_EQ(0, checkDVDStatusCode(DVD_STATE_RETRY));
    EXPECT_TRUE(sameQuads(expected, textDrawsOfFrame(3)));
}

TEST_F(DiscErrorTest, SoundPausedBeforeTheErrorStaysPaused)
{
    // The screen may resume only what it paused itself. The sound is already paused here, so no
    // soundPause(0) may be logged.
    soundPaused = true;
    DVDControlSetDriveStatus(DVD_STATE_NO_DISK);
    clearAt(0);
    checkDVDStatusCode(DVD_STATE_NO_DISK);
    EXPECT_TRUE(soundPaused);
    EXPECT_EQ(0, countEvents("soundPause(0)"));
}

TEST_F(DiscErrorTest, OtherStatesDoNothing)
{
    // These states bring up no screen, so no script is installed: the result is 0, no event is
    // logged and no frame is copied.
    for (int state : {DVD_STATE_END, DVD_STATE_BUSY, DVD_STATE_COVER_OPEN, DVD_STATE_CANCELED}) {
        EXPECT_EQ(0, checkDVDStatusCode(state));
        EXPECT_TRUE(events().empty());
        EXPECT_EQ(0u, GXControlGetState()->copyCount);
    }
}

TEST_F(DiscErrorTest, OnlyTheLoadingThreadHandlesErrorsWhileItExists)
{
    // Static, so the captureless lambda can refer to it. Just its address matters, as a thread
    // pointer that differs from the running thread's.
    static int otherThread;
    gConsoleScreenHooks.loadingThread = [] { return (void*)&otherThread; };
    DVDControlSetDriveStatus(DVD_STATE_WRONG_DISK);
    EXPECT_EQ(0, checkDVDStatusCode(DVD_STATE_WRONG_DISK));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(0u, GXControlGetState()->copyCount);

    // Now the hook names the running thread as the loading thread, and the same state is handled
    // and gives the wrong-disc result 1.
    gConsoleScreenHooks.loadingThread = [] { return (void*)OSGetCurrentThread(); };
    clearAt(0);
    EXPECT_EQ(1, checkDVDStatusCode(DVD_STATE_WRONG_DISK));
}

TEST_F(DiscErrorTest, AFatalDriveErrorStopsWithTheFatalText)
{
    // The pattern is matched against what the child process writes to stderr, so the German
    // heading shows that the language set here chose the text.
    setCurrentLanguage(eLanguage_German);
    EXPECT_EXIT(checkDVDStatusCode(DVD_STATE_FATAL_ERROR), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "Ein Fehler ist aufgetreten");
}

TEST_F(DiscErrorTest, WithoutAScriptTheDiscComesBackAfterTheWaitFrames)
{
    // With no onFrame script, this count ends the wait: 10 frames are presented with one retrace
    // each, and then the drive reports DVD_STATE_END.
    gConsoleScreenScript.discWaitFrames = 10;
    DVDControlSetDriveStatus(DVD_STATE_NO_DISK);
    EXPECT_EQ(DVD_STATE_END, wiiDVDRetry("Please insert the disc.", DVD_STATE_NO_DISK));
    EXPECT_EQ(10u, GXControlGetState()->copyCount);
    EXPECT_EQ(10u, VIGetRetraceCount());
}

TEST_F(DiscErrorTest, ABusyDriveKeepsTheScreenAndANewStateEndsIt)
{
    DVDControlSetDriveStatus(DVD_STATE_RETRY);
    // BUSY at frame 1 keeps the screen up; COVER_OPEN at frame 3 ends it and becomes the result.
    // Frames 0 to 3 make the 4 copies.
    onFrame() = [](int frame) {
        if (frame == 1)
            DVDControlSetDriveStatus(DVD_STATE_BUSY);
        if (frame == 3)
            DVDControlSetDriveStatus(DVD_STATE_COVER_OPEN);
    };
    EXPECT_EQ(DVD_STATE_COVER_OPEN, wiiDVDRetry("x", DVD_STATE_RETRY));
    EXPECT_EQ(4u, GXControlGetState()->copyCount);
}

TEST_F(DiscErrorTest, AnEmptyMessageIsFatal)
{
    EXPECT_DEATH(wiiDVDRetry("", DVD_STATE_RETRY), "Empty message passed to wiiDVDRetry");
}

// One frame of the retry screen, call by call.
TEST_F(DiscErrorTest, OneFrameOfTheRetryScreenDrawsThroughGX)
{
    DVDControlSetDriveStatus(DVD_STATE_RETRY);
    // Clearing at frame 0 ends the screen before the frames that carry text, so the expected list
    // below has frame setup and presentation but no text draws.
    clearAt(0);
    const int savedX = PIXX, savedY = PIXY;
    // These sizes are globals. They are fixed for round projection numbers and put back right
    // after the call, so that later tests keep their own size.
    PIXX = 640;
    PIXY = 480;
    wiiDVDRetry("x", DVD_STATE_RETRY);
    PIXX = savedX;
    PIXY = savedY;
    std::vector<std::string> names;
    for (u32 i = 0; i < GXControlGetCallCount(); ++i)
        names.push_back(GXControlGetCall(i)->name);
    std::vector<std::string> expected = {
        "GXSetCopyClear", "GXSetFog",        "GXSetViewport",   "GXSetScissor",     "GXSetProjection",
        "GXLoadPosMtxImm", "GXSetCurrentMtx", "GXClearVtxDesc", "GXSetVtxDesc",     "GXSetVtxDesc",
        "GXSetVtxDesc",   "GXSetVtxAttrFmt", "GXSetVtxAttrFmt", "GXSetVtxAttrFmt",  "GXSetNumChans",
        "GXSetChanCtrl",  "GXSetNumTexGens", "GXSetTexCoordGen", "GXSetNumTevStages", "GXSetTevOrder",
        "GXSetTevOp",     "GXSetZMode",      "GXSetCullMode",   "GXSetBlendMode",   "GXDrawDone",
        "GXCopyDisp",     "GXFlush",
    };
    EXPECT_EQ(expected, names);
    const GXControlState* s = GXControlGetState();
    EXPECT_EQ(0u, s->copyClear.r + s->copyClear.g + s->copyClear.b);
    EXPECT_EQ(0xFF, s->copyClear.a);
    EXPECT_EQ((u32)GX_FOG_NONE, s->fogType);
    EXPECT_EQ((u32)GX_ORTHOGRAPHIC, s->projectionType);
    // Screen pixels map to clip space: x 0..640 -> -1..1, y 0..480 -> 1..-1.
    EXPECT_FLOAT_EQ(2.0f / 640.0f, s->projection[0][0]);
    EXPECT_FLOAT_EQ(-1.0f, s->projection[0][3]);
    EXPECT_FLOAT_EQ(-2.0f / 480.0f, s->projection[1][1]);
    EXPECT_FLOAT_EQ(1.0f, s->projection[1][3]);
    EXPECT_EQ(640.0f, s->viewport[2]);
    EXPECT_EQ(480.0f, s->viewport[3]);
    EXPECT_EQ((u32)GX_BM_BLEND, s->blendMode);
    EXPECT_EQ(1u, s->copyCount);
    // The frame must have been copied into the buffer that VI was given to show next.
    EXPECT_EQ(s->lastCopyDest, VIGetNextFrameBuffer());
    EXPECT_EQ(1u, VIControlGetFlushCount());
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(DiscErrorTest, HomeDuringTheScreenShowsTheIconAndIsNotRememberedForLater)
{
    WPADControlConnect(0, WPAD_DEV_CORE);
    DVDControlSetDriveStatus(DVD_STATE_RETRY);
    onFrame() = [](int frame) {
        if (frame == 1) {
            KPADStatus s = {};
            s.hold = WPAD_BUTTON_HOME;
            WPADControlQueueSample(0, &s);
        }
        // Late enough for the icon to finish: 44 frames counted from frame 2 end at frame 46.
        if (frame == 60)
            DVDControlSetDriveStatus(DVD_STATE_END);
    };
    wiiDVDRetry("x", DVD_STATE_RETRY);
    // The press arrives at the poll of frame 2; the icon needs one frame to
    // be cached and runs out its 44 frames.
    std::vector<const GXControlDraw*> icon = drawsOf(kHomeIconTexture);
    // The frame that caches the icon uses up entry 0 of alphaTable without a draw. Draw i
    // therefore shows entry i + 1, and 43 draws cover entries 1 to 43; the alpha is the low byte
    // of the colour.
    ASSERT_EQ((size_t)kHomeIconFrames - 1, icon.size());
    for (size_t i = 0; i < icon.size(); ++i)
        EXPECT_EQ(alphaTable[i + 1], icon[i]->vertices[0].color & 0xFF) << i;
    EXPECT_EQ(kHomeIconX, icon[0]->vertices[0].pos[0]);
    EXPECT_EQ(kHomeIconX + kHomeIconSize, icon[0]->vertices[1].pos[0]);
    // The button is recorded as already down, so the call below must not take it for a new press.
    EXPECT_EQ(1, homeButtonLast[0]);

    // Back in the game, the same press opens nothing.
    homeDisableAlpha = kHomeMenuAllowed;
    EXPECT_FALSE(wiiHandleHomeButton(false, nullptr, nullptr));
    EXPECT_EQ(0u, HBMControlGetState()->createCount);
}

// ---- Checked reads ---------------------------------------------------------------

class CheckedReadTest : public DiscErrorTest {
protected:
    void SetUp() override
    {
        DiscErrorTest::SetUp();
        // Since 7 is odd, i * 7 + 1 gives 200 different byte values, and data read from a wrong
        // offset cannot match. Byte 73 is 0 (73 * 7 + 1 = 512), so the contents must be compared
        // by length and not as a C string.
        for (int i = 0; i < 200; ++i)
            bytes.push_back((char)(i * 7 + 1));
        addFile("data.bin", bytes);
        mountDisc();
        ASSERT_TRUE(DVDOpen("data.bin", &file));
    }
    void TearDown() override
    {
        DVDClose(&file);
        DiscErrorTest::TearDown();
    }
    // Compares from the start of the file, so it suits reads at offset 0 of at most 200 bytes.
    bool bufferHolds(int length) const { return std::memcmp(buffer, bytes.data(), length) == 0; }

    std::string bytes;
    DVDFileInfo file;
    // DVD reads on this platform need a buffer aligned to 32 bytes.
    alignas(32) char buffer[256];
};

TEST_F(CheckedReadTest, AReadRoundsItsLengthDownToWholeBlocks)
{
    // Blocks are 32 bytes: 100 rounds down to 96, while 31 rounds down to 0 and counts as a
    // failure. The global bytesRead must hold the same value as the result.
    EXPECT_EQ(96, errorCheckDVDRead(&file, buffer, 100, 0));
    EXPECT_EQ(96, bytesRead);
    EXPECT_TRUE(bufferHolds(96));
    EXPECT_EQ(-1, errorCheckDVDRead(&file, buffer, 31, 0));
    EXPECT_EQ(-1, bytesRead);
    EXPECT_TRUE(events().empty());
}

TEST_F(CheckedReadTest, AFailedReadReportsMinusOne)
{
    // Just one read fails, and the drive state stays DVD_STATE_END, so no screen appears and the
    // second read succeeds.
    DVDControlFailReads(1, DVD_STATE_END);
    EXPECT_EQ(-1, errorCheckDVDRead(&file, buffer, 64, 0));
    EXPECT_EQ(-1, bytesRead);
    EXPECT_EQ(64, errorCheckDVDRead(&file, buffer, 64, 0));
}

TEST_F(CheckedReadTest, RemovingTheDiscShowsInsertUntilItIsBackThenTheReadCompletes)
{
    // The read starts with the disc out and must not fail: it waits through frames 0 to 4 and then
    // delivers its data in the same call.
    DVDControlSetDiscPresent(FALSE);
    onFrame() = [this](int frame) {
        ++frames;
        if (frame == 4)
            DVDControlSetDiscPresent(TRUE);
    };
    EXPECT_EQ(128, errorCheckDVDRead(&file, buffer, 128, 0));
    EXPECT_TRUE(bufferHolds(128));
    EXPECT_EQ(5, frames);
    EXPECT_EQ(1, countEvents("postDiskErrorFunction"));
}

TEST_F(CheckedReadTest, AReadHeldByTheDriveShowsTheRetryScreenAndCompletes)
{
    DVDControlSetDriveStatus(DVD_STATE_RETRY);
    clearAt(2);
    EXPECT_EQ(192, errorCheckDVDRead(&file, buffer, 192, 0));
    EXPECT_TRUE(bufferHolds(192));
    EXPECT_EQ(3, frames);
    EXPECT_EQ(1, countEvents("postDiskErrorFunction"));
}

TEST_F(CheckedReadTest, AReadHeldWhileAWrongDiscIsInFailsForItsCallerToRepeat)
{
    // The read is queued behind a state no screen handles, then a wrong
    // disc is reported.
    DVDControlSetDriveStatus(DVD_STATE_COVER_OPEN);
    onFrame() = [](int frame) {
        if (frame == 0)
            DVDControlSetDriveStatus(DVD_STATE_WRONG_DISK);
        if (frame == 3)
            DVDControlSetDriveStatus(DVD_STATE_END);
    };
    // The wrong-disc screen makes this read return -1 even though the drive has recovered by then.
    // The caller has to issue it again, as the next line does.
    EXPECT_EQ(-1, errorCheckDVDRead(&file, buffer, 64, 0));
    EXPECT_EQ(64, errorCheckDVDRead(&file, buffer, 64, 0));
    EXPECT_TRUE(bufferHolds(64));
}

TEST_F(CheckedReadTest, PollReturnsTheStateOrTheWrongDiscResult)
{
    EXPECT_EQ(DVD_STATE_END, pollDVDStatus());
    DVDControlSetDriveStatus(DVD_STATE_COVER_OPEN);
    EXPECT_EQ(DVD_STATE_COVER_OPEN, pollDVDStatus());
    // For a wrong disc the poll gives the result 1 of the status check, not the drive state, and
    // it returns only after the script clears the state.
    DVDControlSetDriveStatus(DVD_STATE_WRONG_DISK);
    clearAt(0);
    EXPECT_EQ(1, pollDVDStatus());
}

TEST(DiscErrorIndicator, EndingTheLoadIndicatorReportsThereIsNone)
{
    // Both streams are captured and joined, so the test does not depend on which one the message
    // goes to.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, wiiEndThreadedLoadIndicator());
    std::string text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, text.find("No thread running, why try to end???"));
}

}  // namespace

namespace {

// The file layer's disc streams read through the checked read.
TEST_F(CheckedReadTest, ADiscStreamWaitsOutARemovedDisc)
{
    CInStreamRawFile stream;
    ASSERT_TRUE(stream.open("data.bin"));
    // The disc goes out after the stream is open, so it is the read inside getCharAt that has to
    // wait. Byte 5 is 5 * 7 + 1 = 36.
    DVDControlSetDiscPresent(FALSE);
    clearAt(2);
    EXPECT_EQ((unsigned char)bytes[5], stream.getCharAt(5));
    EXPECT_EQ(3, frames);
    EXPECT_EQ(1, countEvents("postDiskErrorFunction"));
    stream.close();
}

}  // namespace
