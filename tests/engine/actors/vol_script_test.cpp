// The script methods of fog, light shafts and signs through their exported
// proxies: what each does to its object, and the message and code of a call
// on a null object.
#include "engine/actors/sign.h"
#include "engine/actors/vol_fog.h"
#include "engine/actors/vol_lite.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A long script text: program data sits at a low address, as script texts do.
char gLongScriptText[301];

// Fixture that gives each test a fresh script machine with the three classes' methods exported,
// and looks those methods up the way a caller by name would.
class VolScriptTest : public testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        CVolFog::exportScript();
        CVolLite::exportScript();
        CSign::exportScript();
    }
    void TearDown() override
    {
        // The code and message are static and outlast a test: the null-object test ends with -10
        // and its last message still set.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        VeskoVirtualMachine::kill();
    }
    // Returns the exported function for a class and script declaration, or null when the key
    // cannot be built in the buffer or no export has it.
    static void (*proxy(const char* className, const char* declaration))(void*)
    {
        char key[512];
        if (!VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key))
            return nullptr;
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        // The export keeps the function's address as a 32-bit word, so it is widened to a pointer
        // before the cast.
        return entry ? reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))
                     : nullptr;
    }
    // Copies the float's bits into the word; a plain assignment would convert the value, storing 1
    // instead of 0x3F800000 for 1.0f.
    static void setFloat(uint32_t* words, int index, float value) { std::memcpy(&words[index], &value, 4); }
};

TEST_F(VolScriptTest, MethodsReachTheirObjects)
{
    std::unique_ptr<CVolFog> fog(new CVolFog);
    fog->emptyTime = 2;
    uint32_t fogFrame[1] = {ptrToWord(fog.get())};
    auto dissipate = proxy("CVolFog", "void dissipateFog()");
    ASSERT_NE(dissipate, nullptr);
    dissipate(fogFrame);
    EXPECT_EQ(fog->fadeState, eVolFogEmptying);

    std::unique_ptr<CVolLite> light(new CVolLite);
    // Word 0 holds the object and the three float arguments follow in words 1 to 3.
    uint32_t lightFrame[4] = {ptrToWord(light.get())};
    setFloat(lightFrame, 1, 1.0f);
    setFloat(lightFrame, 2, 2.0f);
    setFloat(lightFrame, 3, 0.5f);
    proxy("CVolLite", "void stirDust(float rampUpTime, float sustainTime, float rampDownTime)")(lightFrame);
    // The timer holds the whole effect: 1 + 2 + 0.5 = 3.5.
    EXPECT_FLOAT_EQ(light->dustTimer, 3.5f);
    EXPECT_FLOAT_EQ(light->dustRampDown, 0.5f);
    setFloat(lightFrame, 1, 2.0f);
    proxy("CVolLite", "void fadeOut(float duration)")(lightFrame);
    EXPECT_EQ(light->fadeMode, eVolLiteFade_Out);
    // Reuses the frame, so word 1 still holds the 2.0 that fadeDuration must show below.
    proxy("CVolLite", "void fadeIn(float duration)")(lightFrame);
    EXPECT_EQ(light->fadeMode, eVolLiteFade_In);
    EXPECT_FLOAT_EQ(light->fadeDuration, 2.0f);

    std::unique_ptr<CSign> sign(new CSign);
    std::memset(gLongScriptText, 'Z', 300);
    gLongScriptText[300] = 0;
    uint32_t setFrame[2] = {ptrToWord(sign.get()), ptrToWord(gLongScriptText)};
    proxy("CSign", "void setMessage(string text)")(setFrame);
    // The 300 characters are cut to 255.
    EXPECT_EQ(sign->messageLength, 255);
    // A method that returns a string has its result in word 0, which moves the object to word 1.
    uint32_t getFrame[2] = {0, ptrToWord(sign.get())};
    proxy("CSign", "string getMessage()")(getFrame);
    EXPECT_EQ(std::string(veskoFrameText(getFrame, 0)), std::string(255, 'Z'));
    // The frame is a plain array and runs no destructor for the string in word 0, so it is emptied
    // by hand.
    veskoFrameString(getFrame, 0) = "";
    // A null (unconstructed) text empties the message.
    setFrame[1] = 0;
    proxy("CSign", "void setMessage(string text)")(setFrame);
    EXPECT_EQ(sign->messageLength, 0);
}

TEST_F(VolScriptTest, CallsOnANullObjectFailWithTheirMessage)
{
    const struct {
        const char* className;
        const char* declaration;
        int objectWord;
        // The message names the C++ method, which can differ from the script's: dissipateFog
        // reports startDissipate.
        const char* message;
    } cases[] = {
        {"CVolFog", "void dissipateFog()", 0, "CVolFog::startDissipate - called on NULL object"},
        {"CVolLite", "void stirDust(float rampUpTime, float sustainTime, float rampDownTime)", 0,
         "CVolLite::stirDust - called on NULL object"},
        {"CVolLite", "void fadeIn(float duration)", 0, "CVolLite::fadeIn - called on NULL object"},
        {"CVolLite", "void fadeOut(float duration)", 0, "CVolLite::fadeOut - called on NULL object"},
        {"CSign", "string getMessage()", 1, "CSign::getMessage - called on NULL object"},
        {"CSign", "void setMessage(string text)", 0, "CSign::setMessage - called on NULL object"},
    };
    for (const auto& c : cases) {
        auto function = proxy(c.className, c.declaration);
        ASSERT_NE(function, nullptr) << c.declaration;
        // All zeros, so the object is null whether it sits in word 0 or 1; four words hold the
        // longest call, stirDust.
        uint32_t frame[4] = {};
        // Without this reset, the -10 of the case before would let a call that reports nothing
        // pass.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        function(frame);
        EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10) << c.message;
        EXPECT_STREQ((const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage, c.message);
    }
}

}  // namespace
