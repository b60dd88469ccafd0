// Text readers and writers of the property types that belong to modules
// above the entity layer: rigid model instances, deformable model
// instances, textures and key-framed colours. Each module installs its pair
// when it starts; the entity layer then dispatches properties of that type
// to it. A property of a type whose module has installed nothing fails to
// read or write with a message naming the type.
#pragma once

#include "engine/core/qmstring.h"

class CInStream;
class COutStream;

// Reads a value from a property's value stream into the member.
typedef bool (*EntityPropertyTextReader)(CInStream& in, void* member, String& error);
// Prints the member's raw value into a property's value stream.
typedef bool (*EntityPropertyTextWriter)(COutStream& out, const void* member, String& error);

struct SEntityPropertyTextHandler {
    EntityPropertyTextReader read;
    EntityPropertyTextWriter write;
};

// Installs (or, with nulls, removes) the pair for eDataType_CModelInstance,
// eDataType_CDFMInstance, eDataType_Texture (which also serves the second
// texture type) or eDataType_CKeyFramedARGB; false for any other type.
bool setEntityPropertyTextHandler(int dataType, EntityPropertyTextReader read, EntityPropertyTextWriter write);
// The installed pair of a type (both null when none).
SEntityPropertyTextHandler getEntityPropertyTextHandler(int dataType);
