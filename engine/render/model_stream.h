// Reading helpers shared by the rigid model and collision mesh readers:
// little-endian words and floats, fixed name fields, and the test that the
// stream still holds a number of bytes before counts from a file are
// allocated for.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"

class CInStream;

// The reason given when a model stream ends inside a record.
extern const char* const kModelTruncated;
// Size of a name field in a model file, terminating zero included.
const int kModelNameField = 48;

bool readModelWords(CInStream& stream, int32_t* out, int count);
bool readModelFloats(CInStream& stream, float* out, int count);
// True when the stream's length is unknown or at least `bytes` remain.
bool modelStreamHolds(CInStream& stream, int64_t bytes);
// Reads a 48-byte name field into out (kModelNameField bytes). A field with
// no terminating zero sets "Name %s is %d characters long. Max is %d" and
// gives false, as does a short read (kModelTruncated).
bool readModelName(CInStream& stream, char* out, String& error);
// The name-length error for a name of `length` characters.
void setModelNameError(String& error, const char* name, int length);
