// VeskoProgram: one compiled script program loaded into the virtual machine.
//
// A program's instructions live in the machine's shared code space, its
// globals and string constants in the shared data space (string constant k
// at byte 4k of the segment), and its symbols in the machine's export table
// under the program's index. Programs are created, found and deleted by
// VeskoVirtualMachine; a program is loaded once from "world\<name>.vesko"
// (line-oriented text: a three-line header, then STRINGS, ASSUMPTIONS,
// EXPORTS, CODE and FIXUPS sections up to "END PROGRAM"), linked, and its
// initialisation function "__<name>_init" is run. Every count, offset and
// width read from the file is checked before it is used: a bad file fails
// with an error text and never writes outside the program's own blocks.
// Before the program runs, its linked code is verified (verifyCode): branch
// targets on instructions of the program, direct calls to a function of a
// loaded program or to an exported native, code exports on instructions,
// and every ENDTRY closing a TRY before it.
// freeMemory releases everything the program holds in the machine.
// Main thread only.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/script/vesko_defs.h"

class CDialogDatabase;
class CInStream;
class CInStreamText;

// One patch read from the FIXUPS section.
struct VeskoLinkageFixup {
    int32_t address;     // instruction-word offset within the program
    bool is16Bit;        // one word instead of a high/low word pair
    char symbolName[kVeskoMaxLine + 1];
};

class VeskoProgram {
public:
    // Format version of program files this loader reads.
    static const int kFileVersion = 1;

    VeskoProgram();
    ~VeskoProgram();

    // Opens "world\<name>.vesko" and loads it.
    bool load(String& error);
    // Reads, links and initialises the program.
    bool loadFromStream(CInStream& stream, String& error);
    // Takes the code and data blocks from the machine's heaps.
    bool allocVmMemory(String& error);
    // Adds a symbol's value into the code; a null symbol is looked up by name.
    bool applyOneFixup(const VeskoLinkageFixup& fixup, String& error, const VeskoExport* symbol);
    // Runs "__<name>_init" to completion.
    bool runInitializationFunction(String& error);
    // "__<name>_data".
    FastString getDataSegmentLinkageFixupName() const;
    // "__<name>_init", or "void __<name>_init()" with the signature.
    FastString getInitFunctionName(bool withSignature) const;
    // Loads the program's dialog database and exports its entries.
    bool loadDialogDatabase(String& error);
    // Releases everything held in the machine; keeps `name`.
    void freeMemory();

    // The native destructor of string variables: the frame's first word is
    // the string's address.
    static void stringDestructor(void* frame);

    // Native address of the first byte of the data segment (0 without one).
    uint8_t* getDataSegment() const;

    char name[kVeskoNameSize];
    char parentName[kVeskoNameSize];
    int32_t index;
    int32_t codeBase;
    int32_t codeSize;
    int32_t dataBase;
    int32_t dataSize;
    int32_t stringCount;
    CDialogDatabase* dialogDatabase;
    VeskoDestructorStackEntry destructorStack[kVeskoProgramDestructors];
    int32_t destructorCount;

private:
    struct SLoadContext;

    bool loadSections(CInStreamText& text, String& message);
    bool readStrings(SLoadContext& context, String& message);
    bool readAssumptions(SLoadContext& context, String& message);
    bool readExports(SLoadContext& context, String& message);
    bool readCode(SLoadContext& context, String& message);
    bool readFixups(SLoadContext& context, String& message);
    bool verifyCode(String& message) const;

    VeskoProgram(const VeskoProgram&) = delete;
    VeskoProgram& operator=(const VeskoProgram&) = delete;
};
