// Fixture of the curtain tests: the drawing fixture (texture disc, display
// list seeing a large box, game object) with the stock materials and the
// curtain's default material "bowl_chrome1" on the disc, the program's own
// character services, the game's character list answered by the fixture's
// walkers, the shared crash tables cleared between tests, and helpers
// that make curtains and walkers and step the cloth.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "engine/actors/actor_game_services.h"
#include "engine/actors/character_services.h"
#include "engine/actors/curtain.h"
#include "engine/core/scratch.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/random.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character.h"
#include "tests/engine/actors/actor_draw_fixture.h"
#include "tests/engine/anim/character_classes.h"

namespace curtaintest {

// A character walking through curtains: a capsule and a velocity of its own.
class CCurtainWalker : public CCharacter {
public:
    CVector inertia{0.0f, 0.0f, 0.0f};
    CVector getInertialVelocity() override { return inertia; }
};

// A curtain over a floor at a known height.
class CFlooredCurtain : public CCurtain {
public:
    float floorY = 0.0f;
    float getFloorHeight() override { return floorY; }
};

class CurtainTest : public ActorDrawTest {
protected:
    void SetUp() override
    {
        ActorDrawTest::SetUp();
        VeskoVirtualMachine::init();
        registerCharacterBaseClasses();
        if (!gActorClassRegistry->findByClassName("CCharacter"))
            CCharacter::initClass(gActorClassRegistry);
        addStockMaterials();
        addMaterial("bowl_chrome1", SMaterialBuild());
        mountDisc();
        CCurtain::resetShared();
        savedHooks = gActorCharacterHooks;
        installCharacterServices();
        // The game's character list is the fixture's walkers.
        savedShell = gActorGameShellHooks;
        fixture() = this;
        gActorGameShellHooks.getCharacters = [](CActor** out, int max) {
            int n = 0;
            for (CActor* a : fixture()->walkers)
                if (n < max)
                    out[n++] = a;
            return n;
        };
        gRandomNumber = 777;
        // Collision queries work in scratch memory.
        if (!gScratchMemory) {
            initScratchMemory();
            ownsScratch = true;
        }
    }
    void TearDown() override
    {
        // Each leaves the game's list before it goes (a character's
        // destructor walks the list).
        while (!walkers.empty()) {
            CActor* a = walkers.back();
            walkers.pop_back();
            deleteActor(a);
        }
        owned.clear();
        gActorCharacterHooks = savedHooks;
        gActorGameShellHooks = savedShell;
        fixture() = nullptr;
        CCurtain::resetShared();
        if (ownsScratch)
            killScratchMemory();
        VeskoVirtualMachine::kill();
        ActorDrawTest::TearDown();
    }

    // A curtain of w x h with the patch at `at` (facing -z toward the
    // camera at the origin), after `configure`, set up.
    template <class T = CCurtain, class F>
    T* curtain(float w, float h, float patch, F configure, const CVector& at = CVector(0, 0, 20))
    {
        T* c = new T;
        owned.emplace_back(c);
        c->curtainSize = CVector(w, h, 0.1f);
        c->patchSize = patch;
        c->warpToEulerAngles(at, CEulerAngles(0, 0, 0));
        configure(*c);
        lastSetup = c->setup(error, warnings);
        return c;
    }
    CCurtain* curtain(float w = 4, float h = 4, float patch = 1)
    {
        return curtain(w, h, patch, [](CCurtain&) {});
    }

    // A living character of the game's list standing at `at`.
    CCurtainWalker* walker(const CVector& at, float radius = 1.0f, float height = 6.0f)
    {
        CCurtainWalker* w = new CCurtainWalker;
        walkers.push_back(w);
        w->pos = at;
        w->rotation.identity();
        w->capsuleRadius = radius;
        w->capsuleHeight = height;
        asActorBase(w)->createStatus = kCreateStatusEnabled;
        return w;
    }

    // Draws the curtain into a fresh list (so that it counts as seen) and
    // steps it `frames` times at 1/30 s.
    CDisplayListNode* show(CCurtain& c)
    {
        resetList();
        return c.addToDisplayList(*list);
    }
    void step(CCurtain& c, int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            c.process(1.0f / 30.0f);
    }
    static std::vector<CVector> bodyPositions(const CCurtain& c)
    {
        std::vector<CVector> out;
        for (int i = 0; i < c.getVertexCount(); ++i)
            out.push_back(c.getVertices()[i].bodyPos);
        return out;
    }
    static float farthestFromRest(const CCurtain& c)
    {
        float most = 0.0f;
        for (int i = 0; i < c.getVertexCount(); ++i) {
            const SCurtainVertex& v = c.getVertices()[i];
            most = std::fmax(most, (v.bodyPos - v.restPos).length());
        }
        return most;
    }

    std::vector<std::unique_ptr<CCurtain>> owned;
    std::vector<CActor*> walkers;
    static CurtainTest*& fixture()
    {
        static CurtainTest* current = nullptr;
        return current;
    }

    SActorCharacterHooks savedHooks = {};
    SActorGameShellHooks savedShell = {};
    bool lastSetup = false;
    bool ownsScratch = false;
};

}  // namespace curtaintest
