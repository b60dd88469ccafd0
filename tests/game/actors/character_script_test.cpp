// The character's script face: the walk record as compiled scripts see it,
// the 35 methods (null objects, talking, controls, AI commands, names), the
// sync globals and the inventory enumeration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/heap.h"
#include "engine/core/strutil.h"
#include "engine/core/textdb.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/controls.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_program.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character_script.h"
#include "tests/game/actors/character_fixture.h"
#include "tests/support/native_call.h"
#include "tests/support/vesko_builder.h"

namespace {

// A script cell holding a native text (the machine's String cells hold the
// text's address).
uint32_t csText(const char* text) { return ptrToWord(text); }

// Stands in for the game's text database through the findUIDatabaseEntry hook. The match ignores
// case, so "greeting" finds the entry tagged "GREETING", and any other tag gives null, which is
// how the talking test gets an unknown line.
const CDialogDatabaseEntry* csFindLine(const char* tag)
{
    // Entries live in the engine's heaps, where scripts may reach them.
    static CDialogDatabaseEntry* line = nullptr;
    // Built on the first lookup and kept in a static, so each later lookup returns the same
    // address and a character may go on pointing at the entry after the call returns.
    if (!line) {
        line = new CDialogDatabaseEntry;
        line->tag = "GREETING";
        line->text = "Hello, stranger";  // 15 characters, no sound
    }
    return __zel_stricmp(tag, "greeting") == 0 ? line : nullptr;
}

// Gives player 0 a control instance that lives inside the game object. Any other index gets null,
// so a character has controls to query here when its local player index is 0.
class CCsGame : public CCharacterWorldGame {
public:
    SControlInstance* getControlInstance(int player) override { return player == 0 ? &controls : nullptr; }
    SControlInstance controls;
};

// Prepares a world in which script methods can be called without a running script: a game with
// controls, the fake text database, the registered exports and a flat floor. Tests fill a frame of
// 32-bit cells, run an export through call() and then read the frame, the character or the
// machine's error fields.
class CharacterScriptTest : public CharacterWorldTest {
protected:
    void SetUp() override
    {
        CharacterWorldTest::SetUp();
        // The game is replaced before loadLevel and before any test makes a character, so both
        // meet the game that has controls.
        game.reset(new CCsGame);
        game->setFrameTime(1.0f / 30.0f);
        // The whole hook table is copied before one entry is replaced. TearDown puts the copy
        // back, so csFindLine does not stay installed for tests of other fixtures.
        savedHooks = gVeskoGameHooks;
        gVeskoGameHooks.findUIDatabaseEntry = csFindLine;
        // The class's methods and the script globals, as start-up exports
        // them into the fresh machine.
        // (The fixture's first set-up registers the class, methods included;
        // a second export is refused quietly.)
        CCharacter::initClass_IMPL();
        SScriptWalkInfo::initClass();
        CharacterGlobals::initClass();
        CharacterTypesGlobals::initClass();
        loadLevel(character_world::flatFloor());
        // The error code is a static of the machine and outlives a test. Clearing it last drops
        // whatever the registrations above left there, so a test that expects 0 sees its own
        // calls.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    }
    void TearDown() override
    {
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        // The hooks go back before the base fixture takes its world down, the reverse of the order
        // in SetUp.
        gVeskoGameHooks = savedHooks;
        CharacterWorldTest::TearDown();
    }
    // Tests that provoke several errors set this code to 0 by hand between calls; otherwise a -10
    // from an earlier call could pass for the result of the next one.
    int lastErrorCode() const { return VeskoVirtualMachine::nativeFunctionExceptionCode; }
    std::string lastError() const { return (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage; }
    // The frame's layout depends on the declaration. With a result, cell 0 receives it, cell 1
    // holds the object and the arguments follow; a void method has the object in cell 0 and its
    // arguments from cell 1. A vector argument takes three cells.
    void call(const char* declaration, uint32_t* frame) { callNativeExport("CCharacter", declaration, frame); }

    SVeskoGameHooks savedHooks;
};

// ---- The walk record in a compiled program ---------------------------------

// A program "walk" whose main scribbles over the record at data offset 0,
// constructs it through the native constructor and copies the words at
// 24, 28, 32 and 36 to 48..60. It is compiled against a record of
// `recordSize` bytes.
std::string csWalkProgram(int recordSize)
{
    VeskoAssembler code;
    struct SPatch {
        char kind;
        std::string key;
        int offset;
    };
    // Operands whose final value is known only at load time are collected here and written out as
    // fixups at the end: four scribbles, one LEA, one call and two for each of the four copies, 14
    // in all. 'D' entries refer to the data segment, 'N' entries to a native function.
    std::vector<SPatch> patches;
    const std::string data = "__walk_data";
    // Takes the instruction's position and the operand's index, and records where that operand
    // sits in the code so that the loader can add the data segment's address to it.
    auto dataOperand = [&](int at, int which) { patches.push_back({'D', data, code.operandOffset(at, which)}); };
    // The four words get a value that matches no default, so the right numbers after the run can
    // come only from the constructor. They are the record's actor cell and its three tolerances.
    for (int offset : {24, 28, 32, 36}) {
        const int at = code.emit(eOp_MOV, vAbs(uint32_t(offset)), vImm32(0x12345678));
        dataOperand(at, 0);
    }
    // Puts the record's address into stack offset 64, the same offset the CALL below passes as its
    // frame, so the constructor finds the record in its cell 0. Operand 1 is the data address and
    // needs the patch.
    const int lea = code.emit(eOp_LEA, vStack(64), vAbs(0));
    dataOperand(lea, 1);
    char key[256];
    // The key must be spelled as the machine spells it, so the machine builds it. EXPECT is used
    // because gtest's ASSERT macros return without a value and cannot stand in a function that
    // returns a string.
    EXPECT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey("SScriptWalkInfo", "void constructor()", key, sizeof key));
    // The call target is emitted as 0 and filled in by the 'N' patch once the loader has resolved
    // the key.
    const int call = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(64));
    patches.push_back({'N', key, code.operandOffset(call, 0)});
    // Pairs of destination and source. The three tolerances land side by side at 48, 52 and 56, so
    // the test can read them as one array, and the actor word goes to 60.
    const int copies[][2] = {{48, 28}, {52, 32}, {56, 36}, {60, 24}};
    for (const auto& copy : copies) {
        // Both operands are data addresses, so each copy needs two patches.
        const int at = code.emit(eOp_MOV, vAbs(uint32_t(copy[0])), vAbs(uint32_t(copy[1])));
        dataOperand(at, 0);
        dataOperand(at, 1);
    }
    code.emit(eOp_RET);
    // The init function is a lone return behind main. Its position is kept because the export
    // below needs it as the entry address.
    const int init = code.emit(eOp_RET);

