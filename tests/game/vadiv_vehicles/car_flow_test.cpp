// A car over a run of the game: driven, let go of so that it rolls on
// and slows down, set up again mid-drive, its level prepared again
// mid-drive (the car back where the level put it, with the same number of
// bodies, driving again), and a car deleted while it drives.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "engine/platform/controller.h"
#include "game/actors/car.h"
#include "game/vadiv/game.h"
#include "tests/game/actors/car_fixture.h"
#include "tests/game/vadiv_vehicles/car_disc_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

class CarFlow : public CarDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("carflowdisc", "world/physics.lvl"))
            return;
        // The car on the yard's ground, facing +x, as the hero.
        CLevelBuilder level;
        level.version(19);
        level.setFilename("demo.bst");
        level.actor("Roadster", "CCar", {{"pos", "26, 0.6, 12"}, {"orient", "90, 0, 0"}});
        level.hero(0, "Roadster");
        std::error_code failed;
        std::filesystem::create_directories(disc + "/models/vehicles/LTD_Red", failed);
        const bool written =
            writeHostFile(disc + "/models/vehicles/LTD_Red/LTD_Red.smb", buildSmb(car_fixture::carModel({}))) &&
            writeHostFile(disc + "/world/Road.lvl", level.build()) &&
            writeHostFile(disc + "/world/Road.vesko", veskoInitOnlyProgram("Road"));
        if (!written) {
            disc.clear();
            return;
        }
        startGame();
    }
    static void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            pollControls();
            gGame.simulate();
        }
    }
    // Prepares the level and starts its loop; the car, processed always.
    CCar* start()
    {
        if (!prepare("Road.lvl")) {
            ADD_FAILURE() << (const char*)error << (errors.count ? errors[0] : "");
            return nullptr;
        }
        CActor* found = gGame.findActorByName("Roadster");
        if (!found)
            return nullptr;
        CCar* car = static_cast<CCar*>(asActorBase(found));
        car->actorFlags |= kActorFlagAlwaysProcess;
        if (!gGame.gameLoopStart(false, error)) {
            ADD_FAILURE() << (const char*)error;
            return nullptr;
        }
        return car;
    }
};

TEST_F(CarFlow, LetGoOfTheCarRollsOnAndSlowsDown)
{
    CCar* car = start();
    ASSERT_NE(car, nullptr);
    holdRemote("stick=0,1");
    frames(15);
    const float driving = car->getSpeed();
    EXPECT_GT(driving, 5.0f);

    // The stick let go: no throttle and no motor force, the car rolls on
    // and slows down, staying on the ground.
    holdRemote("stick=0,0");
    frames(2);
    EXPECT_FLOAT_EQ(car->throttle, 0.0f);
    EXPECT_FLOAT_EQ(car->steer, 0.0f);
    const float letGo = car->getSpeed();
    frames(20);
    EXPECT_LT(car->getSpeed(), letGo);
    EXPECT_GT(car->getSpeed(), 1.0f);
    EXPECT_GT(car->pos.y, -0.1f);
    EXPECT_LT(car->pos.x, 60.0f);
    gGame.gameLoopStop(false);
}

TEST_F(CarFlow, TheLevelPreparedAgainMidDriveDrivesAgainFromItsStart)
{
    CCar* car = start();
    ASSERT_NE(car, nullptr);
    const CVector placed = car->pos;
    const int bodies = gPhysics->mainWorld->bodyCount;
    const int joints = gPhysics->mainWorld->jointCount;
    holdRemote("stick=0,1");
    frames(20);
    EXPECT_GT(std::fabs(car->pos.x - placed.x), 1.0f);

    // Prepared again in mid-drive: a fresh car where the level put it.
    gGame.gameLoopStop(false);
    gGame.unloadLevel();
    car = start();
    ASSERT_NE(car, nullptr);
    EXPECT_NEAR(car->pos.x, placed.x, 1e-3f);
    EXPECT_NEAR(car->pos.z, placed.z, 1e-3f);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies);
    EXPECT_EQ(gPhysics->mainWorld->jointCount, joints);
    EXPECT_EQ(car->getLocalPlayerIndex(), 0);
    // The new loop takes the stick as the player pushes it again.
    holdRemote("stick=0,1");
    frames(30);
    EXPECT_GT(std::fabs(car->pos.x - placed.x), 5.0f);
    EXPECT_GT(car->getSpeed(), 5.0f);
    gGame.gameLoopStop(false);
}

TEST_F(CarFlow, SetUpAgainMidDriveTheCarKeepsItsBodiesAndDrivesOn)
{
    CCar* car = start();
    ASSERT_NE(car, nullptr);
    const int bodies = gPhysics->mainWorld->bodyCount;
    const int joints = gPhysics->mainWorld->jointCount;
    dxBody* chassis = car->body;
    holdRemote("stick=0,1");
    frames(10);
    const float x = car->pos.x;

    CStrList setupWarnings;
    ASSERT_TRUE(car->setup(error, setupWarnings)) << (const char*)error;
    EXPECT_EQ(car->body, chassis);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies);
    EXPECT_EQ(gPhysics->mainWorld->jointCount, joints);
    frames(10);
    EXPECT_GT(std::fabs(car->pos.x - x), 1.0f);
    EXPECT_GT(car->getSpeed(), 5.0f);
    gGame.gameLoopStop(false);
}

TEST_F(CarFlow, ACarDeletedWhileItDrivesTakesItsBodiesAlong)
{
    CCar* car = start();
    ASSERT_NE(car, nullptr);
    const int bodies = gPhysics->mainWorld->bodyCount;
    holdRemote("stick=0,1");
    frames(15);
    deleteActor(gGame.findActorByName("Roadster"));
    // The chassis and its four wheels are gone; the game runs on.
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies - 5);
    frames(30);
    EXPECT_EQ(gGame.findActorByName("Roadster"), nullptr);
    gGame.gameLoopStop(false);
}

}  // namespace
