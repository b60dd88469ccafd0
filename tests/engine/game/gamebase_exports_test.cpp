// The game base as scripts reach it: small script programs call the
// exported global functions, the actor-group methods and the material
// system through the script machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/vartable.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase_exports.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/game/actorlist_fixture.h"
#include "tests/support/vesko_builder.h"

using namespace actorlist_test;

namespace {

// Frame offset where "keep" takes its argument.
const int kKeepFrame = 240;

// Words the scripts handed to keep, in call order. SetUp empties the list, but a second run within
// one test adds to the same list.
std::vector<uint32_t> gKept;
// Native behind the script function keep. It copies the raw 4-byte cell, so although the script
// declares an int, actor pointers and bools can be kept and compared as words too.
void keep_proxy(void* frame)
{
    uint32_t v;
    std::memcpy(&v, frame, 4);
    gKept.push_back(v);
}

// Turns a declaration into the key under which the script machine knows a native. A null className
// means a global function. A declaration that can't be turned into a key fails the test here, with
// its text in the message.
std::string nativeKey(const char* className, const char* declaration)
{
    char key[kVeskoErrorBufferSize];
    EXPECT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key)) << declaration;
    return key;
}

// A script program "test" whose "void main()" is built call by call. Frame
// offsets are counted from the first cell past the thread's frame record.
struct SScript {
    // Added to each stack operand and to the frame of each call, so the offsets in the tests start
    // at 0. For example, setText(4, ...) writes the cell at 12, and a call with frame 0 gets frame
    // 8.
    static constexpr int kLocals = 8;

    VeskoAssembler code;
    VeskoProgramText text;
    // A place in the code that the loader must fill in: 'D' for an address in the program's data,
    // 'N' for a native function. The member at is the position of the operand, not of its
    // instruction.
    struct SFixup {
        char kind;
        std::string key;
        int at;
    };
    std::vector<SFixup> fixups;
    // Number of string slots used so far. A slot takes 4 bytes, so the next string goes to data
    // offset 4 * strings.
    int strings = 0;

    void fixup(char kind, const std::string& key, int at, int which)
    {
        // The argument which picks the operand to patch: 1 is the source of a MOV, 0 the target of
        // a CALL.
        fixups.push_back({kind, key, code.operandOffset(at, which)});
    }
    // The frame cell at `offset` becomes a string constant.
    void setText(int offset, const std::string& value)
    {
        // The string and its slot are added in step, so the slot number must keep matching the
        // order of addString calls. The first setText reads data offset 0, the second offset 4,
        // and a repeated text still takes a new slot.
        text.addString(value);
        const int at = code.emit(eOp_MOV, vStack(kLocals + offset), vAbs(4 * strings++));
        fixup('D', "__test_data", at, 1);
    }
    void setWord(int offset, uint32_t value)
    {
        code.emit(eOp_MOV, vStack(kLocals + offset), vImm32(static_cast<int32_t>(value)));
    }
    void copy(int to, int from) { code.emit(eOp_MOV, vStack(kLocals + to), vStack(kLocals + from)); }
    void setFloat(int offset, float value)
    {
        int32_t bits;
        // MOV carries a plain 32-bit word, so the float's bits are copied unchanged; a cast would
        // turn 0.5 into 0.
        std::memcpy(&bits, &value, 4);
        code.emit(eOp_MOV, vStack(kLocals + offset), vImm32(bits));
    }
    // Calls the native with its frame at `frame`.
    void call(const char* className, const char* declaration, int frame)
    {
        // The target stays 0 until the loader patches it by the native's key. A frame holds the
        // result first if there is one, then the object for a method, then the arguments, 4 bytes
        // each. So "int n()" takes its group at 4 and answers at 0, while the void removeByIndex
        // takes the group at 0 and the index at 4.
        const int at = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(kLocals + frame));
        fixup('N', nativeKey(className, declaration), at, 0);
    }
    // Appends the cell at `offset` to gKept.
    void keep(int offset)
    {
        // The value moves to a frame well past the cells the tests use, the highest being 100, so
        // keeping a value leaves the script's other cells as they were.
        copy(kKeepFrame, offset);
        call(nullptr, "void keep(int value)", kKeepFrame);
    }
    std::string build()
    {
        // Ends main, then adds a second bare return that serves as the program's init function.
        // Since this closes the code, build must come last and once per script.
        code.emit(eOp_RET);
        const int init = code.emit(eOp_RET);
        text.addExport('C', 0, "void main()");
        text.addExport('C', static_cast<uint32_t>(init), "void __test_init()");
        // With two strings this gives 24 bytes; a script without strings still gets 16.
        text.dataSize = 4 * strings + 16;
        // A patch names no symbol itself, so it has to follow the symbol it belongs to.
        for (const SFixup& f : fixups) {
            text.addFixupSymbol(f.kind, f.key);
            text.addPatch(f.at);
        }
        text.setCode(code);
        return text.build();
    }
};

