// Actor base as scripts and level files see it: the exported methods and
// global, the null-object failures, event calls passing the actor, and the
// createStatus property text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/entity/actor_fixture.h"
#include "tests/engine/entity/entity_fixture.h"

using namespace actor_test;

namespace {

// A native receives only the address of its call frame. It reads arguments from the frame's cells
// and writes its result there.
typedef void (*Proxy)(void*);

// The native exported under a declaration, or null.
Proxy findNative(const char* className, const char* declaration)
{
    // The lookup goes through the same key builder as the script programs, so a declaration that
    // differs from the exported one gives null here instead of a wrong function.
    char key[kVeskoErrorBufferSize];
    if (!VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key)) return nullptr;
    const VeskoExport* e = VeskoVirtualMachine::findExport(key);
    if (!e || e->kind != VeskoExport::eKind_Native) return nullptr;
    // The export table keeps the native's address as a 32-bit word, which has to be widened back
    // to a pointer before the cast to a function type.
    return reinterpret_cast<Proxy>(wordToPtr(static_cast<uint32_t>(e->value)));
}

// Event data names a native by its built key, not by the plain declaration. The name passed here
// must belong to a global, as the class is null.
std::string nativeKey(const char* declaration)
{
    char key[kVeskoErrorBufferSize];
    VeskoVirtualMachine::buildNativeFunctionKey(nullptr, declaration, key, sizeof key);
    return key;
}

// Natives that event tests name.
CActorBase* gSeenActor = nullptr;
// The value answer_proxy returns; a test sets it before calling so that the result can be traced
// to this native.
int gConditionAnswer = 0;
// A void native has no result cell, so the actor is in cell 0.
void seeActor_proxy(void* frame)
{
    gSeenActor = wordToPtr<CActorBase>(*static_cast<uint32_t*>(frame));
}
void answer_proxy(void* frame)
{
    uint32_t* cells = static_cast<uint32_t*>(frame);
    // An int result takes cell 0 and pushes the actor argument to cell 1. Reading the argument
    // before writing the result keeps the order right even if the layout changes.
    gSeenActor = wordToPtr<CActorBase>(cells[1]);
    cells[0] = static_cast<uint32_t>(gConditionAnswer);
}

// Eight zeroed cells are enough for the largest frame used here, the five cells of
// createActorOfType. Since they start at zero, an unset object cell reads as null.
struct SFrame {
    alignas(4) uint32_t cells[8] = {};
    void* data() { return cells; }
};

class ActorScriptTest : public ActorTest {
protected:
    // The exception code and message are static members of the machine, so a failure in one test
    // would otherwise show up in the next.
    void SetUp() override
    {
        ActorTest::SetUp();
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    }
    static std::string exceptionMessage()
    {
        return static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage);
    }
};

}  // namespace

TEST_F(ActorScriptTest, MethodsOnANullObjectFailTheCallWithTheirName)
{
    const struct {
        const char* declaration;
        const char* message;
    } cases[] = {
        {"bool isEnabled()", "CActorBase::isEnabled - called on NULL object"},
        {"void enable(bool flag)", "CActorBase::enable - called on NULL object"},
        {"string getName()", "CActorBase::getName - called on NULL object"},
        {"void setProcessRadius(float radius)", "CActorBase::setProcessRadius - called on NULL object"},
    };
    for (const auto& c : cases) {
        Proxy proxy = findNative("CActorBase", c.declaration);
        ASSERT_NE(proxy, nullptr) << c.declaration;
        // Clear the code for each case; left set by the case before, it would let a method that
        // reports nothing pass.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        // All cells are zero, so the object is null whether the method has a result cell before it
        // or not.
        SFrame frame;
        proxy(frame.data());
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, eProcessTick_NativeException);
        EXPECT_EQ(exceptionMessage(), c.message);
    }
}

