// Reads one property value with every typed text reader of CRWBase, each
// from the value's start: what the reader fuzzing walks do with a value.
#pragma once

class CInStream;

void readValueWithEveryType(CInStream& value);
