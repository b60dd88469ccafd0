// The script methods of the joint actors and the box test through their
// exported proxies: what each does to its object before a joint exists, and
// the message and code of a call on a null object.
#include "engine/actors/joint_actors.h"
#include "engine/actors/physics_box_test.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Calls the exported script methods as the script machine would: it builds a key from class and
// declaration, looks up the export and passes a frame of 32-bit words. The fixture starts the
// machine and exports the four classes for each test, then shuts it down and clears the static
// state the calls leave behind. One test follows values into objects that were never set up, the
// other passes null objects and compares the error code and message.
class JointScriptTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The machine must be running before the classes add their exports to it.
        VeskoVirtualMachine::init();
        CHingeActor::exportScript();
        CUniversalJointActor::exportScript();
        CFixedJointActor::exportScript();
        CBoxTest::exportScript();
    }
    void TearDown() override
    {
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        VeskoVirtualMachine::kill();
        // These are static and outlast the test's objects. The null object test relies on
        // gravityHack starting at zero.
        CBoxTest::gravityHack = 0;
        CBoxTest::gravityDir = 0;
    }
    // Gives null both when the key can't be built and when no export matches, so a misspelt
    // declaration shows up as a null function.
    static void (*proxy(const char* className, const char* declaration))(void*)
    {
        char key[512];
        if (!VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key))
            return nullptr;
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        // The export stores the function's address as a 32-bit word, which is turned back into a
        // pointer here.
        return entry ? reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))
                     : nullptr;
    }
};

TEST_F(JointScriptTest, MethodsReachTheirObjectsBeforeAJointExists)
{
    // Built without setup, so no joint exists and the setters can only change the actor's fields.
    std::unique_ptr<CHingeActor> hinge(new CHingeActor);
    uint32_t frame[4] = {ptrToWord(hinge.get())};
    const float minus = -15.0f, plus = 25.0f;
    // Copies the float's bits. A plain assignment would convert the number to an integer instead.
    std::memcpy(&frame[1], &minus, 4);
    proxy("CHingeActor", "void setMinimumRotation(float angleInDegrees)")(frame);
    std::memcpy(&frame[1], &plus, 4);
    proxy("CHingeActor", "void setMaximumRotation(float angleInDegrees)")(frame);
    // The frame still holds 25 from the call before, which is why the friction is expected to be
    // 25 too.
    proxy("CHingeActor", "void setJointFriction(float value)")(frame);
    EXPECT_EQ(hinge->minRot, -15.0f);
    EXPECT_EQ(hinge->maxRot, 25.0f);
    EXPECT_EQ(hinge->maxFrictionForce, 25.0f);
    const float axis[3] = {0, 0, 1};
    // A vector is passed by value in three cells, 1 to 3, which fills the frame.
    std::memcpy(&frame[1], axis, 12);
    proxy("CHingeActor", "void alignHingeAxis(vector iHingeAxis)")(frame);
    EXPECT_NEAR(hinge->rotation.getBodyZAxisInInertialSpace().z, 1.0f, 1e-5f);

    // Answers with a result cell first: 0 and false until attached.
    const struct {
        const char* declaration;
    } queries[] = {{"float getAngle()"}, {"float getAngleRate()"}, {"bool atMinimumRotation()"},
                   {"bool atMaximumRotation()"}};
    for (const auto& q : queries) {
        // A method with a result moves the object to the second cell. The first starts as all
        // ones, so the call must write it, and a zero word reads as both 0.0f and false.
        uint32_t result[2] = {0xFFFFFFFFu, ptrToWord(hinge.get())};
        proxy("CHingeActor", q.declaration)(result);
        EXPECT_EQ(result[0], 0u) << q.declaration;
    }

    std::unique_ptr<CBoxTest> boxes(new CBoxTest);
    uint32_t boxFrame[1] = {ptrToWord(boxes.get())};
    // The order tells the three methods apart: the first gives 2 and 1, the second clears both,
    // and the last gives 2 with direction 0, which could not be left over from the first.
    proxy("CBoxTest", "void messWithGravity2()")(boxFrame);
    EXPECT_EQ(CBoxTest::gravityHack, 2);
    EXPECT_EQ(CBoxTest::gravityDir, 1);
    proxy("CBoxTest", "void messWithGravity3()")(boxFrame);
    EXPECT_EQ(CBoxTest::gravityHack, 0);
    EXPECT_EQ(CBoxTest::gravityDir, 0);
    proxy("CBoxTest", "void messWithGravity()")(boxFrame);
    EXPECT_EQ(CBoxTest::gravityHack, 2);
    EXPECT_EQ(CBoxTest::gravityDir, 0);
}

TEST_F(JointScriptTest, CallsOnANullObjectFailWithTheirMessage)
{
    const struct {
        const char* className;
        const char* declaration;
        const char* message;
    } cases[] = {
        {"CHingeActor", "void setMinimumRotation(float angleInDegrees)",
         "CHingeActor::setMinimumRotation - called on NULL object"},
        {"CHingeActor", "void setMaximumRotation(float angleInDegrees)",
         "CHingeActor::setMaximumRotation - called on NULL object"},
        {"CHingeActor", "bool atMinimumRotation()", "CHingeActor::atMinimumRotation - called on NULL object"},
        {"CHingeActor", "bool atMaximumRotation()", "CHingeActor::atMaximumRotation - called on NULL object"},
        {"CHingeActor", "float getAngle()", "CHingeActor::getAngle - called on NULL object"},
        {"CHingeActor", "float getAngleRate()", "CHingeActor::getAngleRate - called on NULL object"},
        {"CHingeActor", "void breakJoint()", "CHingeActor::breakJoint - called on NULL object"},
        {"CHingeActor", "void setJointFriction(float value)", "CHingeActor::setJointFriction - called on NULL object"},
        {"CHingeActor", "void alignHingeAxis(vector iHingeAxis)",
         "CHingeActor::alignHingeAxis - called on NULL object"},
        {"CUniversalJointActor", "void breakJoint()", "CUniversalJointActor::breakJoint - called on NULL object"},
        {"CFixedJointActor", "void breakJoint()", "CFixedJointActor::breakJoint - called on NULL object"},
        {"CBoxTest", "void messWithGravity()", "CBoxTest::messWithGravity - called on NULL object"},
        {"CBoxTest", "void messWithGravity2()", "CBoxTest::messWithGravity2 - called on NULL object"},
        {"CBoxTest", "void messWithGravity3()", "CBoxTest::messWithGravity3 - called on NULL object"},
    };
    for (const auto& c : cases) {
        auto function = proxy(c.className, c.declaration);
        // Stops before a missing export is called through a null pointer.
        ASSERT_NE(function, nullptr) << c.declaration;
        // All zeros makes the object null wherever it sits, in the first cell or behind a result
        // cell.
        uint32_t frame[4] = {};
        // Every case expects the same -10, so a code left from the previous case would hide a call
        // that reported nothing. The messages all differ and need no reset.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        function(frame);
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10) << c.message;
        EXPECT_STREQ((const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage, c.message);
    }
    // The gravity methods change static state that needs no object, so this shows that the null
    // calls stopped before reaching it.
    EXPECT_EQ(CBoxTest::gravityHack, 0);
}

}  // namespace
