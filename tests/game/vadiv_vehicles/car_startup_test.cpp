// A car placed by a level, through the game as the program brings it up
// (CGame::init on a copy of the demo disc, nothing installed by the test):
// the level's hero car gets player 1's controls when the game loop starts,
// and a scripted remote's Nunchuk stick drives it over the demo set's
// ground under the game's own frames and physics step. A level whose
// car model lacks the wheel fails to load with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/game/controls.h"
#include "engine/physics/body.h"
#include "engine/platform/controller.h"
#include "game/actors/car.h"
#include "game/actors/vehicle_controls.h"
#include "game/vadiv/game.h"
#include "tests/game/actors/car_fixture.h"
#include "tests/game/vadiv_vehicles/car_disc_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

// The hero car in the demo set's yard (its ground at y = 0 from x = 20 to
// 60), facing +x; with the model given, or the car's default.
std::string carLevel(const char* model)
{
    CLevelBuilder level;
    level.version(19);
    level.setFilename("demo.bst");
    CLevelBuilder::Properties car = {{"pos", "28, 0.6, 10"}, {"orient", "90, 0, 0"}};
    if (model)
        car.push_back({"modelInstance", model});
    level.actor("Cab", "CCar", car);
    level.hero(0, "Cab");
    return level.build();
}

class CarStartup : public CarDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("vehiclesdisc", "world/physics.lvl"))
            return;
        std::error_code failed;
        std::filesystem::create_directories(disc + "/models/vehicles/LTD_Red", failed);
        car_fixture::SCarModel wheelless;
        wheelless.wheel = false;
        if (!writeHostFile(disc + "/models/vehicles/LTD_Red/LTD_Red.smb", buildSmb(car_fixture::carModel({}))) ||
            !writeHostFile(disc + "/models/vehicles/Trike.smb", buildSmb(car_fixture::carModel(wheelless))) ||
            !writeHostFile(disc + "/world/Drive.lvl", carLevel(nullptr)) ||
            !writeHostFile(disc + "/world/Drive.vesko", veskoInitOnlyProgram("Drive")) ||
            !writeHostFile(disc + "/world/Trike.lvl", carLevel("vehicles\\Trike.smf")) ||
            !writeHostFile(disc + "/world/Trike.vesko", veskoInitOnlyProgram("Trike"))) {
            disc.clear();
            return;
        }
        startGame();
    }
};

TEST_F(CarStartup, TheHeroCarDrivesWithPlayerOnesStick)
{
    ASSERT_TRUE(prepare("Drive.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* found = gGame.findActorByName("Cab");
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->getClassType(), &CCar::registryEntry);
    CCar* car = static_cast<CCar*>(asActorBase(found));
    ASSERT_NE(car->body, nullptr);
    for (const SCarTire& t : car->tires)
        ASSERT_NE(t.joint, nullptr);
    EXPECT_STREQ(car->modelInstance.getModelName(), kCarDefaultModel);
    EXPECT_EQ(car->getLocalPlayerIndex(), -1);
    car->actorFlags |= kActorFlagAlwaysProcess;

    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    EXPECT_EQ(car->getLocalPlayerIndex(), 0);
    // Stick pushed all the way.
    holdRemote("stick=0,1");
    const SControlInstance* controls = gGame.getControlInstance(0);
    ASSERT_NE(controls, nullptr);
    const CVector start = car->pos;
    for (int frame = 0; frame < 30; ++frame) {
        pollControls();
        gGame.simulate();
    }
    const float turn = controls->getControlState(kVehicleControlTurn);
    const float ahead = controls->getControlState(kVehicleControlZ);
    EXPECT_NE(ahead, 0.0f);
    EXPECT_FLOAT_EQ(car->steer, turn);
    EXPECT_FLOAT_EQ(car->throttle, -0.4f * ahead);
    // It rolled along its length (+x) and stays on the ground.
    EXPECT_GT(std::fabs(car->pos.x - start.x), 5.0f);
    EXPECT_NEAR(car->pos.z, start.z, 0.5f);
    EXPECT_GT(car->pos.y, -0.1f);
    EXPECT_GT(car->getSpeed(), 5.0f);
    gGame.gameLoopStop(false);
}

TEST_F(CarStartup, ACarModelWithoutAWheelFailsTheLevelWithTheReason)
{
    EXPECT_FALSE(prepare("Trike.lvl"));
    const std::string reason = "Cab - model vehicles\\Trike.smf doesn't have a part 'Wheel'";
    bool named = std::string(static_cast<const char*>(error)).find(reason) != std::string::npos;
    for (int i = 0; i < errors.count; ++i)
        named = named || std::string(errors[i]).find(reason) != std::string::npos;
    EXPECT_TRUE(named) << (const char*)error << (errors.count ? errors[0] : "");
}

}  // namespace
