// Tweakable global variables: registration, setting, removal, tweak file.
#include "engine/core/vartable.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Checks the table of tweakable variables and the text file that presets them. Registering ties a
// category and a name to a pointer into the caller's own storage, together with a range, a step
// and a default; set then looks the record up, ignoring case, and writes through that pointer.
// Loading the tweak file changes persistent variables by the same names. All tests share the one
// table behind gGVars, so each fixture kills it at the end, or records would keep pointing at
// variables of a finished test.
class Tweakables : public ::testing::Test {
protected:
    void TearDown() override { gGVars->kill(); }
};

TEST_F(Tweakables, RegistersWithRangeAndDefault)
{
    float speed = 1.5f;
    CGlobalVariable* v = gGVars->insertFloat("Gameplay", "Speed", &speed, 0.5f, 4.0f, 0.25f, eUnitDimension_Time);
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(v, gGVars->findMember("GAMEPLAY", "speed"));
    EXPECT_STREQ("Gameplay", v->category);
    EXPECT_STREQ("Speed", v->name);
    EXPECT_EQ(eGlobalVarType_Float, v->type);
    EXPECT_FLOAT_EQ(0.5f, v->minimum);
    EXPECT_FLOAT_EQ(4.0f, v->maximum);
    EXPECT_FLOAT_EQ(0.25f, v->step);
    // No default is passed in: it is the value the variable holds when it is registered, here 1.5.
    EXPECT_FLOAT_EQ(1.5f, v->defaultValue);
    EXPECT_EQ(eUnitDimension_Time, v->unit);
    EXPECT_FALSE(v->isPersistent());

    bool flag = true;
    CGlobalVariable* b = gGVars->insertPersistentBool("gameplay", "Flag", &flag);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(v->category, b->category);  // one shared category text
    EXPECT_FLOAT_EQ(1.0f, b->step);
    EXPECT_FLOAT_EQ(1.0f, b->defaultValue);
    EXPECT_TRUE(b->isPersistent());

    int count = 7;
    CGlobalVariable* i = gGVars->insertInt("Other", "Count", &count, -3, 10, 2);
    ASSERT_NE(nullptr, i);
    EXPECT_FLOAT_EQ(-3.0f, i->minimum);
    EXPECT_FLOAT_EQ(7.0f, i->defaultValue);
    EXPECT_EQ(eUnitDimension_None, i->unit);
    // A name is found only within its own category; Count belongs to Other.
    EXPECT_EQ(nullptr, gGVars->findMember("Gameplay", "Count"));
}

TEST_F(Tweakables, RegisteringTwiceOnlyMovesThePointer)
{
    float first = 1.0f, second = 2.0f;
    CGlobalVariable* a = gGVars->insertFloat("Cat", "Value", &first, 0.0f, 10.0f, 1.0f, eUnitDimension_None);
    CGlobalVariable* b = gGVars->insertPersistentFloat("cat", "VALUE", &second, -5.0f, 5.0f, 0.5f,
                                                       eUnitDimension_Angle);
    // The second call finds the same record despite its different spelling. Range, default and
    // persistence stay as first registered: the maximum is 10 rather than 5, and the default 1
    // rather than the 2 held by the new storage.
    EXPECT_EQ(a, b);
    EXPECT_EQ(&second, b->pointer);
    EXPECT_FLOAT_EQ(10.0f, b->maximum);
    EXPECT_FLOAT_EQ(1.0f, b->defaultValue);
    EXPECT_FALSE(b->isPersistent());
}

TEST_F(Tweakables, RefusesNullAndUnknownTypes)
{
    int x = 0;
    EXPECT_EQ(nullptr, gGVars->insertInt("C", "N", nullptr, 0, 1, 1));
    EXPECT_EQ(nullptr, gGVars->insert("C", "N", &x, 4, 0, 1, 1, false, eUnitDimension_None, nullptr));
    EXPECT_EQ(nullptr, gGVars->insert(nullptr, "N", &x, 1, 0, 1, 1, false, eUnitDimension_None, nullptr));
    // The refused calls must not leave their category behind in the first slot.
    EXPECT_TRUE(gGVars->getCategory(0).name.isEmpty());
}