    VeskoProgramText text;
    // 48 bytes of record and four copied words of 4 bytes: 48 + 16 = 64.
    text.dataSize = 64;
    // The assumptions are what the program believes about the native record, and the loader
    // compares them with the real exports. Only the size varies with the argument; the member
    // offsets are the true ones, so a refusal can be put down to the size.
    text.addAssumption('S', "sizeof(SScriptWalkInfo)", recordSize);
    text.addAssumption('M', "@CActor SScriptWalkInfo::destActor", 24);
    text.addAssumption('M', "float SScriptWalkInfo::atDestTol", 28);
    text.addAssumption('M', "float SScriptWalkInfo::runDistTol", 32);
    text.addAssumption('M', "float SScriptWalkInfo::facingTolInRadians", 36);
    text.addAssumption('M', "(void(@CCharacter,String)) SScriptWalkInfo::eventFunction", 40);
    text.addExport('C', 0, "void main()");
    text.addExport('C', uint32_t(init), "void __walk_init()");
    // Each patch gets its own symbol entry even when the key repeats, and the symbol goes in just
    // before the patch that belongs to it.
    for (const SPatch& p : patches) {
        text.addFixupSymbol(p.kind, p.key);
        text.addPatch(p.offset);
    }
    text.setCode(code);
    return text.build();
}

// Loads program text under the name "walk". It returns the program, or null with the machine's
// message in *error; on success *error is not touched.
VeskoProgram* csLoad(const std::string& text, std::string* error)
{
    FastString message;
    VeskoProgram* program = VeskoVirtualMachine::createProgram("walk", "", message);
    if (program) {
        CInStreamMemory stream(text.data(), int(text.size()));
        if (program->loadFromStream(stream, message))
            return program;
        // A program that was created but failed to load is still registered under its name. It is
        // unloaded so that a later load can use "walk" again.
        VeskoVirtualMachine::unloadProgramByName("walk");
    }
    *error = (const char*)message;
    return nullptr;
}

TEST_F(CharacterScriptTest, AProgramCompiledAgainstTheWalkRecordReadsItsDefaults)
{
    std::string error;
    // 48 is the size the native side exports, so every assumption holds and the program loads.
    VeskoProgram* program = csLoad(csWalkProgram(48), &error);
    ASSERT_NE(program, nullptr) << error;
    FastString message;
    const int slot = VeskoVirtualMachine::createThread("void main()", 128, program, message);
    ASSERT_GE(slot, 0) << (const char*)message;
    EXPECT_GE(VeskoVirtualMachine::processThreadSynchronously(slot, message), 0) << (const char*)message;
    const uint8_t* data = program->getDataSegment();
    float tolerances[3];
    uint32_t destActor;
    // Copies 12 bytes, the three floats at 48, 52 and 56. Using memcpy avoids reading the byte
    // segment through a float pointer.
    std::memcpy(tolerances, data + 48, 12);
    std::memcpy(&destActor, data + 60, 4);
    // atDestTol defaults to 3, while runDistTol and facingTolInRadians default to 1e30. None of
    // them equals the scribbled word, so the constructor ran before the copies.
    EXPECT_EQ(tolerances[0], 3.0f);
    EXPECT_EQ(tolerances[1], 1e30f);
    EXPECT_EQ(tolerances[2], 1e30f);
    EXPECT_EQ(destActor, 0u);
    // The rest of the record as the native constructor left it.
    const SScriptWalkInfo* record = reinterpret_cast<const SScriptWalkInfo*>(data);
    EXPECT_EQ(record->eventFunction, 0u);
    EXPECT_EQ(record->cancelScriptControl, 0);
    EXPECT_EQ(record->wDest.x, 0.0f);
}

// The program differs from the accepted one only in its claimed size, 44 instead of 48. It must
// fail at load, before any of its code could write to a record with another layout.
TEST_F(CharacterScriptTest, AProgramCompiledAgainstAnotherRecordSizeIsRefused)
{
    std::string error;
    EXPECT_EQ(csLoad(csWalkProgram(44), &error), nullptr);
    EXPECT_NE(error.find("Script is out of date"), std::string::npos) << error;
}

TEST_F(CharacterScriptTest, TheConstructorWritesOnlyIntoScriptMemory)
{
    // A record in a general heap is constructed; a forged address outside
    // script memory is left alone.
    SScriptWalkInfo* record = static_cast<SScriptWalkInfo*>(ourMalloc2(sizeof(SScriptWalkInfo)));
    ASSERT_NE(record, nullptr);
    // Raw heap memory might happen to hold zeros. The 0x55 fill makes sure that a destActor of 0
    // afterwards was written by the constructor.
    std::memset(static_cast<void*>(record), 0x55, sizeof *record);
    uint32_t frame[1] = {ptrToWord(record)};
    callNativeExport("SScriptWalkInfo", "void constructor()", frame);
    EXPECT_EQ(record->atDestTol, 3.0f);
    EXPECT_EQ(record->destActor, 0u);
    ourFree2(record);
    static SScriptWalkInfo outside;  // a static: not script memory
    // 7 differs from the default of 3, so a constructor that wrote here would show in the check
    // below.
    outside.atDestTol = 7.0f;
    frame[0] = ptrToWord(&outside);
    callNativeExport("SScriptWalkInfo", "void constructor()", frame);
    EXPECT_EQ(outside.atDestTol, 7.0f);
}

// ---- Null objects ------------------------------------------------------------

struct SCsNullCase {
    // The full declaration text is the lookup key, so its spacing, its default values and the
    // difference between "String" and "string" all have to match the export.
    const char* declaration;
    // The name as the error message spells it. For four methods it carries the prefix "vesko_", so
    // it cannot be derived from the declaration.
    const char* method;
    bool hasResult;
};

TEST_F(CharacterScriptTest, EveryMethodReportsANullObjectByItsOwnName)
{
    const SCsNullCase cases[] = {
        {"float startTalking(String dbEntryTag)", "vesko_startTalking", true},
        {"void stopTalking(bool now)", "stopTalking", false},
        {"bool isTalking()", "vesko_isTalking", true},
        {"void setScriptAnimationControl(bool flag)", "setScriptAnimationControl", false},
        {"void setAnimation(String animationName, bool useSkelFileExit = false)", "vesko_setAnimation", false},
        {"void setDefaultAnimation()", "setDefaultAnimation", false},
        {"float getAnimationLength(string animationName)", "getAnimationLength", true},
        {"void setSimEnable(int flag)", "setSimEnable", false},
        {"bool isDead()", "isDead", true},
        {"void setDeathEvent((void(@CCharacter)) eventFunction)", "setDeathEvent", false},
        {"int canSeeActor(@CActor actorToSee)", "vesko_canSeeActor", true},
        {"void faceActor(@CActor actorToFace)", "faceActor", false},
        {"int isFacing(vector posToCheck, float tolerance)", "isFacing", true},
        {"bool isPlayingTurnAni()", "isPlayingTurnAni", true},
        {"void lookAt(@CActor target)", "lookAt", false},
        {"bool debounce(ELogicalControl button)", "debounce", true},
        {"bool isPressed(ELogicalControl button)", "isPressed", true},
        {"bool justReleased(ELogicalControl button)", "justReleased", true},
        {"bool justPressed(ELogicalControl button)", "justPressed", true},
        {"void setAIInitEvent((void(@CCharacter)) eventFunction)", "setAIInitEvent", false},
        {"void setScriptAiControl(bool flag)", "setScriptAiControl", false},
        {"void beginWalkTo(@SScriptWalkInfo info)", "beginWalkTo", false},
        {"void queueWalkTo(@SScriptWalkInfo info)", "queueWalkTo", false},
        {"void setFollowSplineInfo(@SScriptWalkInfo info, bool shouldWalk)", "setFollowSplineInfo", false},
        {"void setFollowActor(@CActor actor)", "setFollowActor", false},
        {"void clearFollowActor()", "clearFollowActor", false},
        {"void setCommandIdle()", "setCommandIdle", false},
        {"void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)", "setCommandGoToPoint", false},
        {"void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float zOffset, "
         "int run, int canAttack, int squad)",
         "setCommandFollowActor", false},
        {"void clearCommand()", "clearCommand", false},
        {"void clearAITaskList()", "clearAITaskList", false},
        {"void setPatrolRoute(string route)", "setPatrolRoute", false},
        {"void setNewSpawnName(string prefix)", "setNewSpawnName", false},
        {"@CCharacter getSyncMasterPtr()", "getSyncMasterPtr", true},
        {"@CCharacter getSyncSlavePtr()", "getSyncSlavePtr", true},
    };
    static_assert(sizeof(cases) / sizeof(cases[0]) == 35, "every method");
    for (const SCsNullCase& c : cases) {
        // All cells are zero, so the object is null whether the method looks for it in cell 0 or
        // in cell 1. Twelve cells cover the longest call, setCommandFollowActor, which uses eight.
        uint32_t frame[12] = {};
        // Cleared for each case, so that a method that reports nothing fails here instead of
        // passing on the previous method's -10.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        call(c.declaration, frame);
        EXPECT_EQ(lastErrorCode(), -10) << c.declaration;
        EXPECT_EQ(lastError(), std::string("CCharacter::") + c.method + " - called on NULL object");
    }
}

// ---- Talking -------------------------------------------------------------------

TEST_F(CharacterScriptTest, ALineWithoutSoundLastsAsLongAsItsTextAndStopTalkingEndsIt)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(c, nullptr);
    const uint32_t self = ptrToWord(c);
    // A line without sound lasts one second plus 0.04 seconds a character: 1 + 0.04 * 15 = 1.6
    // seconds for "Hello, stranger".
    const float expected = 1.0f + 0.04f * 15.0f;

