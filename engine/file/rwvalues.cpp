// The table of text forms of value types owned above the foundation.
#include "engine/file/rwvalues.h"

#include "engine/file/rwbase.h"

#include <cstring>

namespace {

// Routes the text form of a value through a table of function pointers indexed by value type. The
// CRWBase entry points at the end pass their type's index and an untyped pointer to readTextValue
// or writeTextValue, which fetch the installed pair and either call it or fail with a message. The
// table has static storage, so its pointers are null until setTextValueForm fills them, and
// nothing locks it.
STextValueForm gForms[eTextValue_Count];

// Indexed by ETextValueType, so the order must follow the enum; these names also end up in error
// messages.
const char* const kTypeNames[eTextValue_Count] = {
    "HActor", "CEventCommand", "CEventCondition", "CModelInstance", "CDFMInstance", "textureStruct", "CKeyFramedARGB",
};

// The cast to int makes a negative value fail even if the enum's underlying type is unsigned.
bool validType(ETextValueType type)
{
    return (int)type >= 0 && type < eTextValue_Count;
}

bool notInstalled(ETextValueType type, String& error)
{
    error.printf("No text form installed for %s values", getTextValueTypeName(type));
    return false;
}

} // namespace

// An invalid type is ignored without notice. Both halves are replaced together, so a null passed
// for one removes that direction.
void setTextValueForm(ETextValueType type, TextValueReader read, TextValueWriter write)
{
    if (validType(type))
        gForms[type] = STextValueForm{read, write};
}

// An invalid type yields a null pair, so callers need to test only the function pointer.
STextValueForm getTextValueForm(ETextValueType type)
{
    return validType(type) ? gForms[type] : STextValueForm{nullptr, nullptr};
}

const char* getTextValueTypeName(ETextValueType type)
{
    return validType(type) ? kTypeNames[type] : "unknown";
}

bool readTextValue(ETextValueType type, CInStream& in, void* value, String& error)
{
    STextValueForm form = getTextValueForm(type);
    // Only the read half is tested, so a type with just a reader still reads, though
    // missingTextValueForms lists it.
    return form.read ? form.read(in, value, error) : notInstalled(type, error);
}

bool writeTextValue(ETextValueType type, COutStream& out, const void* value, String& error)
{
    STextValueForm form = getTextValueForm(type);
    return form.write ? form.write(out, value, error) : notInstalled(type, error);
}

void missingTextValueForms(String& names)
{
    names = "";
    for (int i = 0; i < eTextValue_Count; ++i) {
        if (gForms[i].read && gForms[i].write)
            continue;
        // With only the first and third types lacking a pair, the result is "HActor,
        // CEventCondition".
        if (!names.isEmpty())
            names += ", ";
        names += kTypeNames[i];
    }
}

bool readText_textureName(CInStream& in, char* name, String& error)
{
    // Reading into a full line buffer first lets an overlong name be reported instead of cut, and
    // leaves name untouched on failure.
    char text[CRWBase::kLineBufferSize];
    if (!CRWBase::readText_cstring(in, text, CRWBase::kLineBufferSize - 1, error))
        return false;
    // 255 characters plus the terminating zero just fit; 256 do not.
    if ((int)std::strlen(text) >= kTextureNameSize) {
        error = "Filename is too long to be stored as a texture name";
        return false;
    }
    std::strcpy(name, text);
    return true;
}

// ---- CRWBase's typed entry points of these types -----------------------------

#define TEXT_VALUE_PAIR(name, type, kind)                                                                   \
    bool CRWBase::readText_##name(CInStream& in, type* value, String& error)                               \
    {                                                                                                       \
        return readTextValue(kind, in, value, error);                                                       \
    }                                                                                                       \
    bool CRWBase::writeText_##name(COutStream& out, const type* value, String& error)                      \
    {                                                                                                       \
        return writeTextValue(kind, out, value, error);                                                     \
    }

// The value travels as void*, so the compiler cannot catch a kind that does not match its type;
// the two must be kept paired by hand.
TEXT_VALUE_PAIR(HActor, CEntityHandle<CActor>, eTextValue_HActor)
TEXT_VALUE_PAIR(CEventCommand, CEventCommand, eTextValue_CEventCommand)
TEXT_VALUE_PAIR(CEventCondition, CEventCondition, eTextValue_CEventCondition)
TEXT_VALUE_PAIR(CModelInstance, CModelInstance, eTextValue_CModelInstance)
TEXT_VALUE_PAIR(CDFMInstance, CDeformableModelInstance, eTextValue_CDFMInstance)
TEXT_VALUE_PAIR(textureStruct, textureStruct, eTextValue_textureStruct)
TEXT_VALUE_PAIR(CKeyFramedARGB, CKeyFramedARGB, eTextValue_CKeyFramedARGB)

#undef TEXT_VALUE_PAIR
