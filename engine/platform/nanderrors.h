// The engine's storage result codes and the mapping of the console's flash
// (NAND) results onto them.
//
// Engine codes are 0 (nothing to report) or negative. Results the save flow
// can act on (busy, corrupt data, no space, too many files) get their own
// code; results that say nothing about the medium map to 0, and a result the
// console does not define is a fatal report. Storage operations that fail
// with a result mapping to 0 answer kStorageErrorFailed instead, so a failed
// operation never reads as success.
#pragma once

const int kStorageErrorNone = 0;
// An operation failed for a reason without a code of its own.
const int kStorageErrorFailed = -1;
const int kStorageErrorNoSpace = -3;       // no free blocks
const int kStorageErrorBusy = -6;
const int kStorageErrorCorrupt = -7;       // ECC or authentication failure, bad header
const int kStorageErrorDamaged = -8;       // the flash reports itself corrupt
const int kStorageErrorTooManyFiles = -11;

// The engine code of a NAND result (a byte count or NAND_RESULT_*); an
// undefined result is fatal ("Unknown NAND error code %d\n").
int checkNandErrors(int nandResult);
// As checkNandErrors, but kStorageErrorFailed where that gives 0 for a
// negative result: the code of a call that failed.
int nandFailureCode(int nandResult);
