// The small text conversions of the save banner: Latin-1 to UTF-8, and one
// UTF-8 sequence to a UTF-16 unit with the legality rules of the Unicode
// reference converter.
//
// convertAsciiStringToUTF8String returns one static buffer, overwritten by
// the next call; it is used on the main thread only.
#pragma once

// Size of convertAsciiStringToUTF8String's buffer.
const int kUTF8BufferSize = 400;

// Latin-1 text as UTF-8 (bytes from 0x80 become two bytes), cut so that it
// fits the buffer with its terminator.
char* convertAsciiStringToUTF8String(const char* text);
// Decodes the sequence at p, moves p past it and returns its value cut to
// 16 bits; an illegal sequence (one cut short by the terminator included)
// gives 'A' and leaves p where it is.
unsigned short ConvertUTF8toUTF16(const unsigned char*& p);
// True when the length bytes at source form one legal UTF-8 sequence.
bool IsLegalUTF8(const unsigned char* source, int length);
