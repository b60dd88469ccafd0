// Tweakable global variables: the registry through which subsystems expose
// tuning values (an int, a float, a bool or a signed byte living in the
// subsystem) under a category and a name, with a range and a step, for the
// developer menus and the tweak file.
//
// The table points at the variables and never owns their storage: a
// registrant that goes away removes its variables first. A (category, name)
// pair names one variable; both compare ignoring case. The tables are fixed
// (kMaxGlobalVarCategories categories, kMaxGlobalVariables variables); a
// registration that does not fit returns null and the value is simply not
// tweakable. The tweak file kTweakFileName sets persistent variables at
// start-up: a "[category]" line opens a group, "Name = value" lines under
// it set variables; every other line is ignored. Main thread only.
#pragma once

#include "engine/core/qmstring.h"

#include <cstdint>

class CInStream;

constexpr int kMaxGlobalVarCategories = 128;
constexpr int kMaxGlobalVariables = 1280;
// Longest category or variable name the tweak file can set.
constexpr int kMaxGlobalVarNameLength = 63;
// Longest tweak file line, in characters.
constexpr int kMaxTweakLineLength = 511;
constexpr const char* kTweakFileName = "data\\tweak.txt";

// How the developer menu shows a float; the table only stores it.
enum EUnitDimension {
    eUnitDimension_None = 0,
    eUnitDimension_Distance = 1,
    eUnitDimension_Angle = 2,
    eUnitDimension_Time = 3,
};

enum EGlobalVarType {
    eGlobalVarType_None = 0,  // free record
    eGlobalVarType_Int = 1,
    eGlobalVarType_Float = 2,
    eGlobalVarType_Bool = 3,
    eGlobalVarType_Int8 = 5,  // signed 8-bit integer
};

enum {
    kGlobalVarPersistent = 1,  // the tweak file may set it
};

class CGlobalVariable;
typedef void (*GlobalVarCallback)(CGlobalVariable*);

class CGlobalVariable {
public:
    const char* category = "";  // the category slot's name text; "" when free
    FastString name;
    int type = eGlobalVarType_None;
    void* pointer = nullptr;  // the registered variable; null marks a free record
    int flags = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;  // value at registration, or last set from the tweak file
    float step = 0.0f;
    uint8_t menuByte = 0;  // developer menu state, cleared with the record
    int unit = eUnitDimension_None;
    GlobalVarCallback callback = nullptr;  // called after each set

    bool isPersistent() const { return (flags & kGlobalVarPersistent) != 0; }
    // The variable's current value as a float.
    float getValue() const;
    // Clears the record (it becomes free).
    void clear();
};

class CGlobalVarTable {
public:
    struct SCategory {
        FastString name;  // empty while the slot is free
        int flags = 1;
    };

    // The tables are built empty by the static initialiser.
    void init() {}
    void kill() { removeAll(true); }

    // Registers a variable; an existing (category, name) only takes the new
    // pointer. Null when the category or variable table is full, or for a
    // null pointer or an unknown type.
    CGlobalVariable* insert(const char* category, const char* name, void* pointer, int type, float minimum,
                            float maximum, float step, bool persistent, EUnitDimension unit,
                            GlobalVarCallback callback);

    CGlobalVariable* insertFloat(const char* category, const char* name, float* value, float minimum,
                                 float maximum, float step, EUnitDimension unit);
    CGlobalVariable* insertPersistentFloat(const char* category, const char* name, float* value, float minimum,
                                           float maximum, float step, EUnitDimension unit);
    CGlobalVariable* insertInt(const char* category, const char* name, int* value, int minimum, int maximum,
                               int step);
    CGlobalVariable* insertPersistentInt(const char* category, const char* name, int* value, int minimum,
                                         int maximum, int step);
    CGlobalVariable* insertBool(const char* category, const char* name, bool* value);
    CGlobalVariable* insert(const char* category, const char* name, bool* value);
    CGlobalVariable* insertPersistentBool(const char* category, const char* name, bool* value);

    // Clears the variable's record; frees its category when no other
    // variable uses it.
    void remove(const char* category, const char* name);
    // Clears every record (with false, the persistent ones stay), then frees
    // the categories no remaining variable uses.
    void removeAll(bool everything);

    // Writes value into the variable by its type (ints truncate toward zero,
    // bools are value != 0), optionally makes it the default, then calls the
    // callback. Nothing when there is no such variable.
    void set(const char* category, const char* name, float value, bool alsoDefault);

    CGlobalVariable* findMember(const char* category, const char* name);

    // Reads the tweak file; gTweakFileInUse tells whether it was found.
    void loadIni();
    // Parses tweak file text from an open stream.
    void loadIni(CInStream& stream);

    const SCategory& getCategory(int index) const { return globalVarTable[index]; }
    const CGlobalVariable& getVariable(int index) const { return variableTable[index]; }

private:
    SCategory* findCategory(const char* category);
    // Empties the category's slot when no record names it any more.
    void releaseCategoryIfUnused(const char* category);

    SCategory globalVarTable[kMaxGlobalVarCategories];
    CGlobalVariable variableTable[kMaxGlobalVariables];
};

extern CGlobalVarTable* gGVars;
// True while the tweak file was found.
extern bool gTweakFileInUse;
