/*
 * Turns opcodes and operands into 16-bit words, and words, names and patches into the text of a
 * whole program. The operand makers choose a mode, emit packs the modes into the first word and
 * appends each operand's words, and the running word count gives every instruction the offset that
 * branches, exports and fixups refer to. The program text collects finished lines per section and
 * joins them in build. It holds its own copy of the assembler, so setCode has to come after the
 * last emit and the last branch target. The two functions at the end run this whole path for small
 * ready-made programs.
 */
#include "tests/support/vesko_builder.h"

#include "engine/script/vesko_opcodes.h"

#include <cstdio>
#include <cstdlib>

std::string veskoHex(uint32_t value)
{
    // Eight hex digits and the closing zero are the most a 32-bit value needs.
    char text[16];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}

VeskoOperand vZero() { return {eMode_Zero, 0, 0}; }
VeskoOperand vOne() { return {eMode_One, 0, 0}; }
// The short form covers the signed 16-bit range: 32767 takes one word, 32768 takes two. An operand
// that a fixup or a far branch fills in later needs vImm32, as the mode is fixed here by the value
// given now.
VeskoOperand vImm(int32_t value) { return {value >= -32768 && value <= 32767 ? eMode_Imm16 : eMode_Imm32, value, 0}; }
VeskoOperand vImm32(int32_t value) { return {eMode_Imm32, value, 0}; }
VeskoOperand vStack(int32_t offset)
{
    return {offset >= -32768 && offset <= 32767 ? eMode_Stack16 : eMode_Stack32, offset, 0};
}
VeskoOperand vStack32(int32_t offset) { return {eMode_Stack32, offset, 0}; }
// The cast keeps the bits, and appendOperand casts back to unsigned, so addresses from 0x80000000
// up survive the signed field.
VeskoOperand vAbs(uint32_t address) { return {eMode_Absolute, static_cast<int32_t>(address), 0}; }
VeskoOperand vInd(int16_t stackOffset, int16_t displacement) { return {eMode_Indirect, stackOffset, displacement}; }

namespace {

// Writes the words that the operand's mode calls for. A 32-bit value 0x12345678 becomes 1234 5678,
// and a 16-bit value of -2 becomes fffe.
void appendOperand(std::vector<uint16_t>& words, const VeskoOperand& operand)
{
    const uint32_t v = static_cast<uint32_t>(operand.value);
    switch (operand.mode) {
    case eMode_Imm16:
    case eMode_Stack16: words.push_back(static_cast<uint16_t>(v)); break;
    case eMode_Imm32:
    case eMode_Absolute:
    case eMode_Stack32:
        words.push_back(static_cast<uint16_t>(v >> 16));
        words.push_back(static_cast<uint16_t>(v));
        break;
    case eMode_Indirect:
        words.push_back(static_cast<uint16_t>(v));
        words.push_back(static_cast<uint16_t>(operand.displacement));
        break;
    // The zero and one modes are complete in the first word and add nothing.
    default: break;
    }
}

}  // namespace

// The words follow in the order dest, src1, src2, which operandOffset relies on when it steps over
// the earlier operands.
int VeskoAssembler::emit(int opcode, VeskoOperand dest, VeskoOperand src1, VeskoOperand src2)
{
    std::vector<uint16_t> words;
    words.push_back(veskoFirstWord(opcode, dest.mode, src1.mode, src2.mode));
    appendOperand(words, dest);
    appendOperand(words, src1);
    appendOperand(words, src2);
    return emitRaw(words);
}

// Offsets count words, not bytes, so the size grows by the number of words given.
int VeskoAssembler::emitRaw(const std::vector<uint16_t>& words)
{
    const int at = mSize;
    mInstructions.push_back({at, words});
    mSize += static_cast<int>(words.size());
    return at;
}

// Matches only the exact start of an instruction; an offset into its operand words ends the
// program with a message. The reference points into the vector and holds only until the next
// instruction is added.
const VeskoAssembler::SInstruction& VeskoAssembler::find(int at) const
{
    for (const SInstruction& instruction : mInstructions)
        if (instruction.offset == at) return instruction;
    std::fprintf(stderr, "VeskoAssembler: no instruction at %d\n", at);
    std::abort();
}

// Rewrites the dest words in place and leaves the mode alone, so offsets handed out earlier stay
// valid. This lets a forward branch be emitted first and aimed once its target is known.
void VeskoAssembler::setBranchTarget(int at, int target)
{
    for (SInstruction& instruction : mInstructions) {
        if (instruction.offset != at) continue;
        const int mode = veskoDestMode(instruction.words[0]);
        // The distance runs from the start of the branch itself, not from the instruction after
        // it. A branch at 10 to target 4 gives -6, stored as fffa in the short form and as ffff
        // fffa in the long one.
        const uint32_t delta = static_cast<uint32_t>(target - at);
        if (mode == eMode_Imm16) {
            instruction.words[1] = static_cast<uint16_t>(delta);
        } else if (mode == eMode_Imm32) {
            instruction.words[1] = static_cast<uint16_t>(delta >> 16);
            instruction.words[2] = static_cast<uint16_t>(delta);
        } else {
            std::fprintf(stderr, "VeskoAssembler: branch at %d has no immediate dest\n", at);
            std::abort();
        }
        return;
    }
    // Reached only when no instruction starts at this offset, so find prints the message and
    // aborts.
    find(at);
}

