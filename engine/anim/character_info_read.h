// Field readers of the character info file (".cib") and its chunk.
#pragma once

#include <cstdint>

class CInStream;
class String;

// A little-endian field; a field the data no longer holds keeps its value.
void readCibInt(CInStream& stream, int32_t* value);
void readCibShort(CInStream& stream, int16_t* value);
// A zero-ended string (the end of the data also ends it); characters past
// kCibStringMax are read and dropped.
constexpr int kCibStringMax = 255;
void readCibString(CInStream& stream, String& out);
// Bytes left in the stream; INT32_MAX when its length is unknown.
int cibBytesLeft(CInStream& stream);
// A count of records of at least `minBytes` each: negative or more than the
// data can hold is fatal, naming `what`.
void checkCibCount(CInStream& stream, int count, int minBytes, const char* what);
