// The actor base with values at and past their limits: positions at the
// coordinate bounds, NaN and infinite positions, degenerate bounding boxes,
// level text values at the ends of their types, children carried out of
// the world and handle slots reused over and over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/entity/entity_handle.h"
#include "engine/file/qmstream_memory.h"
#include "tests/engine/entity/actor_fixture.h"

using namespace actor_test;

namespace actor_extremes_test {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool isFinite(const CVector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Reads one property of level text into the actor.
bool readProperty(CActorBase* actor, const char* key, const std::string& text)
{
    CInStreamMemory stream(text.data(), static_cast<int>(text.size()));
    FastString error;
    return actor->readPropertyText(key, stream, error);
}

class ActorExtremesTest : public ActorTest {};

TEST_F(ActorExtremesTest, PositionsAtTheCoordinateLimitsAreKept)
{
    CTestActor* a = makeReady("Edge");
    const CVector corners[] = {{32767.0f, 32767.0f, 32767.0f},
                               {-32767.0f, -32767.0f, -32767.0f},
                               {32767.0f, -32767.0f, 0.0f},
                               {0.0f, 0.0f, 0.0f}};
    for (const CVector& c : corners) {
        a->setPos(&c, nullptr);
        EXPECT_EQ(a->pos, c);
        EXPECT_TRUE(isFinite(a->worldBoundsCenter));
    }
}

// One past the limit, NaN and infinities on each axis: the named fatal stop,
// for an actor without a physics body.
TEST_F(ActorExtremesTest, EveryKindOfInvalidCoordinateStopsTheProgramWithoutABody)
{
    const float past = std::nextafter(32767.0f, 40000.0f);
    const float bad[] = {past, -past, kNaN, kInf, -kInf, 1e30f};
    for (int axis = 0; axis < 3; ++axis) {
        for (float value : bad) {
            CTestActor* a = makeReady("Lost");
            CVector target(1.0f, 2.0f, 3.0f);
            (&target.x)[axis] = value;
            EXPECT_DEATH(a->setPos(&target, nullptr), "Actor Lost tried to move to invalid position")
                << "axis " << axis << " value " << value;
            EXPECT_EQ(a->pos, CVector(0.0f, 0.0f, 0.0f));
        }
    }
}

class CBodyActor : public CTestActor {
public:
    dxBody* getODEBody(CVector*) override { return reinterpret_cast<dxBody*>(this); }
};

// With a body a bad position never becomes the actor's place: it drops
// below the level at its old x and z, with no NaN anywhere.
TEST_F(ActorExtremesTest, APhysicalActorNeverTakesANaNOrInfinitePosition)
{
    const CVector bad[] = {{kNaN, 0.0f, 0.0f}, {0.0f, kNaN, 0.0f}, {0.0f, 0.0f, -kInf}, {kNaN, kNaN, kNaN}};
    for (const CVector& b : bad) {
        CBodyActor* a = new CBodyActor;
        const CVector start(4.0f, 5.0f, 6.0f);
        a->setPos(&start, nullptr);
        a->setPos(&b, nullptr);
        EXPECT_TRUE(isFinite(a->pos));
        EXPECT_EQ(a->pos.x, 4.0f);
        EXPECT_EQ(a->pos.z, 6.0f);
        EXPECT_GE(a->pos.y, -3000.0f);
        EXPECT_LT(a->pos.y, -2000.0f);
        EXPECT_TRUE(isFinite(a->worldBoundsCenter));
        delete a;
    }
}

TEST_F(ActorExtremesTest, DegenerateBoundingBoxesGrowToTheMinimumExtent)
{
    struct {
        CVector min, max;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},       // a point
        {{5.0f, 5.0f, 5.0f}, {-5.0f, -5.0f, -5.0f}},    // inverted
        {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}},       // a point off the origin
        {{-30000.0f, 0.0f, 0.0f}, {-30000.0f, 1.0f, 1.0f}},  // flat, at the world's edge
    };
    for (const auto& c : cases) {
        CTestActor* a = make("Box");
        a->setBoundingBox(CBoundingBox3D(c.min, c.max));
        const CVector extent = a->boundingBox.max - a->boundingBox.min;
        for (int axis = 0; axis < 3; ++axis) EXPECT_GE((&extent.x)[axis], 0.0099f) << axis;
        EXPECT_GT(a->boundingSphereRadius, 0.0f);
        EXPECT_TRUE(std::isfinite(a->boundingSphereRadius));
        delete a;
    }
    // The flat box of the edge cases.
    CTestActor* a = make("Flat");
    a->setBoundingBox(CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(1.0f, 0.0f, 1.0f)));
    EXPECT_FLOAT_EQ(a->boundingBox.min.y, -0.005f);
    EXPECT_FLOAT_EQ(a->boundingBox.max.y, 0.005f);
    delete a;
}

// A child carried past the world's edge by its parent lands at the origin
// with the identity rotation instead of stopping the program.
TEST_F(ActorExtremesTest, AChildCarriedOutOfTheWorldGoesToTheOrigin)
{
    CTestActor* parent = makeReady("Parent");
    CTestActor* child = makeReady("Child");
    const CVector childAt(1000.0f, 0.0f, 0.0f);
    child->setPos(&childAt, nullptr);
    parent->attachActor(asActor(child));
    const CVector farAway(32000.0f, 0.0f, 0.0f);
    parent->setPos(&farAway, nullptr);
    EXPECT_EQ(parent->pos, farAway);
    EXPECT_EQ(child->pos, CVector(0.0f, 0.0f, 0.0f));
    CMatrix identity;
    identity.identity();
    EXPECT_EQ(child->rotation, identity);
    EXPECT_EQ(child->attachParent, asActor(parent));
}

