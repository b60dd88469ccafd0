// What scripts and the level loader see of the props: the class records,
// the script classes and functions (and a null object), and the two
// enumerations.
#include "tests/game/vadiv_props/prop_rig.h"

#include "engine/entity/entity_class_type.h"
#include "engine/platform/ptrword.h"

namespace propsscripttest {

using namespace proprig;

// The tests look at the props from the outside, through the records and exports that the stage's
// set-up registers. They walk the class records and create an object from each, look up the
// enumeration values by their export keys, and call the script functions through the virtual
// machine's native exports. Those calls pass an array of 32-bit words, the object first and the
// arguments after it, and their effect is read from the furniture object's fields.
class PropsScript : public PropStage {};

TEST_F(PropsScript, TheFourClassesAreRegisteredUnderTheirBases)
{
    const struct {
        const CEntityClassType* type;
        const char* name;
        const CEntityClassType* base;
    } classes[] = {
        {&CAnimatedActor::registryEntry, "CAnimatedActor", &CActor::registryEntry},
        {&CHotStreakObject::registryEntry, "CHotStreakObject", &CAnimatedActor::registryEntry},
        {&CJukeBox::registryEntry, "CJukeBox", &CHotStreakObject::registryEntry},
        {&CDancingFurniture::registryEntry, "CDancingFurniture", &CHotStreakObject::registryEntry},
    };
    for (const auto& c : classes) {
        EXPECT_STREQ(c.type->name, c.name);
        EXPECT_EQ(c.type->parent, c.base) << c.name;
        // This stops the test before createObject is asked for an object of a class that cannot be
        // made.
        ASSERT_FALSE(c.type->isAbstract()) << c.name;
        EXPECT_EQ(*c.type->fileVersion, 1) << c.name;
        EXPECT_EQ(c.type->latestFileVersion, 1) << c.name;
        CEntity* made = c.type->createObject();
        ASSERT_NE(made, nullptr);
        // The object must report the very record that made it, which catches a factory that builds
        // the base class instead. It is not in the stage's list, so the test deletes it.
        EXPECT_EQ(made->getClassType(), c.type);
        delete made;
    }
    // The properties a level names.
    EXPECT_NE(CAnimatedActor::registryEntry.findPropertyByKey("modelFileName"), nullptr);
    EXPECT_NE(CDancingFurniture::registryEntry.findPropertyByKey("charInfoFilename"), nullptr);
}

TEST_F(PropsScript, TheEnumerationsCarryTheirValues)
{
    // An export key is the enumeration's name, a space and the value's name. Each last entry is
    // the count of those before it: five types, 0 to 4, and five animations, 0 to 4.
    const struct {
        const char* key;
        int value;
    } values[] = {
        {"eHotStreakType eHotStreakType_None", 0},      {"eHotStreakType eHotStreakType_OnlyP1", 1},
        {"eHotStreakType eHotStreakType_OnlyP2", 2},    {"eHotStreakType eHotStreakType_Both", 3},
        {"eHotStreakType eHotStreakType_Toggle", 4},    {"eHotStreakType eHotStreakType_Count", 5},
        {"eHotStreakAnim eHotStreakAnim_IdleIntro", 0}, {"eHotStreakAnim eHotStreakAnim_Idle", 1},
        {"eHotStreakAnim eHotStreakAnim_IdleOutro", 2}, {"eHotStreakAnim eHotStreakAnim_StartHS", 3},
        {"eHotStreakAnim eHotStreakAnim_IdleHS", 4},    {"eHotStreakAnim eHotStreakAnim_count", 5},
    };
    for (const auto& v : values) {
        const VeskoExport* e = VeskoVirtualMachine::findExport(v.key);
        ASSERT_NE(e, nullptr) << v.key;
        EXPECT_EQ(e->value, v.value) << v.key;
    }
}

TEST_F(PropsScript, TheScriptFunctionsReachTheObjectAndANullObjectIsReported)
{
    CDancingFurniture* f = ready<CDancingFurniture>();
    // The state is set by hand, so no frames have to run before a request is accepted.
    f->m_eState = eHotStreakState_Dancing;
    uint32_t streak[2] = {ptrToWord(f), eHotStreakType_OnlyP1};
    callNativeExport("CHotStreakObject", "void vHotStreak(eHotStreakType HS_Type)", streak);
    EXPECT_EQ(f->m_eRequestedType, eHotStreakType_OnlyP1);
    EXPECT_EQ(f->m_eState, eHotStreakState_Begin);

    // Back to Dancing, or the Begin left by the call above would satisfy the next check.
    f->m_eState = eHotStreakState_Dancing;
    uint32_t show[3] = {ptrToWord(f), 0, 1};
    callNativeExport("CHotStreakObject", "void vShowHotStreak(bool bToggle, bool bShow)", show);
    EXPECT_EQ(f->m_eState, eHotStreakState_Begin);
    // No frame has run since Begin, so the streak never started, and the toggle returns straight
    // to Dancing without passing through End.
    uint32_t toggle[3] = {ptrToWord(f), 1, 0};
    callNativeExport("CHotStreakObject", "void vShowHotStreak(bool bToggle, bool bShow)", toggle);
    EXPECT_EQ(f->m_eState, eHotStreakState_Dancing);

    uint32_t play[2] = {ptrToWord(f), eHotStreakAnim_IdleOutro};
    callNativeExport("CHotStreakObject", "void vPlayAnim(eHotStreakAnim eAnim)", play);
    // The animation changes within the call itself, with no process in between.
    EXPECT_EQ(f->m_eCurrentAnim, eHotStreakAnim_IdleOutro);

    // The lookup needs the full declaration, while the message carries only the bare method name,
    // so the table holds both.
    const struct {
        const char* method;
        const char* declaration;
    } methods[] = {
        {"vShowHotStreak", "void vShowHotStreak(bool bToggle, bool bShow)"},
        {"vHotStreak", "void vHotStreak(eHotStreakType HS_Type)"},
        {"vPlayAnim", "void vPlayAnim(eHotStreakAnim eAnim)"},
    };
    for (const auto& m : methods) {
        // Word 0 is the null object. Three words cover the longest of the signatures, so one array
        // serves them all.
        uint32_t empty[3] = {0, 1, 1};
        // The message is cleared each round, so one left by the call before cannot pass for this
        // one.
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        callNativeExport("CHotStreakObject", m.declaration, empty);
        EXPECT_EQ(std::string("CHotStreakObject::") + m.method + " - called on NULL object",
                  static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
    }
    // The calls on the null object must not have reached the real one, which keeps its state and
    // animation from before the loop.
    EXPECT_EQ(f->m_eState, eHotStreakState_Dancing);
    EXPECT_EQ(f->m_eCurrentAnim, eHotStreakAnim_IdleOutro);
}

}  // namespace propsscripttest