// One conversion: the type number, the value passed to set, and the number expected when the
// variable is read back as a float.
struct SSetCase {
    int type;
    float value;
    float expected;
};

class TweakSet : public Tweakables, public ::testing::WithParamInterface<SSetCase> {};

TEST_P(TweakSet, StoresByType)
{
    int i = 99;
    float f = 99.0f;
    bool b = false;
    int8_t s = 99;
    // Indexed by type number, so the order must follow the type values: int at 1, float at 2, bool
    // at 3 and the 8-bit integer at 5. The slots left null have no case, as insert refuses a null
    // pointer.
    void* pointers[] = {nullptr, &i, &f, &b, nullptr, &s};
    const SSetCase& c = GetParam();
    // The range is 0 to 1, yet cases such as 2.5 are expected to be stored unchanged: set does not
    // clamp to the range.
    ASSERT_NE(nullptr, gGVars->insert("T", "V", pointers[c.type], c.type, 0, 1, 1, false, eUnitDimension_None,
                                      nullptr));
    gGVars->set("t", "v", c.value, false);
    float got = c.type == eGlobalVarType_Int    ? float(i)
                : c.type == eGlobalVarType_Float ? f
                : c.type == eGlobalVarType_Bool  ? (b ? 1.0f : 0.0f)
                                                 : float(s);
    EXPECT_FLOAT_EQ(c.expected, got);
    EXPECT_FLOAT_EQ(gGVars->findMember("T", "V")->getValue(), got);
}

// Integers drop the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN becomes 0, and
// values beyond the int range stop at its limits. A bool is true for anything but zero, negative
// values included. The 8-bit type keeps only the low byte: 300 - 256 = 44.
INSTANTIATE_TEST_SUITE_P(Cases, TweakSet,
                         ::testing::Values(SSetCase{1, 2.9f, 2.0f}, SSetCase{1, -2.9f, -2.0f},
                                           SSetCase{1, NAN, 0.0f}, SSetCase{1, 1e20f, 2147483647.0f},
                                           SSetCase{1, -1e20f, -2147483648.0f}, SSetCase{2, 2.5f, 2.5f},
                                           SSetCase{3, 0.5f, 1.0f}, SSetCase{3, 0.0f, 0.0f},
                                           SSetCase{3, -1.0f, 1.0f}, SSetCase{5, -3.7f, -3.0f},
                                           SSetCase{5, 300.0f, 44.0f}));

// At file scope because the callback is a plain function pointer: a lambda converts to one only if
// it captures nothing, so it cannot reach a local of the test.
CGlobalVariable* gLastCallback = nullptr;

TEST_F(Tweakables, SetCanChangeTheDefaultAndCallsBack)
{
    float f = 1.0f;
    gLastCallback = nullptr;
    CGlobalVariable* v = gGVars->insert("C", "F", &f, eGlobalVarType_Float, 0, 10, 1, false, eUnitDimension_None,
                                        [](CGlobalVariable* var) { gLastCallback = var; });
    // The last argument decides whether the default follows the value: false leaves it at 1, and
    // the call with true below moves it to 4.
    gGVars->set("C", "F", 3.0f, false);
    EXPECT_FLOAT_EQ(3.0f, f);
    EXPECT_FLOAT_EQ(1.0f, v->defaultValue);
    EXPECT_EQ(v, gLastCallback);
    gGVars->set("C", "F", 4.0f, true);
    EXPECT_FLOAT_EQ(4.0f, v->defaultValue);
    gGVars->set("C", "missing", 5.0f, true);  // nothing happens
    EXPECT_FLOAT_EQ(4.0f, f);
}

TEST_F(Tweakables, CategoryTableHolds128)
{
    // One element more than there are categories, for the insert that has to be refused.
    static int values[kMaxGlobalVarCategories + 1];
    for (int i = 0; i < kMaxGlobalVarCategories; ++i)
        ASSERT_NE(nullptr, gGVars->insertInt(("Cat" + std::to_string(i)).c_str(), "V", &values[i], 0, 1, 1));
    EXPECT_EQ(nullptr, gGVars->insertInt("OneMore", "V", &values[kMaxGlobalVarCategories], 0, 1, 1));
    // More variables in an existing category still fit.
    EXPECT_NE(nullptr, gGVars->insertInt("Cat5", "W", &values[kMaxGlobalVarCategories], 0, 1, 1));
    // V is the only variable in Cat7, so removing it frees category slot 7, and the next new
    // category takes that slot.
    gGVars->remove("Cat7", "V");
    EXPECT_NE(nullptr, gGVars->insertInt("OneMore", "V", &values[kMaxGlobalVarCategories], 0, 1, 1));
    EXPECT_STREQ("OneMore", gGVars->getCategory(7).name);
}

