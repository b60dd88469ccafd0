// The actor's script methods as level scripts call them: small programs run
// on the script machine call every exported method, on real actors and on
// a null object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/entity/actor_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/entity/actor_fixture.h"
#include "tests/engine/entity/actor_script_program.h"

using namespace actor_test;

namespace {

// Where the programs build the method's frame.
const int F = 100;
const char* const kClass = "CActorBase";

// Undoes the bit copy made when a float was put into a cell; the cell is not converted as a
// number.
float asFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Takes the index of the vector's first kept cell and reads three in a row. There is no bounds
// check, so first + 2 must be a cell the program has kept.
CVector keptVector(size_t first)
{
    return CVector(asFloat(gKeptCells[first]), asFloat(gKeptCells[first + 1]), asFloat(gKeptCells[first + 2]));
}

void expectNear(const CVector& a, const CVector& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// ---- Stand-ins behind the seams -------------------------------------------------

struct SEffectCall {
    // The name is copied, while the position and rotation stay as pointers so that a test can
    // compare them with the addresses of the actor's own fields.
    std::string name;
    const CVector* position;
    const CMatrix* rotation;
};
std::vector<SEffectCall> gEffects;
int startTrackedEffect(const char* name, const CVector* position, const CMatrix* rotation)
{
    gEffects.push_back({name, position, rotation});
    // The push comes first, so the handle counts from 41: one recorded effect gives 40 + 1.
    return 40 + static_cast<int>(gEffects.size());
}

int gRooms[3];
CRoom* getRoom(int index)
{
    // Only the address matters: the array elements are never read as rooms. Indices 0 to 2 give
    // distinct addresses and any other index gives null.
    return (index >= 0 && index < 3) ? reinterpret_cast<CRoom*>(&gRooms[index]) : nullptr;
}

CVector gLinear;
// Ignores the body and returns the test's velocity, which is why the pointer from CBodyActor is
// never followed here.
CVector bodyLinearVel(dxBody*) { return gLinear; }

class CBodyActor : public CTestActor {
public:
    // Any non-null pointer will do to make the actor look as if it had a physics body, so its own
    // address serves.
    dxBody* getODEBody(CVector*) override { return reinterpret_cast<dxBody*>(this); }
};

class ActorScriptVmTest : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        ActorScriptProgram::exportKeep();
        // The kept cells and recorded effects are globals that outlast a test, and the tests below
        // check exact counts and indices.
        gKeptCells.clear();
        gEffects.clear();
        gActorEffectHooks = SActorEffectHooks{startTrackedEffect};
        gActorWorldHooks = SActorWorldHooks{nullptr, getRoom};
        gActorPhysicsHooks = SActorPhysicsHooks{bodyLinearVel, nullptr, nullptr};
    }
    void TearDown() override
    {
        gActorEffectHooks = SActorEffectHooks{};
        gActorWorldHooks = SActorWorldHooks{};
        gActorPhysicsHooks = SActorPhysicsHooks{};
        // run() leaves its program loaded, so it is unloaded here while the base fixture is still
        // up.
        VeskoVirtualMachine::unloadProgramByName("actortest");
        ActorTest::TearDown();
    }

    // Runs the program; expects it to complete.
    void runOk(ActorScriptProgram& p)
    {
        // The machine's error text is attached to the failure. This is an EXPECT, so the test
        // continues after a failed run and its own checks on the kept cells still apply.
        std::string error;
        EXPECT_EQ(p.run(&error), eProcessTick_Completed) << error;
    }
};

}  // namespace