    uint32_t frame[3] = {0, self, csText("nobody")};
    call("float startTalking(String dbEntryTag)", frame);
    // A float result comes back as raw bits in an integer cell, so it is copied out bitwise; a
    // numeric conversion would give a different value.
    float seconds;
    std::memcpy(&seconds, &frame[0], 4);
    EXPECT_EQ(seconds, 0.0f);
    // The result cell starts at 7, so a 0 afterwards proves that the method wrote its answer.
    // Other frames here use 9 in the same way.
    uint32_t talking[2] = {7, self};
    call("bool isTalking()", talking);
    EXPECT_EQ(talking[0], 0u);

    frame[2] = csText("greeting");
    call("float startTalking(String dbEntryTag)", frame);
    std::memcpy(&seconds, &frame[0], 4);
    EXPECT_NEAR(seconds, expected, 1e-5f);
    EXPECT_EQ(lastErrorCode(), 0);
    // The talk time runs down in the frame's presentation step.
    c->processPresentationPostPose(expected - 0.1f);
    // 1.5 of the 1.6 seconds have passed, so 0.1 is left and the character still talks. The next
    // step of 0.2 goes past the end.
    call("bool isTalking()", talking);
    EXPECT_EQ(talking[0], 1u);
    c->processPresentationPostPose(0.2f);
    call("bool isTalking()", talking);
    EXPECT_EQ(talking[0], 0u);

