// Script programs: the ".vesko" loader, linking, the initialisation
// function, the dialog database and release.
#include "engine/script/vesko_program.h"

#include "engine/core/remote_heap.h"
#include "engine/core/strutil.h"
#include "engine/core/textdb.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_text.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_decode.h"
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_vm.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

// Line buffer of the text stream: 511 characters, the line feed and the zero.
const int kLineBufferSize = kVeskoMaxLine + 2;

// The cast to unsigned char matters: a plain char may be negative, and would then index before the
// start of the table.
inline bool isBlank(char c) { return (gCharTypeTable[(unsigned char)c] & kCharSpace) != 0; }

// Gives -1 for anything that is not a hexadecimal digit, the terminating zero included, so the
// loop in parseHex ends by itself at the end of a line.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hexadecimal number of 1 to maxDigits digits, without a prefix.
bool parseHex(const char*& p, int maxDigits, uint32_t& out)
{
    uint32_t value = 0;
    int digits = 0;
    // Stops at the first character that is not a digit and leaves p there, so the caller checks
    // the separator itself. A digit beyond maxDigits fails the parse instead of being dropped:
    // with a maximum of 4, "0012F" is refused, not read as 0012.
    for (int v; (v = hexDigit(*p)) >= 0; ++p) {
        if (++digits > maxDigits) return false;
        value = (value << 4) | static_cast<uint32_t>(v);
    }
    out = value;
    return digits > 0;
}

// An optionally negative decimal number in the 32-bit range (signed or
// unsigned reading), kept as its 32 bits.
bool parseDecimal(const char*& p, int32_t& out)
{
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Checked after each digit, so the 64-bit accumulator cannot overflow however long the run
        // of digits is.
        if (value > 0xFFFFFFFFLL) return false;
        ++digits;
    }
    if (digits == 0) return false;
    if (negative) {
        // The negative side goes down to -2147483648 only, while the positive side goes up to
        // 4294967295.
        if (value > 0x80000000LL) return false;
        value = -value;
    }
    // Going through the unsigned types keeps the low 32 bits: 4294967295 comes out as -1, the same
    // bits as 0xFFFFFFFF. A caller that needs a count must therefore still test for a negative
    // result.
    out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    return true;
}

// A key in double quotes; the text runs to the next double quote.
bool parseQuotedKey(const char*& p, char* key)
{
    if (*p != '"') return false;
    ++p;
    int n = 0;
    while (*p && *p != '"') {
        if (n >= kVeskoMaxLine) return false;
        key[n++] = *p++;
    }
    key[n] = 0;
    if (*p != '"') return false;
    ++p;
    return true;
}

// "<letter> " at the start of a line; the letter upper-cased.
bool parseKindLetter(const char*& p, char& kind)
{
    if (!p[0] || isBlank(p[0]) || p[1] != ' ') return false;
    kind = static_cast<char>(gCharToUpperTable[(unsigned char)p[0]]);
    p += 2;
    return true;
}

// Compares the whole line without regard to case. A keyword followed by more text does not match
// and falls through to the section's own parser.
bool isKeyword(const char* line, const char* keyword) { return __zel_stricmp(line, keyword) == 0; }

}  // namespace

// Where the reader is in the file.
struct VeskoProgram::SLoadContext {
    // Borrowed from loadFromStream, not owned.
    CInStreamText* text;
    char line[kLineBufferSize];
    int lineNumber;
    int codeOffset;  // next expected CODE offset
    // Stays false until a symbol line has been resolved; readFixups refuses a patch line before
    // that.
    bool haveSymbol;
    VeskoExport symbol;  // current FIXUPS symbol (a copy: table entries move)
    char symbolName[kVeskoMaxLine + 1];

    // Reads the next line without its line feed; false at the end.
    bool next()
    {
        // Taken before getLine moves the stream on, so error texts give the stream's count as it
        // stood before the line was read.
        lineNumber = text->getLineNumber();
        int n = text->getLine(line, sizeof(line));
        if (n < 0) return false;
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
        return true;
    }
};

