// Trigger volumes with the values a running game meets now and then: a
// volume of no size or one holding the whole level, actors moved very far
// or to NaN and back, crossings within one frame, and a trigger switched
// on and off every frame.
#include "tests/engine/actors/trigger_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace triggerextremestest {

using namespace trigger_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

int count(const Events& events, const std::string& line) { return int(std::count(events.begin(), events.end(), line)); }

class TriggerExtremes : public TriggerTest {};

// A volume as large as floats go holds actors placed anywhere in the level,
// at its far corners included. (An actor cannot be moved past them: that
// stops the program.)
TEST_F(TriggerExtremes, AVolumeHoldingTheWholeLevelSeesActorsAnywhere)
{
    for (const CVector& size : {CVector(3e38f, 3e38f, 3e38f), CVector(kInf, kInf, kInf)})
        for (int shape : {eTriggerShape_Box, eTriggerShape_Cylinder}) {
            SCOPED_TRACE(testing::Message() << "size " << size.x << " shape " << shape);
            CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {1, 2, 3, 5});
            t->shape = shape;
            t->triggerSize = size;
            t->allowedActorClasses = "CWayPoint";
            const float m = CActorBase::kMaxCoordinate - 1.0f;
            CWayPoint* far = makeMover("Far", CVector(m, m - 1.0f, -m));
            ASSERT_TRUE(setUp(t)) << lastError;
            EXPECT_EQ((Events{"enter:Far", "rising"}), frame(t));
            EXPECT_TRUE(frame(t).empty());
            moveTo(far, CVector(-m, 1.0f, m));
            EXPECT_EQ(Events{}, frame(t));
            EXPECT_TRUE(t->active);
            deleteActor(far);
            actors.erase(std::find(actors.begin(), actors.end(), far));
            deleteActor(t);
            actors.erase(std::find(actors.begin(), actors.end(), t));
        }
}

// Volumes of no size, of negative size or of a size that is not a number
// raise nothing for an actor at their origin, and an actor that jumps
// across a volume between two frames never enters it.
TEST_F(TriggerExtremes, EmptyVolumesAndCrossingsWithinOneFrameRaiseNothing)
{
    for (const CVector& size : {CVector(0, 0, 0), CVector(-10, -9, -5), CVector(kNaN, 9, 5), CVector(10, 9, kNaN)}) {
        SCOPED_TRACE(testing::Message() << "size " << size.x << "," << size.y << "," << size.z);
        CTrigger* t = makeTrigger(eTriggerActivation_Flow, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        t->triggerSize = size;
        t->allowedActorClasses = "CWayPoint";
        CWayPoint* mover = makeMover("Mover", CVector(0, 0.5f, 0));
        ASSERT_TRUE(setUp(t)) << lastError;
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(frame(t).empty());
        EXPECT_FALSE(t->active);
        deleteActor(mover);
        actors.erase(std::find(actors.begin(), actors.end(), mover));
        deleteActor(t);
        actors.erase(std::find(actors.begin(), actors.end(), t));
    }
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {0, 1, 2, 3, 4, 5});
    CWayPoint* mover = makeMover("Jumper", CVector(-12, 1, 0));
    ASSERT_TRUE(setUp(t)) << lastError;
    for (int i = 0; i < 10; ++i) {
        moveTo(mover, CVector(i % 2 ? 12.0f : -12.0f, 1, 0));
        EXPECT_TRUE(frame(t).empty()) << "frame " << i;
    }
}

// Switched off and on every frame for many frames while actors walk in and
// out, the trigger watches at most its 32 actors, never reports an actor
// leaving more often than entering, and works normally afterwards.
TEST_F(TriggerExtremes, SwitchedOnAndOffEveryFrameItKeepsItsBookkeeping)
{
    CTrigger* t = makeTrigger(eTriggerActivation_ContainsActor, {1, 2, 3, 5});
    t->allowedActorClasses = "CWayPoint";
    std::vector<CWayPoint*> movers;
    for (int i = 0; i < 40; ++i)
        movers.push_back(makeMover(("M" + std::to_string(i)).c_str(), CVector(-12, 1, float(i % 5) - 2)));
    ASSERT_TRUE(setUp(t)) << lastError;
    int enters = 0, leaves = 0;
    for (int f = 0; f < 600; ++f) {
        game->enableActor(t, f % 2 == 0);
        for (int i = 0; i < int(movers.size()); ++i)
            moveTo(movers[i], CVector(float((f + 3 * i) % 30) - 15.0f, 1, float(i % 5) - 2));
        const Events events = frame(t);
        for (const std::string& e : events) {
            enters += e.rfind("enter:", 0) == 0;
            leaves += e.rfind("leave:", 0) == 0;
        }
        ASSERT_LE(t->trackedCount, kTriggerMaxTracked) << "frame " << f;
        ASSERT_LE(leaves, enters) << "frame " << f;
    }
    EXPECT_GT(enters, 0);
    // Everyone out, the trigger on: it falls quiet.
    game->enableActor(t, true);
    for (CWayPoint* m : movers)
        moveTo(m, CVector(-14, 1, 0));
    frame(t);
    for (int i = 0; i < 3; ++i)
        frame(t);
    EXPECT_FALSE(t->active);
    moveTo(movers[0], CVector(0, 1, 0));
    const Events last = frame(t);
    EXPECT_EQ(1, count(last, "enter:M0"));
    EXPECT_EQ(1, count(last, "rising"));
}

}  // namespace triggerextremestest