    // The frame still holds the object and the greeting, since a call puts its result in cell 0,
    // so the line can be started again without refilling it.
    call("float startTalking(String dbEntryTag)", frame);
    uint32_t stop[2] = {self, 1};
    call("void stopTalking(bool now)", stop);
    call("bool isTalking()", talking);
    EXPECT_EQ(talking[0], 0u);
    // Stopping also leaves the processing radius at its idle value, not just the talk flag
    // cleared.
    EXPECT_EQ(c->processRadius, kCharacterIdleProcessRadius);
}

// ---- Controls ------------------------------------------------------------------

TEST_F(CharacterScriptTest, ControlQueriesNeedAPlayer)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(c, nullptr);
    const char* const methods[] = {"debounce", "isPressed", "justReleased", "justPressed"};
    for (const char* method : methods) {
        // The four queries share one signature, so the declaration is put together from the name,
        // and the same name must appear in the error message.
        const std::string declaration = std::string("bool ") + method + "(ELogicalControl button)";
        c->setLocalPlayerIndex(-1);
        // Cell 0 starts at 1, the opposite of the expected answer, so a refused query has to write
        // false itself.
        uint32_t frame[3] = {1, ptrToWord(c), 3};
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        call(declaration.c_str(), frame);
        EXPECT_EQ(frame[0], 0u) << method;
        EXPECT_EQ(lastErrorCode(), -10) << method;
        // This message ends in a line break, unlike the one for a null object, and the comparison
        // is exact.
        EXPECT_EQ(lastError(), std::string("CCharacter::") + method + " - called on non-player character\n");
        // Player 0's controls answer without an error.
        c->setLocalPlayerIndex(0);
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        call(declaration.c_str(), frame);
        // Only the absence of an error is checked here; the answer depends on the state of the
        // controls, which the test does not set.
        EXPECT_EQ(lastErrorCode(), 0) << method;
    }
}