// A base of -1 means that no block is held, and getDataSegment and freeMemory test for it. The
// dialog database is allocated without throwing, so its pointer may stay null and is tested before
// each use.
VeskoProgram::VeskoProgram()
    : index(-1), codeBase(-1), codeSize(0), dataBase(-1), dataSize(0), stringCount(0), destructorCount(0)
{
    name[0] = 0;
    parentName[0] = 0;
    dialogDatabase = new (std::nothrow) CDialogDatabase;
}

// Deletes only the dialog database object. Heap blocks, exports, threads and strings held in the
// machine are released by freeMemory, which has to be called first.
VeskoProgram::~VeskoProgram() { delete dialogDatabase; }

// The segment is kept as an offset and turned into an address on each call, so the result is null
// both before allocation and after freeMemory has reset dataBase.
uint8_t* VeskoProgram::getDataSegment() const
{
    return dataBase >= 0 && VeskoVirtualMachine::data ? VeskoVirtualMachine::data + dataBase : nullptr;
}

// allocVmMemory exports the segment's address under this name, so a FIXUPS section can name it to
// patch that address into code.
FastString VeskoProgram::getDataSegmentLinkageFixupName() const
{
    FastString text;
    text.printf("__%s_data", name);
    return text;
}

// The form with the signature is the export key that runInitializationFunction looks up: program
// "door" has to export "void __door_init()" as code.
FastString VeskoProgram::getInitFunctionName(bool withSignature) const
{
    FastString text;
    if (withSignature) text.printf("void __%s_init()", name);
    else text.printf("__%s_init", name);
    return text;
}

bool VeskoProgram::load(String& error)
{
    char fileName[kMaxPathLength];
    std::__zel_snprintf(fileName, sizeof(fileName), "world\\%s.vesko", name);
    CInStreamFile file;
    if (!file.open(fileName, eFileMode_Text)) {
        error.printf("Can't open '%s'", fileName);
        return false;
    }
    return loadFromStream(file, error);
}

// A failure leaves whatever was already allocated, exported or built in place; the caller gives it
// back with freeMemory. The initialisation function runs only once the whole file has been read,
// linked and verified.
bool VeskoProgram::loadFromStream(CInStream& stream, String& error)
{
    // The section parsers rely on these flags: they demand the end of the line right after the
    // last field, and keywords must match the whole line, so blanks at either end would make a
    // good line fail.
    CInStreamText text(stream, CInStreamText::kStripLeading | CInStreamText::kStripTrailing |
                                   CInStreamText::kRemoveComments | CInStreamText::kSkipEmptyLines,
                       kLineBufferSize);
    FastString message;
    if (!loadSections(text, message)) {
        error.printf("Can't load %s.vesko.  %s\n", name, (const char*)message);
        return false;
    }
    return runInitializationFunction(error);
}