TEST_F(ActorScriptVmTest, EveryMethodFailsOnANullObjectWithItsNativeName)
{
    const struct {
        const char* declaration;
        const char* native;
    } methods[] = {
        {"bool isEnabled()", "isEnabled"},
        {"void setInMirrorScene(bool inMirror)", "setInMirrorScene"},
        {"bool wasVisible()", "vesko_wasVisible"},
        {"int startTrackedEffect(string effectName)", "startTrackedEffect"},
        {"void setDamageFilterEvent((void(@CActor,@SDamageInfo)) eventFunc)", "setDamageFilterEvent"},
        {"void enable(bool flag)", "enable"},
        {"void warpTo(Vector pos, Vector orient)", "vesko_warpTo"},
        {"void warpToActor(@CActor destActor)", "warpToActor"},
        {"Vector getPos()", "vesko_getPos"},
        {"Vector getOrient()", "vesko_getOrient"},
        {"Vector b2w(Vector point)", "vesko_b2w"},
        {"Vector w2b(Vector point)", "vesko_w2b"},
        {"Vector b2i(Vector point)", "vesko_b2i"},
        {"Vector i2b(Vector point)", "vesko_i2b"},
        {"Vector i2w(Vector point)", "vesko_i2w"},
        {"Vector w2i(Vector point)", "vesko_w2i"},
        {"vector getBoundsCenter()", "getBoundsCenter"},
        {"float getBoundingSphereRadius()", "getBoundingSphereRadius"},
        {"@CRoom vesko_getRoom()", "vesko_getRoom"},
        {"void attachToActor(@CActor attachParent)", "attachToActor"},
        {"void attachToActorTag(@CActor attachParent, string tagName, bool useCurrentRelativePosition = false)",
         "attachToActorTag"},
        {"void detachMe()", "detachMe"},
        {"@CActor getAttachParent()", "getAttachParent"},
        {"@CActor getFirstAttachedChild()", "getFirstAttachedChild"},
        {"@CActor getNextAttachedSibling()", "getNextAttachedSibling"},
        {"@CActor whoIsCarryingMe()", "whoIsCarryingMe"},
        {"bool isOfType(String typeString)", "vesko_isOfType"},
        {"bool isHidden()", "isHidden"},
        {"string getName()", "getName"},
        {"vector getInertialVelocity()", "getInertialVelocity"},
        {"vector getBodyVelocity()", "getBodyVelocity"},
        {"void getHurt(@SDamageInfo info)", "vesko_getHurt"},
        {"void positionAttachedActors()", "positionAttachedActors"},
        {"void setProcessRadius(float radius)", "setProcessRadius"},
    };
    // Guards the table: a row added or dropped by accident changes the count.
    EXPECT_EQ(sizeof methods / sizeof methods[0], 34u);
    CTestActor* bystander = makeReady("Bystander");
    for (const auto& m : methods) {
        ActorScriptProgram p;
        // Every cell a method could read is zero (null object), except the
        // argument cells after the object, which name a real actor.
        for (int cell = 0; cell < 16; ++cell) p.word(F + 4 * cell, 0);
        // F + 16 is the fifth cell. The object is at F, F + 4 or F + 12 for zero, one or three
        // result cells, so the bystander never takes its place.
        p.pointer(F + 16, bystander);
        p.call(kClass, m.declaration, F);
        p.keep(F);  // never reached
        std::string error;
        EXPECT_EQ(p.run(&error), eProcessTick_NativeException) << m.declaration;
        // The message uses the name of the native behind the method, which can differ from the
        // declared one: getPos reports vesko_getPos.
        EXPECT_EQ(error, std::string("CActorBase::") + m.native + " - called on NULL object");
        EXPECT_TRUE(gKeptCells.empty()) << m.declaration;
    }
    // An attach or warp that went ahead in spite of the null object could have touched the
    // bystander, the only real actor in the frame.
    EXPECT_EQ(bystander->attachParent, nullptr);
    EXPECT_EQ(bystander->pos, CVector(0.0f, 0.0f, 0.0f));
}