class GameBaseExportsTest : public ActorListTest {
protected:
    void SetUp() override
    {
        ActorListTest::SetUp();
        gKept.clear();
        // The script hooks are global, so they start empty here, with a fixed frame time of a
        // thirtieth of a second as the one entry filled in.
        gVeskoGameHooks = SVeskoGameHooks{};
        gVeskoGameHooks.getFrameTime = [] { return 1.0f / 30.0f; };
        // The declaration must match the one in SScript::keep, because the call is resolved
        // through the key made from this text.
        VeskoVirtualMachine::exportNativeFunction(nullptr, "void keep(int value)", keep_proxy);
        GameBaseGlobals::initClass();
        CMaterialSystem::initClass();
        CActorGroup::initClass();
        gGameBaseExportHooks = SGameBaseExportHooks{};
    }
    void TearDown() override
    {
        // The hooks go before the actor list is torn down, so none set by a test carries over into
        // the next one.
        gGameBaseExportHooks = SGameBaseExportHooks{};
        gVeskoGameHooks = SVeskoGameHooks{};
        ActorListTest::TearDown();
    }

    // Loads the script and runs its main to the end in a new thread, after
    // `busyThreads` idle threads took the lower slots; the tick result.
    int run(SScript& script, std::string* error = nullptr, int busyThreads = 0)
    {
        FastString message;
        // The name "test" ties in with the symbols __test_data and __test_init that SScript
        // writes.
        VeskoProgram* program = VeskoVirtualMachine::createProgram("test", "", message);
        EXPECT_NE(program, nullptr) << static_cast<const char*>(message);
        if (!program) return -100;
        const std::string text = script.build();
        CInStreamMemory stream(text.data(), static_cast<int>(text.size()));
        // A script that does not load is reported here with the loader's message, and -100 is
        // returned in place of a tick result.
        if (!program->loadFromStream(stream, message)) {
            ADD_FAILURE() << static_cast<const char*>(message);
            return -100;
        }
        for (int i = 0; i < busyThreads; ++i)
            EXPECT_EQ(i, VeskoVirtualMachine::createThread("void main()", 0, program, message));
        // Threads take the lowest free slot, so with one busy thread the script runs in slot 1,
        // and with none in slot 0. The busy threads are created but not ticked here.
        const int slot = VeskoVirtualMachine::createThread("void main()", 0, program, message);
        EXPECT_EQ(busyThreads, slot) << static_cast<const char*>(message);
        const int result = VeskoVirtualMachine::processThreadSynchronously(slot, message);
        // A caller that passes error expects to judge the result itself. Without it, anything but
        // a completed script fails at this point with the machine's message.
        if (error) *error = static_cast<const char*>(message);
        else EXPECT_EQ(eProcessTick_Completed, result) << static_cast<const char*>(message);
        // Threads go before the program whose code they run. Unloading also frees the name "test",
        // so one test can call run several times.
        VeskoVirtualMachine::killAllThreads();
        VeskoVirtualMachine::unloadProgramByName("test");
        return result;
    }
};

}  // namespace

TEST_F(GameBaseExportsTest, ScriptsFindActorsByName)
{
    // The actor is listed as Light6 and asked for as light6, so the match must ignore case. Both
    // lookups give null for an unknown name, and neither ends the script.
    CActor* light = listed("Light6");
    SScript s;
    for (const char* declaration :
         {"@CActor findActorByName(string actorName)", "@CActor tryFindActorByName(string actorName)"}) {
        s.setText(4, "light6");
        s.call(nullptr, declaration, 0);
        s.keep(0);
        s.setText(4, "Nobody");
        s.call(nullptr, declaration, 0);
        s.keep(0);
    }
    ASSERT_EQ(eProcessTick_Completed, run(s));
    EXPECT_EQ((std::vector<uint32_t>{ptrToWord(light), 0, ptrToWord(light), 0}), gKept);
}