// ---- Plain methods ----------------------------------------------------------------

TEST_F(CharacterScriptTest, FixedAnswersAndMethodsThatDoNothing)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(c, nullptr);
    const uint32_t self = ptrToWord(c);
    uint32_t facing[6] = {0, self, 0, 0, 0, 0};
    call("int isFacing(vector posToCheck, float tolerance)", facing);
    // The cell is unsigned, so the answer is cast back before it is compared with -1.
    EXPECT_EQ(int32_t(facing[0]), -1);
    // The object followed by zero cells: each of the three calls below gets a null actor or a null
    // record and must accept it without an error.
    uint32_t noArgs[3] = {self, 0, 0};
    const SScriptWalkInfo before;
    call("void faceActor(@CActor actorToFace)", noArgs);
    call("void beginWalkTo(@SScriptWalkInfo info)", noArgs);
    call("void queueWalkTo(@SScriptWalkInfo info)", noArgs);
    uint32_t length[3] = {9, self, csText("no such animation")};
    call("float getAnimationLength(string animationName)", length);
    EXPECT_EQ(length[0], 0u);
    uint32_t dead[2] = {9, self};
    call("bool isDead()", dead);
    EXPECT_EQ(dead[0], 0u);
    uint32_t turning[2] = {9, self};
    call("bool isPlayingTurnAni()", turning);
    EXPECT_EQ(turning[0], 0u);
    // One check covers all the calls above, since none of them is expected to set the code.
    EXPECT_EQ(lastErrorCode(), 0);

    uint32_t sim[2] = {self, 1};
    call("void setSimEnable(int flag)", sim);
    // The flag picks between two physics modes: nonzero gives Motor, zero gives Kinematic. Both
    // directions are tried, so the starting mode does not matter.
    EXPECT_EQ(c->physicsMode, CCharacter::ePhysicsMode_Motor);
    sim[1] = 0;
    call("void setSimEnable(int flag)", sim);
    EXPECT_EQ(c->physicsMode, CCharacter::ePhysicsMode_Kinematic);

    uint32_t control[2] = {self, 1};
    call("void setScriptAnimationControl(bool flag)", control);
    EXPECT_EQ(c->scriptAnimationControl, 1);
    // The fields are set to values other than their defaults first, so that the reset to -1 and
    // false can be seen.
    c->scriptAnimation = 4;
    c->scriptAnimationUseSkelExit = true;
    call("void setDefaultAnimation()", control);
    EXPECT_EQ(c->scriptAnimation, -1);
    EXPECT_FALSE(c->scriptAnimationUseSkelExit);
    // An animation the character lacks changes nothing.
    uint32_t anim[3] = {self, csText("no such animation"), 1};
    // The frame has no notion of default arguments. The caller fills the cell for useSkelFileExit
    // itself, although the declaration names a default.
    call("void setAnimation(String animationName, bool useSkelFileExit = false)", anim);
    EXPECT_EQ(c->scriptAnimation, -1);

    // An event function is just a word to the native side. 0x123 names no real function, which is
    // fine because the test reads the stored word back and never fires the event.
    uint32_t events[2] = {self, 0x123};
    call("void setDeathEvent((void(@CCharacter)) eventFunction)", events);
    EXPECT_EQ(c->deathEvent.getFunction(), 0x123u);
    call("void setAIInitEvent((void(@CCharacter)) eventFunction)", events);
    EXPECT_EQ(c->aiInitEvent.getFunction(), 0x123u);

    CFixtureCharacter* other = makeCharacter(CVector(5, 0, 0));
    uint32_t look[2] = {self, ptrToWord(other)};
    call("void lookAt(@CActor target)", look);
    EXPECT_EQ(c->getLookAtTarget(), static_cast<CActor*>(other));
}