TEST_F(ActorScriptTest, ScriptMethodsReachTheActor)
{
    CTestActor* a = makeReady("Door");
    SFrame frame;
    // isEnabled returns one cell, so the object goes into cell 1 and the answer appears in cell 0.
    frame.cells[1] = ptrToWord(a);
    findNative("CActorBase", "bool isEnabled()")(frame.data());
    EXPECT_EQ(frame.cells[0], 1u);

    SFrame off;
    // enable returns nothing: the object moves up to cell 0 and the flag to cell 1.
    off.cells[0] = ptrToWord(a);
    off.cells[1] = 0;
    findNative("CActorBase", "void enable(bool flag)")(off.data());
    EXPECT_EQ(a->createStatus, kCreateStatusDisabled);
    findNative("CActorBase", "bool isEnabled()")(frame.data());
    EXPECT_EQ(frame.cells[0], 0u);

    // Any word but the enabled one reads as not enabled.
    a->createStatus = kCreateStatusDestroyed;
    // A leftover 7 shows that the native really writes zero and does not just leave the cell
    // alone.
    frame.cells[0] = 7;
    findNative("CActorBase", "bool isEnabled()")(frame.data());
    EXPECT_EQ(frame.cells[0], 0u);
    // Even 1 is not the enabled word in memory, although the property text uses 1 for enabled.
    a->createStatus = 1;
    findNative("CActorBase", "bool isEnabled()")(frame.data());
    EXPECT_EQ(frame.cells[0], 0u);
    a->createStatus = kCreateStatusDisabled;

    SFrame radius;
    radius.cells[0] = ptrToWord(a);
    const float r = 12.5f;
    // The cell takes the float's bit pattern; assigning 12.5f to it directly would convert it to
    // the integer 12.
    std::memcpy(&radius.cells[1], &r, 4);
    findNative("CActorBase", "void setProcessRadius(float radius)")(radius.data());
    EXPECT_EQ(a->processRadius, 12.5f);

    SFrame name;
    name.cells[1] = ptrToWord(a);
    findNative("CActorBase", "string getName()")(name.data());
    EXPECT_STREQ(wordToPtr<const char>(name.cells[0]), "Door");
    // The result cell holds a live String built by the native, so the caller has to destroy it
    // once the characters have been compared.
    reinterpret_cast<String*>(&name.cells[0])->~String();
    EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, 0);
}

