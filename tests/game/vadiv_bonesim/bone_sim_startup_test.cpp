// Bone-simulated actors placed by a level, through the game as the program
// brings it up (CGame::init on a copy of the demo disc, nothing installed by
// the test): the class registry makes them, the dancer's character info
// picks the model, the model's ".sbs" file builds the soft body, and the
// game's own frames run it. An info without variants fails the level's
// preparation with its message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/actors/bone_sim_actor.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/anim/bone_sim.h"
#include "engine/anim/character_info.h"
#include "engine/anim/cloth_sim.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwvalues.h"
#include "engine/physics/body.h"
#include "engine/platform/deterministic.h"
#include "engine/script/vesko_opcodes.h"
#include "game/vadiv/game.h"
#include "sdk/dvd/control.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/cib_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/jug_builder.h"
#include "tests/support/level_builder.h"
#include "tests/support/sbs_builder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/vesko_builder.h"

namespace {

SSbsBoneDesc sbsBone(const char* name)
{
    SSbsBoneDesc b;
    b.name = name;
    return b;
}

class BoneSimStartup : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("bonesimdisc", "skeletal/dancer.skb"))
            return;
        CCibBuilder empty;
        empty.name = "empty";
        const std::string hanging = CLevelBuilder()
                                        .version(19)
                                        .actor("Tail", "CBoneSimActor", { { "charInfoFilename", "dancer.cit" },
                                                                          { "pos", "0, 3, 0" } })
                                        .actor("Path", "CCameraPathActor", {}, true)
                                        .hero(0, "Tail")
                                        .build();
        const std::string plain = CLevelBuilder()
                                      .version(19)
                                      .actor("Plain", "CBoneSimActor",
                                             { { "modelInstance", "dancer.bfm" }, { "hasSoftBodySim", "0" } })
                                      .build();
        const std::string caped = CLevelBuilder()
                                      .version(19)
                                      .actor("Cape", "CBoneSimActor",
                                             { { "modelInstance", "dancer.bfm" }, { "hasSoftBodySim", "0" },
                                               { "hasClothSim", "1" }, { "pos", "0, 2, 0" } })
                                      .hero(0, "Cape")
                                      .build();
        CJugBuilder cape;
        cape.elements.resize(1);
        cape.elements[0].name = "head";
        cape.elements[0].tipOffset[1] = 1;
        const std::string bare =
            CLevelBuilder().version(19).actor("Bare", "CBoneSimActor", { { "charInfoFilename", "empty.cit" } }).build();
        if (!writeHostFile(disc + "/data/empty.cib", empty.build()) ||
            !writeHostFile(disc + "/skeletal/dancer.sbs",
                           buildSbs(13, { sbsBone("hips"), sbsBone("spine"), sbsBone("chest") })) ||
            !writeHostFile(disc + "/world/Hanging.lvl", hanging) || !writeHostFile(disc + "/world/Bare.lvl", bare) ||
            !writeHostFile(disc + "/world/Plain.lvl", plain) ||
            !writeHostFile(disc + "/world/Caped.lvl", caped) ||
            !writeHostFile(disc + "/world/Caped.vesko", veskoInitOnlyProgram("Caped")) ||
            !writeHostFile(disc + "/skeletal/dancer.jug", cape.build()) ||
            !writeHostFile(disc + "/world/Plain.vesko", veskoInitOnlyProgram("Plain")) ||
            !writeHostFile(disc + "/world/global.vesko", veskoInitOnlyProgram("global")) ||
            !writeHostFile(disc + "/world/Hanging.vesko", veskoInitOnlyProgram("Hanging")) ||
            !writeHostFile(disc + "/world/Bare.vesko", veskoInitOnlyProgram("Bare"))) {
            disc.clear();
            return;
        }
        startGame();
    }
};

TEST_F(BoneSimStartup, ALevelsBoneSimActorHangsItsCharacterModelOnASoftBody)
{
    ASSERT_TRUE(prepare("Hanging.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* actor = gGame.findActorByName("Tail");
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->getClassType(), &CBoneSimActor::registryEntry);
    CBoneSimActor* tail = static_cast<CBoneSimActor*>(actor);
    // The variant's model replaced the base's own.
    ASSERT_NE(tail->getVariant(), nullptr);
    EXPECT_STREQ(tail->modelInstance.getModelName(), tail->getVariant()->modelName);
    ASSERT_NE(tail->modelInstance.getModelPtr(), nullptr);
    CSoftBodySim* sim = tail->getSoftBodySim();
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(sim->getBoneCount(), 3);
    EXPECT_FLOAT_EQ(tail->getMass(), sim->getMass(true));

    // The actor holds its info: a cache reset keeps it.
    const int infos = CCharacterInfoManager::infoCount;
    CCharacterInfoManager::reset();
    EXPECT_EQ(CCharacterInfoManager::infoCount, infos);
    bool held = false;
    for (int i = 0; i < CCharacterInfoManager::infoCount; i++)
        held = held || CCharacterInfoManager::infoList[i]->getVariantCount() == 2;
    EXPECT_TRUE(held);

    CActor* path = gGame.findActorByName("Path");
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->isOfType("CCameraPathActor"));

    // The game's frames start the soft body and let it fall. The actor is
    // the level's hero (the game builds no process list without one), and
    // the level has no rooms to measure a simulation range in, so it is
    // told to process at any distance.
    tail->actorFlags |= kActorFlagAlwaysProcess;
    const float startY = tail->pos.y;
    gGame.setFrameLimit(15);
    gGame.run();
    EXPECT_EQ(gGame.getFramesRun(), 15);
    EXPECT_TRUE(sim->isSBSActive());
    const float* hips = BodyGetPosition(sim->getBone(0)->body);
    // Half a second of falling, and the actor follows its root down.
    EXPECT_LT(hips[1], startY - 1.0f);
    EXPECT_LT(tail->pos.y, startY - 1.0f);
}