TEST_F(CharacterScriptTest, NewSpawnNamesAreUniqueFromThePrefix)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(c, nullptr);
    uint32_t frame[2] = {ptrToWord(c), csText("guard")};
    call("void setNewSpawnName(string prefix)", frame);
    // rfind with position 0 looks for a match at the start only, so this checks that the name
    // begins with the prefix. The length check that follows then shows that something was added to
    // its five characters.
    EXPECT_EQ(std::string(asActorBase(c)->name).rfind("guard", 0), 0u) << asActorBase(c)->name;
    EXPECT_GT(std::strlen(asActorBase(c)->name), 5u);
    // A prefix as long as a name still leaves a terminated name.
    static const char kLong[] = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnop";
    frame[1] = csText(kLong);
    call("void setNewSpawnName(string prefix)", frame);
    EXPECT_LT(std::strlen(asActorBase(c)->name), size_t(CActorBase::kNameSize));
}

// ---- The AI -------------------------------------------------------------------------

TEST_F(CharacterScriptTest, ScriptCommandsReachTheAiController)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    CFixtureCharacter* leader = makeCharacter(CVector(10, 0, 0));
    ASSERT_NE(c, nullptr);
    CAiControllerBase* ai = new CAiControllerBase(c);
    c->setAiController(ai);
    // The controller is attached to the character before setup() runs, and commands are sent only
    // after both steps.
    ai->setup();
    const uint32_t self = ptrToWord(c);

    uint32_t control[2] = {self, 1};
    call("void setScriptAiControl(bool flag)", control);
    EXPECT_TRUE(ai->scriptAIControl);

    // Without an actor, nothing is commanded.
    float xOffset = 2.0f, zOffset = -3.0f;
    // Cells in declaration order: object, actor (null for now), posture, x offset, z offset, run,
    // canAttack and squad. The two offsets are floats, so their bits are copied in below.
    uint32_t follow[8] = {self, 0, eCommandPostureCrouch, 0, 0, 1, 1, 7};
    std::memcpy(&follow[3], &xOffset, 4);
    std::memcpy(&follow[4], &zOffset, 4);
    call("void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float zOffset, "
         "int run, int canAttack, int squad)",
         follow);
    // The lock still reads 0, so the call with a null actor took no lock. Filling in the actor
    // cell alone then makes the same frame work.
    EXPECT_EQ(ai->getCommandLock(), 0);
    follow[1] = ptrToWord(leader);
    call("void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float zOffset, "
         "int run, int canAttack, int squad)",
         follow);
    EXPECT_EQ(ai->getCommandLock(), 2);
    EXPECT_EQ(ai->getGoalType(), eGoalType_FollowActor);
    const CFollowActorGoal* goal = static_cast<const CFollowActorGoal*>(ai->findGoal(eGoalType_FollowActor));
    ASSERT_NE(goal, nullptr);
    // The goal holds the actor as a CActor, so the leader is cast to that base before the pointers
    // are compared.
    EXPECT_EQ(goal->actorToFollow.ptr(), static_cast<CActor*>(leader));
    EXPECT_EQ(goal->xOffset, 2.0f);
    EXPECT_EQ(goal->zOffset, -3.0f);
    EXPECT_TRUE(goal->run);
    EXPECT_EQ(goal->posture, eCommandPostureCrouch);

    // clearCommand forces the script's lock off.
    uint32_t plain[1] = {self};
    call("void clearCommand()", plain);
    EXPECT_EQ(ai->getCommandLock(), 0);

    // A go-to-point walk from a record in script memory; its event becomes
    // the walk-end event.
    SScriptWalkInfo* info = static_cast<SScriptWalkInfo*>(ourMalloc2(sizeof(SScriptWalkInfo)));
    ASSERT_NE(info, nullptr);
    // ourMalloc2 returns raw memory. Placement new gives the record its defaults, so only the
    // fields that matter here have to be set afterwards.
    new (info) SScriptWalkInfo;
    info->wDest = CVector(20, 0, 5);
    info->atDestTol = 2.0f;
    info->eventFunction = 0x77;
    uint32_t walk[3] = {self, ptrToWord(info), eCommandPostureStand};
    call("void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)", walk);
    EXPECT_EQ(ai->getCommandLock(), 2);
    EXPECT_EQ(ai->getGoalType(), eGoalType_GoToPoint);
    const CGoToPointGoal* go = static_cast<const CGoToPointGoal*>(ai->findGoal(eGoalType_GoToPoint));
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->destination.x, 20.0f);
    EXPECT_EQ(go->atDestTol, 2.0f);
    EXPECT_EQ(c->walkEndEvent.getFunction(), 0x77u);
    // The checks that need the record are done. The walk frame still holds its address, so that
    // cell is emptied before the frame is used again.
    ourFree2(info);

    // A record cell that is empty does nothing; setCommandIdle takes the
    // script lock with the idle goal.
    walk[1] = 0;
    call("void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)", walk);
    call("void setCommandIdle()", plain);
    // The goal has changed from GoToPoint to Idle while the lock reads 2 again, so an idle command
    // holds the controller just as a walk does.
    EXPECT_EQ(ai->getGoalType(), eGoalType_Idle);
    EXPECT_EQ(ai->getCommandLock(), 2);

    // An empty route name sets up no patrol; clearing the task list leaves a
    // lone idle goal.
    uint32_t route[2] = {self, csText("")};
    call("void setPatrolRoute(string route)", route);
    // The patrol goal can be looked up even though it has no route; zero points is what marks it
    // as not set up.
    EXPECT_EQ(static_cast<const CPatrolGoal*>(ai->findGoal(eGoalType_Patrol))->pointCount, 0);
    call("void clearAITaskList()", plain);
    EXPECT_EQ(ai->getGoalCount(), 1);
    EXPECT_EQ(lastErrorCode(), 0);

    uint32_t followOnly[2] = {self, ptrToWord(leader)};
    call("void setFollowActor(@CActor actor)", followOnly);
    call("void clearFollowActor()", plain);
    EXPECT_EQ(lastErrorCode(), 0);
}