// The header is read first because every section needs the blocks it sizes. The loop itself takes
// sections in any order, but FIXUPS add to words already copied by readCode and look up symbols
// already exported, so they must come after CODE and after the EXPORTS they name.
bool VeskoProgram::loadSections(CInStreamText& text, String& message)
{
    SLoadContext context;
    context.text = &text;
    context.lineNumber = 0;
    context.codeOffset = 0;
    context.haveSymbol = false;
    context.symbolName[0] = 0;

    int header[3];
    for (int i = 0; i < 3; ++i) {
        const char* p = context.line;
        int32_t value = 0;
        // The two sizes must not be negative, which also refuses values above 2147483647, since
        // parseDecimal wraps those. A header of 1, 64 and 20 means version 1, 64 bytes of data and
        // 20 instruction words.
        if (!context.next() || !parseDecimal(p, value) || *p != 0 || (i > 0 && value < 0)) {
            message.printf("Corrupt near line %d\n", context.lineNumber);
            return false;
        }
        header[i] = value;
        // Tested as soon as the first line is read, so a file of another version gets this message
        // rather than a complaint about its later lines.
        if (i == 0 && value != kFileVersion) {
            message.printf("Incorrect version %d, current version is %d\n", value, kFileVersion);
            return false;
        }
    }
    dataSize = header[1];
    codeSize = header[2];
    if (!allocVmMemory(message)) return false;

    for (;;) {
        if (!context.next()) {
            message.printf("Corrupt near line %d\n", context.lineNumber);
            return false;
        }
        bool ok;
        if (isKeyword(context.line, "END PROGRAM")) {
            // Verification has to wait for the end of the file, when the fixups have put the final
            // addresses into the code. Decoding follows only when it succeeds.
            if (!verifyCode(message)) return false;
            veskoDecodeProgram(codeBase, codeSize);
            return true;
        }
        else if (isKeyword(context.line, "BEGIN STRINGS")) ok = readStrings(context, message);
        else if (isKeyword(context.line, "BEGIN ASSUMPTIONS")) ok = readAssumptions(context, message);
        else if (isKeyword(context.line, "BEGIN EXPORTS")) ok = readExports(context, message);
        else if (isKeyword(context.line, "BEGIN CODE")) ok = readCode(context, message);
        else if (isKeyword(context.line, "BEGIN FIXUPS")) ok = readFixups(context, message);
        else {
            message.printf("Corrupt near line %d\n", context.lineNumber);
            return false;
        }
        if (!ok) return false;
    }
}

bool VeskoProgram::readStrings(SLoadContext& context, String& message)
{
    // As large as the line buffer, which is enough because an escape turns two characters of the
    // line into one and so the text is never longer than its line.
    char text[kLineBufferSize];
    for (;;) {
        if (!context.next()) {
            message.printf("Corrupt reading STRING near line %d\n", context.lineNumber);
            return false;
        }
        if (isKeyword(context.line, "END STRINGS")) return true;
        const char* p = context.line;
        uint32_t offset;
        if (!parseHex(p, 8, offset) || p[0] != ' ' || p[1] != '"') {
            message.printf("Corrupt reading STRING near line %d\n", context.lineNumber);
            return false;
        }
        p += 2;
        int n = 0;
        for (;;) {
            // The closing quote ends the text and anything after it on the line is not looked at.
            // Reaching the zero first means the quote is absent, and the same test keeps p inside
            // the line.
            const char c = *p++;
            if (c == 0) {
                message.printf("Corrupt reading STRING near line %d\n", context.lineNumber);
                return false;
            }
            if (c == '"') break;
            if (c != '\\') {
                text[n++] = c;
                continue;
            }
            const char e = *p++;
            switch (e) {
            case 't': text[n++] = '\t'; break;
            case 'n': text[n++] = '\n'; break;
            case '"':
            case '\'':
            case '\\': text[n++] = e; break;
            case 0:
                message.printf("Corrupt reading STRING near line %d\n", context.lineNumber);
                return false;
            default:
                message.printf("Corrupt reading STRING near line %d.  Invalid escape sequence \\%c\n",
                               context.lineNumber, e);
                return false;
            }
        }
        text[n] = 0;
        // Strings must come in order without gaps, because freeMemory finds them again from
        // stringCount alone. The third string, with stringCount 2, must carry offset 8 and needs a
        // data segment of at least 12 bytes.
        const uint32_t expected = 4u * static_cast<uint32_t>(stringCount);
        if (offset != expected) {
            message.printf("Corrupt reading STRING near line %d.  Address was %x, expected %x\n", context.lineNumber,
                           offset, expected);
            return false;
        }
        // The slot must lie inside the program's data segment.
        if (int64_t(expected) + 4 > dataSize) {
            message.printf("Corrupt reading STRING near line %d\n", context.lineNumber);
            return false;
        }
        uint8_t* cell = getDataSegment() + expected;
        // The segment was zeroed, and a zero word is not a valid string. The cell is first made an
        // empty string so that the assignment below has a proper old value to replace.
        const uint32_t empty = ptrToWord(String::fastEmptyString);
        std::memcpy(cell, &empty, 4);
        *reinterpret_cast<FastString*>(cell) = text;
        // Counted only once the cell holds a real string, so that after a failed load freeMemory
        // empties exactly the cells that were built.
        ++stringCount;
    }
}

