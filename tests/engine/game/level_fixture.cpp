/*
 * Gives each level test a scratch disc, a game base and registered test classes, and offers a
 * cinematic system that keeps what it reads in plain structs. A test writes files below the
 * scratch folder, lists them with mount and loads a level, during which the engine calls back into
 * readPropertyText and, once installed, into the four cinematic functions. Each cinematic made
 * stays in gLiveCinemats until it is destroyed, so TearDown can tell whether the unload released
 * them all.
 */
#include "tests/engine/game/level_fixture.h"

#include "engine/entity/entity_registry.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/game/heroes.h"
#include "engine/script/vesko_vm.h"
#include "sdk/dvd/control.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace level_test {

int32_t CLevelTestActor::fileVersion = 1;
CEntityClassType CLevelTestActor::registryEntry("CLevelTestActor", &CLevelTestActor::create,
                                                &CLevelTestActor::fileVersion, 3, &CActorBase::registryEntry,
                                                sizeof(CLevelTestActor), nullptr);
CEntityClassType CLevelTestProp::registryEntry("CLevelTestProp", &CLevelTestProp::create, nullptr, 1,
                                               &CLevelTestActor::registryEntry, sizeof(CLevelTestProp), nullptr);

std::vector<STestCinemat*> gLiveCinemats;

bool CLevelTestActor::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (std::strcmp(tag, "note") == 0) {
        char text[256];
        int n = in.getLine(text, sizeof text);
        note = n >= 0 ? text : "";
        // fileVersion is static and a later load may change it, so the value in force is copied
        // while the text is being read.
        versionWhenRead = fileVersion;
        if (note == "fail") {
            error = "told to fail";
            return false;
        }
        return true;
    }
    return CActorBase::readPropertyText(tag, in, error);
}

namespace {

void registerClassesOnce()
{
    // The registry and the static entries outlive each fixture, so registration happens once per
    // process. Parents come before children because each entry names its parent and inherits from
    // it.
    static bool done = false;
    if (done) return;
    done = true;
    if (!gActorClassRegistry->findByClassName("CActorBase")) CActorBase::initClass(gActorClassRegistry);
    CLevelTestActor::registryEntry.inheritProperties();
    gActorClassRegistry->registerEntityClassType(&CLevelTestActor::registryEntry);
    CLevelTestProp::registryEntry.inheritProperties();
    gActorClassRegistry->registerEntityClassType(&CLevelTestProp::registryEntry);
}

CCinemat* createCinemat(const char* name)
{
    STestCinemat* cinemat = new STestCinemat;
    std::snprintf(cinemat->name, sizeof cinemat->name, "%s", name);
    gLiveCinemats.push_back(cinemat);
    // STestCinemat is no CCinemat. The pointer is only a handle, and it must be cast back, as the
    // functions below do, before use.
    return reinterpret_cast<CCinemat*>(cinemat);
}

const char* getCinematName(const CCinemat* cinemat)
{
    return reinterpret_cast<const STestCinemat*>(cinemat)->name;
}

bool readCinematText(CCinemat* cinemat, CReader& reader, String& error)
{
    STestCinemat* c = reinterpret_cast<STestCinemat*>(cinemat);
    if (c->failRead || std::strcmp(c->name, "broken") == 0) {
        error = "bad events";
        return false;
    }
    // Reads properties until the next item is something else, which is only peeked at and so left
    // for the caller. "length = 3" adds "length=3;" to the text.
    for (;;) {
        FastString tag;
        FastString peekError;
        if (reader.peek(tag, peekError) != CReader::eTagKind_Property) return true;
        FastString value;
        if (!reader.read_String(tag, &value, error)) return false;
        c->text += std::string(tag) + "=" + std::string(value) + ";";
    }
}

void destroyCinemat(CCinemat* cinemat)
{
    STestCinemat* c = reinterpret_cast<STestCinemat*>(cinemat);
    gLiveCinemats.erase(std::remove(gLiveCinemats.begin(), gLiveCinemats.end(), c), gLiveCinemats.end());
    delete c;
}

}  // namespace

void LevelTest::SetUp()
{
    ASSERT_TRUE(scratch.init("leveldisc"));
    root = scratch.path();
    ::mkdir((root + "/world").c_str(), 0755);
    resetGetFileInfoHooks();
    gUseStagingArea = false;
    VeskoVirtualMachine::init();
    registerClassesOnce();
    gLevelSystems = SLevelSystems{};
    // A level's actor version list can change this static, so it goes back to 1 before each test.
    CLevelTestActor::fileVersion = 1;
    game.reset(new CGameBase);
}

void LevelTest::TearDown()
{
    // The unload comes before gLevelSystems is cleared, since cinematics are released through its
    // destroyCinemat. The game is null if SetUp stopped at a failed assertion.
    if (game) game->unloadLevel();
    game.reset();
    EXPECT_TRUE(gLiveCinemats.empty());
    gLevelSystems = SLevelSystems{};
    VeskoVirtualMachine::kill();
    resetGetFileInfoHooks();
    scratch.kill();
}

void LevelTest::addFile(const std::string& name, const std::string& bytes)
{
    std::string path = root + "/" + name;
    // Makes each parent folder in turn: "world/songs/stage.lvl" gives world, then world/songs. The
    // result of mkdir is ignored because a folder may exist already.
    for (size_t i = root.size() + 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
    std::ofstream(path, std::ios::binary) << bytes;
}

void LevelTest::mount()
{
    ASSERT_TRUE(DVDControlSetRoot(root.c_str()));
}

bool LevelTest::loadText(const std::string& name, const std::string& text)
{
    addFile("world/" + name, text);
    mount();
    return game->loadLevel(name.c_str(), error);
}

bool LevelTest::loadFromMemory(const std::string& text)
{
    CInStreamMemory stream(text.data(), int(text.size()));
    return game->loadLevelFromStream(stream, error);
}

void LevelTest::installCinematSystem()
{
    gLevelSystems.createCinemat = createCinemat;
    gLevelSystems.getCinematName = getCinematName;
    gLevelSystems.readCinematText = readCinematText;
    gLevelSystems.destroyCinemat = destroyCinemat;
}

std::vector<std::string> LevelTest::actorNames() const
{
    std::vector<std::string> names;
    for (CActor* a = game->getFirstActor(); a; a = asActorBase(a)->getNextActor())
        names.push_back(asActorBase(a)->getName());
    return names;
}

}  // namespace level_test
