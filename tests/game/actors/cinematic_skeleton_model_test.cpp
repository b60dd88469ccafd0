// The cinematic skeleton model: set-up from a model or a character info
// variant (hidden "c_" parts, animation 1, collision), playing animations
// by name, leader and follower syncing (time, the "sync" tag, process
// priorities, ending the sync), the links a destroyed model leaves behind,
// cinematic control, its property text, script methods and class record.
#include "tests/game/actors/cinematic_skeleton_model_fixture.h"

namespace csm_test {

using namespace csmfix;

// The default model is checked on an object that is never set up; the rest goes through the
// fixture's make and setUp, so each model lives until TearDown deletes it.
TEST_F(CinematicSkeletonModel, SetUpStartsAnimationOneHidesCollisionPartsAndCollidesWhenAsked)
{
    // Built on the stack and kept out of the fixture's list, so it is destroyed at the end of this
    // test and shows what the constructor alone sets.
    CCinematicSkeletonModel fresh;
    EXPECT_STREQ("props\\pot_plant_vase.dfm", fresh.modelInstance.getModelName());
    EXPECT_STREQ("Random", fresh.charInfoVariantName);
    EXPECT_EQ(100, fresh.savedProcessPriority);
    EXPECT_EQ(1, fresh.useCollision);

    for (int collide : {1, 0}) {
        CCinematicSkeletonModel* m = make("csm_leader");
        m->useCollision = collide;
        ASSERT_TRUE(setUp(m)) << lastError;
        // Output 0 of the rig is "none" and output 1 is "idle", so a set-up that left the channel
        // at its first output would fail here.
        EXPECT_EQ(kIdle, channel0(m).animation);
        EXPECT_EQ(0.0f, channel0(m).frame);
        EXPECT_TRUE(m->modelInstance.getPartStatus(0));   // "body"
        EXPECT_TRUE(m->modelInstance.getPartStatus(1));   // "head"
        // The fixture appends "c_collision" after the two parts of the small model, which makes it
        // index 2. It is hidden whether or not collision is asked for.
        EXPECT_FALSE(m->modelInstance.getPartStatus(2));  // "c_collision"
        EXPECT_EQ(collide != 0, (m->actorFlags & kActorFlagCollidable) != 0) << collide;
        EXPECT_EQ(0, m->clothMode);
        EXPECT_EQ(nullptr, m->clothSim);
    }
    // A model that cannot be read fails the set-up with the cache's reason.
    CCinematicSkeletonModel* lost = make("csm_nowhere");
    EXPECT_FALSE(setUp(lost));
    // setUp overwrites lastError on every call, so this text comes from the failed set-up just
    // above and not from an earlier model.
    EXPECT_FALSE(lastError.empty());
}

// A model that names a character info file takes its look, and with it its model, from one of that
// file's variants. The shared case list supplies file and variant names; the callback runs one
// whole set-up for each.
TEST_F(CinematicSkeletonModel, TheVariantNameChoosesTheModelRandomInAnyCase)
{
    // loadInfo names the variants by position: look0 and look2 show csm_leader, look1 shows
    // csm_follower.
    loadInfo("csm_people", {"csm_leader", "csm_follower", "csm_leader"});
    // An info without variants, for the cases where there is nothing to choose from.
    loadInfo("csm_nobody", {});
    // Relies on csm_people being loaded first; swapping the two loads would hand the empty info to
    // the checks.
    CCharacterInfo* info = CCharacterInfoManager::infoList[0];
    checkVariantChoices(info, "csm_nobody",
                        [&](const char* file, const char* variant, const CCharacterInfoVariant** chosen,
                            std::string* error) {
                            // The name given here is just a starting value; after a good set-up
                            // the instance must carry the variant's model name instead.
                            CCinematicSkeletonModel* m = make("csm_leader");
                            m->charInfoFilename = file;
                            m->charInfoVariantName = variant;
                            const bool ok = setUp(m);
                            *chosen = m->variant;
                            *error = lastError;
                            // The chosen look's model is the one shown.
                            if (ok) {
                                EXPECT_STREQ(m->variant->modelName, m->modelInstance.getModelName());
                            }
                            return ok;
                        });
    // Different draws reach different looks: the pick is not fixed.
    bool seen[3] = {};
    for (uint32_t seed = 1; seed < 40; ++seed) {
        // Seeding before each draw makes the 39 picks the same on every run, so the test cannot
        // fail by chance.
        gRandomNumber = seed;
        const CCharacterInfoVariant* v = info->getVariant(-1);
        // The variants lie in one array, so the pointer difference is the index: a pick of look2
        // gives 2.
        seen[v - info->variants] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(CinematicSkeletonModel, AnimationsPlayByNameAndUnknownNamesAreIgnored)
{
    CCinematicSkeletonModel* m = ready("csm_leader");
    // Moves "idle" off its first frame, so that frame 0 after the change shows that "dance" starts
    // afresh and does not inherit the old time.
    m->modelInstance.advance(0.25f);
    m->setAnimation("dance");
    EXPECT_EQ(kDance, channel0(m).animation);
    EXPECT_EQ(0.0f, channel0(m).frame);
    // Neither an unknown name nor null may stop or replace what is playing.
    m->setAnimation("moonwalk");
    m->setAnimation(nullptr);
    EXPECT_EQ(kDance, channel0(m).animation);
    // Processing advances the animation; under cinematic control nothing
    // moves.
    m->process(0.5f);
    const float frame = channel0(m).frame;
    EXPECT_GT(frame, 0.0f);
    m->beginCinematControl();
    m->process(0.5f);
    // Exact equality is meant: under cinematic control process must not touch the time at all, not
    // even by a rounding step.
    EXPECT_EQ(frame, channel0(m).frame);
}

// Covers both things a follower takes from its leader, the time and the place of the "sync" tag,
// and then a leader that has no tag and so passes on the time alone.
TEST_F(CinematicSkeletonModel, AFollowerPlaysAtTheLeadersTimeOnItsSyncTag)
{
    CCinematicSkeletonModel* leader = ready("csm_leader");
    CCinematicSkeletonModel* follower = ready("csm_follower");
    const CEulerAngles turned(0, 1.5707964f, 0);
    leader->warpToEulerAngles(CVector(10, 0, 5), turned);
    // The follower starts elsewhere and tilted, so its final place and heading can come from
    // nowhere but the tag.
    follower->warpToEulerAngles(CVector(-3, 0, 0), CEulerAngles(0.2f, 0.5f, 0.1f));
    leader->processPriority = 40;
    follower->processPriority = 7;

    ASSERT_TRUE(leader->syncWith(follower, "dance"));
    EXPECT_EQ(follower, leader->getSyncFollower());
    EXPECT_EQ(leader, follower->getSyncMaster());
    // The follower runs one step after its leader, 40 + 1 = 41, and its own 7 is put aside for
    // when the sync ends.
    EXPECT_EQ(41, follower->processPriority);
    EXPECT_EQ(7, follower->savedProcessPriority);
    EXPECT_EQ(kDance, channel0(leader).animation);
    EXPECT_EQ(kDance, channel0(follower).animation);

    for (int i = 0; i < 3; ++i) {
        // The leader goes first, as the priorities would order it. The other way round the
        // follower would read the leader's time of the frame before and the equality below would
        // fail.
        leader->process(0.2f);
        follower->process(0.2f);
    }
    EXPECT_GT(channel0(leader).frame, 0.0f);
    EXPECT_EQ(channel0(leader).frame, channel0(follower).frame);
    // The tag is two feet along the leader's z axis, which points along x.
    EXPECT_NEAR(12.0f, follower->pos.x, 1e-4f);
    // With the leader at (10, 0, 5) and turned a quarter circle, the tag offset (0, 0, 2) becomes
    // (2, 0, 0), which puts the follower at (12, 0, 5).
    EXPECT_NEAR(0.0f, follower->pos.y, 1e-4f);
    EXPECT_NEAR(5.0f, follower->pos.z, 1e-4f);
    EXPECT_NEAR(turned.heading, follower->orient.heading, 1e-4f);

    // A leader without the tag leaves the follower where it stands.
    CCinematicSkeletonModel* untagged = ready("csm_follower");
    CCinematicSkeletonModel* second = ready("csm_follower");
    second->warpToEulerAngles(CVector(1, 2, 3), CEulerAngles(0, 0, 0));
    ASSERT_TRUE(untagged->syncWith(second, "dance"));
    untagged->process(0.3f);
    second->process(0.3f);
    EXPECT_EQ(CVector(1, 2, 3), second->pos);
    EXPECT_EQ(channel0(untagged).frame, channel0(second).frame);
}

// The side that ends the sync decides the follower's priority: ended by the follower it stays at
// 10 + 1 = 11, ended by the leader it returns to the saved 3. Both links are cleared and the
// follower is levelled in either case.
TEST_F(CinematicSkeletonModel, StoppingOnTheFollowerKeepsItsPriorityOnTheLeaderRestoresIt)
{
    const struct {
        bool onLeader;
        int priorityAfter;
    } cases[] = {{false, 11}, {true, 3}};
    for (const auto& c : cases) {
        CCinematicSkeletonModel* leader = ready("csm_leader");
        CCinematicSkeletonModel* follower = ready("csm_follower");
        leader->processPriority = 10;
        follower->processPriority = 3;
        ASSERT_TRUE(leader->syncWith(follower, "dance"));
        // Gives the follower a pitch and a bank to lose; stopping must clear those two and keep
        // the heading of 1.
        follower->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0.3f, 1.0f, -0.4f));
        (c.onLeader ? leader : follower)->stopSync();
        EXPECT_EQ(nullptr, leader->getSyncFollower());
        EXPECT_EQ(nullptr, follower->getSyncMaster());
        EXPECT_EQ(c.priorityAfter, follower->processPriority) << c.onLeader;
        EXPECT_EQ(0.0f, follower->orient.pitch);
        EXPECT_EQ(0.0f, follower->orient.bank);
        EXPECT_NEAR(1.0f, follower->orient.heading, 1e-6f);
        // The follower advances on its own again.
        const float frame = channel0(follower).frame;
        // The leader is not processed here, so a follower still tied to its time would stay on the
        // same frame.
        follower->process(0.2f);
        EXPECT_GT(channel0(follower).frame, frame);
    }
    // A model in no sync is left alone.
    CCinematicSkeletonModel* alone = ready("csm_leader");
    alone->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0.3f, 1.0f, -0.4f));
    alone->stopSync();
    // The levelling belongs to ending a sync; without a partner the pitch of 0.3 must survive.
    EXPECT_EQ(0.3f, alone->orient.pitch);
}

