// Streamed cinematic playback set-up shared by the playback tests: a plain
// actor the cinematics bind to, the level name, a moving camera cinematic,
// calls of the script exports and the fixture with the disc, the script
// machine, the stream memory and the game view.
#pragma once

#include "engine/anim/streaming_cinemat.h"

#include "engine/core/remote_heap.h"
#include "engine/entity/actor.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/entity/hactor_text.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/subtitle.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "engine/world/breaker.h"
#include "engine/world/cinemat_services.h"
#include "engine/world/portal_set.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_cinematic.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/file/file_test_disc.h"
#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"
#include "tests/support/cinemat_builder.h"
#include "tests/support/subtitle_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace cinemat_playback {

// A plain actor that can carry a skinned model instance and counts the
// frames a cinematic applied to it.
class CCinematActor : public CActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CCinematActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    CDeformableModelInstance* getDFMInstancePtr() override { return instance; }
    void onCinematApplied(bool last) override
    {
        ++applied;
        lastApplied = last;
    }
    CDeformableModelInstance* instance = nullptr;
    int applied = 0;
    bool lastApplied = false;
};

inline CEntityClassType CCinematActor::registryEntry("CCinematActor", &CCinematActor::create, nullptr, 1,
                                              &CActor::registryEntry, sizeof(CCinematActor), nullptr);

// Writes the game base's level name, which binding reads.
struct CLevelName : CGameBase {
    static void set(const char* name)
    {
        char(CGameBase::*field)[kLevelNameLength] = &CLevelName::levelName;
        std::snprintf(gGameBase->*field, kLevelNameLength, "%s", name);
    }
};

// Builder units of an angle in degrees.
inline int16_t angleUnits(float degrees)
{
    return int16_t(std::lround(degrees / 180.0f * 32768.0f));
}

// A camera whose root x is 0.5 per frame, `frames` frames at `rate`.
inline CCinematBuilder movingCamera(int frames, float rate = 30.0f)
{
    CCinematBuilder b;
    b.frameRate = rate;
    b.elements.push_back({"camera", {}});
    b.frames.resize(frames);
    for (int f = 0; f < frames; ++f) {
        b.frames[f].elements.resize(1);
        b.frames[f].elements[0].root.x = 0.5f * f;
        b.frames[f].elements[0].lens = 4096;  // 2.0
        b.frames[f].elements[0].rooms[0] = 0x05;
    }
    return b;
}

// Calls a native export by its declaration with a frame of cells.
inline void callCinematExport(const char* declaration, void* frame)
{
    char key[kVeskoErrorBufferSize];
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(nullptr, declaration, key, sizeof key));
    VeskoExport* e = VeskoVirtualMachine::findExport(key);
    ASSERT_NE(e, nullptr) << declaration;
    wordToPtr<void(void*)>(uint32_t(e->value))(frame);
}

// A script frame: the result cell (none for a void function), then the
// name, then one float.
struct SCinematCall {
    uint32_t cells[4] = {};
    SCinematCall(const char* name, float value = 0, bool hasResult = true)
    {
        static char text[128];
        std::snprintf(text, sizeof text, "%s", name);
        const int first = hasResult ? 1 : 0;
        cells[first] = ptrToWord(text);
        std::memcpy(&cells[first + 1], &value, 4);
    }
    float result() const { return veskoFrameFloat(const_cast<uint32_t*>(cells), 0); }
};

class CinematPlayback : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        ownMachine = !VeskoVirtualMachine::isInitialized();
        if (ownMachine)
            VeskoVirtualMachine::init();
        static bool registered = false;
        if (!registered) {
            registered = true;
            CActorBase::initClass(gActorClassRegistry);
            CActor::initClass(gActorClassRegistry);
            CCinematActor::registryEntry.inheritProperties();
            gActorClassRegistry->registerEntityClassType(&CCinematActor::registryEntry);
        }
        CinematGlobals::initClass();
        installGameCinematicServices();
        gRenderView->reset();
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    }
    void TearDown() override
    {
        resetStreamingCinematCache();
        EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 0) << "a stream buffer was not given back";
        for (CCinematActor* a : actors) {
            gGame.removeActorFromList(a);
            deleteActor(a);
        }
        CLevelName::set("");
        gRenderView->reset();
        if (ownMachine)
            VeskoVirtualMachine::kill();
        FileTestDisc::TearDown();
    }

    CCinematActor* addActor(const char* name)
    {
        CCinematActor* a = new CCinematActor;
        std::snprintf(a->name, sizeof a->name, "%s", name);
        gGame.addActorToList(a);
        actors.push_back(a);
        return a;
    }

    // Writes the built file as cinemats/<name>.cinemat, mounts the disc and
    // caches it.
    CStreamingCinemat* mounted(const char* name, const CCinematBuilder& b)
    {
        addFile(std::string("cinemats/") + name + ".cinemat", b.build());
        mountDisc();
        return cached(name);
    }
    // Caches the file under cinemats/<name>.cinemat and returns it.
    CStreamingCinemat* cached(const char* name)
    {
        EXPECT_TRUE(cacheStreamingCinemat(name)) << name;
        return findStreamingCinemat((std::string(name) + ".cinemat").c_str());
    }

    static std::string scriptError() { return (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage; }

    bool ownMachine = false;
    std::vector<CCinematActor*> actors;
};

// Ten rooms and a breakable part named "Window" in the level set for one
// test, with the world's cinematic seam filled or empty; the set and the
// seam are given back at the end.
struct SStandInRooms {
    explicit SStandInRooms(bool worldSeam)
    {
        if (worldSeam)
            installWorldCinematServices();
        else
            uninstallWorldCinematServices();
        std::snprintf(breakers[0].name, sizeof breakers[0].name, "Window");
        gPortalSet->roomCount = 10;
        gPortalSet->rooms = rooms;
        gPortalSet->breakerCount = 1;
        gPortalSet->breakers = breakers;
    }
    ~SStandInRooms()
    {
        gPortalSet->cinematicStreaming = 0;
        gPortalSet->roomCount = savedRoomCount;
        gPortalSet->rooms = savedRooms;
        gPortalSet->breakerCount = 0;
        gPortalSet->breakers = nullptr;
        uninstallWorldCinematServices();
    }
    CRoom rooms[10];
    CBreaker breakers[1];
    const int savedRoomCount = gPortalSet->roomCount;
    CRoom* const savedRooms = gPortalSet->rooms;
};

}  // namespace cinemat_playback
