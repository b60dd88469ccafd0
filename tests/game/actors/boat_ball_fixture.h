// Fixture of the boat and physics ball tests: the model test disc with a
// tug (a "body" part and a box collision part), a raft without "body", a
// hull without collision parts and a drum with parts a ball hides; the
// main physics world; a game base whose player 0 reads controller slot 3;
// a level water surface and a main view the tests set; the actor classes
// registered and the script machine up. Every hook table it fills is put
// back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/actors/actor_game_services.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/controls.h"
#include "engine/game/gamebase.h"
#include "engine/math/euler_angles.h"
#include "engine/physics/body.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_debug_draw.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/physobj_props.h"
#include "engine/platform/controller.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/water.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/actor_classes.h"
#include "game/actors/boat.h"
#include "game/actors/phys_ball_actor.h"
#include "game/actors/vehicle_controls.h"
#include "game/vadiv/game.h"
#include "tests/engine/actors/phys_world_fixture.h"
#include "tests/engine/render/model_fixture.h"
#include "tests/game/actors/boat_ball_models.h"
#include "tests/game/actors/one_player_game.h"

namespace boat_ball {

// The controller slot player 0 drives with (one no other test uses).
constexpr int kDriverSlot = 3;
// Axes and buttons of that slot the vehicle controls read.
constexpr int kTurnAxis = eAxis_PointerX;
constexpr int kStickXAxis = eAxis_Stick2X;
constexpr int kStickZAxis = eAxis_Stick2Y;
constexpr int kCameraHAxis = eAxis_AccX;
constexpr int kCameraPAxis = eAxis_AccY;
constexpr int kJumpButton = eButton_A;
constexpr int kBurstButton = eButton_C;

// The level's water and the main view, as the tests set them.
struct SWorldState {
    bool waterOn = false;
    float waterHeight = 0.0f;
    bool viewOn = false;
    CEulerAngles viewAngles = CEulerAngles(0, 0, 0);
};
inline SWorldState& world()
{
    static SWorldState state;
    return state;
}

class BoatBallTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        VeskoVirtualMachine::init();
        if (!gActorClassRegistry->findByClassName("CActorBase"))
            CActorBase::initClass(gActorClassRegistry);
        if (!gActorClassRegistry->findByClassName("CActor"))
            CActor::initClass(gActorClassRegistry);
        if (!gActorClassRegistry->findByClassName("CBoat"))
            registerActorClasses(gActorClassRegistry);
        // A fresh machine needs the ball's methods again.
        char key[256] = {};
        VeskoVirtualMachine::buildNativeFunctionKey("CPhysBallActor", "void setMass(float _mass)", key, sizeof key);
        if (!VeskoVirtualMachine::findExport(key))
            CPhysBallActor::initClass(nullptr);

        addModel("tug", tugModel());
        addModel("raft", raftModel());
        addModel("bare", bareHullModel());
        addModel("drum", drumModel());
        mountDisc();

        saved.geomModel = gGeomModelHooks;
        saved.physicsFile = gPhysicsFileHooks;
        saved.physicsProps = gPhysicsPropsHooks;
        saved.actorPhysics = gActorPhysicsHooks;
        saved.actorCollide = gActorCollideHooks;
        saved.debugDraw = gPhysicsDebugDrawHooks;
        saved.baseView = gBaseViewHooks;
        saved.water = gWaterWorldHooks;
        saved.shell = gActorGameShellHooks;
        // The game's own model services of the geom containers.
        installGamePhysicsHooks();
        world() = SWorldState();
        gWaterWorldHooks = SWaterWorldHooks();
        gWaterWorldHooks.getWaterEnable = [] { return world().waterOn; };
        gWaterWorldHooks.getWaterHeight = [] { return world().waterHeight; };
        gActorGameShellHooks.getMainViewCamera = [](CVector* position, CEulerAngles* angles) {
            if (!world().viewOn)
                return false;
            *position = CVector(0, 0, 0);
            *angles = world().viewAngles;
            return true;
        };

