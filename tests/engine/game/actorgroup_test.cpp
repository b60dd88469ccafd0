// Actor groups: adding, lookup, removal, the fatal limits, sorting by
// distance, and the script methods with their null-object failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/game/actorlist_fixture.h"

using namespace actorlist_test;

namespace {

// The form in which the tests call a script method: one pointer to the frame's cells, through
// which the arguments go in and a result comes back.
typedef void (*Proxy)(void*);

// The class name and the declaration together make the lookup key, so the declaration has to be
// spelled as it was exported. A key that can't be built, an unknown key and an export that isn't
// native all give null, which a caller must not call.
Proxy findMethod(const char* declaration)
{
    char key[kVeskoErrorBufferSize];
    if (!VeskoVirtualMachine::buildNativeFunctionKey("CActorGroup", declaration, key, sizeof key)) return nullptr;
    const VeskoExport* e = VeskoVirtualMachine::findExport(key);
    if (!e || e->kind != VeskoExport::eKind_Native) return nullptr;
    // The export keeps the function's address as a 32-bit word; wordToPtr turns it back into a
    // pointer before the cast.
    return reinterpret_cast<Proxy>(wordToPtr(static_cast<uint32_t>(e->value)));
}

// Argument cells for one call. A method without a result has its object in cell 0 and its
// arguments from cell 1. A method with a result, such as get, has the result in cell 0, the object
// in cell 1 and its arguments from cell 2. All cells start at zero, so an untouched frame means a
// null object in both layouts.
struct SFrame {
    uint32_t cells[8] = {};
    void* data() { return cells; }
};

class ActorGroupTest : public ActorListTest {
protected:
    void SetUp() override
    {
        // The base SetUp starts the script machine, so it has to come before the group class is
        // set up for scripts.
        ActorListTest::SetUp();
        CActorGroup::initClass();
        // Code and message are static and outlive a test; an exception left from an earlier one
        // would otherwise be taken for this one's.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    }
    // Copies the group through n and get, so that one comparison checks count and order together.
    std::vector<CActor*> members(const CActorGroup& group)
    {
        std::vector<CActor*> out;
        for (int i = 0; i < group.n(); ++i) out.push_back(group.get(i));
        return out;
    }
    // Writes the position straight into the field after listing, without going through a
    // placement.
    CActor* at(const char* name, float x, float y, float z)
    {
        CActor* a = listed(name);
        base(a)->pos = CVector(x, y, z);
        return a;
    }
};

}  // namespace

TEST_F(ActorGroupTest, AddingKeepsInsertionOrderAndNoDuplicates)
{
    CActorGroup group;
    EXPECT_EQ(0, group.n());
    EXPECT_EQ(0, group.section);
    EXPECT_STREQ("", group.getName());
    CActor* a = listed("A");
    CActor* b = listed("B");
    // add returns the index of the actor in the group, or -1 for null.
    EXPECT_EQ(-1, group.add(nullptr));
    EXPECT_EQ(0, group.add(a));
    EXPECT_EQ(1, group.add(b));
    // Adding a member again returns its existing index, 0, and the count stays at 2.
    EXPECT_EQ(0, group.add(a));
    EXPECT_EQ(2, group.n());
    EXPECT_EQ(1, group.find(b));
    EXPECT_EQ(-1, group.find(nullptr));
    EXPECT_TRUE(group.removeByPointer(a));
    // The return value tells whether the actor was a member, so a second removal gives false.
    EXPECT_FALSE(group.removeByPointer(a));
    EXPECT_EQ((std::vector<CActor*>{b}), members(group));
    group.removeAll();
    EXPECT_EQ(0, group.n());

    group.setName("a name that is far longer than thirty-one characters");
    EXPECT_EQ(31u, std::strlen(group.getName()));
}

TEST_F(ActorGroupTest, RemovingByIndexMovesTheLaterEntriesDown)
{
    CActorGroup group;
    CActor* a = listed("A");
    CActor* b = listed("B");
    CActor* c = listed("C");
    for (CActor* x : {a, b, c}) group.add(x);
    group.removeByIndex(0);
    EXPECT_EQ((std::vector<CActor*>{b, c}), members(group));
    // After the first removal the group is [b, c], so index 1 now means c, not b.
    group.removeByIndex(1);
    EXPECT_EQ((std::vector<CActor*>{b}), members(group));
}

TEST_F(ActorGroupTest, AFullGroupAndBadIndicesAreFatal)
{
    CActorGroup group;
    group.setName("crowd");
    std::vector<CActor*> actors;
    for (int i = 0; i < CActorGroup::kMaxActors; ++i) {
        // Listing gives each unnamed actor a name of its own; the group itself tells its members
        // apart by pointer.
        CActor* a = listed("");
        actors.push_back(a);
        ASSERT_EQ(i, group.add(a));
    }
    // This holds on a full group only if the search for an existing member comes before the check
    // for space.
    EXPECT_EQ(5, group.add(actors[5]));  // a member is found, not added
    CActor* extra = listed("Extra");
    // The statement of a death test runs in a child process, so the group here still has its 256
    // members afterwards and the test can go on.
    EXPECT_DEATH(group.add(extra),
                 "CActorGroup::add - actor group 'crowd' is full \\(256 actors\\) - can't add actor Extra");
    group.removeAll();
    group.add(extra);
    group.add(actors[0]);
    group.add(actors[1]);
    // With three members the valid indices are 0 to 2, so 3 is the first one past the end.
    EXPECT_DEATH(group.get(3), "CActorGroup::get - invalid index 3 used on actor group 'crowd', which contains 3 actors");
    EXPECT_DEATH(group.get(-1), "invalid index -1 used on actor group 'crowd'");
    EXPECT_DEATH(group.removeByIndex(5),
                 "CActorGroup::removeByIndex - invalid index 5 used on actor group 'crowd', which contains 3 actors");
}

TEST_F(ActorGroupTest, SortingPutsTheNearestFirstAndExchangesOnlyStrictlyFarther)
{
    CActorGroup group;
    CActor* three = at("three", 3, 0, 0);
    CActor* one = at("one", 0, 1, 0);
    // The negative coordinate shows that distance counts, not the signed value: the distances are
    // 3, 1 and 2 in the order of adding.
    CActor* two = at("two", 0, 0, -2);
    for (CActor* x : {three, one, two}) group.add(x);
    group.sortByDistanceToPoint(CVector(0, 0, 0));
    EXPECT_EQ((std::vector<CActor*>{one, two, three}), members(group));

    // Equal distances: the exchange sort's own order. For [p, q, r] at
    // distances 2, 2, 1 the first pass swaps p and r (r, q, p); the second
    // compares q with p (equal) and keeps them.
    CActorGroup ties;
    // From (10, 0, 0) p is 2 away along x, q is 2 away along y and r is 1 away. A stable sort
    // would give r, p, q, so the expected order pins down the exchanges.
    CActor* p = at("p", 12, 0, 0);
    CActor* q = at("q", 10, 2, 0);
    CActor* r = at("r", 11, 0, 0);
    for (CActor* x : {p, q, r}) ties.add(x);
    ties.sortByDistanceToPoint(CVector(10, 0, 0));
    EXPECT_EQ((std::vector<CActor*>{r, q, p}), members(ties));
}

TEST_F(ActorGroupTest, ScriptMethodsOnANullGroupFailWithTheirName)
{
    const struct {
        const char* declaration;
        const char* message;
    } cases[] = {
        {"int n()", "CActorGroup::n - called on NULL object"},
        {"@CActor get(int index)", "CActorGroup::vesko_get - called on NULL object"},
        {"int find(@CActor actor)", "CActorGroup::find - called on NULL object"},
        {"int add(@CActor actor)", "CActorGroup::add - called on NULL object"},
        {"void removeByIndex(int index)", "CActorGroup::vesko_removeByIndex - called on NULL object"},
        {"bool removeByPointer(@CActor actor)", "CActorGroup::removeByPointer - called on NULL object"},
        {"void removeAll()", "CActorGroup::removeAll - called on NULL object"},
        {"void sortByDistanceToPoint(vector point)", "CActorGroup::sortByDistanceToPoint - called on NULL object"},
    };
    for (const auto& c : cases) {
        Proxy proxy = findMethod(c.declaration);
        ASSERT_NE(proxy, nullptr) << c.declaration;
        // Cleared for each case, so that a method that raises nothing can't pass on the code of
        // the one before.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        SFrame frame;
        proxy(frame.data());
        EXPECT_EQ(eProcessTick_NativeException, VeskoVirtualMachine::nativeFunctionExceptionCode) << c.declaration;
        EXPECT_STREQ(c.message, VeskoVirtualMachine::nativeFunctionExceptionMessage);
    }
    // Construction and destruction of a null object do nothing.
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    SFrame frame;
    findMethod("void constructor()")(frame.data());
    findMethod("void destructor()")(frame.data());
    EXPECT_EQ(0, VeskoVirtualMachine::nativeFunctionExceptionCode);
}

TEST_F(ActorGroupTest, ScriptMethodsTestTheIndexInsteadOfFailing)
{
    // Scripts hold low addresses: the group lives in the game base's array.
    CActorGroup& group = *addGroup("pair");
    CActor* a = listed("A");
    CActor* b = listed("B");
    group.add(a);
    group.add(b);
    const uint32_t self = ptrToWord(&group);

    // One index below the range, one equal to the count of 2 and one far past it.
    for (int index : {-1, 2, 99}) {
        SFrame get;
        // A value that is neither null nor an actor, so that a 0 afterwards proves that get wrote
        // its result.
        get.cells[0] = 0xDEADu;
        get.cells[1] = self;
        get.cells[2] = static_cast<uint32_t>(index);
        findMethod("@CActor get(int index)")(get.data());
        EXPECT_EQ(0u, get.cells[0]) << index;

        SFrame remove;
        remove.cells[0] = self;
        remove.cells[1] = static_cast<uint32_t>(index);
        findMethod("void removeByIndex(int index)")(remove.data());
        EXPECT_EQ(2, group.n()) << index;
    }
    SFrame get;
    get.cells[1] = self;
    get.cells[2] = 1;
    findMethod("@CActor get(int index)")(get.data());
    EXPECT_EQ(ptrToWord(b), get.cells[0]);
    EXPECT_EQ(0, VeskoVirtualMachine::nativeFunctionExceptionCode);

    // A script-owned group is constructed in place.
    // Script memory: the heap stands for the script's own data.
    uint8_t* storage = new uint8_t[sizeof(CActorGroup)];
    // Filled with a pattern so that the zero count, zero section and empty name below can only
    // come from the constructor.
    std::memset(storage, 0xAB, sizeof(CActorGroup));
    SFrame ctor;
    ctor.cells[0] = ptrToWord(storage);
    findMethod("void constructor()")(ctor.data());
    const CActorGroup* owned = reinterpret_cast<const CActorGroup*>(storage);
    EXPECT_EQ(0, owned->n());
    EXPECT_EQ(0, owned->section);
    EXPECT_STREQ("", owned->getName());
}