TEST_F(CharacterScriptTest, AiMethodsOnACharacterWithoutAControllerDoNothing)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(c, nullptr);
    // The character serves as both object and first argument. The actor cell is therefore not null
    // and the flag cell is nonzero, so it is the absent controller, not an empty argument, that
    // makes the calls do nothing.
    uint32_t frame[8] = {ptrToWord(c), ptrToWord(c), 0, 0, 0, 0, 0, 0};
    call("void setCommandIdle()", frame);
    call("void clearCommand()", frame);
    call("void setFollowActor(@CActor actor)", frame);
    call("void setScriptAiControl(bool flag)", frame);
    call("void setCommandFollowActor(@CActor actorToFollow, ECommandPosture posture, float xOffset, float zOffset, "
         "int run, int canAttack, int squad)",
         frame);
    EXPECT_EQ(lastErrorCode(), 0);
}

// A walk record's actor cell that holds a word outside script memory names
// no actor: the walk goes to its point, and the spline walk ends.
TEST_F(CharacterScriptTest, AWalkRecordsForgedActorWordNamesNoActor)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(c, nullptr);
    CAiControllerBase* ai = new CAiControllerBase(c);
    c->setAiController(ai);
    ai->setup();
    SScriptWalkInfo* info = static_cast<SScriptWalkInfo*>(ourMalloc2(sizeof(SScriptWalkInfo)));
    ASSERT_NE(info, nullptr);
    new (info) SScriptWalkInfo;
    info->wDest = CVector(12, 0, -4);
    // Not script memory: a static block of words that is no actor.
    static uint32_t notAnActor[16];
    // Nonzero words, so the block does not look like an empty cell. Code that took it for an actor
    // would read 0x10 where it expects the actor's own data.
    for (uint32_t& w : notAnActor)
        w = 0x10;
    info->destActor = ptrToWord(notAnActor);
    uint32_t walk[3] = {ptrToWord(c), ptrToWord(info), eCommandPostureStand};
    call("void setCommandGoToPoint(@SScriptWalkInfo info, ECommandPosture posture)", walk);
    const CGoToPointGoal* go = static_cast<const CGoToPointGoal*>(ai->findGoal(eGoalType_GoToPoint));
    ASSERT_NE(go, nullptr);
    // The foreign word became a null actor, and the goal fell back on the record's point, (12, 0,
    // -4).
    EXPECT_EQ(go->destActor.ptr(), nullptr);
    EXPECT_EQ(go->destination, CVector(12, 0, -4));

    // Starts from a spline walk so that the change to NoPath is visible. The walk frame is reused,
    // and its posture cell is now read as shouldWalk.
    c->walkMode = eWalkMode_SplineWalk;
    call("void setFollowSplineInfo(@SScriptWalkInfo info, bool shouldWalk)", walk);
    EXPECT_EQ(c->walkMode, eWalkMode_NoPath);
    // The script's record is left as it was.
    EXPECT_EQ(info->destActor, ptrToWord(notAnActor));
    EXPECT_EQ(lastErrorCode(), 0);
    ourFree2(info);
}

