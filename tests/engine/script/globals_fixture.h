// Fixture of the global-native and event tests: a fresh machine with the
// script globals registered (so "void idle()" is the real one), natives that
// record integers and texts, and helpers that write call frames in script
// code and run programs named "test" again and again.
#pragma once

#include "engine/math/vector.h"
#include "tests/engine/script/script_test_util.h"

#include <string>
#include <vector>

// "void recordText(String)": appends its argument to gRecordedTexts.
extern const char* const kRecordTextKey;
extern std::vector<std::string> gRecordedTexts;

class ScriptGlobalsTest : public ScriptTest {
protected:
    // Stack offset where recordCell and recordText build their frame.
    static const int kRecordFrame = 2000;

    void SetUp() override;
    void TearDown() override;

    static int32_t bits(float f);
    static float asFloat(int32_t i);
    static void setInt(TestProgram& p, int offset, int32_t value);
    static void setFloat(TestProgram& p, int offset, float value);
    static void setVector(TestProgram& p, int offset, const CVector& v);
    // Puts the code address of script function `key` into a stack cell.
    static void setFunction(TestProgram& p, int offset, const std::string& key);
    // Copies string constant `text` (added to the program) into a stack cell.
    void setText(TestProgram& p, int offset, const std::string& text);
    // record(cell) of an int-sized stack cell.
    static void recordCell(TestProgram& p, int offset);
    // record of the three cells of a vector.
    static void recordVector(TestProgram& p, int offset);
    // recordText(cell) of a String stack cell.
    static void recordText(TestProgram& p, int offset);

    // Loads `p` as "test" (replacing an earlier "test") with "void main()"
    // at offset 0 and runs main once; returns the result. `p` itself is
    // left as it was, so it can run again.
    int runTest(TestProgram& p, std::string* error = nullptr);
    // The recorded cells from `first` on as floats.
    std::vector<float> recordedFloats(size_t first = 0) const;
    // Addresses of every exported native but the fixture's recording ones
    // (which read their frame directly).
    static std::vector<int32_t> exportedNatives();

private:
    int mStringCount = 0;
};