// Each line records the kind and value a symbol had when the script was compiled. Both must equal
// the current export: a script compiled with a value of 5 is refused once the symbol exports 6.
// Values are decimal here, but hexadecimal in EXPORTS.
bool VeskoProgram::readAssumptions(SLoadContext& context, String& message)
{
    char key[kVeskoMaxLine + 1];
    for (;;) {
        if (!context.next()) {
            message.printf("Corrupt reading ASSUMPTION near line %d\n", context.lineNumber);
            return false;
        }
        if (isKeyword(context.line, "END ASSUMPTIONS")) return true;
        const char* p = context.line;
        char kind;
        int32_t value;
        if (!parseKindLetter(p, kind) || !parseQuotedKey(p, key) || *p++ != ' ' || !parseDecimal(p, value) ||
            *p != 0) {
            message.printf("Corrupt reading ASSUMPTION near line %d\n", context.lineNumber);
            return false;
        }
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        if (!entry) {
            message.printf("Assumption %s=%d at line %d cannot be verified, symbol '%s' not found\n", key, value,
                           context.lineNumber, key);
            return false;
        }
        if (entry->kind != kind || entry->value != value) {
            message.printf("Script is out of date and must be recompiled.  Assumption %s=%d at line %d failed\n", key,
                           value, context.lineNumber);
            return false;
        }
    }
}

bool VeskoProgram::readExports(SLoadContext& context, String& message)
{
    char key[kVeskoMaxLine + 1];
    for (;;) {
        if (!context.next()) {
            message.printf("Corrupt reading EXPORT near line %d\n", context.lineNumber);
            return false;
        }
        if (isKeyword(context.line, "END EXPORTS")) return true;
        const char* p = context.line;
        char kind;
        uint32_t raw;
        if (!parseKindLetter(p, kind) || !parseHex(p, 8, raw) || *p++ != ' ' || !parseQuotedKey(p, key) ||
            *p != 0) {
            message.printf("Corrupt reading EXPORT near line %d\n", context.lineNumber);
            return false;
        }
        int32_t value = static_cast<int32_t>(raw);
        // Values are checked here so that a bad file is refused, not fatal.
        bool valid = true;
        // File values are relative to the program, table values are absolute. With codeBase 1000,
        // a code export of 1A becomes 1026; a data export becomes a native address. Member, size
        // and enum values are stored as read.
        switch (kind) {
        case VeskoExport::eKind_Code:
            // The unsigned comparison also refuses raw values with the top bit set. With no code
            // at all codeSize is 0, so nothing passes and the codeBase of -1 is not used.
            valid = raw < static_cast<uint32_t>(codeSize);
            value = codeBase + static_cast<int32_t>(raw);
            break;
        case VeskoExport::eKind_Data:
            // The sum is made in 64 bits so that a raw value near the 32-bit limit cannot wrap
            // round and pass. With a dataSize of 10, offset 4 is accepted (8 fits) and offset 8 is
            // refused (12 does not).
            valid = int64_t(raw) + 4 <= dataSize && (raw & 3) == 0;
            if (valid) value = static_cast<int32_t>(ptrToWord(getDataSegment() + raw));
            break;
        case VeskoExport::eKind_Member: valid = (raw & 3) == 0; break;
        case VeskoExport::eKind_Size: valid = value >= 0 && (raw & 3) == 0; break;
        case VeskoExport::eKind_Enum: break;
        default:
            message.printf("Invalid EXPORT code '%c' near line %d\n", kind, context.lineNumber);
            return false;
        }
        if (!valid) {
            message.printf("Corrupt reading EXPORT near line %d\n", context.lineNumber);
            return false;
        }
        // Symbols of all loaded programs share one table, so the clash may be with another program
        // as well as with an earlier line of this file.
        if (VeskoVirtualMachine::findExport(key)) {
            message.printf("EXPORT '%s' on line %d was multiply defined\n", key, context.lineNumber);
            return false;
        }
        char reason[kVeskoErrorBufferSize];
        if (!VeskoVirtualMachine::addExport(index, static_cast<VeskoExport::EKind>(kind), key, value, reason)) {
            message.printf("%s\n", reason);
            return false;
        }
    }
}

