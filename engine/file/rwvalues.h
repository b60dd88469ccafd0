// Text forms of the property value types whose owners sit above the
// foundation, so that the property text reader and writer (and entity
// property reflection) can read and write them:
//
//   type                      owner and who installs its pair
//   HActor                    game framework: installEntityTextForms
//   CEventCommand/Condition   game framework: installEntityTextForms
//   CModelInstance            renderer (rigid model instances)
//   CDFMInstance              animation (deformable model instances)
//   textureStruct             renderer (texture table)
//   CKeyFramedARGB            renderer (key-framed colours)
//
// Each owner installs its pair in the program's start-up, before anything
// is read. A type whose owner is not part of the program has no pair:
// reading or writing one of its values fails with "No text form installed
// for <type> values", and missingTextValueForms() names such types. Main thread; filled at start-up, read afterwards.
#pragma once

#include "engine/core/qmstring.h"

class CInStream;
class COutStream;

enum ETextValueType {
    eTextValue_HActor = 0,
    eTextValue_CEventCommand,
    eTextValue_CEventCondition,
    eTextValue_CModelInstance,
    eTextValue_CDFMInstance,
    eTextValue_textureStruct,
    eTextValue_CKeyFramedARGB,
    eTextValue_Count
};

// Reads a value from a property's value stream (its first line, or the
// whole stream for key-framed colours); false with the error set.
typedef bool (*TextValueReader)(CInStream& in, void* value, String& error);
// Prints the raw value into a property's value stream.
typedef bool (*TextValueWriter)(COutStream& out, const void* value, String& error);

struct STextValueForm {
    TextValueReader read;
    TextValueWriter write;
};

// Installs (or, with nulls, removes) the pair of a type.
void setTextValueForm(ETextValueType type, TextValueReader read, TextValueWriter write);
STextValueForm getTextValueForm(ETextValueType type);
// "HActor", "textureStruct", ...
const char* getTextValueTypeName(ETextValueType type);

// Through the installed pair; without one, "No text form installed for %s
// values".
bool readTextValue(ETextValueType type, CInStream& in, void* value, String& error);
bool writeTextValue(ETextValueType type, COutStream& out, const void* value, String& error);

// The types without a pair, comma-separated ("" when every type has one).
void missingTextValueForms(String& names);

// The texture name field of a texture record holds this many bytes.
constexpr int kTextureNameSize = 256;
// The texture text form's rule, for the owner's pair: the value's first
// line into name (kTextureNameSize bytes); a name of 256 characters or more
// fails with "Filename is too long to be stored as a texture name".
bool readText_textureName(CInStream& in, char* name, String& error);
