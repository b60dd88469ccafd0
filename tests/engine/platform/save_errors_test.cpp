// Flash results become the engine's storage codes, alone and through the
// save operations.
#include "engine/platform/nanderrors.h"
#include "engine/platform/savefile.h"
#include "engine/platform/storagedevice.h"
#include "sdk/nand/control.h"
#include "tests/support/nand_scratch.h"
#include "tests/support/save_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how raw NAND results become engine storage codes, first by calling the mapping functions
// directly, then by making single flash operations fail with the same results. The kMappings table
// drives both halves, so a new row is tried in the direct tests and in the open, read and write
// paths. The fixture tests skip rows with a result of zero or more, since those are not failures.
struct MappingCase {
    int nandResult;
    // Zero beside a negative result does not mean success: the engine has no code of its own for
    // that failure.
    int engineCode;
};

const MappingCase kMappings[] = {
    {29344, 0},
    {1, 0},
    {NAND_RESULT_OK, 0},
    {NAND_RESULT_ACCESS, 0},
    {NAND_RESULT_ALLOC_FAILED, 0},
    {NAND_RESULT_BUSY, -6},
    {NAND_RESULT_CORRUPT, -8},
    {NAND_RESULT_ECC_CRASH, -7},
    {NAND_RESULT_EXISTS, 0},
    {NAND_RESULT_INVALID, 0},
    {NAND_RESULT_MAXBLOCKS, -3},
    {NAND_RESULT_MAXFD, 0},
    {NAND_RESULT_MAXFILES, -11},
    {NAND_RESULT_NOEXISTS, 0},
    {NAND_RESULT_NOTEMPTY, 0},
    {NAND_RESULT_OPENFD, 0},
    {NAND_RESULT_AUTHENTICATION, -7},
    {NAND_RESULT_UNKNOWN, 0},
    {NAND_RESULT_FATAL_ERROR, 0},
};

TEST(SaveErrors, EveryConsoleResultMapsToItsEngineCode)
{
    for (const MappingCase& c : kMappings)
        EXPECT_EQ(c.engineCode, checkNandErrors(c.nandResult)) << c.nandResult;
}

TEST(SaveErrors, FailedCallsNeverReadAsSuccess)
{
    for (const MappingCase& c : kMappings) {
        // NAND_RESULT_BUSY keeps its -6, NAND_RESULT_ACCESS maps to 0 and so becomes
        // kStorageErrorFailed, and the positive result 1 stays 0.
        int expected = c.nandResult >= 0 ? 0 : (c.engineCode ? c.engineCode : kStorageErrorFailed);
        EXPECT_EQ(expected, nandFailureCode(c.nandResult)) << c.nandResult;
    }
}

TEST(SaveErrorsDeathTest, UndefinedResultsAreFatal)
{
    // These are raw NAND results, so -7 here is unrelated to the engine's -7 in the table.
    // EXPECT_DEATH runs each call in a child process, which lets the loop go on.
    for (int code : {-7, -16, -63, -65, -127, -129, -1000})
        EXPECT_DEATH(checkNandErrors(code), "Unknown NAND error code " + std::to_string(code));
}

class SaveErrorPaths : public NandScratch {
protected:
    void SetUp() override
    {
        NandScratch::SetUp();
        SSaveHeaderFields fields;
        fields.title = "T";
        fields.length = 64;
        // The header's length matches the 64 data bytes, so the failures below come from the
        // injected results and not from a damaged file.
        writeHost(homeFile("GAME9.SAV"), buildSaveFile(fields, std::vector<uint8_t>(64, 3)));
        nand.lastError = 0;
    }
};

// An injected flash error on opening reaches the caller as its engine code,
// and the last NAND error keeps the console's own result.
TEST_F(SaveErrorPaths, InjectedErrorsReachTheCallerMapped)
{
    for (const MappingCase& c : kMappings) {
        if (c.nandResult >= 0)
            continue;
        const int expected = c.engineCode ? c.engineCode : kStorageErrorFailed;
        uint8_t data[64];
        NANDControlInjectError(NAND_CONTROL_OP_OPEN, c.nandResult, 1);
        EXPECT_EQ(expected, nand.readFile("GAME9.SAV", data, 64)) << c.nandResult;
        EXPECT_EQ(c.nandResult, nGetLastNANDErrorCode());

        NANDControlInjectError(NAND_CONTROL_OP_READ, c.nandResult, 1);
        // Offset 0 takes the plain read, so the error is already known when Begin returns, and the
        // process call reports it again.
        EXPECT_EQ(expected, loadStorageDeviceFileBegin(0, "GAME9.SAV", data, 0, 64, -1)) << c.nandResult;
        EXPECT_EQ(expected, storageDeviceFileProcess(nullptr));

        NANDControlInjectError(NAND_CONTROL_OP_READ_ASYNC, c.nandResult, 1);
        // A non-zero offset reads asynchronously: Begin succeeds and the error only shows up in
        // the process call.
        EXPECT_EQ(0, loadStorageDeviceFileBegin(0, "GAME9.SAV", data, 32, 32, -1)) << c.nandResult;
        EXPECT_EQ(expected, storageDeviceFileProcess(nullptr)) << c.nandResult;

        NANDControlInjectError(NAND_CONTROL_OP_WRITE, c.nandResult, 1);
        EXPECT_EQ(expected, nand.writeFile("GAME9.SAV", data, 64)) << c.nandResult;
        EXPECT_EQ(c.nandResult, nGetLastNANDErrorCode());
        // Every failed operation above must also have closed its file.
        EXPECT_EQ(0, NANDControlGetOpenFileCount());
    }
}

// A file that cannot be opened exists only when the reason is one the
// engine reports.
TEST_F(SaveErrorPaths, ExistenceFollowsTheMapping)
{
    EXPECT_TRUE(doesStorageDeviceFileExist("GAME9.SAV"));
    EXPECT_FALSE(doesStorageDeviceFileExist("NONE.SAV"));
    EXPECT_EQ(NAND_RESULT_NOEXISTS, nGetLastNANDErrorCode());
    for (const MappingCase& c : kMappings) {
        if (c.nandResult >= 0)
            continue;
        NANDControlInjectError(NAND_CONTROL_OP_OPEN, c.nandResult, 1);
        // GAME9.SAV is present throughout, yet NAND_RESULT_ACCESS (0) makes it count as missing,
        // while NAND_RESULT_BUSY (-6) leaves it existing.
        EXPECT_EQ(c.engineCode != 0, doesStorageDeviceFileExist("GAME9.SAV")) << c.nandResult;
    }
}

}  // namespace