// One line holds one instruction, as in "00000004 : 0012 00FF": its word offset, then its words.
// Offsets must run on without gaps from 0 to codeSize, so codeOffset is both the check on the line
// and the place to write.
bool VeskoProgram::readCode(SLoadContext& context, String& message)
{
    uint16_t words[16];
    for (;;) {
        if (!context.next()) {
            message.printf("Corrupt reading CODE address %08X near line %d\n", context.codeOffset, context.lineNumber);
            return false;
        }
        if (isKeyword(context.line, "END CODE")) {
            // Too few words is an error; too many is caught by the two tests against codeSize
            // further down.
            if (context.codeOffset != codeSize) {
                message.printf("Premature END CODE near line %d\n", context.lineNumber);
                return false;
            }
            return true;
        }
        const char* p = context.line;
        uint32_t offset;
        if (!parseHex(p, 8, offset) || std::strncmp(p, " : ", 3) != 0) {
            message.printf("Corrupt reading CODE address %08X near line %d\n", context.codeOffset, context.lineNumber);
            return false;
        }
        p += 3;
        if (offset != static_cast<uint32_t>(context.codeOffset)) {
            message.printf("Expected CODE address %08X but read %08X near line %d\n", context.codeOffset, offset,
                           context.lineNumber);
            return false;
        }
        if (context.codeOffset >= codeSize) {
            message.printf("Expected END CODE near line %d\n", context.lineNumber);
            return false;
        }
        // Words separated by blanks, nothing after the last.
        int count = 0;
        int length = 1;
        for (;;) {
            uint32_t word;
            if (!parseHex(p, 4, word)) {
                message.printf("Corrupt reading CODE address %08X near line %d\n", context.codeOffset,
                               context.lineNumber);
                return false;
            }
            // The first word alone decides how many words the line must hold. More or fewer than
            // that is refused after the loop.
            if (count == 0) length = veskoInstructionLength(static_cast<uint16_t>(word));
            words[count++] = static_cast<uint16_t>(word);
            if (*p == 0 || count == length || !isBlank(*p)) break;
            while (isBlank(*p)) ++p;
        }
        if (count != length || *p != 0) {
            message.printf("Corrupt reading CODE address %08X near line %d\n", context.codeOffset, context.lineNumber);
            return false;
        }
        // The instruction must end inside the declared code.
        if (context.codeOffset + length > codeSize) {
            message.printf("Expected END CODE near line %d\n", context.lineNumber);
            return false;
        }
        // Offsets and lengths count 16-bit words, not bytes, hence the factor in the size. The
        // write is left until the offset, the word count and the end of the instruction have all
        // been checked.
        std::memcpy(VeskoVirtualMachine::code + codeBase + context.codeOffset, words, sizeof(uint16_t) * length);
        // Each write to the code space in this loader is followed by this call for the same range;
        // a new place that patches code must do the same.
        veskoForgetCode(codeBase + context.codeOffset, length);
        context.codeOffset += length;
    }
}