TEST_F(BoneSimStartup, ACharacterInfoWithoutVariantsFailsTheActor)
{
    EXPECT_FALSE(prepare("Bare.lvl"));
    std::string all = (const char*)error;
    for (int i = 0; i < errors.count; i++)
        all += std::string("|") + errors[i];
    EXPECT_NE(all.find("Error finding valid variant in cit file 'empty.cit'"), std::string::npos) << all;
}

// Without a character info the actor shows the model its level names.
TEST_F(BoneSimStartup, WithoutACharacterInfoTheLevelsModelIsShown)
{
    ASSERT_TRUE(prepare("Plain.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* actor = gGame.findActorByName("Plain");
    ASSERT_NE(actor, nullptr);
    CBoneSimActor* plain = static_cast<CBoneSimActor*>(actor);
    EXPECT_EQ(plain->getVariant(), nullptr);
    EXPECT_STREQ(plain->modelInstance.getModelName(), "dancer.bfm");
    FastString missing;
    missingTextValueForms(missing);
    EXPECT_EQ(std::string((const char*)missing).find("CDFMInstance"), std::string::npos) << (const char*)missing;
    ASSERT_NE(plain->modelInstance.getModelPtr(), nullptr);
    EXPECT_EQ(plain->getSoftBodySim(), nullptr);
}

// A variant asked for by name: found, or the info's message.
TEST_F(BoneSimStartup, AVariantByName)
{
    struct Case {
        const char* variant;
        const char* message;
    };
    for (Case c : { Case{ "Rehearsal", nullptr }, Case{ "gala", "Error finding variant 'gala' in cit file 'dancer.cit'" } }) {
        SCOPED_TRACE(c.variant);
        CEntity* entity = gActorClassRegistry->createByClassName("CBoneSimActor", error);
        ASSERT_NE(entity, nullptr) << (const char*)error;
        CBoneSimActor* actor = static_cast<CBoneSimActor*>(entity);
        actor->charInfoFilename = "dancer.cit";
        actor->variantName = c.variant;
        actor->hasSoftBodySim = 0;
        error = "";
        EXPECT_EQ(actor->setup(error, warnings), c.message == nullptr);
        if (c.message)
            EXPECT_STREQ((const char*)error, c.message);
        else
            EXPECT_STREQ(actor->getVariant()->variantName, "rehearsal");
        delete entity;
    }
}

// A cloth hangs from the model: its ground is the actor's height, the
// game's frames step it, moving the actor wakes it and a hit pushes the
// element nearest to it.
TEST_F(BoneSimStartup, ACapeBlowsOnTheModel)
{
    ASSERT_TRUE(prepare("Caped.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CBoneSimActor* actor = static_cast<CBoneSimActor*>(gGame.findActorByName("Cape"));
    ASSERT_NE(actor, nullptr);
    CClothSim* cloth = actor->getClothSim();
    ASSERT_NE(cloth, nullptr);
    ASSERT_EQ(cloth->getElementCount(), 1);
    EXPECT_FLOAT_EQ(cloth->getGroundHeight(), 2);
    const SBoneSim& tip = *cloth->getElement(0);
    const CVector restTip = tip.tip;

    actor->actorFlags |= kActorFlagAlwaysProcess;
    gGame.setFrameLimit(5);
    gGame.run();
    EXPECT_NE(tip.tip, restTip);

    // Hanging still, it falls asleep; moving the actor wakes it.
    gGame.setFrameLimit(90);
    gGame.run();
    ASSERT_TRUE(cloth->isAsleep());
    const CVector moved = actor->pos + CVector(1, 0, 0);
    actor->setPos(&moved, nullptr);
    EXPECT_FALSE(cloth->isAsleep());

    SDamageInfo hit;
    hit.notify.otherVelocity = CVector(0, 0, 50);
    hit.notify.result.point = actor->pos + tip.tip;
    const CVector before = tip.velocity;
    EXPECT_TRUE(actor->getHurt(hit));
    EXPECT_NEAR(tip.velocity.z - before.z, 50 * (1 - tip.inertia), 1e-3f);
}

} // namespace
