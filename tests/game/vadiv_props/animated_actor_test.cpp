// The animated actor: its model from the model property or a character
// info and variant (and the messages when they are missing), the stand-in
// box without a model, switching looks, the variant as property text, and
// drawing with its fade.
#include "engine/render/actor_render_services.h"
#include "tests/game/vadiv_props/prop_rig.h"

#include "engine/anim/instance_services.h"
#include "engine/file/writer.h"
#include "engine/render/display_list.h"

namespace animatedactortest {

using namespace proprig;

class AnimatedActor : public PropStage {};

TEST_F(AnimatedActor, TheModelComesFromTheModelFileOrTheChosenVariant)
{
    CAnimatedActor fresh;
    EXPECT_STREQ(fresh.charInfoVariantName, "standard");
    EXPECT_STREQ(fresh.charInfoFilename, "");
    EXPECT_FLOAT_EQ(fresh.m_fFade, 1.0f);

    CAnimatedActor* byFile = ready<CAnimatedActor>(nullptr, "chair");
    EXPECT_STREQ(byFile->m_oModelInstance.getModelName(), "chair");
    ASSERT_NE(byFile->m_oModelInstance.getModelPtr(), nullptr);
    EXPECT_EQ(byFile->m_poCharacterInfo, nullptr);
    EXPECT_EQ(byFile->poGetGameDefModelInstance(), &byFile->m_oModelInstance);
    EXPECT_EQ(byFile->getDFMInstancePtr(), &byFile->m_oModelInstance);

    // A character info wins over the model property; the variant names the look.
    CAnimatedActor* byInfo = make<CAnimatedActor>("Chair_Wood.cit", "chair_empty");
    byInfo->charInfoVariantName = "hotstreakp2";
    ASSERT_TRUE(setUp(byInfo)) << lastError;
    EXPECT_STREQ(byInfo->m_oModelInstance.getModelName(), "chair");
    ASSERT_NE(byInfo->m_poCharacterInfoVariant, nullptr);
    EXPECT_STREQ(byInfo->m_poCharacterInfoVariant->variantName, "HotStreakP2");
    EXPECT_EQ(look(byInfo), 2);

    // Empty or "Random" in any case picks one of the looks.
    for (const char* random : {"", "Random", "rANDOM"}) {
        CAnimatedActor* any = make<CAnimatedActor>("Chair_Wood.cit");
        any->charInfoVariantName = random;
        ASSERT_TRUE(setUp(any)) << random << ": " << lastError;
        ASSERT_NE(any->m_poCharacterInfoVariant, nullptr);
    }
}

TEST_F(AnimatedActor, MissingInfoVariantOrModelFailTheSetUpWithTheirMessage)
{
    const struct {
        const char* info;
        const char* variant;
        const char* model;
        const char* message;
    } cases[] = {
        {"Nowhere.cit", "standard", nullptr, "Nowhere.cib"},
        {"Plain.cit", "HotStreakP1", nullptr, "Error finding variant 'HotStreakP1' in cit file 'Plain.cit'"},
        {"Empty.cit", "Random", nullptr, "Error finding valid variant in cit file 'Empty.cit'"},
        {nullptr, "standard", "chair_nowhere", ""},
    };
    for (const auto& c : cases) {
        CAnimatedActor* a = make<CAnimatedActor>(c.info, c.model);
        a->charInfoVariantName = c.variant;
        EXPECT_FALSE(setUp(a)) << (c.info ? c.info : c.model);
        EXPECT_NE(lastError.find(c.message), std::string::npos) << lastError;
        EXPECT_FALSE(lastError.empty());
    }
}

TEST_F(AnimatedActor, WithoutAModelTheBoxIsAColumnOfTheCollisionSizes)
{
    // Nothing in the game sets the sizes: they start at 0 and the box is a
    // column of height 6 on the actor's feet.
    CAnimatedActor* a = ready<CAnimatedActor>();
    EXPECT_EQ(a->m_oModelInstance.getModelPtr(), nullptr);
    EXPECT_FLOAT_EQ(a->getCollisionRadius(), 0.0f);
    EXPECT_FLOAT_EQ(a->getCapsuleRadius(), 0.0f);
    EXPECT_FLOAT_EQ(a->getCapsuleHeight(), 0.0f);
    const CBoundingBox3D& box = a->getBoundingBox();
    EXPECT_FLOAT_EQ(box.max.y - box.min.y, 6.0f);
    EXPECT_FLOAT_EQ(box.min.y, 0.0f);
    EXPECT_NEAR(box.max.x - box.min.x, 0.0f, 0.02f);

    CAnimatedActor* sized = make<CAnimatedActor>();
    sized->m_fCollisionRadius = 2.0f;
    sized->m_fCapsuleHeight = 3.0f;
    ASSERT_TRUE(setUp(sized));
    const CBoundingBox3D& b = sized->getBoundingBox();
    EXPECT_FLOAT_EQ(b.min.x, -2.0f);
    EXPECT_FLOAT_EQ(b.max.z, 2.0f);
    EXPECT_FLOAT_EQ(b.max.y, 3.0f);
    EXPECT_FLOAT_EQ(sized->getCapsuleRadius(), 2.0f);
    // A model-less actor draws nothing and runs its frames harmlessly.
    sized->process(1.0f / 30);
    CDisplayList list;
    list.reset();
    EXPECT_EQ(sized->addToDisplayList(list), nullptr);
}

TEST_F(AnimatedActor, ANewVariantChangesTheLookOnlyWhenTheInfoHasIt)
{
    CAnimatedActor* a = ready<CAnimatedActor>("Chair_Wood.cit");
    EXPECT_EQ(look(a), 0);
    EXPECT_TRUE(a->SetupNewInfoVariantModel("HotStreakB"));
    EXPECT_EQ(look(a), 3);
    EXPECT_STREQ(a->charInfoVariantName, "HotStreakB");
    EXPECT_FALSE(a->SetupNewInfoVariantModel("Golden"));
    EXPECT_EQ(look(a), 3);
    EXPECT_STREQ(a->charInfoVariantName, "HotStreakB");
    EXPECT_FALSE(a->SetupNewInfoVariantModel(nullptr));
    EXPECT_TRUE(a->SetupNewInfoVariantModel("Standard"));
    EXPECT_EQ(look(a), 0);

    // Without a character info there is nothing to switch.
    CAnimatedActor* plain = ready<CAnimatedActor>(nullptr, "chair");
    EXPECT_TRUE(plain->SetupNewInfoVariantModel("HotStreakB"));
    EXPECT_EQ(look(plain), 0);
}

TEST_F(AnimatedActor, TheVariantNameIsReadAndWrittenAsPropertyText)
{
    CAnimatedActor* a = make<CAnimatedActor>();
    const char text[] = "HotStreakP1";
    CInStreamMemory in(text, int(sizeof text - 1));
    FastString error;
    ASSERT_TRUE(a->readPropertyText("charInfoVariantName", in, error)) << static_cast<const char*>(error);
    EXPECT_STREQ(a->charInfoVariantName, "HotStreakP1");
    char out[8192] = {};
    {
        COutStreamMemory stream(out, int(sizeof out) - 1);
        CWriter writer(stream);
        ASSERT_TRUE(a->writeText(writer, error)) << static_cast<const char*>(error);
    }
    EXPECT_NE(std::string(out).find("charInfoVariantName = HotStreakP1"), std::string::npos) << out;
}

TEST_F(AnimatedActor, AFadedActorIsNotDrawnAndAFadingOneIsDrawnThroughItsOpacity)
{
    installModelInstanceServices();
    installActorRenderServices();
    CAnimatedActor* a = ready<CAnimatedActor>(nullptr, "chair");
    CDisplayList list;
    list.reset();
    list.visibleClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    list.masterClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));

    a->lastVisibleFrame = -100;
    a->m_fFade = 0.0f;
    EXPECT_EQ(a->addToDisplayList(list), nullptr);
    EXPECT_FALSE(a->wasVisible(0));

    a->m_fFade = 1.0f;
    CDisplayListNode* opaque = a->addToDisplayList(list);
    ASSERT_NE(opaque, nullptr);
    EXPECT_TRUE(a->wasVisible(0));
    const DisplayListCallback own = opaque->callback;

    a->m_fFade = 0.5f;
    CDisplayListNode* fading = a->addToDisplayList(list);
    ASSERT_NE(fading, nullptr);
    EXPECT_NE(fading->callback, own);  // chained through the opacity
    // The actor's transform is taken off the list's stack again: the level
    // set's display list stops the program on an actor that leaves it.
    EXPECT_EQ(list.transformDepth, 0);
}

}  // namespace animatedactortest