TEST_F(GameBaseExportsTest, ScriptsFillAndReadTheLevelsActorGroups)
{
    CActor* l0 = listed("Light0");
    CActor* l1 = listed("Light1");
    listed("Door0", true);
    // The group starts empty under a lower-case name; the script asks for it in capitals and fills
    // it by wildcard.
    game->getActorGroups().add()->setName("group");

    SScript s;
    // group = findActorGroupByName("GROUP"); keep(group)
    s.setText(4, "GROUP");
    s.call(nullptr, "@CActorGroup findActorGroupByName(string groupName)", 0);
    // The group is saved at 100 because cell 0 takes the result of the next call.
    s.copy(100, 0);
    s.keep(100);
    // keep(findActorsByWildcard(group, "Light*"))
    s.copy(4, 100);
    // Light0 and Light1 match and Door0 does not, so the call answers 2.
    s.setText(8, "Light*");
    s.call(nullptr, "int findActorsByWildcard(@CActorGroup groupName, string wildcard)", 0);
    s.keep(0);
    // keep(group.n()); keep(group.get(1)); group.removeByIndex(0); keep(group.n())
    s.copy(4, 100);
    s.call("CActorGroup", "int n()", 0);
    s.keep(0);
    s.copy(4, 100);
    s.setWord(8, 1);
    s.call("CActorGroup", "@CActor get(int index)", 0);
    s.keep(0);
    // A void method has no result cell, so the object sits at 0 here and not at 4.
    s.copy(0, 100);
    s.setWord(4, 0);
    s.call("CActorGroup", "void removeByIndex(int index)", 0);
    s.copy(4, 100);
    s.call("CActorGroup", "int n()", 0);
    s.keep(0);
    // A group name that no group has gives null.
    s.setText(4, "nothing");
    s.call(nullptr, "@CActorGroup findActorGroupByName(string groupName)", 0);
    s.keep(0);
    ASSERT_EQ(eProcessTick_Completed, run(s));

    CActorGroup* group = &game->getActorGroups()[0];
    // In order: the group, 2 actors found, a count of 2, the actor at index 1, a count of 1 after
    // the removal, and null for the unknown name.
    EXPECT_EQ((std::vector<uint32_t>{ptrToWord(group), 2, 2, ptrToWord(l1), 1, 0}), gKept);
    // Removing index 0 moves Light1 down from index 1.
    EXPECT_EQ(l1, group->get(0));
    (void)l0;
}

TEST_F(GameBaseExportsTest, AGroupMethodOnNullEndsTheScriptThread)
{
    SScript s;
    // Cell 4 is the object of the method, so this calls n() on null.
    s.setWord(4, 0);
    s.call("CActorGroup", "int n()", 0);
    s.keep(0);  // never reached
    std::string error;
    EXPECT_EQ(eProcessTick_NativeException, run(s, &error));
    EXPECT_NE(std::string::npos, error.find("CActorGroup::n - called on NULL object")) << error;
    EXPECT_TRUE(gKept.empty());
}

TEST_F(GameBaseExportsTest, OnlyTheFirstScriptThreadSwitchesTheLetterbox)
{
    SScript s;
    s.setWord(0, 7);  // any non-zero word is true
    s.call(nullptr, "void letterbox(bool flag)", 0);
    // One busy thread takes slot 0, so the script runs in slot 1 and its letterbox call changes
    // nothing.
    ASSERT_EQ(eProcessTick_Completed, run(s, nullptr, 1));
    EXPECT_EQ(0, game->getLetterboxMode());
    EXPECT_TRUE(game->getAllowHeroControls());

    SScript again;
    again.setWord(0, 7);
    again.call(nullptr, "void letterbox(bool flag)", 0);
    // The same script in slot 0 takes effect: the letterbox comes on, and hero controls, hero
    // damage and enemy attacks are all switched off.
    ASSERT_EQ(eProcessTick_Completed, run(again));
    EXPECT_EQ(1, game->getLetterboxMode());
    EXPECT_FALSE(game->getAllowHeroControls());
    EXPECT_FALSE(game->getAllowHeroDamage());
    EXPECT_FALSE(game->getAllowEnemyAttack());
}