// Skips the first word and then the words of each operand before the wanted one. For a MOV at 0
// with a 16-bit stack dest, src1 starts at 0 + 1 + 1 = 2.
int VeskoAssembler::operandOffset(int at, int which) const
{
    const SInstruction& instruction = find(at);
    const uint16_t first = instruction.words[0];
    const int modes[3] = {veskoDestMode(first), veskoSrc1Mode(first), veskoSrc2Mode(first)};
    int offset = at + 1;
    for (int i = 0; i < which; ++i) offset += veskoModeWords(modes[i]);
    return offset;
}

std::vector<uint16_t> VeskoAssembler::words() const
{
    std::vector<uint16_t> all;
    for (const SInstruction& instruction : mInstructions)
        all.insert(all.end(), instruction.words.begin(), instruction.words.end());
    return all;
}

// The offset comes from the count before this string is added, so the third string is written with
// offset 8 whatever the lengths of the first two.
void VeskoProgramText::addString(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '"': escaped += "\\\""; break;
        case '\\': escaped += "\\\\"; break;
        default: escaped += c; break;
        }
    }
    mStrings.push_back(veskoHex(4 * static_cast<uint32_t>(mStrings.size())) + " \"" + escaped + "\"");
}

void VeskoProgramText::addAssumption(char kind, const std::string& key, int32_t value)
{
    mAssumptions.push_back(std::string(1, kind) + " \"" + key + "\" " + std::to_string(value));
}

// The value is written in hex, while the value of an assumption is decimal.
void VeskoProgramText::addExport(char kind, uint32_t value, const std::string& key)
{
    mExports.push_back(std::string(1, kind) + " " + veskoHex(value) + " \"" + key + "\"");
}

void VeskoProgramText::addFixupSymbol(char kind, const std::string& key)
{
    mFixups.push_back(std::string(1, kind) + " \"" + key + "\"");
}

// Goes into the same list as the symbols, so the order of calls is the order in the file; the
// callers here add a symbol first and its patch right after it. Offset 26 gives "@1a", and with a
// width of 16 "@1a.16".
void VeskoProgramText::addPatch(int offset, int width)
{
    std::string line = "@" + veskoHex(static_cast<uint32_t>(offset));
    if (width != 32) line += "." + std::to_string(width);
    mFixups.push_back(line);
}

std::string VeskoProgramText::build() const
{
    std::string text;
    text += std::to_string(version) + "\n";
    text += std::to_string(dataSize) + "\n";
    // Any negative codeSize means the assembler's own count; a value from 0 up is written even if
    // it disagrees with the code.
    text += std::to_string(codeSize >= 0 ? codeSize : mCode.here()) + "\n";
    // A section with no lines is left out together with its BEGIN and END, whereas CODE is written
    // even when empty.
    auto section = [&text](const char* name, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        text += std::string("BEGIN ") + name + "\n";
        for (const std::string& line : lines) text += line + "\n";
        text += std::string("END ") + name + "\n";
    };
    section("STRINGS", mStrings);
    section("ASSUMPTIONS", mAssumptions);
    section("EXPORTS", mExports);
    text += "BEGIN CODE\n";
    for (const VeskoAssembler::SInstruction& instruction : mCode.instructions()) {
        text += veskoHex(static_cast<uint32_t>(instruction.offset)) + " :";
        for (uint16_t word : instruction.words) text += " " + veskoHex(word);
        text += "\n";
    }
    text += "END CODE\n";
    section("FIXUPS", mFixups);
    text += "END PROGRAM\n";
    return text;
}

std::string veskoInitOnlyProgram(const std::string& name)
{
    VeskoAssembler code;
    VeskoProgramText text;
    const int init = code.emit(eOp_RET);
    text.addExport('C', uint32_t(init), "void __" + name + "_init()");
    text.dataSize = 16;
    text.setCode(code);
    return text.build();
}

std::string veskoSetupLevelProgram(const std::string& name, const std::vector<SVeskoGlobalCall>& calls)
{
    // The call frame's place on the function's stack, above the cells the
    // machine keeps at its base.
    const int32_t kFrame = 64;
    // With one call and two globals, the MOVs start at 0 and 4 and are patched at 2 and 6, the
    // CALL starts at 8 and is patched at 9, and the two RETs land at 12 and 13, the last being the
    // init function.
    VeskoAssembler code;
    VeskoProgramText text;
    const int setup = code.here();
    for (const SVeskoGlobalCall& call : calls) {
        for (size_t i = 0; i < call.globals.size(); ++i) {
            // The global's address, patched into the immediate at load.
            const int at = code.emit(eOp_MOV, vStack(kFrame + int32_t(4 * i)), vImm32(0));
            text.addFixupSymbol('D', call.globals[i]);
            text.addPatch(code.operandOffset(at, 1), 32);
        }
        // The native's place needs the 32-bit form although it is 0 for now: vImm(0) would leave a
        // single word, too small for the 32-bit patch. The third operand passes the stack offset
        // where the addresses were stored.
        const int at = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(kFrame));
        text.addFixupSymbol('N', call.nativeKey);
        text.addPatch(code.operandOffset(at, 0), 32);
    }
    code.emit(eOp_RET);
    const int init = code.emit(eOp_RET);
    text.addExport('C', uint32_t(setup), "void setupLevel()");
    text.addExport('C', uint32_t(init), "void __" + name + "_init()");
    text.dataSize = 16;
    text.setCode(code);
    return text.build();
}
