// Fixture of the script machine tests: a fresh machine per test with a few
// test natives, and a program builder that adds the initialisation
// function and links native calls through fixups.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/vesko_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Keys of the natives the fixture exports.
extern const char* const kIdleKey;       // void idle()
extern const char* const kAddIntsKey;    // int addInts(int,int): result = a + b
extern const char* const kRaiseKey;      // void raise(String): native exception -10
extern const char* const kRecordKey;     // void record(int): appends to gRecorded
extern const char* const kKillSelfKey;   // void killSelf(): kills the current thread

extern std::vector<int> gRecorded;
extern std::vector<std::string> gReports;
extern int gAddIntsCalls;

// A program under construction: code, text sections and native calls.
struct TestProgram {
    VeskoAssembler code;
    VeskoProgramText text;
    struct SFixup {
        char kind;
        std::string key;
        int at;
        int width;
    };
    std::vector<SFixup> fixups;

    // CALL of a native through a 32-bit immediate patched by a fixup.
    int callNative(const std::string& key, int frameOffset);
    // Patches symbol `key` into operand `which` of the instruction at `at`.
    void fixup(char kind, const std::string& key, int at, int which, int width = 32);
    // Operand `which` of the instruction at `at` is a mode-5 byte offset
    // into the data segment of the program named `name`.
    void dataRef(int at, int which, const std::string& name = "test") { fixup('D', "__" + name + "_data", at, which); }
    // record(value) through the record native, with its frame at sp + 64.
    void record(int value);
    // Appends "void dtor(int)", which records `value`, and makes it the
    // destructor (src2) of the CTR at `ctrAt`.
    void addRecordingDestructor(int ctrAt, int value);
    // The file text: an initialisation function (one RET) is appended and
    // exported, and the native fixups are added.
    std::string build(const std::string& name);
    // The file text with the code so far as the initialisation function's
    // body (a RET is appended).
    std::string buildInit(const std::string& name);

private:
    std::string finish();
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Exports the test natives (a machine restart drops them).
    void exportTestNatives();
    // Creates and loads a program from text; null with the error text.
    VeskoProgram* load(const char* name, const std::string& text, std::string* error = nullptr,
                       const char* parent = "");
    // Loads `program` as "test" with "void main()" at offset 0.
    VeskoProgram* loadMain(TestProgram& program, int dataSize = 0);
    // Runs "void main()" once with a frame of frameBytes; returns the result.
    int runMain(int frameBytes = 0, std::string* error = nullptr);
    // Builds, loads and runs a main program.
    int run(TestProgram& program, std::string* error = nullptr, int frameBytes = 0);
    uint8_t* dataOf(const char* name);
};