// A refused sync must change nothing: no link, no priority and no animation on the follower. The
// cases share one pair, so a trace left by one of them would also show in the next.
TEST_F(CinematicSkeletonModel, SyncingFailsWithoutAPartnerOrTheAnimation)
{
    CCinematicSkeletonModel* leader = ready("csm_leader");
    CCinematicSkeletonModel* follower = ready("csm_follower");
    follower->processPriority = 5;
    const struct {
        CCinematicSkeletonModel* who;
        const char* animation;
    } cases[] = {
        {nullptr, "dance"},
        {leader, "dance"},      // not with itself
        {follower, "solo"},     // the follower's rig lacks it
        {follower, "moonwalk"}, // neither has it
        {follower, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(leader->syncWith(c.who, c.animation)) << (c.animation ? c.animation : "null");
        EXPECT_EQ(nullptr, leader->getSyncFollower());
        EXPECT_EQ(nullptr, leader->getSyncMaster());
        EXPECT_EQ(nullptr, follower->getSyncMaster());
        EXPECT_EQ(5, follower->processPriority);
        EXPECT_EQ(kIdle, channel0(follower).animation);
    }
}

// A model has one leader and one follower at most, so a new sync first has to undo the old links
// on both sides, including those held by a third model.
TEST_F(CinematicSkeletonModel, ANewSyncEndsTheLinksItReplaces)
{
    CCinematicSkeletonModel* a = ready("csm_leader");
    CCinematicSkeletonModel* b = ready("csm_follower");
    CCinematicSkeletonModel* c = ready("csm_follower");
    a->processPriority = 20;
    b->processPriority = 4;
    c->processPriority = 6;
    ASSERT_TRUE(a->syncWith(b, "dance"));
    // a takes c instead: b is let go with its own priority back.
    ASSERT_TRUE(a->syncWith(c, "dance"));
    EXPECT_EQ(c, a->getSyncFollower());
    EXPECT_EQ(nullptr, b->getSyncMaster());
    EXPECT_EQ(4, b->processPriority);
    // c now runs after a, 20 + 1 = 21, while its own 6 is kept aside.
    EXPECT_EQ(21, c->processPriority);
    // c follows b instead: a no longer names c, c keeps its first priority.
    b->processPriority = 30;
    ASSERT_TRUE(b->syncWith(c, "dance"));
    EXPECT_EQ(nullptr, a->getSyncFollower());
    EXPECT_EQ(b, c->getSyncMaster());
    // The new leader's priority counts, 30 + 1 = 31, not the 21 that c had under a.
    EXPECT_EQ(31, c->processPriority);
    b->stopSync();
    // c gets back 6 and not 21: a sync that replaces another must not save the raised priority as
    // if it were c's own.
    EXPECT_EQ(6, c->processPriority);
}

TEST_F(CinematicSkeletonModel, ADestroyedModelLeavesItsPartnerNoLink)
{
    // The leader goes first: the follower is free and plays on by itself.
    CCinematicSkeletonModel* leader = ready("csm_leader");
    CCinematicSkeletonModel* follower = ready("csm_follower");
    follower->processPriority = 2;
    ASSERT_TRUE(leader->syncWith(follower, "dance"));
    // destroy also takes the model off the fixture's list; otherwise TearDown would delete it a
    // second time.
    destroy(leader);
    EXPECT_EQ(nullptr, follower->getSyncMaster());
    // Losing the leader counts like a stop by the leader: the follower's own priority comes back.
    EXPECT_EQ(2, follower->processPriority);
    follower->process(0.2f);
    EXPECT_GT(channel0(follower).frame, 0.0f);

    // The follower goes first: the leader names no follower.
    CCinematicSkeletonModel* leader2 = ready("csm_leader");
    CCinematicSkeletonModel* follower2 = ready("csm_follower");
    ASSERT_TRUE(leader2->syncWith(follower2, "dance"));
    destroy(follower2);
    EXPECT_EQ(nullptr, leader2->getSyncFollower());
    // Both calls would go through the partner pointer if the leader still held one to the deleted
    // follower.
    leader2->stopSync();
    leader2->process(0.1f);
}

TEST_F(CinematicSkeletonModel, TheOpaqueNodeNamesTheLeaderAndFollowsTheShadowSwitch)
{
    CCinematicSkeletonModel* leader = ready("csm_leader");
    CCinematicSkeletonModel* follower = ready("csm_follower");
    ASSERT_TRUE(leader->syncWith(follower, "dance"));
    CDisplayList list;
    list.reset();
    // Both volumes are far larger than the model, so clipping cannot be why a node is absent.
    list.visibleClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    list.masterClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    for (bool shadows : {true, false}) {
        follower->castShadows = shadows;
        // Puts the last sighting well into the past, so that wasVisible(0) below holds because of
        // this pass and not the one before it.
        follower->lastVisibleFrame = -100;
        CDisplayListNode* first = follower->addToDisplayList(list);
        ASSERT_NE(nullptr, first);
        EXPECT_TRUE(first->flags & 0x800);
        EXPECT_FALSE(first->flags & kNodeTransparent);
        // The model has no translucent material: its second node has nothing
        // to draw and is not added.
        EXPECT_EQ(nullptr, first->linkedNode);
        // The expected value is taken from the model instance: the switch can remove the caster
        // flag but does not add one the model lacks.
        const int casts = follower->modelInstance.getDisplayListFlags() & kNodeShadowCaster;
        EXPECT_EQ(shadows ? casts : 0, first->flags & kNodeShadowCaster);
        // The node carries the leader's address as a 32-bit word, even though the follower is the
        // one drawn.
        EXPECT_EQ(ptrToWord(leader), uint32_t(first->callerWord1));
        EXPECT_TRUE(follower->wasVisible(0));
    }
}

TEST_F(CinematicSkeletonModel, TheVariantNameIsPropertyText)
{
    installModelInstanceServices();
    CCinematicSkeletonModel* m = make("csm_leader");
    const char text[] = "look2";
    // The length leaves out the closing zero, so the value ends with the stream, straight after
    // "look2".
    CInStreamMemory in(text, int(sizeof text - 1));
    FastString error;
    // The key is passed in lower case, although the property is written out as
    // charInfoVariantName.
    ASSERT_TRUE(m->readPropertyText("charinfovariantname", in, error)) << static_cast<const char*>(error);
    EXPECT_STREQ("look2", m->charInfoVariantName);
    char out[8192] = {};
    {
        // The stream may fill all but the last byte of the zeroed buffer, which keeps the text
        // terminated when it is turned into a string.
        COutStreamMemory stream(out, int(sizeof out) - 1);
        CWriter writer(stream);
        ASSERT_TRUE(m->writeText(writer, error)) << static_cast<const char*>(error);
    }
    const std::string written(out);
    EXPECT_NE(std::string::npos, written.find("charInfoVariantName = look2")) << written;
    // A missing "name = " gives npos, the largest value, so this fails for absence as well as for
    // wrong order.
    EXPECT_LT(written.find("name = "), written.find("charInfoVariantName"));
}

// Calls the exported methods as a script would, through an array of 32-bit slots. A void method
// has the object in slot 0 and its arguments after it; a method with a result has the result in
// slot 0 and the object in slot 1.
TEST_F(CinematicSkeletonModel, ScriptMethodsReachTheModelAndReportANullObject)
{
    CCinematicSkeletonModel* leader = ready("csm_leader");
    CCinematicSkeletonModel* follower = ready("csm_follower");
    // The slots hold just the address of the characters, so this string has to outlive the calls
    // that use it.
    FastString dance("dance");
    uint32_t frame[8] = {};
    frame[0] = ptrToWord(leader);
    frame[1] = ptrToWord(static_cast<const char*>(dance));
    callNativeExport("CCinematicSkeletonModel", "void setAnimation(string animationName)", frame);
    EXPECT_EQ(kDance, channel0(leader).animation);

    const char* const kSync = "bool syncWith(@CCinematicSkeletonModel withWhom, string animationName)";
    uint32_t call[8] = {};
    call[1] = ptrToWord(leader);
    call[2] = ptrToWord(follower);
    call[3] = ptrToWord(static_cast<const char*>(dance));
    callNativeExport("CCinematicSkeletonModel", kSync, call);
    EXPECT_EQ(1u, call[0]);
    EXPECT_EQ(leader, follower->getSyncMaster());
    uint32_t stop[8] = {};
    stop[0] = ptrToWord(follower);
    callNativeExport("CCinematicSkeletonModel", "void stopSync()", stop);
    EXPECT_EQ(nullptr, follower->getSyncMaster());

    const struct {
        const char* declaration;
        const char* message;
    } nulls[] = {
        {"void setAnimation(string animationName)", "CCinematicSkeletonModel::setAnimation - called on NULL object"},
        {kSync, "CCinematicSkeletonModel::syncWith - called on NULL object"},
        {"void stopSync()", "CCinematicSkeletonModel::stopSync - called on NULL object"},
    };
    for (const auto& n : nulls) {
        // All slots are zero, so the object is null wherever the method's layout expects it.
        uint32_t empty[8] = {};
        // Cleared before each call, so a message left by the previous method cannot pass for this
        // one's.
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        callNativeExport("CCinematicSkeletonModel", n.declaration, empty);
        EXPECT_STREQ(n.message, static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
    }
}

TEST_F(CinematicSkeletonModel, LevelsCanCreateTheClass)
{
    const CEntityClassType* t = gActorClassRegistry->findByClassName("CCinematicSkeletonModel");
    // Compares addresses: the registry must hold the class's own static entry, not another record
    // of the same name.
    ASSERT_EQ(&CCinematicSkeletonModel::registryEntry, t);
    EXPECT_FALSE(t->isAbstract());
    EXPECT_EQ(2, *t->fileVersion);
    CEntity* e = t->createObject();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(t, e->getClassType());
    const char* const keys[] = {"charInfoFilename", "modelInstance", "useCollision", "eventToRaiseAtSignal"};
    for (const char* key : keys)
        EXPECT_NE(nullptr, t->findPropertyByKey(key)) << key;
    // This object came from the registry and not from make, so the fixture does not know it and
    // the test has to delete it.
    delete e;
}

}  // namespace csm_test
