// Small script programs that drive actors through their exported methods:
// the program sets up a call frame on its stack, calls a native export by
// its key, and hands result cells to a native that keeps them for the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/vector.h"
#include "tests/support/vesko_builder.h"

namespace actor_test {

// Cells kept by "void keep(int)"; exported by ActorScriptProgram::exportKeep.
extern std::vector<uint32_t> gKeptCells;

class ActorScriptProgram {
public:
    // Exports "void keep(int value)" on the current script machine.
    static void exportKeep();

    // Stack cells.
    void word(int offset, uint32_t value);
    void pointer(int offset, const void* object);
    void number(int offset, float value);
    void vector(int offset, const CVector& v);
    // Copies `cells` cells.
    void copy(int to, int from, int cells);
    // The address of a string constant of the program.
    void text(int offset, const std::string& value);
    // Calls the native exported under the declaration (className null for
    // a global) with its frame at `offset`.
    void call(const char* className, const char* declaration, int offset);
    // Keeps `cells` cells from `offset` on.
    void keep(int offset, int cells = 1);
    // Calls a CActorBase method with a result (1 cell, or 3 for a vector)
    // on `object`, its arguments already in the frame at `offset`, and keeps
    // the result.
    void ask(int offset, const void* object, const char* declaration, int resultCells = 1);
    // Adds a script function exported under `key` that keeps the first
    // `cells` cells of its frame, and puts its code address into a cell.
    void keepingFunction(int offset, const std::string& key, int cells);

    // Loads the program as "actortest" and runs "void main()" to its end;
    // the result code, with the machine's error text in `error`.
    int run(std::string* error = nullptr);

private:
    VeskoAssembler code;
    VeskoProgramText programText;
    struct SFixup {
        char kind;
        std::string key;
        int at;
    };
    std::vector<SFixup> fixups;
    struct SFunction {
        std::string key;
        int cells;
    };
    std::vector<SFunction> functions;
    int stringCount = 0;
};

}  // namespace actor_test