TEST_F(ActorScriptTest, TheGlobalCreatesActorsByClassName)
{
    Proxy create = findNative(nullptr, "@CActor createActorOfType(string className, vector wPos)");
    ASSERT_NE(create, nullptr);
    static char className[] = "CTestActor";
    SFrame frame;
    // A global has no object cell: the result is cell 0, the class name cell 1 and the position
    // cells 2 to 4.
    frame.cells[1] = ptrToWord(className);
    const float where[3] = {4.0f, 5.0f, 6.0f};
    std::memcpy(&frame.cells[2], where, sizeof where);
    create(frame.data());
    CActorBase* a = wordToPtr<CActorBase>(frame.cells[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pos, CVector(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(listedActors(), std::vector<CActorBase*>{a});

    static char unknown[] = "CNothing";
    // Cell 0 still holds the first actor from the call above, so the zero expected below must come
    // from this call.
    frame.cells[1] = ptrToWord(unknown);
    create(frame.data());
    EXPECT_EQ(frame.cells[0], 0u);
}

TEST_F(ActorScriptTest, EventCommandsAndConditionsReceiveTheActor)
{
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void seeActor(@CActor actor)", seeActor_proxy);
    VeskoVirtualMachine::exportNativeFunction(nullptr, "int answer(@CActor actor)", answer_proxy);
    CTestActor* a = makeReady("Caller");

    CEventCommand command("void <actor>_onEvent(@CActor actor)", 4);
    gSeenActor = nullptr;
    a->callEventCommandPassingThis(command);  // unset: nothing runs
    EXPECT_EQ(gSeenActor, nullptr);
    // The same command object is used again after setData, which shows that an earlier call while
    // unset does not stop it from being bound later.
    command.setData(nativeKey("void seeActor(@CActor actor)").c_str());
    a->callEventCommandPassingThis(command);
    EXPECT_EQ(gSeenActor, a);

    CEventCondition condition("bool <actor>_canDo(@CActor actor)", 8);
    // A condition with no data answers 0, which a caller cannot tell from a native that returned
    // 0.
    EXPECT_EQ(a->callEventConditionPassingThis(condition), 0);
    condition.setData(nativeKey("int answer(@CActor actor)").c_str());
    gConditionAnswer = 5;
    gSeenActor = nullptr;
    EXPECT_EQ(a->callEventConditionPassingThis(condition), 5);
    EXPECT_EQ(gSeenActor, a);
    // A constant needs no native: TRUE alone makes the condition answer 1.
    condition.setData("TRUE");
    EXPECT_EQ(a->callEventConditionPassingThis(condition), 1);

    // A name that cannot be bound fails the call.
    CEventBase::allowLateBinding = false;
    condition.setData("int missing(@CActor)");
    EXPECT_EQ(a->callEventConditionPassingThis(condition), -1);
}

TEST_F(ActorScriptTest, TheDamageHookBindsAtSetUp)
{
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void seeActor(@CActor actor)", seeActor_proxy);
    // With late binding off, the hook has to be bound by setupGracefully itself for the checks
    // below to hold.
    CEventBase::allowLateBinding = false;
    CTestActor* a = make("Hurt");
    const std::string key = nativeKey("void seeActor(@CActor actor)");
    a->damageFilterEvent.setData(key.c_str());
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(a->setupGracefully(error, warnings)) << static_cast<const char*>(error);
    EXPECT_EQ(a->damageFilterEvent.getKind(), eEventKind_Native);
    // Eight bytes are two cells, as the damage filter passes the actor and the damage record. The
    // size follows the event, not seeActor, which takes a single argument.
    EXPECT_EQ(a->damageFilterEvent.getFrameBytes(), 8);
    delete a;
}

TEST_F(ActorScriptTest, CreateStatusIsReadAndWrittenAsOneOrZero)
{
    CTestActor* a = make("Text");
    DynamicString error;
    const struct {
        const char* text;
        bool ok;
        uint32_t status;
    } cases[] = {
        {"2", true, kCreateStatusEnabled},
        {"-1", true, kCreateStatusDisabled},
        {"0", true, kCreateStatusDisabled},
        {"1", true, kCreateStatusEnabled},
    };
    for (const auto& c : cases) {
        // The odd starting value makes each read visible, since neither the enabled nor the
        // disabled word equals it. Positive numbers read as enabled, zero and negative ones as
        // disabled.
        a->createStatus = 12345;
        EXPECT_EQ(entity_test::readEntityText(*a, std::string("createStatus = ") + c.text + "\n", error), c.ok)
            << c.text;
        EXPECT_EQ(a->createStatus, c.status) << c.text;
    }
    a->createStatus = 12345;
    EXPECT_FALSE(entity_test::readEntityText(*a, "createStatus = abc\n", error));
    // Text that is not a number fails the read and leaves the old value in place.
    EXPECT_EQ(a->createStatus, 12345u);

    EXPECT_TRUE(entity_test::readEntityText(*a, "name = Lamp\npos = 1, 2, 3\nprocessRadius = 40\n", error))
        << static_cast<const char*>(error);
    EXPECT_STREQ(a->getName(), "Lamp");
    EXPECT_EQ(a->pos, CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(a->processRadius, 40.0f);

    bool ok = false;
    a->createStatus = kCreateStatusDisabled;
    // Set to a nonzero value so that its absence from the written text cannot be put down to an
    // empty field.
    a->levelSection = 3;
    const std::string text = entity_test::writeEntityText(*a, &ok, error);
    EXPECT_TRUE(ok) << static_cast<const char*>(error);
    EXPECT_NE(text.find("createStatus"), std::string::npos);
    EXPECT_EQ(text.find("levelSection"), std::string::npos);
    CTestActor* b = make("Copy");
    // Copying goes from the object it is called on to its argument, so b takes the status and name
    // of a.
    EXPECT_TRUE(a->copyProperties(b));
    EXPECT_EQ(b->createStatus, kCreateStatusDisabled);
    EXPECT_STREQ(b->getName(), "Lamp");
    delete a;
    delete b;
}
