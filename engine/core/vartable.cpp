/*
 * Keeps variables and category names in two fixed arrays and finds both by linear scan.
 * Registration goes through the general insert, which claims a category slot and then a record
 * whose category pointer refers to that slot's text. A slot therefore has to outlive its last
 * record, and remove and removeAll clear records before they release slots. Loading the tweak file
 * reads it whole into memory, parses it line by line and writes through set, so a variable must be
 * registered before the load to receive its value.
 */
#include "engine/core/vartable.h"

#include "engine/core/heap.h"
#include "engine/core/strutil.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/mathutil.h"
#include "engine/platform/gtfo.h"

#include <cstdio>
#include <cstring>

namespace {

CGlobalVarTable theGlobalVarTable;

// These are the types getValue can read and set can write; a new type needs a case in both as well
// as here. The value 4 is not a type and is refused.
bool knownType(int type)
{
    return type == eGlobalVarType_Int || type == eGlobalVarType_Float || type == eGlobalVarType_Bool ||
           type == eGlobalVarType_Int8;
}

}  // namespace

CGlobalVarTable* gGVars = &theGlobalVarTable;
bool gTweakFileInUse = false;

// Ints beyond 2^24 lose precision, as a float no longer holds every whole number there: 16777217
// reads as 16777216. A free record reads as 0.
float CGlobalVariable::getValue() const
{
    if (!pointer)
        return 0.0f;
    switch (type) {
    case eGlobalVarType_Int: return float(*static_cast<const int*>(pointer));
    case eGlobalVarType_Float: return *static_cast<const float*>(pointer);
    case eGlobalVarType_Bool: return *static_cast<const bool*>(pointer) ? 1.0f : 0.0f;
    case eGlobalVarType_Int8: return float(*static_cast<const int8_t*>(pointer));
    default: return 0.0f;
    }
}

void CGlobalVariable::clear()
{
    // Points at a literal, so a freed record keeps no pointer into a slot that may be emptied and
    // reused.
    category = "";
    name.empty();
    type = eGlobalVarType_None;
    pointer = nullptr;
    flags = 0;
    minimum = maximum = defaultValue = step = 0.0f;
    menuByte = 0;
    unit = eUnitDimension_None;
    callback = nullptr;
}

CGlobalVarTable::SCategory* CGlobalVarTable::findCategory(const char* category)
{
    for (SCategory& slot : globalVarTable)
        if (!slot.name.isEmpty() && __zel_stricmp(slot.name, category) == 0)
            return &slot;
    return nullptr;
}

CGlobalVariable* CGlobalVarTable::findMember(const char* category, const char* name)
{
    if (!category || !name)
        return nullptr;
    // A cleared record still has comparable empty strings, so the pointer test is what keeps free
    // records out of the result.
    for (CGlobalVariable& v : variableTable)
        if (v.pointer && __zel_stricmp(v.category, category) == 0 && __zel_stricmp(v.name, name) == 0)
            return &v;
    return nullptr;
}

CGlobalVariable* CGlobalVarTable::insert(const char* category, const char* name, void* pointer, int type,
                                         float minimum, float maximum, float step, bool persistent,
                                         EUnitDimension unit, GlobalVarCallback callback)
{
    if (!category || !name || !pointer || !knownType(type))
        return nullptr;
    SCategory* slot = findCategory(category);
    if (!slot) {
        for (SCategory& free : globalVarTable) {
            if (free.name.isEmpty()) {
                slot = &free;
                slot->name = category;
                break;
            }
        }
        if (!slot)
            return nullptr;
    }

    // Registering again moves only the pointer; type, range, flags, default and callback stay. The
    // new variable must have the recorded type, since getValue and set go on accessing it by that.
    if (CGlobalVariable* existing = findMember(category, name)) {
        existing->pointer = pointer;
        return existing;
    }
    for (CGlobalVariable& v : variableTable) {
        if (v.pointer)
            continue;
        v.clear();
        // Borrowed from the slot, in the spelling that first claimed it: after "Camera", a
        // variable registered under "camera" also shows "Camera".
        v.category = slot->name;
        v.name = name;
        v.pointer = pointer;
        v.type = type;
        v.minimum = minimum;
        v.maximum = maximum;
        v.step = type == eGlobalVarType_Bool ? 1.0f : step;
        v.flags = persistent ? kGlobalVarPersistent : 0;
        v.unit = type == eGlobalVarType_Float ? unit : eUnitDimension_None;
        v.callback = callback;
        // Taken last because getValue reads through the pointer and type set above.
        v.defaultValue = v.getValue();
        return &v;
    }
    // No free record: a category taken for this variable alone goes again.
    releaseCategoryIfUnused(slot->name);
    return nullptr;
}

CGlobalVariable* CGlobalVarTable::insertFloat(const char* category, const char* name, float* value, float minimum,
                                              float maximum, float step, EUnitDimension unit)
{
    return insert(category, name, value, eGlobalVarType_Float, minimum, maximum, step, false, unit, nullptr);
}

CGlobalVariable* CGlobalVarTable::insertPersistentFloat(const char* category, const char* name, float* value,
                                                        float minimum, float maximum, float step,
                                                        EUnitDimension unit)
{
    return insert(category, name, value, eGlobalVarType_Float, minimum, maximum, step, true, unit, nullptr);
}

CGlobalVariable* CGlobalVarTable::insertInt(const char* category, const char* name, int* value, int minimum,
                                            int maximum, int step)
{
    return insert(category, name, value, eGlobalVarType_Int, float(minimum), float(maximum), float(step), false,
                  eUnitDimension_None, nullptr);
}

CGlobalVariable* CGlobalVarTable::insertPersistentInt(const char* category, const char* name, int* value,
                                                      int minimum, int maximum, int step)
{
    return insert(category, name, value, eGlobalVarType_Int, float(minimum), float(maximum), float(step), true,
                  eUnitDimension_None, nullptr);
}