// A symbol line, a kind letter and a quoted name, selects a symbol; the lines after it that start
// with '@' add that symbol's value at one code address each. "@0000001A.16" patches the single
// word at 1A, and without a suffix the width is 32 and the words 1A and 1B are patched.
bool VeskoProgram::readFixups(SLoadContext& context, String& message)
{
    for (;;) {
        if (!context.next()) {
            message.printf("Corrupt reading FIXUP near line %d\n", context.lineNumber);
            return false;
        }
        if (isKeyword(context.line, "END FIXUPS")) return true;
        const char* p = context.line;
        if (*p == '@') {
            ++p;
            uint32_t address;
            int32_t width = 32;
            bool ok = context.haveSymbol && parseHex(p, 8, address);
            if (ok && *p == '.') {
                ++p;
                ok = parseDecimal(p, width);
            }
            if (!ok || *p != 0 || (width != 16 && width != 32)) {
                message.printf("Corrupt reading FIXUP near line %d\n", context.lineNumber);
                return false;
            }
            VeskoLinkageFixup fixup;
            fixup.address = static_cast<int32_t>(address);
            fixup.is16Bit = width == 16;
            std::memcpy(fixup.symbolName, context.symbolName, sizeof(fixup.symbolName));
            FastString reason;
            // Handing over the stored symbol spares a search of the export table for every patch.
            if (!applyOneFixup(fixup, reason, &context.symbol)) {
                message.printf("%s  (FIXUP error near line %d.)", (const char*)reason, context.lineNumber);
                return false;
            }
            continue;
        }
        char kind;
        if (!parseKindLetter(p, kind) || !parseQuotedKey(p, context.symbolName) || *p != 0) {
            message.printf("Corrupt reading FIXUP near line %d\n", context.lineNumber);
            return false;
        }
        const VeskoExport* entry = VeskoVirtualMachine::findExport(context.symbolName);
        if (!entry) {
            message.printf("'%s' referenced but not defined at line %d\n", context.symbolName, context.lineNumber);
            return false;
        }
        // The kinds must agree because the value's meaning depends on them: a code index patched
        // in where a member offset was meant would still look like a number.
        if (entry->kind != kind) {
            message.printf("'%s' referenced as '%c' but exported as '%c' at line %d\n", context.symbolName, kind,
                           static_cast<char>(entry->kind), context.lineNumber);
            return false;
        }
        context.symbol = *entry;
        context.haveSymbol = true;
    }
}

// A size of 0 takes no block and leaves the base at -1. The heaps report failure as address 0.
// Each base is stored as soon as its block is obtained, so freeMemory can return it even if a
// later step fails.
bool VeskoProgram::allocVmMemory(String& error)
{
    if (codeSize > 0) {
        const unsigned long address = VeskoVirtualMachine::vmCodeHeap.allocMemory(codeSize);
        if (!address) {
            error.printf("Can't allocate %d instructions from VM code heap\n", codeSize);
            return false;
        }
        codeBase = static_cast<int32_t>(address);
        // Words the file leaves out read as RET, not as another program's code.
        std::memset(VeskoVirtualMachine::code + codeBase, 0, sizeof(uint16_t) * codeSize);
        veskoForgetCode(codeBase, codeSize);
    }
    if (dataSize > 0) {
        const unsigned long address = VeskoVirtualMachine::vmDataHeap.allocMemory(dataSize);
        if (!address) {
            error.printf("Can't allocate %d bytes from VM data heap\n", dataSize);
            return false;
        }
        dataBase = static_cast<int32_t>(address);
        // Globals start as zero, and the string cells among them stay zero until readStrings fills
        // them.
        std::memset(getDataSegment(), 0, dataSize);
        // Another program may already export the name: a refused load, not
        // the end of the process.
        char reason[kVeskoErrorBufferSize];
        if (!VeskoVirtualMachine::addExport(index, VeskoExport::eKind_Data, getDataSegmentLinkageFixupName(),
                                            static_cast<int>(ptrToWord(getDataSegment())), reason)) {
            error.printf("%s\n", reason);
            return false;
        }
    }
    return true;
}