TEST_F(GameBaseExportsTest, ConstantAnswersAndTheGameBaseSwitches)
{
    SScript s;
    // The 99 is planted in the result cell, so a kept 0 proves that the native wrote its answer
    // and did not just leave the cell alone.
    s.setWord(0, 99);
    s.call(nullptr, "bool isDemoBuild()", 0);
    s.keep(0);
    s.setWord(0, 99);
    s.call(nullptr, "bool isRunningOnGen3Platform()", 0);
    s.keep(0);
    s.call(nullptr, "EGameControl getPlayerControllerType()", 0);
    s.keep(0);
    s.setWord(0, 0);
    s.call(nullptr, "void allowHeroDamage(bool flag)", 0);
    s.setWord(0, 0);
    s.call(nullptr, "void allowEnemyAttack(bool flag)", 0);
    s.setWord(0, 1);
    s.call(nullptr, "void setMovieCaptureEnable(bool flag)", 0);
    s.setText(0, "A level about dancing");
    s.call(nullptr, "void setLevelDescription(string name)", 0);
    s.setText(0, "movies\\intro.bik");
    s.call(nullptr, "void queueVideo(string name)", 0);
    s.call(nullptr, "void rollCredits()", 0);
    s.setText(0, "Opening");
    s.call(nullptr, "void beginCinemat(string name)", 0);
    // The script does not set cell 0 again, so this call and pauseEditor take the text placed
    // there for beginCinemat. For these last calls the test asks no more than that the script
    // completes.
    s.call(nullptr, "void endCinemat(string name)", 0);
    s.call(nullptr, "void snapProfile()", 0);
    s.call(nullptr, "void pauseEditor(string msg)", 0);
    ASSERT_EQ(eProcessTick_Completed, run(s));

    EXPECT_EQ((std::vector<uint32_t>{0, 0, eGamepad}), gKept);
    EXPECT_FALSE(game->getAllowHeroDamage());
    EXPECT_FALSE(game->getAllowEnemyAttack());
    EXPECT_TRUE(game->getAllowHeroControls());
    EXPECT_TRUE(game->getMovieCapture());
    EXPECT_STREQ("A level about dancing", game->getLevelDescription());
    ASSERT_EQ(2, game->getQueuedVideoCount());
    // The script's folder and extension are replaced: movies\intro.bik is queued as video\intro.
    // The second entry comes from rollCredits, which queues the credits video by itself.
    EXPECT_STREQ("video\\intro", game->getQueuedVideoPath(0));
    EXPECT_EQ(1u, game->getQueuedVideoFlags(0));
    EXPECT_STREQ("video\\credits", game->getQueuedVideoPath(1));
    EXPECT_EQ(1u, game->getQueuedVideoFlags(1));
}

TEST_F(GameBaseExportsTest, ANinthQueuedVideoIsFatal)
{
    // Fills the queue exactly to its limit, which must still work. The one call too many runs in
    // the child process of the death test, so this process carries on.
    for (int i = 0; i < kMaxQueuedVideos; ++i) game->queueVideo("clip", 0);
    EXPECT_DEATH(game->queueVideo("clip", 0), "CGame::queueVideo - too many");
}

TEST_F(GameBaseExportsTest, ScriptsEnableTheActorsOfALevelSection)
{
    game->setSection(0, "Stage");
    CActor* a = listed("A");
    // An actor of the section at index 0 carries levelSection 1, not 0.
    base(a)->levelSection = 1;
    SScript s;
    s.setText(0, "stage");
    s.setWord(4, 0);
    s.call(nullptr, "void enableActorsInLevelSection(string levelSection, bool flag)", 0);
    ASSERT_EQ(eProcessTick_Completed, run(s));
    EXPECT_FALSE(base(a)->isEnabled());
}