// ---- Globals --------------------------------------------------------------------------

TEST_F(CharacterScriptTest, SyncGlobalsRefuseNullCharactersAndStopAnyway)
{
    CFixtureCharacter* c = makeCharacter(CVector(0, 0, 0));
    ASSERT_NE(c, nullptr);
    // A global function has no object cell, so the arguments start at cell 0: the master, a null
    // slave and the animation's name.
    uint32_t frame[3] = {ptrToWord(c), 0, csText("dance")};
    callNativeExport(nullptr, "void startSyncingAnimation(@CCharacter master, @CCharacter slave, string animationName)",
                     frame);
    EXPECT_EQ(lastErrorCode(), -10);
    EXPECT_EQ(lastError(), "CCharacter::startSyncingAnimation - called on a NULL object");
    // Two characters without the animation: the sync's own error text.
    CFixtureCharacter* other = makeCharacter(CVector(3, 0, 0));
    frame[1] = ptrToWord(other);
    // Both failures report -10. Without the reset, the second check could pass on the code left by
    // the first.
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    callNativeExport(nullptr, "void startSyncingAnimation(@CCharacter master, @CCharacter slave, string animationName)",
                     frame);
    EXPECT_EQ(lastErrorCode(), -10);
    // The second failure is told apart by its text: it names the missing animation, where the null
    // error names the function.
    EXPECT_NE(lastError().find("dance"), std::string::npos) << lastError();
    // Stopping takes nulls quietly.
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    uint32_t stop[2] = {0, 0};
    callNativeExport(nullptr, "void stopSyncingAnimation(@CCharacter master, @CCharacter slave)", stop);
    EXPECT_EQ(lastErrorCode(), 0);
    uint32_t master[2] = {9, ptrToWord(c)};
    call("@CCharacter getSyncMasterPtr()", master);
    // Neither attempt above started a sync, so the character has no master and the 9 is replaced
    // by null.
    EXPECT_EQ(master[0], 0u);
}

// Scripts are compiled against these numbers, and csWalkProgram repeats the size and some of the
// offsets. Changing the record's layout means changing them together, or compiled programs are
// refused at load.
TEST_F(CharacterScriptTest, InventoryEnumerationAndWalkRecordSize)
{
    const struct {
        const char* key;
        int value;
    } exports[] = {
        {"EInventoryItem eInventoryInvalid", -1},
        {"EInventoryItem eInventoryNothing", 0},
        {"EInventoryItem kMaxInventoryItems", 1},
        {"sizeof(SScriptWalkInfo)", 48},
        {"@CActor SScriptWalkInfo::destActor", 24},
        {"(void(@CCharacter,String)) SScriptWalkInfo::eventFunction", 40},
        {"bool SScriptWalkInfo::cancelScriptControl", 44},
    };
    for (const auto& e : exports) {
        // The lookup takes the whole key, type included. For a member the value is its byte
        // offset, for a sizeof key the size, and for an enumerator its number.
        const VeskoExport* entry = VeskoVirtualMachine::findExport(e.key);
        ASSERT_NE(entry, nullptr) << e.key;
        EXPECT_EQ(entry->value, e.value) << e.key;
    }
}

}  // namespace