bool VeskoProgram::applyOneFixup(const VeskoLinkageFixup& fixup, String& error, const VeskoExport* symbol)
{
    // The last word touched: a 32-bit patch also needs the word after the address. With a codeSize
    // of 20, address 19 is valid for 16 bits but not for 32. An address of 80000000 or more has
    // become negative and is refused too.
    const int64_t last = int64_t(fixup.address) + (fixup.is16Bit ? 0 : 1);
    if (fixup.address < 0 || last >= codeSize) {
        error.printf("Code address %08X is out of range.  The program's code size is %08X", fixup.address, codeSize);
        return false;
    }
    if (!symbol) symbol = VeskoVirtualMachine::findExport(fixup.symbolName);
    if (!symbol) {
        error.printf("Symbol '%s' not found", fixup.symbolName);
        return false;
    }
    uint16_t* word = VeskoVirtualMachine::code + codeBase + fixup.address;
    if (fixup.is16Bit) {
        const int64_t value = symbol->value;
        // The word already in the code is a signed addend. FFFC with a symbol value of 16 gives -4
        // + 16 = 12. Both the value and the sum must stay within 32766 either way, or the patch is
        // refused and the code left as it was.
        const int64_t patched = int64_t(static_cast<int16_t>(word[0])) + value;
        if ((patched < 0 ? -patched : patched) >= 0x7FFF || (value < 0 ? -value : value) >= 0x7FFF) {
            error.printf("16-bit fixup overflow involving symbol '%s' (address or offset is %d)", fixup.symbolName,
                         symbol->value);
            return false;
        }
        word[0] = static_cast<uint16_t>(patched);
        veskoForgetCode(codeBase + fixup.address, 1);
    } else {
        // The high word comes first. The words 0001 FFFF with a value of 10 hexadecimal make
        // 0001FFFF + 10 = 0002000F, stored as 0002 000F, so the carry reaches the high word. The
        // sum wraps at 32 bits, which is how negative values are added.
        const uint32_t patched = ((uint32_t(word[0]) << 16) | word[1]) + static_cast<uint32_t>(symbol->value);
        word[0] = static_cast<uint16_t>(patched >> 16);
        word[1] = static_cast<uint16_t>(patched);
        veskoForgetCode(codeBase + fixup.address, 2);
    }
    return true;
}

// The function runs on a thread of its own and has to finish within one call of
// processCurrentThread. Going idle counts as a failure, since the load would otherwise end with
// the program only partly initialised.
bool VeskoProgram::runInitializationFunction(String& error)
{
    FastString key = getInitFunctionName(true);
    FastString reason;
    const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
    int slot = -1;
    if (!entry) reason.printf("'%s' not found", (const char*)key);
    else if (entry->kind != VeskoExport::eKind_Code) reason.printf("'%s' is not a VM function", (const char*)key);
    else slot = VeskoVirtualMachine::createThread(entry->value, 0, this, reason);
    if (slot < 0) {
        error.printf("Error calling initialization function.  %s", (const char*)reason);
        return false;
    }
    // A program can be loaded while another thread is current, so the thread index and time slice
    // are saved here and put back whatever the outcome.
    const int previous = VeskoVirtualMachine::currentThreadIndex;
    const uint32_t previousSlice = VeskoVirtualMachine::gTimeSlice;
    VeskoVirtualMachine::setCurrentThread(slot);
    VeskoVirtualMachine::threadList[slot].timeSlice = VeskoVirtualMachine::getSynchronousTimeSlice();
    const int result = VeskoVirtualMachine::processCurrentThread(reason);
    VeskoVirtualMachine::currentThreadIndex = previous;
    VeskoVirtualMachine::gTimeSlice = previousSlice;
    // A thread that idled or failed may still hold its slot; it is killed so that it cannot go on
    // running after the load was refused.
    if (VeskoVirtualMachine::threadList[slot].inUse()) VeskoVirtualMachine::killThread(slot);
    if (result == eProcessTick_Completed) return true;
    if (result == eProcessTick_Idle)
        error = "Error calling initialization function.  "
                "Initialization function thread didn't finish immediately, and entered idle state??";
    else {
        // The reason may be a script's text of any length: appended, not formatted.
        error = "Error calling initialization function.  Thread didn't complete successfully.  ";
        error += reason;
    }
    return false;
}

