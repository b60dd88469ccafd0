// Cinematic skeleton models placed by a level, through the game as the
// program brings it up (CGame::init on a copy of the demo disc, nothing
// installed by the test): the level creates them with the demo dancer's
// model, and under the game's own frames a follower plays at its leader's
// time until the sync ends.
#include <gtest/gtest.h>

#include <string>

#include "engine/anim/blend_channel.h"
#include "game/actors/cinematic_skeleton_model.h"
#include "game/vadiv/game.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

std::string pairLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.actor("Lead", "CCinematicSkeletonModel", {{"pos", "0, 0, 0"}, {"modelInstance", "dancer"}});
    level.actor("Second", "CCinematicSkeletonModel", {{"pos", "4, 0, 0"}, {"modelInstance", "dancer"}});
    level.hero(0, "Lead");
    return level.build();
}

class CinematicModelStartup : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("cinemodeldisc", "skeletal/dancer.bfm"))
            return;
        if (!writeHostFile(disc + "/world/Pair.lvl", pairLevel()) ||
            !writeHostFile(disc + "/world/Pair.vesko", veskoInitOnlyProgram("Pair"))) {
            disc.clear();
            return;
        }
        startGame();
    }
    static CCinematicSkeletonModel* model(const char* name)
    {
        CActor* a = gGame.findActorByName(name);
        if (!a || a->getClassType() != &CCinematicSkeletonModel::registryEntry)
            return nullptr;
        return static_cast<CCinematicSkeletonModel*>(a);
    }
};

TEST_F(CinematicModelStartup, ALevelPlacesModelsThatFollowTheirLeaderUnderTheGamesFrames)
{
    ASSERT_TRUE(prepare("Pair.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CCinematicSkeletonModel* lead = model("Lead");
    CCinematicSkeletonModel* second = model("Second");
    ASSERT_NE(nullptr, lead);
    ASSERT_NE(nullptr, second);
    ASSERT_NE(nullptr, lead->modelInstance.getModelPtr());
    EXPECT_EQ(1, lead->modelInstance.getChannel(0)->animation);
    // No room holds the level's actors: they process at any distance.
    lead->actorFlags |= kActorFlagAlwaysProcess;
    second->actorFlags |= kActorFlagAlwaysProcess;
    ASSERT_TRUE(lead->syncWith(second, "groove"));
    EXPECT_EQ(lead->processPriority + 1, second->processPriority);

    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    for (int frame = 0; frame < 10; ++frame)
        gGame.simulate();
    const CBlendChannel& leading = *lead->modelInstance.getChannel(0);
    const CBlendChannel& following = *second->modelInstance.getChannel(0);
    EXPECT_GT(leading.frame, 0.0f);
    EXPECT_EQ(leading.animation, following.animation);
    EXPECT_EQ(leading.frame, following.frame);

    // Ended by the leader, the follower plays on by itself.
    second->stopSync();
    EXPECT_EQ(nullptr, lead->getSyncFollower());
    for (int frame = 0; frame < 3; ++frame)
        gGame.simulate();
    EXPECT_GT(following.frame, 0.0f);
    gGame.gameLoopStop(false);
}

}  // namespace