TEST_F(GameBaseExportsTest, ScriptsRegisterTheirTweakableVariables)
{
    // The variables a script hands over live in script memory (here the heap).
    int& level = *new int(3);
    float& speed = *new float(1.5f);
    int& flag = *new int(1);
    // The variable list is started and ended inside this test, as the fixture does not do it.
    gGVars->init();
    SScript s;
    s.setText(0, "Level");
    s.setWord(4, ptrToWord(&level));
    s.setWord(8, 0);
    s.setWord(12, 10);
    s.setWord(16, 2);
    s.call(nullptr, "void insertTweakVarInt(string label, @int variablePtr, int minVal, int maxVal, int increment)", 0);
    s.setText(0, "Speed");
    s.setWord(4, ptrToWord(&speed));
    s.setFloat(8, 0.5f);
    s.setFloat(12, 4.0f);
    s.setFloat(16, 0.25f);
    s.call(nullptr,
           "void insertTweakVarFloat(string label, @float variablePtr, float minVal, float maxVal, float increment)", 0);
    s.setText(0, "Flag");
    s.setWord(4, ptrToWord(&flag));
    s.call(nullptr, "void insertTweakVarBool(string label, @bool variablePtr)", 0);
    ASSERT_EQ(eProcessTick_Completed, run(s));

    // The script gives just a label; the natives file the variable under "Vesko".
    CGlobalVariable* intVar = gGVars->findMember("Vesko", "Level");
    ASSERT_NE(intVar, nullptr);
    // The entry points at the script's own variable, so that memory must stay valid as long as the
    // entry is listed.
    EXPECT_EQ(&level, intVar->pointer);
    EXPECT_EQ(eGlobalVarType_Int, intVar->type);
    // The limits are held as floats for an int variable too.
    EXPECT_EQ(10.0f, intVar->maximum);
    CGlobalVariable* floatVar = gGVars->findMember("Vesko", "Speed");
    ASSERT_NE(floatVar, nullptr);
    EXPECT_EQ(eGlobalVarType_Float, floatVar->type);
    EXPECT_EQ(0.25f, floatVar->step);
    CGlobalVariable* boolVar = gGVars->findMember("Vesko", "Flag");
    ASSERT_NE(boolVar, nullptr);
    EXPECT_EQ(eGlobalVarType_Bool, boolVar->type);

    // By now run has unloaded the first script, but its variables are still registered. Removal
    // goes by label and takes out Speed while Level stays.
    SScript removal;
    removal.setText(0, "Speed");
    removal.call(nullptr, "void removeTweakVar(string label)", 0);
    ASSERT_EQ(eProcessTick_Completed, run(removal));
    EXPECT_EQ(nullptr, gGVars->findMember("Vesko", "Speed"));
    EXPECT_NE(nullptr, gGVars->findMember("Vesko", "Level"));
    gGVars->kill();
}

namespace {

std::vector<std::string> gCachedFiles;
std::vector<std::string> gFilesToList;
bool cacheFile(const char* name, String& error)
{
    // The name is noted before the outcome is decided, so a failed file still shows up as tried. A
    // name containing "broken" fails.
    gCachedFiles.push_back(name);
    if (std::strstr(name, "broken")) {
        error = "file is damaged";
        return false;
    }
    return true;
}
void listFiles(const char* animation, CStrList& files)
{
    // The animation name is ignored; the files to report come from the current case.
    for (const std::string& f : gFilesToList) files.add(f.c_str());
}

}  // namespace