        savedGame = gGameBase;
        game.reset(new COnePlayerTestGame);
        driveWithSlot(kDriverSlot);
        startPhysicsTestWorld(200.0f);
    }
    void TearDown() override
    {
        boat.reset();
        ball.reset();
        stopPhysicsTestWorld();
        game.reset();
        gGameBase = savedGame;
        gController[kDriverSlot].clear();
        gGeomModelHooks = saved.geomModel;
        gPhysicsFileHooks = saved.physicsFile;
        gPhysicsPropsHooks = saved.physicsProps;
        gActorPhysicsHooks = saved.actorPhysics;
        gActorCollideHooks = saved.actorCollide;
        gPhysicsDebugDrawHooks = saved.debugDraw;
        gBaseViewHooks = saved.baseView;
        gWaterWorldHooks = saved.water;
        gActorGameShellHooks = saved.shell;
        VeskoVirtualMachine::kill();
        RenderModelTest::TearDown();
    }

    // Player 0 reads the vehicle controls from the slot's axes and buttons.
    void driveWithSlot(int slot)
    {
        SControlInstance& c = game->controls;
        c.controllerIndex = slot;
        c.mappings.n(kVehicleControlCameraP + 1);
        for (int i = 0; i < c.mappings.n(); ++i)
            c.mappings[i] = SControlMapping{0, 0, 0, 0, 0, 0, -1};
        const struct {
            int control, type, index;
        } maps[] = {
            {kVehicleControlTurn, eControlSource_Axis, kTurnAxis},
            {kVehicleControlX, eControlSource_Axis, kStickXAxis},
            {kVehicleControlZ, eControlSource_Axis, kStickZAxis},
            {kVehicleControlCameraH, eControlSource_Axis, kCameraHAxis},
            {kVehicleControlCameraP, eControlSource_Axis, kCameraPAxis},
            {kVehicleControlAction3, eControlSource_Button, kJumpButton},
            {kVehicleControlAction5, eControlSource_Button, kBurstButton},
        };
        for (const auto& m : maps) {
            c.mappings[m.control].sourceType = m.type;
            c.mappings[m.control].index = m.index;
        }
        gController[slot].clear();
        gController[slot].type = kControllerType_Nunchuk;
    }
    static SController& pad() { return gController[kDriverSlot]; }

    // A boat of the model at the place, set up; false with the error.
    bool setUpBoat(const char* model, const CVector& at, float heading = 0.0f)
    {
        boat.reset(new CBoat);
        std::snprintf(boat->name, CActorBase::kNameSize, "%s", "Tug");
        boat->modelInstance.setModelName(model);
        boat->warpToEulerAngles(at, CEulerAngles(0, heading, 0));
        return boat->setup(error, warnings);
    }
    bool setUpBall(const CVector& at, float heading = 0.0f)
    {
        ball.reset(new CPhysBallActor);
        std::snprintf(ball->name, CActorBase::kNameSize, "%s", "Ball");
        ball->modelInstance.setModelName("drum");
        ball->warpToEulerAngles(at, CEulerAngles(0, heading, 0));
        return ball->setup(error, warnings);
    }
    static void physicsFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    }
    static CVector position(dxBody* b)
    {
        const float* p = BodyGetPosition(b);
        return CVector(p[0], p[1], p[2]);
    }
    static CVector external(const float* v) { return CVector(v[0], v[1], v[2]); }
    // A frame's display list that sees the box from -500 to 500.
    static void resetDrawList(CDisplayList& list)
    {
        list.reset();
        const CBoundingBox3D all(CVector(-500, -500, -500), CVector(500, 500, 500));
        list.visibleClipVolume.setToBox(all);
        list.masterClipVolume.setToBox(all);
    }
    static std::string text(const String& s) { return (const char*)s; }

    struct {
        SGeomModelHooks geomModel;
        SPhysicsFileHooks physicsFile;
        SPhysicsPropsHooks physicsProps;
        SActorPhysicsHooks actorPhysics;
        SActorCollideHooks actorCollide;
        SPhysicsDebugDrawHooks debugDraw;
        SBaseViewHooks baseView;
        SWaterWorldHooks water;
        SActorGameShellHooks shell;
    } saved;
    std::unique_ptr<COnePlayerTestGame> game;
    CGameBase* savedGame = nullptr;
    std::unique_ptr<CBoat> boat;
    std::unique_ptr<CPhysBallActor> ball;
    FastString error;
    CStrList warnings;
};

}  // namespace boat_ball
