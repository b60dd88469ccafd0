// Fixture of the platform, spinner and belt tests: the model test disc
// (with a placeholder model), a fresh game base with the actor classes
// registered and a frame time of 1/30 s, and natives the actors' events
// and conditions can be bound to. Commands log "<name>:<actor>"; conditions
// answer from moverConditionAnswers() by name (false when not set).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/actors/camera_path_actor.h"
#include "engine/actors/conbelt.h"
#include "engine/actors/platform.h"
#include "engine/actors/spinner.h"
#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/math/euler_angles.h"
#include "engine/platform/ptrword.h"
#include "engine/physics/physics.h"
#include "engine/physics/sweep_objects.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/actor_classes.h"
#include "tests/engine/render/model_fixture.h"

namespace mover_test {

inline std::vector<std::string>& moverLog()
{
    static std::vector<std::string> log;
    return log;
}
inline std::map<std::string, bool>& moverConditionAnswers()
{
    static std::map<std::string, bool> answers;
    return answers;
}

// The names the natives log and answer under, in slot order.
const char* const kMoverNativeNames[] = {"arriveEnd", "arriveStart", "moving", "toEnd", "toStart", "stop"};
const int kMoverCommandCount = 3;
const int kMoverNativeCount = 6;

inline std::string moverActorName(void* frame)
{
    uint32_t word = 0;
    std::memcpy(&word, frame, 4);
    const CActor* actor = wordToPtr<CActor>(word);
    return actor ? asActorBase(actor)->getName() : "-";
}

template <int N> void moverNative(void* frame)
{
    const std::string name = kMoverNativeNames[N];
    if (N < kMoverCommandCount) {
        moverLog().push_back(name + ":" + moverActorName(frame));
        return;
    }
    // A condition's frame: the answer first, then the actor.
    const uint32_t answer = moverConditionAnswers()[name] ? 1u : 0u;
    std::memcpy(frame, &answer, 4);
}

// The declaration bound to native N for a class's events.
inline std::string moverNativeText(int n, const char* className)
{
    return std::string(n < kMoverCommandCount ? "void" : "bool") + " Test_" + kMoverNativeNames[n] + "(@" +
           className + " actor)";
}

class CMoverTestGame : public CGameBase {
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
    void setFrameTime(float dt) { frameTime = dt; }
};

class MoverTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        // Collision queries take their temporaries from scratch memory.
        ownScratch = gScratchMemory == nullptr;
        if (ownScratch)
            initScratchMemory();
        static bool registered = false;
        VeskoVirtualMachine::init();
        if (!registered) {
            registered = true;
            if (!gActorClassRegistry->findByClassName("CActorBase"))
                CActorBase::initClass(gActorClassRegistry);
            if (!gActorClassRegistry->findByClassName("CActor"))
                CActor::initClass(gActorClassRegistry);
            if (!gActorClassRegistry->findByClassName("CPlatform"))
                registerActorClasses(gActorClassRegistry);
        }
        // Registration exports the script classes once; a later machine
        // needs them again.
        char key[256] = {};
        VeskoVirtualMachine::buildNativeFunctionKey("CPlatform", "void stopMoving()", key, sizeof key);
        if (!VeskoVirtualMachine::findExport(key)) {
            CPlatform::exportScriptClass();
            CSpinner::exportScriptClass();
            CConbelt::exportScriptClass();
        }
        addModel("placeholder", oneMeshModel());
        addModel("slab", slabModel());
        mountDisc();
        savedGame = gGameBase;
        game = new CMoverTestGame;
        game->setFrameTime(kFrame);
        void (*const natives[kMoverNativeCount])(void*) = {&moverNative<0>, &moverNative<1>, &moverNative<2>,
                                                            &moverNative<3>, &moverNative<4>, &moverNative<5>};
        for (const char* className : {"CPlatform", "CSpinner", "CConbelt"})
            for (int i = 0; i < kMoverNativeCount; ++i) {
                char reason[kVeskoErrorBufferSize] = {};
                ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(
                                       0, VeskoExport::eKind_Native, moverNativeText(i, className).c_str(),
                                       int(ptrToWord(reinterpret_cast<void*>(natives[i]))), reason))
                    << reason;
            }
        moverLog().clear();
        moverConditionAnswers().clear();
        savedLateBinding = CEventBase::allowLateBinding;
        CEventBase::allowLateBinding = false;
    }
    void TearDown() override
    {
        for (CActor* a : actors)
            deleteActor(a);
        actors.clear();
        delete game;
        game = nullptr;
        gGameBase = savedGame;
        CEventBase::allowLateBinding = savedLateBinding;
        VeskoVirtualMachine::kill();
        if (ownScratch)
            killScratchMemory();
        RenderModelTest::TearDown();
    }

    // Brings up the physics worlds over a small level box, without a level
    // set; stopPhysics after the actors with bodies are gone.
    void startPhysics()
    {
        gSweepObjects->init();
        gSweepObjects->reset();
        gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-100, -20, -100), CVector(100, 40, 100)));
        savedSetHooks = gPhysicsLevelSetHooks;
        gPhysicsLevelSetHooks = SPhysicsLevelSetHooks();
        gPhysics->init();
        gPhysics->initSet();
    }
    void stopPhysics()
    {
        gPhysics->killSet();
        gPhysics->kill();
        gPhysicsLevelSetHooks = savedSetHooks;
        gSweepObjects->reset();
        gSweepObjects->freeQuadtree();
    }
    // How many times the line stands in the event log.
    static int logged(const std::string& line)
    {
        int n = 0;
        for (const std::string& l : moverLog())
            n += l == line;
        return n;
    }
    // Deletes a listed actor now.
    void remove(CActor* actor)
    {
        for (size_t i = 0; i < actors.size(); ++i)
            if (actors[i] == actor) {
                actors.erase(actors.begin() + long(i));
                deleteActor(actor);
                return;
            }
    }

    // A model whose one part is a 4 x 0.5 x 4 slab from (-2, 0, -2) up.
    static SSmbBuild slabModel()
    {
        SSmbBuild b = oneMeshModel();
        SSmbMeshPart& part = b.meshParts[0];
        part.packet.vertices.clear();
        part.packet.indices.clear();
        const float corners[4][3] = {{-2, 0, -2}, {2, 0, -2}, {2, 0.5f, 2}, {-2, 0.5f, 2}};
        for (const auto& c : corners) {
            SPacketBuildVertex v;
            for (int k = 0; k < 3; ++k)
                v.pos[k] = c[k];
            part.packet.vertices.push_back(v);
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            part.packet.indices.push_back(i);
        return b;
    }

    // Lists an actor with the game (deleted after the test) under the name.
    template <class T> T* make(const char* name)
    {
        T* actor = new T;
        std::snprintf(asActorBase(actor)->name, CActorBase::kNameSize, "%s", name);
        game->addActorToList(actor);
        actors.push_back(actor);
        return actor;
    }
    // A camera path of keys at the positions, each lasting `duration`
    // seconds, placed at the first key.
    CCameraPathActor* makePath(const std::vector<CVector>& keys, float duration = 1.0f)
    {
        CCameraPathActor* path = make<CCameraPathActor>("Path");
        path->setKeyCount(int(keys.size()));
        for (int i = 0; i < int(keys.size()); ++i) {
            path->getKey(i)->position = keys[i];
            path->getKey(i)->duration = duration;
        }
        path->setupPath();
        path->updateBoundingBoxAndPosFromKeyData();
        return path;
    }
    bool setUp(CActor* actor)
    {
        error = "";
        warnings.removeAll();
        return asActorBase(actor)->setup(error, warnings);
    }
    std::string lastError() const { return static_cast<const char*>(error); }
    // A ray query from a to b for the purpose.
    static bool rayHits(CActor* actor, const CVector& a, const CVector& b, int purpose)
    {
        CCollisionInfo query;
        query.setupRay(a, b);
        query.purpose = purpose;
        return asActorBase(actor)->collideWithMe(query);
    }

    // Calls the class's exported method of that declaration with the frame.
    static void callMethod(const char* className, const char* declaration, void* frame)
    {
        char key[256] = {};
        VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key);
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(nullptr, entry) << key;
        reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    }
    // Calls each declaration with a null object and checks the message.
    static void expectNullObjectMessages(const char* className,
                                         const std::vector<std::pair<const char*, const char*>>& cases)
    {
        for (const auto& c : cases) {
            uint8_t empty[32] = {};
            VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
            callMethod(className, c.first, empty);
            EXPECT_STREQ(c.second, static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage))
                << c.first;
        }
    }

    static constexpr float kFrame = 1.0f / 30.0f;
    CMoverTestGame* game = nullptr;
    CGameBase* savedGame = nullptr;
    bool savedLateBinding = false;
    bool ownScratch = false;
    SPhysicsLevelSetHooks savedSetHooks = {};
    std::vector<CActor*> actors;
    FastString error;
    CStrList warnings;
};

}  // namespace mover_test