TEST_F(GameBaseExportsTest, AnimationCachingLoadsFilesAndFailsTheScriptOnErrors)
{
    gGameBaseExportHooks.cacheSkeletalAnimationFile = cacheFile;
    gGameBaseExportHooks.getSkeletalAnimationFilenameList = listFiles;
    gCachedFiles.clear();
    // One row per outcome. An empty file list means that no skeleton knows the animation, which
    // ends the script. With several files loading stops at the first failure: after broken.ani,
    // crowd.ani is not tried.
    const struct {
        const char* declaration;
        const char* argument;
        std::vector<std::string> listed;
        int result;
        const char* message;
        std::vector<std::string> cached;
    } cases[] = {
        {"void cacheSkeletalAnimation(string animationName)", "anims\\walk.ani", {}, eProcessTick_Completed, "",
         {"anims\\walk.ani"}},
        {"void cacheSkeletalAnimation(string animationName)", "broken.ani", {}, eProcessTick_NativeException,
         "Error in cacheSkeletalAnimation_proxy: file is damaged", {"broken.ani"}},
        {"void cacheSkeletalAnimationByName(string animationName)", "Spin", {}, eProcessTick_NativeException,
         "cacheSkeletalAnimationByName: Spin not found in any skeleton", {}},
        {"void cacheSkeletalAnimationByName(string animationName)", "Wave", {"hero.ani", "crowd.ani"},
         eProcessTick_Completed, "", {"hero.ani", "crowd.ani"}},
        {"void cacheSkeletalAnimationByName(string animationName)", "Wave", {"broken.ani", "crowd.ani"},
         eProcessTick_NativeException, "cacheSkeletalAnimationByName: broken.ani", {"broken.ani"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.declaration) + " " + c.argument);
        gCachedFiles.clear();
        gFilesToList = c.listed;
        SScript s;
        s.setText(0, c.argument);
        s.call(nullptr, c.declaration, 0);
        std::string error;
        EXPECT_EQ(c.result, run(s, &error));
        // An empty message marks a case that should succeed, where there is no text to look for.
        if (c.message[0]) {
            EXPECT_NE(std::string::npos, error.find(c.message)) << error;
        }
        EXPECT_EQ(c.cached, gCachedFiles);
    }
}

namespace {

// One call that reached a material hook; get tells the reading hook from the setting one. The wave
// is kept as an address for comparison and is not read.
struct SMaterialCall {
    std::string name;
    int slot;
    const void* wave;
    bool get;
};
std::vector<SMaterialCall> gMaterialCalls;

}  // namespace

TEST_F(GameBaseExportsTest, TheMaterialSystemPassesMaterialAnimationsOn)
{
    gMaterialCalls.clear();
    gGameBaseExportHooks.setMaterialAnimation = [](const char* name, int slot, const void* wave) {
        gMaterialCalls.push_back({name, slot, wave, false});
        return true;
    };
    // Answers false where the setting hook answers true. The script completes all the same, so a
    // false answer does not end the thread.
    gGameBaseExportHooks.getMaterialAnimation = [](const char* name, int slot, void* wave) {
        gMaterialCalls.push_back({name, slot, wave, true});
        return false;
    };
    uint32_t* wave = new uint32_t[8]();  // script memory
    SScript s;
    // Both methods are void, so the object comes first at 0 and the arguments follow at 4, 8 and
    // 12.
    s.setWord(0, ptrToWord(&gMaterialSystem));
    s.setText(4, "water");
    s.setWord(8, 3);
    s.setWord(12, ptrToWord(wave));
    s.call("CMaterialSystem",
           "void setMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)", 0);
    s.setWord(0, ptrToWord(&gMaterialSystem));
    s.setText(4, "lava");
    s.setWord(8, 5);
    s.setWord(12, ptrToWord(wave));
    s.call("CMaterialSystem",
           "void getMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)", 0);
    ASSERT_EQ(eProcessTick_Completed, run(s));
    ASSERT_EQ(2u, gMaterialCalls.size());
    EXPECT_EQ("water", gMaterialCalls[0].name);
    EXPECT_EQ(3, gMaterialCalls[0].slot);
    EXPECT_EQ(wave, gMaterialCalls[0].wave);
    EXPECT_FALSE(gMaterialCalls[0].get);
    EXPECT_EQ("lava", gMaterialCalls[1].name);
    EXPECT_EQ(5, gMaterialCalls[1].slot);
    EXPECT_TRUE(gMaterialCalls[1].get);

    const struct {
        const char* declaration;
        const char* message;
    } nulls[] = {
        {"void setMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)",
         "CMaterialSystem::setMaterialAnimation - called on NULL object"},
        {"void getMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)",
         "CMaterialSystem::getMaterialAnimation - called on NULL object"},
    };
    // The slot and wave cells are left unset, since the call has to stop at the null object.
    for (const auto& n : nulls) {
        SScript bad;
        bad.setWord(0, 0);
        bad.setText(4, "water");
        bad.call("CMaterialSystem", n.declaration, 0);
        std::string error;
        EXPECT_EQ(eProcessTick_NativeException, run(bad, &error));
        EXPECT_NE(std::string::npos, error.find(n.message)) << error;
    }
    // Still the two calls from the first script: a null object ends the thread before a hook is
    // reached.
    EXPECT_EQ(2u, gMaterialCalls.size());
}
