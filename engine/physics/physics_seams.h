// The seams of the collision and physics libraries: every entry of the
// tables through which they reach the modules above them, with the module
// that fills it and whether that module is part of this program yet. (The
// framework's own tables, some of whose entries the physics serves, are
// listed with the framework.)
//
// The filling module installs its entries in the program's start-up (or,
// inside the physics itself, when the physics starts); tests may install
// fakes. checkPhysicsSeams, run by the program after its start-up in debug
// builds, reports every entry whose module is built but left it empty. When
// a module that is not built yet arrives, it fills its entries and its rows
// here turn to built. Main thread only.
#pragma once

struct SPhysicsSeam {
    const char* table;     // the global table, e.g. "gPhysicsFileHooks"
    const char* entry;     // the entry's name in it
    const char* filledBy;  // the module that fills it
    bool built;            // that module is in this program: the entry must be filled
    bool (*isFilled)();
};

// The rows, in table order, and their number.
const SPhysicsSeam* getPhysicsSeams(int* count);
// Reports every built entry left empty on the console's debug output
// ("Seam %s.%s is empty (filled by %s)") and returns their number.
int checkPhysicsSeams();
