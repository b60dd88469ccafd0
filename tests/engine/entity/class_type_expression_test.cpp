// Class-type expressions: matching against a class and its ancestors,
// strict left-to-right evaluation and malformed texts.
#include <gtest/gtest.h>

#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"

#include <string>
#include "tests/engine/entity/entity_fixture.h"

using namespace entity_test;

TEST(ClassTypeExpressionTest, ExpressionsAnswerForEachClass)
{
    registerTestEntityClasses();
    struct Case {
        const char* expression;
        int prop, spinner, trigger;  // 1 true, 0 false, -1 malformed
    } cases[] = {
        {"CProp", 1, 1, 0},
        {"cprop", 1, 1, 0},
        {"CThing", 1, 1, 1},
        {"CEntity", 1, 1, 1},
        {"CProp | CTrigger & !CSpinner", 1, 0, 1},
        {"CProp||CTrigger&&~CSpinner", 1, 0, 1},
        // Left to right: (CTrigger & CProp) | CSpinner.
        {"CTrigger & CProp | CSpinner", 0, 1, 0},
        {"CTrigger & (CProp | CSpinner)", 0, 0, 0},
        {"CSpinner CTrigger", 0, 1, 1},
        {"*", 1, 1, 1},
        {"!*", 0, 0, 0},
        {"!!CProp", 1, 1, 0},
        {"( ( CProp ) )", 1, 1, 0},
        // A closing parenthesis at the outer level ends the expression.
        {"CTrigger) & garbage ((", 0, 0, 1},
        {"_CProp", 1, 1, 0},
        // "_" after the first character ends the name: "C" or "Prop".
        {"C_Prop", 0, 0, 0},
        {"(CProp", -1, -1, -1},
        {"CProp &", -1, -1, -1},
        {"CProp & & CTrigger", -1, -1, -1},
        {"CProp + CTrigger", -1, -1, -1},
        {"()", -1, -1, -1},
        {"", -1, -1, -1},
        {"   ", -1, -1, -1},
    };
    CProp prop;
    CSpinner spinner;
    CTrigger trigger;
    for (const Case& c : cases) {
        const int expected[3] = {c.prop, c.spinner, c.trigger};
        const CEntity* entities[3] = {&prop, &spinner, &trigger};
        for (int i = 0; i < 3; ++i) {
            const char* cursor = c.expression;
            EXPECT_EQ(CEntityClassTypeRegistry::isOfTypeExp(entities[i]->getClassType(), cursor), expected[i])
                << "'" << c.expression << "' on " << entities[i]->getClassName();
            EXPECT_EQ(entities[i]->isOfType(c.expression), expected[i] == 1) << c.expression;
        }
        EXPECT_EQ(CEntityClassTypeRegistry::isValidClassTypeExp(c.expression), c.prop >= 0) << c.expression;
    }
    EXPECT_FALSE(CEntityClassTypeRegistry::isValidClassTypeExp(nullptr));
    EXPECT_FALSE(prop.isOfType(nullptr));
}

TEST(ClassTypeExpressionTest, ClassTestsByHashWalkTheParents)
{
    registerTestEntityClasses();
    CSpinner spinner;
    CTrigger trigger;
    const int32_t propHash = CEntityClassTypeRegistry::computeHash("CProp");
    EXPECT_TRUE(spinner.isOfTypeHash(propHash));
    EXPECT_TRUE(spinner.isOfTypeHash(CEntityClassTypeRegistry::computeHash("CEntity")));
    EXPECT_FALSE(trigger.isOfTypeHash(propHash));
    EXPECT_EQ(CEntity::cast(&spinner, propHash), &spinner);
    EXPECT_EQ(CEntity::cast(&trigger, propHash), nullptr);
    EXPECT_EQ(CEntity::cast(nullptr, propHash), nullptr);
}

// The script instruction CAST asks through the hook CEntity installs. The
// address comes from a script: only a live entity in script memory (the
// heaps) is asked, anything else is no match.
TEST(ClassTypeExpressionTest, CastAsksOnlyLiveEntitiesInScriptMemory)
{
    registerTestEntityClasses();
    const int32_t propHash = CEntityClassTypeRegistry::computeHash("CProp");
    CSpinner* spinner = new CSpinner;
    CTrigger* trigger = new CTrigger;
    ASSERT_NE(gVeskoGameHooks.isOfTypeHash, nullptr);
    EXPECT_TRUE(gVeskoGameHooks.isOfTypeHash(spinner, propHash));
    EXPECT_FALSE(gVeskoGameHooks.isOfTypeHash(trigger, propHash));
    // Addresses no entity holds: outside script memory, or heap bytes that
    // are not a live entity.
    EXPECT_FALSE(gVeskoGameHooks.isOfTypeHash(wordToPtr(0x10000), propHash));
    EXPECT_FALSE(gVeskoGameHooks.isOfTypeHash(wordToPtr(0x7FFFFFF0), propHash));
    char* bytes = new char[sizeof(CSpinner)]();
    EXPECT_FALSE(gVeskoGameHooks.isOfTypeHash(bytes, propHash));
    delete[] bytes;
    delete trigger;
    // A deleted entity gave up its handle.
    CSpinner* gone = spinner;
    delete spinner;
    EXPECT_FALSE(gVeskoGameHooks.isOfTypeHash(gone, propHash));
}

// Nesting is bounded: a pathological expression is refused, never a stack
// overflow; expressions as deep as the bound still evaluate.
TEST(ClassTypeExpressionTest, DeepNestingIsRefused)
{
    registerTestEntityClasses();
    CSpinner* spinner = new CSpinner;
    const int deep = CEntityClassTypeRegistry::kMaxClassTypeExpDepth;
    const std::string nots(200000, '!');
    EXPECT_FALSE(CEntityClassTypeRegistry::isValidClassTypeExp((nots + "CProp").c_str()));
    EXPECT_FALSE(spinner->isOfType((nots + "CProp").c_str()));
    const std::string parens = std::string(200000, '(') + "CProp" + std::string(200000, ')');
    EXPECT_FALSE(CEntityClassTypeRegistry::isValidClassTypeExp(parens.c_str()));
    // At the bound: an even number of nots, then parentheses to the bound.
    EXPECT_TRUE(spinner->isOfType((std::string(deep, '!') + "CProp").c_str()));
    EXPECT_FALSE(CEntityClassTypeRegistry::isValidClassTypeExp((std::string(deep + 1, '!') + "CProp").c_str()));
    EXPECT_TRUE(spinner->isOfType((std::string(deep, '(') + "CProp" + std::string(deep, ')')).c_str()));
    EXPECT_FALSE(CEntityClassTypeRegistry::isValidClassTypeExp(
        (std::string(deep + 1, '(') + "CProp" + std::string(deep + 1, ')')).c_str()));
    delete spinner;
}