TEST_F(ActorScriptVmTest, PoseQueriesAndPointConversions)
{
    CTestActor* a = makeReady("Dancer");
    const CVector at(1.0f, 2.0f, 3.0f);
    const CEulerAngles angles(0.1f, 1.5f, 0.0f);
    a->setPosEulerAngles(&at, &angles);
    const CVector point(0.5f, -2.0f, 4.0f);
    const float inf = std::numeric_limits<float>::infinity();

    ActorScriptProgram p;
    const char* const vectorQueries[] = {"Vector getPos()", "Vector getOrient()", "vector getBoundsCenter()"};
    for (const char* q : vectorQueries) p.ask(F, a, q, 3);  // cells 0..8
    const char* const conversions[] = {"Vector b2w(Vector point)", "Vector w2b(Vector point)",
                                       "Vector b2i(Vector point)", "Vector i2b(Vector point)",
                                       "Vector i2w(Vector point)", "Vector w2i(Vector point)"};
    for (const char* c : conversions) {  // cells 9..26
        // Three result cells at F and the object at F + 12 put the point at F + 16. It is written
        // again for each conversion, so no step relies on a native leaving its arguments
        // unchanged.
        p.vector(F + 16, point);
        p.ask(F, a, c, 3);
    }
    // w2b of b2w, the script feeding one result to the other: cells 27..29.
    p.pointer(F + 12, a);
    p.vector(F + 16, point);
    // Called directly and not through ask, because ask would keep this intermediate result and
    // shift the cell numbers below.
    p.call(kClass, "Vector b2w(Vector point)", F);
    // The result lies in the first three cells of the frame; it has to move to the argument cells
    // before the next call overwrites it.
    p.copy(F + 16, F, 3);
    p.ask(F, a, "Vector w2b(Vector point)", 3);
    // A point that is not finite: cells 30..32.
    p.vector(F + 16, CVector(1.0f, inf, 0.0f));
    p.ask(F, a, "Vector b2w(Vector point)", 3);
    // Scalars: cells 33..35.
    p.ask(F, a, "float getBoundingSphereRadius()");
    p.ask(F, a, "bool isEnabled()");
    p.ask(F, a, "bool isHidden()");
    // Class tests: cells 36, 37.
    p.text(F + 8, "CActorBase");
    p.ask(F, a, "bool isOfType(String typeString)");
    // The bar separates alternative class names; the actor is neither of them, so the answer is
    // false.
    p.text(F + 8, "CTrigger | CProp");
    p.ask(F, a, "bool isOfType(String typeString)");
    // The name: cell 38.
    p.ask(F, a, "string getName()");
    runOk(p);

    // Nine cells for the queries, eighteen for the conversions, three each for the round trip, the
    // infinite point and the scalars, two for the class tests and one for the name make 39.
    ASSERT_EQ(gKeptCells.size(), 39u);
    EXPECT_EQ(keptVector(0), at);
    // The exact angles the actor was placed with.
    EXPECT_EQ(keptVector(3), CVector(0.1f, 1.5f, 0.0f));
    EXPECT_EQ(keptVector(6), a->worldBoundsCenter);
    const CMatrix& r = a->rotation;
    // Body to world rotates the point and then adds the position; world to body subtracts the
    // position first and then rotates back.
    expectNear(keptVector(9), at + r.xformB2I(point));
    expectNear(keptVector(12), r.xformI2B(point - at));
    expectNear(keptVector(15), r.xformB2I(point));
    expectNear(keptVector(18), r.xformI2B(point));
    // Conversions between i and w only shift by the position, without rotation, so the results are
    // compared exactly: (0.5, -2, 4) becomes (1.5, 0, 7) one way and (-0.5, -4, 1) the other.
    EXPECT_EQ(keptVector(21), point + at);
    EXPECT_EQ(keptVector(24), point - at);
    // Rotating there and back leaves rounding errors, hence the tolerance.
    expectNear(keptVector(27), point);
    // A point with an infinite component gives the zero vector, and the call still completes
    // without an error.
    EXPECT_EQ(keptVector(30), CVector(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(asFloat(gKeptCells[33]), a->boundingSphereRadius);
    EXPECT_EQ(gKeptCells[34], 1u);
    EXPECT_EQ(gKeptCells[35], 0u);
    EXPECT_EQ(gKeptCells[36], 1u);
    EXPECT_EQ(gKeptCells[37], 0u);
    EXPECT_STREQ(wordToPtr<const char>(gKeptCells[38]), "Dancer");
    // keep copied the string's cell as a plain word, so the kept cell is the one place from which
    // the test can destroy the String.
    reinterpret_cast<String*>(&gKeptCells[38])->~String();
}

TEST_F(ActorScriptVmTest, WarpsFromScriptsKeepTheGivenAngles)
{
    CTestActor* a = makeReady("Jumper");
    CTestActor* mark = makeReady("Mark");
    const CVector markAt(7.0f, 0.0f, -2.0f);
    const CEulerAngles markAngles(0.0f, -0.75f, 0.0f);
    mark->setPosEulerAngles(&markAt, &markAngles);
    CTestActor* support = makeReady("Floor");
    // Gives the actor something to rest on, so that the check after the warp can show the link is
    // dropped.
    a->restOnActor(asActor(support), 0);

    ActorScriptProgram p;
    p.pointer(F, a);
    // A void method has its object at F, so the position fills F + 4 to F + 12 and the angles F +
    // 16 to F + 24.
    p.vector(F + 4, CVector(1.0f, 2.0f, 3.0f));
    p.vector(F + 16, CVector(0.1f, 1.5f, 0.0f));
    p.call(kClass, "void warpTo(Vector pos, Vector orient)", F);
    p.ask(F, a, "Vector getOrient()", 3);
    runOk(p);
    EXPECT_EQ(a->pos, CVector(1.0f, 2.0f, 3.0f));
    // Exact comparison is intended: angles worked out again from the rotation matrix would usually
    // differ in the last bits.
    EXPECT_EQ(a->orient.pitch, 0.1f);
    EXPECT_EQ(a->orient.heading, 1.5f);
    EXPECT_EQ(a->orient.bank, 0.0f);
    EXPECT_EQ(keptVector(0), CVector(0.1f, 1.5f, 0.0f));
    EXPECT_EQ(a->restingOn, nullptr);

    ActorScriptProgram toActor;
    toActor.pointer(F, a);
    toActor.pointer(F + 4, mark);
    toActor.call(kClass, "void warpToActor(@CActor destActor)", F);
    runOk(toActor);
    EXPECT_EQ(a->pos, markAt);
    EXPECT_EQ(a->orient.heading, -0.75f);

    ActorScriptProgram toNull;
    toNull.pointer(F, a);
    // The object is real and only the argument is null, so the failure comes from the method's own
    // check of its destination and has a different message from the null-object one.
    toNull.word(F + 4, 0);
    toNull.call(kClass, "void warpToActor(@CActor destActor)", F);
    std::string error;
    EXPECT_EQ(toNull.run(&error), eProcessTick_NativeException);
    EXPECT_EQ(error, "CActor::warpToActor - passed a NULL destActor");
    // The check comes before any change, so the actor stays where the last warp put it.
    EXPECT_EQ(a->pos, markAt);
}

TEST_F(ActorScriptVmTest, ScriptsAttachDetachAndWalkTheChildren)
{
    CTestActor* parent = makeReady("Parent");
    parent->hasHand = true;
    parent->handOffset = CVector(0.0f, 3.0f, 0.0f);
    CTestActor* first = makeReady("First");
    CTestActor* second = makeReady("Second");
    CTestActor* tagged = makeReady("Tagged");
    const CVector firstAt(0.0f, 0.0f, 5.0f);
    first->setPos(&firstAt, nullptr);

    ActorScriptProgram p;
    // Attach order matters: a new child goes to the front of the parent's list, so the children
    // will read back as tagged, second, first.
    for (CTestActor* child : {first, second}) {
        p.pointer(F, child);
        p.pointer(F + 4, parent);
        p.call(kClass, "void attachToActor(@CActor attachParent)", F);
    }
    // The flag omitted: the script passes false and the actor jumps.
    p.pointer(F, tagged);
    p.pointer(F + 4, parent);
    p.text(F + 8, "hand");
    p.word(F + 12, 0);
    p.call(kClass, "void attachToActorTag(@CActor attachParent, string tagName, bool useCurrentRelativePosition = false)",
           F);
    const struct {
        CTestActor* object;
        const char* declaration;
    } queries[] = {
        {first, "@CActor getAttachParent()"},        {parent, "@CActor getFirstAttachedChild()"},
        {tagged, "@CActor getNextAttachedSibling()"}, {second, "@CActor getNextAttachedSibling()"},
        {first, "@CActor getNextAttachedSibling()"},  {first, "@CActor whoIsCarryingMe()"},
    };
    // These run in the same program after all three attachments, so each answer describes the
    // finished list.
    for (const auto& q : queries) p.ask(F, q.object, q.declaration);
    runOk(p);
    ASSERT_EQ(gKeptCells.size(), 6u);
    EXPECT_EQ(gKeptCells[0], ptrToWord(parent));
    EXPECT_EQ(gKeptCells[1], ptrToWord(tagged));
    EXPECT_EQ(gKeptCells[2], ptrToWord(second));
    EXPECT_EQ(gKeptCells[3], ptrToWord(first));
    // The child attached first is the last in the list and has no next sibling.
    EXPECT_EQ(gKeptCells[4], 0u);
    // Being attached is not being carried: first has an attach parent, yet nobody is reported as
    // carrying it.
    EXPECT_EQ(gKeptCells[5], 0u);
    // The parent is at the origin, so jumping to the tag puts the child exactly at the hand
    // offset.
    EXPECT_EQ(tagged->pos, CVector(0.0f, 3.0f, 0.0f));
    EXPECT_STREQ(tagged->attachedToTagName, "hand");

    // The parent's fields change without a move; the script places the
    // children, then lets two of them go.
    parent->pos = CVector(10.0f, 0.0f, 0.0f);
    ActorScriptProgram q;
    q.pointer(F, parent);
    q.call(kClass, "void positionAttachedActors()", F);
    // Three ways to let go follow: detachMe, attachToActorTag with a null parent and attachToActor
    // with a null parent. The children were placed first, so they keep the positions from the
    // parent's new place.
    q.pointer(F, first);
    q.call(kClass, "void detachMe()", F);
    q.pointer(F, tagged);
    q.word(F + 4, 0);
    q.text(F + 8, "hand");
    q.word(F + 12, 1);
    q.call(kClass, "void attachToActorTag(@CActor attachParent, string tagName, bool useCurrentRelativePosition = false)",
           F);
    q.pointer(F, second);
    q.word(F + 4, 0);
    q.call(kClass, "void attachToActor(@CActor attachParent)", F);
    runOk(q);
    // The offset (0, 0, 5) from the time of attaching is added to the parent's new position (10,
    // 0, 0).
    EXPECT_EQ(first->pos, CVector(10.0f, 0.0f, 5.0f));
    EXPECT_EQ(tagged->pos, CVector(10.0f, 3.0f, 0.0f));
    EXPECT_EQ(first->attachParent, nullptr);
    EXPECT_EQ(tagged->attachParent, nullptr);
    EXPECT_EQ(second->attachParent, nullptr);
    // The list is empty only if each of the three calls has unlinked its child.
    EXPECT_EQ(parent->firstAttachedChild, nullptr);

    // With the flag the child keeps its place and its offset from the tag.
    ActorScriptProgram keep;
    keep.pointer(F, tagged);
    keep.pointer(F + 4, parent);
    keep.text(F + 8, "hand");
    keep.word(F + 12, 1);
    keep.call(kClass,
              "void attachToActorTag(@CActor attachParent, string tagName, bool useCurrentRelativePosition = false)", F);
    runOk(keep);
    // The child already stands at the tag, (10, 0, 0) plus (0, 3, 0), so keeping its place means
    // an offset of zero from the hand.
    EXPECT_EQ(tagged->pos, CVector(10.0f, 3.0f, 0.0f));
    const CVector moved(20.0f, 0.0f, 0.0f);
    parent->setPos(&moved, nullptr);
    // The parent moves through setPos this time, which carries the child along without a call to
    // positionAttachedActors.
    expectNear(tagged->pos, CVector(20.0f, 3.0f, 0.0f));
}

TEST_F(ActorScriptVmTest, SettingsEffectsRoomsAndVelocities)
{
    // This class is created by hand, so naming the actor, linking it into the world's list and
    // setting it up are spelled out here.
    CBodyActor* a = new CBodyActor;
    std::snprintf(a->name, sizeof a->name, "Lamp");
    asActorBase(asActor(a))->addToEndOfList(&world.head, &world.tail);
    DynamicString setupError;
    CStrList warnings;
    ASSERT_TRUE(a->setupGracefully(setupError, warnings));
    const CMatrix quarter = [] {
        CMatrix m;
        // The heading is half of pi in radians, a turn of 90 degrees.
        m.genMatrix(CEulerAngles(0.0f, 1.5707964f, 0.0f));
        return m;
    }();
    a->setPos(nullptr, &quarter);
    gLinear = CVector(3.0f, 0.0f, 0.0f);
    a->centerRoom = 2;

    ActorScriptProgram p;
    p.pointer(F, a);
    p.word(F + 4, 0);
    p.call(kClass, "void setInMirrorScene(bool inMirror)", F);
    p.pointer(F, a);
    p.number(F + 4, 33.0f);
    p.call(kClass, "void setProcessRadius(float radius)", F);
    // The name goes in first at F + 8; ask then fills in only the object at F + 4 and makes the
    // call.
    p.text(F + 8, "sparks");
    p.ask(F, a, "int startTrackedEffect(string effectName)");  // 0
    p.ask(F, a, "@CRoom vesko_getRoom()");  // 1
    p.ask(F, a, "bool wasVisible()");  // 2
    p.ask(F, a, "vector getInertialVelocity()", 3);  // 3..5
    p.ask(F, a, "vector getBodyVelocity()", 3);  // 6..8
    // Disabling comes last, so all the calls before it are made on an enabled actor.
    p.pointer(F, a);
    p.word(F + 4, 0);
    p.call(kClass, "void enable(bool flag)", F);
    runOk(p);

    ASSERT_EQ(gKeptCells.size(), 9u);
    EXPECT_FALSE(a->inMirrorScene);
    EXPECT_EQ(a->processRadius, 33.0f);
    ASSERT_EQ(gEffects.size(), 1u);
    EXPECT_EQ(gEffects[0].name, "sparks");
    // The addresses are compared, not the values: the effect is handed the actor's own fields, so
    // it can follow later movement.
    EXPECT_EQ(gEffects[0].position, &a->pos);
    EXPECT_EQ(gEffects[0].rotation, &a->rotation);
    EXPECT_EQ(gKeptCells[0], 41u);
    EXPECT_EQ(gKeptCells[1], ptrToWord(&gRooms[2]));
    EXPECT_EQ(gKeptCells[2], 0u);  // never drawn
    // The inertial velocity is what the physics hook returned, unrotated, so it can be compared
    // exactly.
    EXPECT_EQ(keptVector(3), CVector(3.0f, 0.0f, 0.0f));
    // World +X is the actor's +Z after a quarter turn.
    expectNear(keptVector(6), CVector(0.0f, 0.0f, 3.0f));
    EXPECT_EQ(a->createStatus, kCreateStatusDisabled);

    // Drawn this frame, outside every room, no effects system.
    a->lastVisibleFrame = world.frame - 1;
    a->centerRoom = -1;
    gActorEffectHooks = SActorEffectHooks{};
    ActorScriptProgram q;
    q.ask(F, a, "bool wasVisible()");
    q.ask(F, a, "@CRoom vesko_getRoom()");
    q.text(F + 8, "sparks");
    q.ask(F, a, "int startTrackedEffect(string effectName)");
    runOk(q);
    // The kept cells are not cleared between the two runs: the three new ones follow the first
    // nine, at 9 to 11.
    ASSERT_EQ(gKeptCells.size(), 12u);
    EXPECT_EQ(gKeptCells[9], 1u);
    EXPECT_EQ(gKeptCells[10], 0u);
    // With no effect hook installed the method reports -1 and the script goes on.
    EXPECT_EQ(static_cast<int32_t>(gKeptCells[11]), -1);
}

TEST_F(ActorScriptVmTest, DamageRunsTheScriptFilterOnlyWhileEnabled)
{
    CTestActor* a = makeReady("Target");
    const CVector at(1.0f, 2.0f, 3.0f);
    const CEulerAngles quarter(0.0f, 1.5707964f, 0.0f);
    a->setPosEulerAngles(&at, &quarter);
    // Records the script sees live in the heap, where scripts reach them.
    std::unique_ptr<SDamageInfo[]> records(new SDamageInfo[2]);
    // The script sets a script function as the damage filter, then hurts
    // the actor with the record.
    auto hurt = [&](SDamageInfo* record) {
        record->reset();
        // A point that differs from the actor's position, so the test can see that getHurt
        // overwrites it.
        record->notify.result.point = CVector(9.0f, 9.0f, 9.0f);
        ActorScriptProgram p;
        p.pointer(F, a);
        // Puts the script function's address into the argument cell. The function keeps two cells,
        // the actor and the record it was called with.
        p.keepingFunction(F + 4, "void onHurt(@CActor,@SDamageInfo)", 2);
        // The filter is set anew on each call of the lambda, because run() unloads the program in
        // which the previous filter function lived.
        p.call(kClass, "void setDamageFilterEvent((void(@CActor,@SDamageInfo)) eventFunc)", F);
        p.pointer(F, a);
        p.pointer(F + 4, record);
        // getHurt runs the filter while main is still waiting for it to return, so the cells are
        // already kept when the run ends.
        p.call(kClass, "void getHurt(@SDamageInfo info)", F);
        runOk(p);
    };

    hurt(&records[0]);
    ASSERT_EQ(gKeptCells.size(), 2u);
    EXPECT_EQ(gKeptCells[0], ptrToWord(a));
    EXPECT_EQ(gKeptCells[1], ptrToWord(&records[0]));
    // With no attacker position given, the point ends up at the actor's own position.
    EXPECT_EQ(records[0].notify.result.point, at);
    // The actor's local z axis in the world: +X after a quarter turn.
    expectNear(records[0].notify.result.normal, CVector(1.0f, 0.0f, 0.0f));

    // Disabled: the record is filled, the filter does not run.
    a->enable(false);
    // Drops the two cells of the first hit, so that an empty list proves the filter stayed silent.
    gKeptCells.clear();
    hurt(&records[1]);
    EXPECT_TRUE(gKeptCells.empty());
    EXPECT_EQ(records[1].notify.result.point, at);
    // The same call made directly from C++ returns true for a disabled actor.
    EXPECT_TRUE(a->getHurt(records[1]));

    ActorScriptProgram noRecord;
    noRecord.pointer(F, a);
    // Here the actor is valid and the record is null, which fails the call with the method's own
    // message.
    noRecord.word(F + 4, 0);
    noRecord.call(kClass, "void getHurt(@SDamageInfo info)", F);
    std::string error;
    EXPECT_EQ(noRecord.run(&error), eProcessTick_NativeException);
    EXPECT_EQ(error, "CActor::getHurt - called on a NULL object");
}

TEST_F(ActorScriptVmTest, ScriptsCreateActorsByClassName)
{
    ActorScriptProgram p;
    // A global has no object cell: the result is at F, the name at F + 4 and the position at F + 8
    // to F + 16.
    p.text(F + 4, "CTestActor");
    p.vector(F + 8, CVector(4.0f, 5.0f, 6.0f));
    p.call(nullptr, "@CActor createActorOfType(string className, vector wPos)", F);
    // The result must be kept before the second call, which uses the same frame and overwrites it.
    p.keep(F);
    p.text(F + 4, "CNoSuchActor");
    p.call(nullptr, "@CActor createActorOfType(string className, vector wPos)", F);
    p.keep(F);
    runOk(p);
    ASSERT_EQ(gKeptCells.size(), 2u);
    CActorBase* made = wordToPtr<CActorBase>(gKeptCells[0]);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->pos, CVector(4.0f, 5.0f, 6.0f));
    // The actor comes back already set up, so a script can use it at once.
    EXPECT_EQ(made->setupState, kActorSetupDone);
    // An unknown class name gives a null actor and not an error: the run completes and the script
    // has to test the result.
    EXPECT_EQ(gKeptCells[1], 0u);
}
