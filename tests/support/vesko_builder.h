// Builders of compiled script programs (".vesko" text) for tests and tools.
//
// VeskoAssembler encodes instructions (first word: opcode in bits 0-6, the
// dest, src1 and src2 modes in bits 7-9, 10-12 and 13-15; then the operand
// words, 32-bit numbers high word first) and resolves branch targets.
// VeskoProgramText lays out the header and the STRINGS, ASSUMPTIONS,
// EXPORTS, CODE and FIXUPS sections in the text form the program loader
// reads. Neither touches the virtual machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One operand: its mode and the number(s) its words carry.
struct VeskoOperand {
    int mode;
    int32_t value;         // immediate, stack offset or absolute address
    int32_t displacement;  // mode 7 only
};

VeskoOperand vZero();                     // mode 0: the zero cell
VeskoOperand vOne();                      // mode 1: the integer 1
VeskoOperand vImm(int32_t value);         // mode 2 when it fits 16 bits, else 4
VeskoOperand vImm32(int32_t value);       // mode 4
VeskoOperand vStack(int32_t offset);      // mode 3 when it fits 16 bits, else 6
VeskoOperand vStack32(int32_t offset);    // mode 6
VeskoOperand vAbs(uint32_t address);      // mode 5
VeskoOperand vInd(int16_t stackOffset, int16_t displacement);  // mode 7

class VeskoAssembler {
public:
    // Appends an instruction; returns its word offset.
    int emit(int opcode, VeskoOperand dest = vZero(), VeskoOperand src1 = vZero(), VeskoOperand src2 = vZero());
    // Appends words as one instruction line, unchecked (for corrupt fixtures).
    int emitRaw(const std::vector<uint16_t>& words);
    // Word offset of the next instruction.
    int here() const { return mSize; }
    // Points the dest displacement of the instruction at `at` (a branch,
    // TRY or ENDTRY with an immediate dest) at the word offset `target`.
    void setBranchTarget(int at, int target);
    // Word offset (from the program start) of an operand's first word
    // (0 dest, 1 src1, 2 src2) of the instruction at `at`: where a fixup
    // patches it.
    int operandOffset(int at, int which) const;

    struct SInstruction {
        int offset;
        std::vector<uint16_t> words;
    };
    const std::vector<SInstruction>& instructions() const { return mInstructions; }
    // All words in order.
    std::vector<uint16_t> words() const;

private:
    const SInstruction& find(int at) const;
    std::vector<SInstruction> mInstructions;
    int mSize = 0;
};

class VeskoProgramText {
public:
    int version = 1;
    int dataSize = 0;
    int codeSize = -1;  // -1: the assembler's size

    // A string constant (escaped as the file needs); its offset is 4 times
    // the count of constants before it.
    void addString(const std::string& text);
    void addAssumption(char kind, const std::string& key, int32_t value);
    void addExport(char kind, uint32_t value, const std::string& key);
    void addFixupSymbol(char kind, const std::string& key);
    void addPatch(int offset, int width = 32);
    void setCode(const VeskoAssembler& code) { mCode = code; }

    std::string build() const;

private:
    std::vector<std::string> mStrings;
    std::vector<std::string> mAssumptions;
    std::vector<std::string> mExports;
    std::vector<std::string> mFixups;
    VeskoAssembler mCode;
};

// "%x" of a number, lower case, no prefix.
std::string veskoHex(uint32_t value);

// The text of a program named `name` that holds nothing but its init
// function (what a level needs of its script when a test does not script).
std::string veskoInitOnlyProgram(const std::string& name);

// One call in a level program's "void setupLevel()": the native exported
// under `nativeKey` (an export key, as buildNativeFunctionKey makes it),
// its frame holding the addresses of the named script globals in order (a
// level's actors are globals "<class> <name>").
struct SVeskoGlobalCall {
    std::string nativeKey;
    std::vector<std::string> globals;
};
// The text of a level program named `name` whose "void setupLevel()" makes
// the calls in order, with its init function.
std::string veskoSetupLevelProgram(const std::string& name, const std::vector<SVeskoGlobalCall>& calls);