TEST_F(Tweakables, VariableTableHolds1280)
{
    static int values[kMaxGlobalVariables + 1];
    // All variables share one category, so the variable table fills up long before the category
    // limit could matter.
    for (int i = 0; i < kMaxGlobalVariables; ++i)
        ASSERT_NE(nullptr, gGVars->insertInt("Many", ("V" + std::to_string(i)).c_str(), &values[i], 0, 1, 1));
    EXPECT_EQ(nullptr, gGVars->insertInt("Many", "Extra", &values[kMaxGlobalVariables], 0, 1, 1));
    // A category taken for a variable that did not fit is given back.
    EXPECT_EQ(nullptr, gGVars->insertInt("Fresh", "Extra", &values[kMaxGlobalVariables], 0, 1, 1));
    // Many holds slot 0, so a category left over from the failed insert would show up in slot 1.
    EXPECT_TRUE(gGVars->getCategory(1).name.isEmpty());
}

TEST_F(Tweakables, RemoveFreesTheCategoryWithItsLastVariable)
{
    int a = 0, b = 0;
    gGVars->insertInt("Shared", "A", &a, 0, 1, 1);
    gGVars->insertInt("Shared", "B", &b, 0, 1, 1);
    gGVars->remove("shared", "a");
    EXPECT_EQ(nullptr, gGVars->findMember("Shared", "A"));
    // B still uses the category, so it must outlive the removal of A.
    EXPECT_STREQ("Shared", gGVars->getCategory(0).name);
    gGVars->remove("Shared", "B");
    EXPECT_TRUE(gGVars->getCategory(0).name.isEmpty());
    const CGlobalVariable& cleared = gGVars->getVariable(0);
    EXPECT_EQ(nullptr, cleared.pointer);
    // A cleared record has an empty category text rather than a null one, so it can still be
    // compared as a string.
    EXPECT_STREQ("", cleared.category);
    EXPECT_EQ(eGlobalVarType_None, cleared.type);
}

TEST_F(Tweakables, RemoveAllCanKeepPersistentVariables)
{
    int a = 0, b = 0, c = 0;
    gGVars->insertInt("Keep", "A", &a, 0, 1, 1);
    gGVars->insertPersistentInt("Keep", "B", &b, 0, 1, 1);
    gGVars->insertInt("Drop", "C", &c, 0, 1, 1);
    // Only B is persistent. Its category stays although A leaves it, while Drop loses its last
    // variable and its slot is freed.
    gGVars->removeAll(false);
    EXPECT_EQ(nullptr, gGVars->findMember("Keep", "A"));
    EXPECT_NE(nullptr, gGVars->findMember("Keep", "B"));
    EXPECT_EQ(nullptr, gGVars->findMember("Drop", "C"));
    EXPECT_STREQ("Keep", gGVars->getCategory(0).name);
    EXPECT_TRUE(gGVars->getCategory(1).name.isEmpty());
    gGVars->removeAll(true);
    EXPECT_EQ(nullptr, gGVars->findMember("Keep", "B"));
    EXPECT_TRUE(gGVars->getCategory(0).name.isEmpty());
}

