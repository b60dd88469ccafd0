// Mapping of NAND results onto the engine's storage codes.
#include "engine/platform/nanderrors.h"

#include "engine/platform/gtfo.h"
#include "sdk/nand/nand.h"

int checkNandErrors(int nandResult)
{
    // Has to come before the switch: a byte count such as 512 matches no case and would reach the
    // fatal default.
    if (nandResult >= 0)
        return kStorageErrorNone;  // success or a byte count
    switch (nandResult) {
    // These are failures as well, yet they give 0 here, so a caller that must tell them from
    // success uses nandFailureCode.
    case NAND_RESULT_ACCESS:
    case NAND_RESULT_ALLOC_FAILED:
    case NAND_RESULT_EXISTS:
    case NAND_RESULT_INVALID:
    case NAND_RESULT_MAXFD:
    case NAND_RESULT_NOEXISTS:
    case NAND_RESULT_NOTEMPTY:
    case NAND_RESULT_OPENFD:
    case NAND_RESULT_UNKNOWN:
    case NAND_RESULT_FATAL_ERROR:
        return kStorageErrorNone;
    case NAND_RESULT_BUSY:
        return kStorageErrorBusy;
    case NAND_RESULT_CORRUPT:
        return kStorageErrorDamaged;
    case NAND_RESULT_ECC_CRASH:
    case NAND_RESULT_AUTHENTICATION:
        return kStorageErrorCorrupt;
    case NAND_RESULT_MAXBLOCKS:
        return kStorageErrorNoSpace;
    case NAND_RESULT_MAXFILES:
        return kStorageErrorTooManyFiles;
    default:
        GTFO("Unknown NAND error code %d\n", nandResult);
    }
}

int nandFailureCode(int nandResult)
{
    int code = checkNandErrors(nandResult);
    // The sign of nandResult separates the two meanings of 0: NAND_RESULT_NOEXISTS becomes -1, a
    // count of 512 stays 0, and NAND_RESULT_BUSY keeps its -6.
    return code == kStorageErrorNone && nandResult < 0 ? kStorageErrorFailed : code;
}
