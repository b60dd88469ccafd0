// Output helpers shared by the codecs: each keeps the codec protocol (1
// done, 2 output full with nothing lost, 0 error) for one common way of
// writing.
#pragma once

#include <cstdint>

class CInStream;
class COutStream;

// Writes `size` bytes whole, or withdraws the part written with a seek back
// so that the codec can write them again later: 1, 2 or 0.
int writeWholeOrNothing(COutStream& out, const void* data, int size);
// Writes data[done..size) as far as the output takes it, advancing `done`:
// 1 all written, 2 output full, 0 error.
int writeAsFarAsPossible(COutStream& out, const uint8_t* data, int size, int& done);
// Writes the held byte (-1 for none) and clears it: 1, 2 or 0.
int writeHeldByte(COutStream& out, int& held);
// After the output refused byte c taken from `in` (putChar's result r):
// gives the byte back and returns 2 for a full output, 0 when the byte
// cannot be given back or the output failed.
int giveBackRefusedByte(CInStream& in, int c, int r);
// Writes held bytes data[start .. end) as far as the output takes them
// (start follows); once all are written both go back to 0. 1 done, 2 output
// full, 0 error.
int writeHeldBytes(COutStream& out, const uint8_t* data, int& start, int& end);