// Registers its variables before any file is read, because loading assigns only to names already
// in the table. Loose is the one variable not registered as persistent, to show that the file
// passes it over.
class TweakFile : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        gGVars->insertPersistentFloat("Gameplay", "Speed", &speed, 0.0f, 10.0f, 0.1f, eUnitDimension_None);
        gGVars->insertFloat("Gameplay", "Loose", &loose, 0.0f, 10.0f, 0.1f, eUnitDimension_None);
        gGVars->insertPersistentInt("Other", "Count", &count, 0, 100, 1);
        gGVars->insertPersistentBool("Other", "Flag", &flag);
    }
    void TearDown() override
    {
        // The records point at members of this fixture, so the table is emptied before they go
        // away.
        gGVars->kill();
        // Loading sets this global flag, and killing the table is not relied on to clear it.
        gTweakFileInUse = false;
        FileTestDisc::TearDown();
    }
    // Puts the text on the disc under the name loadIni reads, mounts the disc and loads. The
    // variables keep the results for the test to check.
    void loadText(const std::string& text)
    {
        addFile("data/tweak.txt", text);
        mountDisc();
        gGVars->loadIni();
    }

    // The starting values differ from those the test files try to assign, so an untouched variable
    // can be told from one that was set.
    float speed = 1.0f;
    float loose = 1.0f;
    int count = 5;
    bool flag = false;
};

TEST_F(TweakFile, SetsPersistentVariablesByCategory)
{
    // Covers the loose forms a line may take: category names in any case with blanks inside the
    // brackets, text after the closing bracket, indented lines, missing blanks around the equals
    // sign and both kinds of line ending. 42.9 reaches an int and is cut to 42.
    loadText("[gameplay]\nSpeed = 2.5\nLoose = 7\n\n  [ OTHER ]  trailing\r\n  count=42.9  \r\nFlag = 1\n");
    EXPECT_TRUE(gTweakFileInUse);
    EXPECT_FLOAT_EQ(2.5f, speed);
    // A value from the file also becomes the default.
    EXPECT_FLOAT_EQ(2.5f, gGVars->findMember("Gameplay", "Speed")->defaultValue);
    EXPECT_FLOAT_EQ(1.0f, loose);  // not persistent
    EXPECT_EQ(42, count);
    EXPECT_TRUE(flag);
}

TEST_F(TweakFile, IgnoresLinesThatAreNoAssignment)
{
    // Only 1e1 should get through, giving 10. The other lines carry different numbers, so a wrong
    // result points to the line that was accepted. The last line would overwrite the 10 if the
    // category were ignored.
    loadText("Speed = 9\n"           // before any category
             "[Gameplay\n"           // no closing bracket: no category opens
             "Speed = 8\n"
             "[Gameplay]\n"
             "Speed =\n"             // no number
             "Speed 3\n"             // no equals sign
             "# Speed = 4\n"         // no such name
             "Unknown = 4\n"
             "Speed = 1e1\n"         // the standard syntax
             "[Other]\n"
             "Speed = 6\n");         // Speed is not in Other
    EXPECT_FLOAT_EQ(10.0f, speed);
    EXPECT_EQ(5, count);
}

TEST_F(TweakFile, OverlongNamesMatchNothing)
{
    // One character over the name limit, so the assignment in the file must not reach longVar even
    // though both sides spell the name alike.
    std::string longName(kMaxGlobalVarNameLength + 1, 'S');
    float longVar = 1.0f;
    gGVars->insertPersistentFloat("Gameplay", longName.c_str(), &longVar, 0, 10, 1, eUnitDimension_None);
    // The text also has a 200-character category and a 600-character line. Reading has to recover
    // after each, so that the final Speed = 5 still takes effect.
    loadText("[Gameplay]\n" + longName + " = 3\n[" + std::string(200, 'c') + "]\nSpeed = 4\n[Gameplay]\n" +
             std::string(600, 'x') + "\nSpeed = 5\n");
    EXPECT_FLOAT_EQ(1.0f, longVar);
    EXPECT_FLOAT_EQ(5.0f, speed);
}

TEST_F(TweakFile, MissingOrEmptyFileChangesNothing)
{
    addFile("data/other.txt", "x");
    mountDisc();
    // Set beforehand so that the check below proves loadIni itself clears the flag when there is
    // no tweak file.
    gTweakFileInUse = true;
    gGVars->loadIni();
    EXPECT_FALSE(gTweakFileInUse);
    EXPECT_FLOAT_EQ(1.0f, speed);
}

TEST_F(TweakFile, EmptyFileIsInUseButSetsNothing)
{
    loadText("");
    // The flag says that a tweak file was found, not that it assigned anything.
    EXPECT_TRUE(gTweakFileInUse);
    EXPECT_FLOAT_EQ(1.0f, speed);
}

}  // namespace