// A parent whose pose went bad (NaN rotation) does not hand the NaN to its
// child: the child's world place is invalid, so it goes to the origin.
TEST_F(ActorExtremesTest, ANaNParentDoesNotSpreadItsNaNToItsChild)
{
    CTestActor* parent = makeReady("Parent");
    CTestActor* child = makeReady("Child");
    const CVector childAt(3.0f, 0.0f, 0.0f);
    child->setPos(&childAt, nullptr);
    parent->attachActor(asActor(child));
    CMatrix broken;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) broken.m[r][c] = kNaN;
    parent->setPos(nullptr, &broken);
    EXPECT_TRUE(isFinite(child->pos));
    EXPECT_TRUE(isFinite(child->worldBoundsCenter));
    EXPECT_EQ(child->pos, CVector(0.0f, 0.0f, 0.0f));
}

// Level text places an actor without going through setPos: a corrupt
// position or orientation reaches set-up, which must still finish, and the
// actor can be moved to a valid place afterwards.
TEST_F(ActorExtremesTest, AnActorReadAtNaNStillSetsUpAndCanBeMovedBack)
{
    const char* poses[][2] = {{"nan, nan, nan", "0, 0, 0"},
                              {"1e39, -1e39, 0", "inf, -inf, nan"},
                              {"0, 0, 0", "1e30, -1e30, 3e38"}};
    for (const auto& pose : poses) {
        CTestActor* a = make("Corrupt");
        readProperty(a, "pos", pose[0]);
        readProperty(a, "orient", pose[1]);
        gActorGameHooks.addActorToList(asActor(a));
        DynamicString error;
        CStrList warnings;
        a->setupGracefully(error, warnings);
        const CVector home(1.0f, 2.0f, 3.0f);
        CMatrix identity;
        identity.identity();
        a->setPos(&home, &identity);
        EXPECT_EQ(a->pos, home) << pose[0];
        EXPECT_TRUE(isFinite(a->worldBoundsCenter)) << pose[0];
    }
}

TEST_F(ActorExtremesTest, LevelTextValuesAtTheEndsOfTheirTypes)
{
    CTestActor* a = make("Text");
    // An over-long name is refused and leaves the name and the next field
    // untouched; one of 31 characters fits.
    const int section = a->levelSection;
    EXPECT_FALSE(readProperty(a, "name", std::string(200, 'x')));
    EXPECT_STREQ(a->name, "Text");
    EXPECT_FALSE(readProperty(a, "name", std::string(CActorBase::kNameSize, 'y')));
    EXPECT_STREQ(a->name, "Text");
    EXPECT_TRUE(readProperty(a, "name", std::string(CActorBase::kNameSize - 1, 'z')));
    EXPECT_EQ(std::string(a->name), std::string(CActorBase::kNameSize - 1, 'z'));
    EXPECT_EQ(a->levelSection, section);

    // createStatus is 1 or 0 whatever the size of the number.
    struct {
        const char* text;
        uint32_t status;
    } statuses[] = {{"2147483647", kCreateStatusEnabled},
                    {"-2147483648", kCreateStatusDisabled},
                    {"1", kCreateStatusEnabled},
                    {"0", kCreateStatusDisabled}};
    for (const auto& s : statuses) {
        EXPECT_TRUE(readProperty(a, "createStatus", s.text)) << s.text;
        EXPECT_EQ(a->createStatus, s.status) << s.text;
    }
    EXPECT_FALSE(readProperty(a, "createStatus", "nan"));
    // Past the int range the scan decides; still one of the two words.
    for (const char* huge : {"99999999999999999999", "-99999999999999999999"}) {
        EXPECT_TRUE(readProperty(a, "createStatus", huge));
        EXPECT_TRUE(a->createStatus == kCreateStatusEnabled || a->createStatus == kCreateStatusDisabled);
    }

    // Numbers at the ends of their types and beyond do not crash the reader.
    const char* numbers[] = {"2147483647", "-2147483648", "99999999999999999999", "nan", "inf", "-inf", "1e39", ""};
    for (const char* n : numbers) {
        readProperty(a, "levelSection", n);
        readProperty(a, "sortBias", n);
        readProperty(a, "processRadius", n);
        readProperty(a, "effectGroup", n);
    }
    // A tag that names no property is skipped.
    EXPECT_TRUE(readProperty(a, std::string(300, 'k').c_str(), "1"));
    delete a;
}

// One slot handed out again and again: a handle to any earlier holder
// stays null, and serials never reach 0.
TEST_F(ActorExtremesTest, AHandleToAReusedSlotStaysNullOverManyReuses)
{
    CTestActor* first = make("First");
    const CEntityHandleBase old(first);
    const uint16_t slot = first->getHandleIndex();
    delete first;
    for (int i = 0; i < 20000; ++i) {
        CTestActor* again = make("Again");
        EXPECT_EQ(again->getHandleIndex(), slot);
        ASSERT_NE(again->getHandleSerial(), 0);
        if (again->getHandleSerial() == old.handleSerial) {
            // The 16-bit serial came round: unavoidable by the handle format.
            delete again;
            continue;
        }
        ASSERT_EQ(old.ptr(), nullptr) << i;
        const CEntityHandleBase current(again);
        ASSERT_EQ(current.ptr(), again);
        delete again;
        ASSERT_EQ(current.ptr(), nullptr);
    }
}

}  // namespace actor_extremes_test