// Not part of loadFromStream; it is called separately. An entry tagged "guard" is exported with
// the declaration "CDialogDatabaseEntry guard". Entries exported before a failure stay until
// freeMemory.
bool VeskoProgram::loadDialogDatabase(String& error)
{
    if (!dialogDatabase || !dialogDatabase->load(name, error)) return false;
    for (int i = 0; i < dialogDatabase->getCount(); ++i) {
        const CDialogDatabaseEntry& entry = dialogDatabase->getEntry(i);
        char declaration[kVeskoErrorBufferSize];
        std::__zel_snprintf(declaration, sizeof(declaration), "CDialogDatabaseEntry %s", (const char*)entry.tag);
        char reason[kVeskoErrorBufferSize];
        // The entry's own address is exported, not a copy, so the database must stay loaded as
        // long as scripts can reach the variable.
        if (!VeskoVirtualMachine::exportGlobalVariable(declaration, const_cast<CDialogDatabaseEntry*>(&entry), this,
                                                       reason)) {
            error = reason;
            return false;
        }
    }
    return true;
}

// The order matters: threads stop before the things they use go away, destructors and strings are
// dealt with while the data segment still exists, and exports are removed before the dialog
// entries they point to. Counts and bases are reset, so a second call does not free the blocks
// again.
void VeskoProgram::freeMemory()
{
    if (VeskoVirtualMachine::threadList) {
        for (int i = 0; i < kVeskoMaxThreads; ++i)
            if (VeskoVirtualMachine::threadList[i].inUse() && VeskoVirtualMachine::threadList[i].program == this)
                VeskoVirtualMachine::killThread(i);
    }
    // Last in, first out, so variables are destroyed in the reverse order of their entries. The
    // count drops before the destructor is called, so an entry already taken is not run twice.
    while (destructorCount > 0) {
        const VeskoDestructorStackEntry entry = destructorStack[--destructorCount];
        VeskoVirtualMachine::destructVariableOrWarn(entry);
    }
    // Must be fetched while dataBase is still set.
    uint8_t* segment = getDataSegment();
    while (stringCount > 0) {
        --stringCount;
        if (segment) reinterpret_cast<String*>(segment + 4 * stringCount)->empty();
    }
    if (index >= 0 && VeskoVirtualMachine::exportList) {
        VeskoVirtualMachine::removeProgramSpecialVariables(index);
        VeskoVirtualMachine::removeProgramExports(index);
    }
    parentName[0] = 0;
    if (codeBase >= 0) {
        // A thread without a program that still points here meets RET.
        std::memset(VeskoVirtualMachine::code + codeBase, 0, sizeof(uint16_t) * codeSize);
        veskoForgetCode(codeBase, codeSize);
        VeskoVirtualMachine::vmCodeHeap.freeMemory(static_cast<unsigned long>(codeBase));
    }
    if (dataBase >= 0) VeskoVirtualMachine::vmDataHeap.freeMemory(static_cast<unsigned long>(dataBase));
    codeBase = -1;
    dataBase = -1;
    codeSize = 0;
    dataSize = 0;
    stringCount = 0;
    // Frees only the contents; the object itself stays for another load and goes with the
    // destructor.
    if (dialogDatabase) dialogDatabase->freeMemory();
}

// Does nothing unless every check passes, since frame holds an address written by script code. The
// words are copied with memcpy, so neither the frame nor the cell is read through a pointer of
// another type.
void VeskoProgram::stringDestructor(void* frame)
{
    if (!frame) return;
    uint32_t address;
    std::memcpy(&address, frame, 4);
    // The cell's address and text come from a script: only a string cell
    // holding a text a string holds now is released.
    if (!address || !isVeskoStringCell(address) || !isVeskoScriptMemory(address, 4)) return;
    uint32_t text;
    std::memcpy(&text, wordToPtr(address), 4);
    if (text != 0 && isVeskoScriptText(text)) reinterpret_cast<String*>(wordToPtr(address))->empty();
}