CGlobalVariable* CGlobalVarTable::insertBool(const char* category, const char* name, bool* value)
{
    return insert(category, name, value, eGlobalVarType_Bool, 0.0f, 1.0f, 1.0f, false, eUnitDimension_None,
                  nullptr);
}

CGlobalVariable* CGlobalVarTable::insert(const char* category, const char* name, bool* value)
{
    return insertBool(category, name, value);
}

CGlobalVariable* CGlobalVarTable::insertPersistentBool(const char* category, const char* name, bool* value)
{
    return insert(category, name, value, eGlobalVarType_Bool, 0.0f, 1.0f, 1.0f, true, eUnitDimension_None,
                  nullptr);
}

void CGlobalVarTable::releaseCategoryIfUnused(const char* category)
{
    for (const CGlobalVariable& v : variableTable)
        if (v.pointer && __zel_stricmp(v.category, category) == 0)
            return;
    if (SCategory* slot = findCategory(category))
        slot->name.empty();
}

void CGlobalVarTable::remove(const char* category, const char* name)
{
    CGlobalVariable* v = findMember(category, name);
    if (!v)
        return;
    // Cleared first, or the record itself would still count as a user of its category.
    v->clear();
    releaseCategoryIfUnused(category);
}

void CGlobalVarTable::removeAll(bool everything)
{
    for (CGlobalVariable& v : variableTable)
        if (everything || !v.isPersistent())
            v.clear();
    for (SCategory& slot : globalVarTable) {
        if (slot.name.isEmpty())
            continue;
        // Checked after the clearing pass: one remaining persistent variable keeps the slot, whose
        // text its record points at.
        bool used = false;
        for (const CGlobalVariable& v : variableTable)
            used = used || (v.pointer && __zel_stricmp(v.category, slot.name) == 0);
        if (!used)
            slot.name.empty();
    }
}

// The value is not clamped to minimum and maximum; a caller that wants the range kept has to clamp
// first.
void CGlobalVarTable::set(const char* category, const char* name, float value, bool alsoDefault)
{
    CGlobalVariable* v = findMember(category, name);
    if (!v)
        return;
    switch (v->type) {
    case eGlobalVarType_Float: *static_cast<float*>(v->pointer) = value; break;
    case eGlobalVarType_Int: *static_cast<int*>(v->pointer) = truncateToInt32(value); break;
    case eGlobalVarType_Bool: *static_cast<bool*>(v->pointer) = value != 0.0f; break;
    // Only the low eight bits are kept, so values wrap: 200 is 0xC8 and is stored as -56, 300 is
    // stored as 44.
    case eGlobalVarType_Int8: *static_cast<int8_t*>(v->pointer) = int8_t(truncateToInt32(value) & 0xFF); break;
    default: break;
    }
    if (alsoDefault)
        v->defaultValue = value;
    // Called last, so the callback sees the new value and default.
    if (v->callback)
        v->callback(v);
}

void CGlobalVarTable::loadIni()
{
    gTweakFileInUse = false;
    SFileInfo info;
    info.setName(nullptr, kTweakFileName);
    if (!getFileInfo(&info))
        return;
    gTweakFileInUse = true;

    CInStreamFile file;
    if (!file.open(info, eFileMode_Binary)) {
        gTweakFileInUse = false;
        return;
    }
    file.seek(0, 2);
    int length = file.tell();
    file.seek(0, 0);
    // An empty file sets nothing but still counts as found, so gTweakFileInUse stays true.
    if (length <= 0)
        return;

    char* text = static_cast<char*>(ourMalloc2(length + 1));
    if (!text)
        GTFO("Out of memory");
    int got = file.read(text, length);
    // A failed read counts as no text; a negative count would put the terminator before the
    // buffer.
    if (got < 0)
        got = 0;
    text[got] = 0;
    file.close();

    // The stream works on text, so the buffer is freed only after the stream is closed.
    CInStreamMemory stream(text, got);
    loadIni(stream);
    stream.close();
    ourFree2(text);
}

void CGlobalVarTable::loadIni(CInStream& stream)
{
    char line[kMaxTweakLineLength + 1];
    char category[kMaxGlobalVarNameLength + 1] = "";
    bool categoryOpen = false;
    for (;;) {
        int got = stream.getLine(line, sizeof(line));
        if (got < 0)
            break;
        trimSpace(line);
        if (line[0] == '[') {
            char* close = std::strchr(line, ']');
            // A header without its closing bracket is ignored and the previous group stays open.
            if (!close)
                continue;
            *close = 0;
            trimSpace(line + 1);
            // A name too long for any variable opens a group nothing matches.
            categoryOpen = std::strlen(line + 1) <= size_t(kMaxGlobalVarNameLength);
            // For a name that is too long, category keeps its old text, and categoryOpen alone
            // stops the lines that follow from setting the old group's variables.
            if (categoryOpen)
                std::strcpy(category, line + 1);
            continue;
        }
        if (!line[0] || !categoryOpen)
            continue;
        char name[kMaxTweakLineLength + 1];
        float value = 0.0f;
        // The width 511 equals kMaxTweakLineLength and must change with it, as name holds one
        // character more. "Speed = 2.5" gives the name "Speed " and the value 2.5; "Flag = true"
        // has no number, yields one field and is skipped.
        if (std::sscanf(line, "%511[^=]=%f", name, &value) != 2)
            continue;
        trimSpace(name);
        if (std::strlen(name) > size_t(kMaxGlobalVarNameLength))
            continue;
        CGlobalVariable* v = findMember(category, name);
        if (v && v->isPersistent())
            set(category, name, value, true);
    }
}
