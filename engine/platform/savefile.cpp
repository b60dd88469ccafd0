// Save files in the console's flash memory: header, CRC, writing, reading,
// listing and the banner file.
#include "engine/platform/savefile.h"

#include "engine/core/byteorder.h"
#include "engine/core/codec/crc.h"
#include "engine/core/heap.h"
#include "engine/core/strutil.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/nanderrors.h"
#include "engine/platform/savebanner.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

// Stores save files in flash as one header plus padded data, and reads, lists and writes them
// through one shared set of buffers. The methods on names first make the home directory current,
// then open sFileInfo, move the header through fileHeader and close the record again. NAND results
// land in lastError while callers get engine codes. An asynchronous read splits this path:
// readFileAsync opens and starts, nandCallback copies, closes and clears the progress flag. Until
// that flag drops, sFileInfo belongs to the read, so no other operation may start.
CNAND nand;
volatile int nandReadWriteInProgress = 0;
volatile int callBackError = 0;
// Flash transfers need 32-byte aligned buffers and lengths in multiples of 32; 0xA00 is 2560, or
// 80 times 32. Each operation that loads a header overwrites this one, listFiles included, so
// nothing in it survives from one call to the next.
alignas(32) uint8_t fileHeader[kFileHeaderSize];

namespace {

// Static because an asynchronous read still uses the record and the command block after
// readFileAsync has returned.
NANDFileInfo sFileInfo;
NANDCommandBlock sCommandBlock;

// Reads of the flash go in whole 512-byte pages.
const int kReadPage = 512;

// Works for value >= 0 and to > 0 only, since integer division cuts towards zero. 2660 rounded to
// 32 is 2691 / 32 * 32 = 2688; a value already on a multiple stays as it is.
int64_t roundUp(int64_t value, int64_t to) { return (value + to - 1) / to * to; }

// Copies at most size - 1 characters of a text field of at most `limit`
// characters into a zeroed header field.
void putText(int offset, int size, const char* text, int limit)
{
    // Clearing the whole field first gives the terminator and leaves no bytes of an earlier header
    // behind a shorter text. A null text leaves the field blank, and a 32-byte field keeps at most
    // 31 characters.
    std::memset(fileHeader + offset, 0, size);
    if (!text)
        return;
    size_t n = strnlen(text, size_t(limit));
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    std::memcpy(fileHeader + offset, text, n);
}

// Copies a header text field into a record field of `size` bytes.
void getText(char* out, int size, const uint8_t* header, int offset, int fieldSize)
{
    // The scan is bounded by the field because a damaged header may hold no terminator; the result
    // is cut to the record and always terminated.
    size_t n = strnlen(reinterpret_cast<const char*>(header + offset), size_t(fieldSize));
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    std::memcpy(out, header + offset, n);
    out[n] = 0;
}

uint32_t currentTime()
{
    std::tm now;
    getDateTime(&now);
    return uint32_t(std::mktime(&now));
}

// Sets the time and the CRC of the shared header.
void stampHeader()
{
    // The time lies at 2116, inside the bytes the CRC covers, so it has to be written before the
    // CRC is computed. All other header fields must be final before this call for the same reason.
    writeBE32(fileHeader + kHeaderTime, currentTime());
    writeBE32(fileHeader + kHeaderCrc, computeFileHeaderCrc(fileHeader));
}

// A name field may fill its array without a terminator.
void copyName(char (&out)[kMaxNandFileNameLength + 1], const char* field, size_t fieldSize)
{
    size_t n = strnlen(field, fieldSize);
    if (n > kMaxNandFileNameLength)
        n = kMaxNandFileNameLength;
    std::memcpy(out, field, n);
    out[n] = 0;
}

}  // namespace

void SConsoleSaveFileCrc::update(const void* data, int length)
{
    // Carries on from the current value, so data may be fed in several pieces between begin and
    // end with the same result as in one.
    value = crcUpdate(value, data, length);
}

SConsoleFileIcon::SConsoleFileIcon()
{
    // An icon the caller never fills in is stored as zeros instead of stray memory.
    std::memset(data, 0, sizeof data);
}

uint32_t computeFileHeaderCrc(const uint8_t* header)
{
    SConsoleSaveFileCrc crc;
    crc.begin();
    // kHeaderCrc serves both as the offset of the CRC and as the count of bytes before it. The CRC
    // itself, the zeros behind it and the file's data are therefore not covered.
    crc.update(header, kHeaderCrc);
    crc.end();
    return crc.value;
}

bool isFileHeaderCrcValid(const uint8_t* header)
{
    return readBE32(header + kHeaderCrc) == computeFileHeaderCrc(header);
}

// Compares the current directory with the home directory and changes only when they differ or the
// current one can't be read. There is no return value: a failure shows in lastError alone, and the
// next NAND call of the operation replaces it.
void CNAND::enterHomeDir()
{
    char home[NAND_MAX_PATH];
    char current[NAND_MAX_PATH];
    lastError = NANDGetHomeDir(home);
    if (lastError < 0)
        return;
    lastError = NANDGetCurrentDir(current);
    if (lastError < 0 || std::strcmp(home, current) != 0)
        lastError = NANDChangeDir(home);
}

void CNAND::checkFileName(const char* name)
{
    int length = name ? int(std::strlen(name)) : 0;
    if (length >= kMaxNandFileNameLength)
        GTFO("Filename too long %d characters.\nMust be < %d characters.", length, kMaxNandFileNameLength);
}

// Turns the data length into header plus data, rounded to 32 bytes and then to flash blocks, and
// asks NANDCheck whether that many blocks and file entries are free. 100 data bytes count as 2560
// + 100 = 2660, padded to 2688. A negative length is refused before any query.
int CNAND::checkSpace(int dataLen, int64_t replacedBytes)
{
    if (dataLen < 0)
        return kStorageErrorFailed;
    const int64_t bytes = roundUp(int64_t(kFileHeaderSize) + dataLen, 32);
    // A file that replaces another needs only the blocks beyond the old
    // one's, and no new file entry.
    const int64_t blocks = roundUp(bytes, NAND_BLOCK_SIZE) / NAND_BLOCK_SIZE -
                           (replacedBytes > 0 ? roundUp(replacedBytes, NAND_BLOCK_SIZE) / NAND_BLOCK_SIZE : 0);
    u32 answer = 0;
    // A smaller replacement gives a negative difference, which is raised to 0: a two-block file in
    // place of a three-block one asks for 0 blocks and 0 entries.
    int result = NANDCheck(u32(blocks > 0 ? blocks : 0), replacedBytes > 0 ? 0 : 1, &answer);
    lastError = result;
    if (result < 0) {
        int code = checkNandErrors(result);
        // The fallback keeps a failed query from being reported as success when checkNandErrors
        // gives 0 for it.
        return code ? code : kStorageErrorNoSpace;
    }
    // The answer is a set of bits and several may be set; lack of space is recorded ahead of lack
    // of file entries.
    if (answer & (NAND_CHECK_HOME_INSSPACE | NAND_CHECK_SYS_INSSPACE))
        lastError = NAND_RESULT_MAXBLOCKS;
    else if (answer & (NAND_CHECK_HOME_INSINODE | NAND_CHECK_SYS_INSINODE))
        lastError = NAND_RESULT_MAXFILES;
    if (answer) {
        int code = checkNandErrors(lastError);
        return code ? code : kStorageErrorNoSpace;
    }
    return kStorageErrorNone;
}

// There is a single record, so each successful open must be paired with closeFile before the next
// one.
int CNAND::openFile(const char* name, u8 access)
{
    lastError = NANDOpen(name, &sFileInfo, access);
    return lastError;
}

int CNAND::closeFile(bool keepError)
{
    int result = NANDClose(&sFileInfo);
    // With keepError a clean close leaves the earlier failure in lastError, but a close that fails
    // itself is recorded in either case.
    if (!keepError || result < 0)
        lastError = result;
    return result;
}

// Writes a header without any data behind it, yet stores info.size as the data length. A following
// writeFile of that same length finds the match and fills the file in place, keeping the title,
// subtitle, description and icon set here.
int CNAND::createFile(const SConsoleFileInfo& info, const SConsoleFileIcon& icon)
{
    char name[kMaxNandFileNameLength + 1];
    copyName(name, info.name, sizeof info.name);
    enterHomeDir();
    checkFileName(name);
    if (info.size < 0)
        return kStorageErrorFailed;
    int code = checkSpace(info.size);
    if (code)
        return code;
    int result = NANDCreate(name, kNandFilePermissions, 0);
    lastError = result;
    // A file that already exists is accepted; the header below is then written over its start.
    if (result < 0 && result != NAND_RESULT_EXISTS)
        return nandFailureCode(result);

    putText(kHeaderTitle, kHeaderTextSize, info.title, sizeof info.title);
    putText(kHeaderSubtitle, kHeaderTextSize, info.subtitle, sizeof info.subtitle);
    putText(kHeaderDescription, kHeaderDescriptionSize, info.description, sizeof info.description);
    std::memcpy(fileHeader + kHeaderIcon, icon.data, kFileIconSize);
    writeBE32(fileHeader + kHeaderLength, uint32_t(info.size));
    // Clears the CRC and the unused tail up to kFileHeaderSize, so nothing from a previously
    // loaded header reaches the flash.
    std::memset(fileHeader + kHeaderCrc, 0, kFileHeaderSize - kHeaderCrc);
    stampHeader();

    result = openFile(name, NAND_ACCESS_RW);
    if (result < 0)
        return nandFailureCode(result);
    int written = NANDWrite(&sFileInfo, fileHeader, kFileHeaderSize);
    lastError = written;
    if (written != kFileHeaderSize) {
        closeFile(true);
        return written < 0 ? nandFailureCode(written) : kStorageErrorFailed;
    }
    result = closeFile(false);
    return result < 0 ? nandFailureCode(result) : kStorageErrorNone;
}

// Loads the old header first, because its texts and icon are to outlive the save. Equal length
// means a rewrite in place with a new time and CRC; any other case goes through delete, space
// check and create. Both ways meet at one aligned buffer of header, data and zero padding that is
// written in a single call.
int CNAND::writeFile(const char* name, const void* data, int len)
{
    enterHomeDir();
    checkFileName(name);
    // The upper limit leaves room for the header and the rounding to 32, so total still fits an
    // int. Null data is allowed only with length 0, which saves a bare header.
    if (len < 0 || len > INT_MAX - kFileHeaderSize - 32 || (!data && len > 0))
        return kStorageErrorFailed;

    // An existing file of the same length is rewritten in place.
    bool haveHeader = false;
    u32 oldLength = 0;
    if (openFile(name, NAND_ACCESS_RW) == NAND_RESULT_OK) {
        // This is the length of the whole file, header and padding included, as checkSpace expects
        // for a replaced file. Left at 0, it skips the check made ahead of the delete.
        if (NANDGetLength(&sFileInfo, &oldLength) < 0)
            oldLength = 0;
        int got = NANDRead(&sFileInfo, fileHeader, kFileHeaderSize);
        lastError = got;
        haveHeader = got == kFileHeaderSize;
        closeFile(got < 0);
    }
    if (haveHeader && readBE32(fileHeader + kHeaderLength) == uint32_t(len)) {
        stampHeader();
    } else {
        // Otherwise the file is made anew; a header read from the old file
        // keeps its texts and icon, and the header always gets its own
        // length, time and CRC.
        if (!haveHeader)
            std::memset(fileHeader, 0, kFileHeaderSize);
        // The old file goes only once the new one is sure to fit in its
        // place: a failed save keeps the old one.
        if (oldLength > 0) {
            int code = checkSpace(len, oldLength);
            if (code)
                return code;
        }
        int result = NANDDelete(name);
        lastError = result;
        // No file to delete is the normal case for a first save.
        if (result < 0 && result != NAND_RESULT_NOEXISTS)
            return nandFailureCode(result);
        // Asks again without a replaced file: by now the old one is gone, so the full block count
        // and a new file entry are needed. For a first save this is the only space check.
        int code = checkSpace(len);
        if (code)
            return code;
        result = NANDCreate(name, kNandFilePermissions, 0);
        lastError = result;
        if (result < 0)
            return nandFailureCode(result);
        writeBE32(fileHeader + kHeaderLength, uint32_t(len));
        std::memset(fileHeader + kHeaderCrc, 0, kFileHeaderSize - kHeaderCrc);
        stampHeader();
    }

    // For len 100 this is 2688: 2560 of header, 100 of data and 28 zeros.
    const int total = int(roundUp(int64_t(len) + kFileHeaderSize, 32));
    uint8_t* buffer = static_cast<uint8_t*>(ourMemAlign2(32, total));
    if (!buffer)
        GTFO("Out of memory trying to allocate %d-byte buffer to save %s\n", total, name);
    std::memset(buffer, 0, total);
    std::memcpy(buffer, fileHeader, kFileHeaderSize);
    if (len > 0)
        std::memcpy(buffer + kFileHeaderSize, data, len);
    int result = openFile(name, NAND_ACCESS_RW);
    if (result < 0) {
        ourFree2(buffer);
        return nandFailureCode(result);
    }
    int written = NANDWrite(&sFileInfo, buffer, total);
    lastError = written;
    // Freed before the result is looked at, so the failure and success paths below share this one
    // release.
    ourFree2(buffer);
    if (written != total) {
        closeFile(true);
        return written < 0 ? nandFailureCode(written) : kStorageErrorFailed;
    }
    result = closeFile(false);
    return result < 0 ? nandFailureCode(result) : kStorageErrorNone;
}

// Reads from the start of the data into a page-sized buffer of its own and copies just len bytes
// out, so dst needs neither alignment nor room for the rounding.
int CNAND::readFile(const char* name, void* dst, int len)
{
    enterHomeDir();
    checkFileName(name);
    if (len < 0 || len > INT_MAX - kReadPage || (!dst && len > 0))
        return kStorageErrorFailed;
    int result = openFile(name, NAND_ACCESS_RW);
    if (result < 0)
        return nandFailureCode(result);
    std::memset(fileHeader, 0, kFileHeaderSize);
    int got = NANDRead(&sFileInfo, fileHeader, kFileHeaderSize);
    lastError = got;
    if (got != kFileHeaderSize) {
        closeFile(true);
        return got < 0 ? nandFailureCode(got) : kStorageErrorCorrupt;
    }
    result = NANDSeek(&sFileInfo, kFileHeaderSize, NAND_SEEK_SET);
    lastError = result;
    if (result < 0) {
        closeFile(true);
        return nandFailureCode(result);
    }
    // The header is exactly five 512-byte pages, so the data starts on a page boundary. For len
    // 100 a whole page is requested, but a padded file holds only 128 bytes there; a count below
    // pages is thus normal and only one below len is an error.
    if (len > 0) {
        const int pages = int(roundUp(len, kReadPage));
        uint8_t* buffer = static_cast<uint8_t*>(ourMemAlign2(32, pages));
        if (!buffer)
            GTFO("Out of memory allocating read buffer");
        std::memset(buffer, 0, pages);
        got = NANDRead(&sFileInfo, buffer, pages);
        lastError = got;
        // The data must be there in full: a short file is a damaged one.
        if (got < len) {
            ourFree2(buffer);
            closeFile(true);
            return got < 0 ? nandFailureCode(got) : kStorageErrorCorrupt;
        }
        std::memcpy(dst, buffer, len);
        ourFree2(buffer);
    }
    result = closeFile(false);
    return result < 0 ? nandFailureCode(result) : kStorageErrorNone;
}

// Checks the request against the header synchronously, then starts one read of whole pages. A
// return of kStorageErrorNone means only that the read was started; its outcome arrives in
// callBackError once nandReadWriteInProgress is 0.
int CNAND::readFileAsync(const char* name, void* dst, int offset, int len)
{
    enterHomeDir();
    checkFileName(name);
    // Must come before openFile, which would overwrite the record the running read depends on.
    if (nandReadWriteInProgress)
        return kStorageErrorBusy;
    if (offset < 0 || len < 0 || (!dst && len > 0) ||
        int64_t(offset) + len + kFileHeaderSize + 2 * kReadPage > INT_MAX)
        return kStorageErrorFailed;
    int result = openFile(name, NAND_ACCESS_RW);
    if (result < 0)
        return nandFailureCode(result);
    int got = NANDRead(&sFileInfo, fileHeader, kFileHeaderSize);
    lastError = got;
    if (got < 0) {
        closeFile(true);
        return nandFailureCode(got);
    }
    // The part asked for must lie inside the stored data: past it the file
    // holds only padding, or nothing.
    if (got != kFileHeaderSize || int64_t(readBE32(fileHeader + kHeaderLength)) < int64_t(offset) + len ||
        !isFileHeaderCrcValid(fileHeader)) {
        closeFile(false);
        return kStorageErrorCorrupt;
    }

    // Set before the read starts: nandCallback may run inside NANDReadAsync, and raising the flag
    // afterwards would leave it at 1 for good.
    nandReadWriteInProgress = 1;
    readDestination = dst;
    readLength = len;
    const int position = offset + kFileHeaderSize;
    // Offset 1000 with len 100 gives position 3560, skip 488 and start 3072. The 588 bytes needed
    // round up to 1024, and the callback copies from readBuffer + 488.
    readSkip = position % kReadPage;
    const int start = position - readSkip;
    // At least one page: a read of nothing on a page boundary still needs a
    // buffer to read into.
    int pages = int(roundUp(int64_t(readSkip) + len, kReadPage));
    if (pages < kReadPage)
        pages = kReadPage;
    readBuffer = static_cast<uint8_t*>(ourMemAlign2(32, pages));
    if (!readBuffer)
        GTFO("No memory to allocate read write buffer");
    std::memset(readBuffer, 0, pages);
    result = NANDSeek(&sFileInfo, start, NAND_SEEK_SET);
    if (result >= 0) {
        lastError = result;
        // In the deterministic mode nandCallback has run when this returns.
        result = NANDReadAsync(&sFileInfo, readBuffer, u32(pages), nandCallback, &sCommandBlock);
        if (result >= 0)
            return kStorageErrorNone;
    }
    // The read was not started, so the callback won't release anything; the buffer, the file and
    // the flag are given back here, the flag last.
    lastError = result;
    ourFree2(readBuffer);
    readBuffer = nullptr;
    readDestination = nullptr;
    readLength = 0;
    readSkip = 0;
    closeFile(true);
    nandReadWriteInProgress = 0;
    return nandFailureCode(result);
}

// Finishes the read begun by readFileAsync, reaching its state through the global nand because a
// plain function pointer carries no object. The destination is written only when the count covers
// skip plus length; on an error it stays untouched.
void CNAND::nandCallback(s32 result, NANDCommandBlock*)
{
    CNAND& n = nand;
    int error = kStorageErrorNone;
    if (result < 0)
        error = nandFailureCode(result);
    else if (result < n.readSkip + n.readLength)
        error = kStorageErrorCorrupt;  // the file ended before the data did
    else if (n.readLength > 0)
        std::memcpy(n.readDestination, n.readBuffer + n.readSkip, n.readLength);
    ourFree2(n.readBuffer);
    n.readBuffer = nullptr;
    // Closes directly, since closeFile would set lastError itself; the next line keeps a read
    // failure ahead of the close result.
    int closed = NANDClose(&sFileInfo);
    n.lastError = result < 0 ? result : closed;
    callBackError = error;
    // Last, so that a poller that sees the read finished also sees its result.
    __atomic_store_n(&nandReadWriteInProgress, 0, __ATOMIC_RELEASE);
}

// Asks the directory for its entry count, then for the names, and opens each match to fill a
// record from its header. Returns the number of matches up to max, and 0 on a directory error,
// with the reason in lastError.
int CNAND::listFiles(const char* pattern, SConsoleFileInfo* out, int max)
{
    enterHomeDir();
    char part[128];
    // A copy, because the pattern is cut at its star: "SAVE*" becomes "SAVE" and is looked for
    // anywhere in the name.
    std::snprintf(part, sizeof part, "%s", pattern ? pattern : "");
    if (char* star = std::strrchr(part, '*'))
        *star = 0;

    char directory[NAND_MAX_PATH];
    int result = NANDGetCurrentDir(directory);
    lastError = result;
    if (result < 0)
        return 0;
    u32 count = 0;
    result = NANDReadDir(directory, nullptr, &count);
    lastError = result;
    if (result < 0 || count == 0)
        return 0;
    if (!out)
        max = 127;
    if (max <= 0)
        return 0;
    // Room for the longest possible name and its terminator per entry; the names come packed one
    // after another, each ended by a zero.
    const int bytes = int(count) * (NAND_MAX_NAME + 1);
    char* names = static_cast<char*>(ourMalloc2(bytes));
    if (!names)
        GTFO("Out of memory");
    std::memset(names, 0, bytes);
    result = NANDReadDir(directory, names, &count);
    lastError = result;
    int found = 0;
    const char* p = names;
    const char* end = names + bytes;
    for (u32 i = 0; result >= 0 && i < count && found < max && p < end; ++i) {
        const char* name = p;
        size_t length = strnlen(name, size_t(end - p));
        // No terminator before the end of the buffer means no complete name is left.
        if (length == size_t(end - p))
            break;
        p += length + 1;
        if (part[0] && !stristr(name, part))
            continue;
        if (out) {
            SConsoleFileInfo& record = out[found];
            std::memset(&record, 0, sizeof record);
            std::snprintf(record.name, sizeof record.name, "%s", name);
            // A file that can't be opened is still listed, with its name and zeros elsewhere.
            if (openFile(name, NAND_ACCESS_READ) == NAND_RESULT_OK) {
                int got = NANDRead(&sFileInfo, fileHeader, kFileHeaderSize);
                lastError = got;
                if (got == kFileHeaderSize) {
                    // Header plus data without the padding: 2660 for 100 data bytes. The sum is 64
                    // bits wide because a damaged header can hold any 32-bit length.
                    int64_t size = int64_t(kFileHeaderSize) + readBE32(fileHeader + kHeaderLength);
                    record.size = size > INT_MAX ? INT_MAX : int(size);
                    getText(record.title, sizeof record.title, fileHeader, kHeaderTitle, kHeaderTextSize);
                    getText(record.description, sizeof record.description, fileHeader, kHeaderDescription,
                            kHeaderDescriptionSize);
                    record.time = readBE32(fileHeader + kHeaderTime);
                }
                // Replaces the description only, so a damaged file stays in the list and can be
                // recognised there.
                if (got != kFileHeaderSize || !isFileHeaderCrcValid(fileHeader))
                    std::snprintf(record.description, sizeof record.description, "Corrupt File");
                closeFile(false);
            }
        }
        ++found;
    }
    ourFree2(names);
    return found;
}

// Builds the record, encodes it into a second aligned buffer and writes that in one call. True
// means that a banner is in place, either kept or fully written; for false the reason is in
// lastError unless the write was merely short.
bool CNAND::createBanner(bool overwrite)
{
    enterHomeDir();
    const bool exists = openFile(kBannerFileName, NAND_ACCESS_RW) == NAND_RESULT_OK;
    if (exists)
        closeFile(false);
    if (exists && !overwrite)
        return true;

    NANDBanner* banner = static_cast<NANDBanner*>(ourMemAlign2(32, int(sizeof(NANDBanner))));
    uint8_t* image = static_cast<uint8_t*>(ourMemAlign2(32, kBannerFileSize));
    if (!banner || !image)
        GTFO("Out of memory!");
    fillBanner(banner);
    encodeBannerFile(*banner, image);
    ourFree2(banner);

    // An existing banner is overwritten in place at its fixed size and needs no new space or file
    // entry.
    if (!exists) {
        if (checkSpace(kBannerFileSize) != kStorageErrorNone) {
            ourFree2(image);
            return false;
        }
        int result = NANDCreate(kBannerFileName, kNandFilePermissions, 0);
        lastError = result;
        if (result < 0) {
            ourFree2(image);
            return false;
        }
    }
    bool done = false;
    if (openFile(kBannerFileName, NAND_ACCESS_RW) == NAND_RESULT_OK) {
        int written = NANDWrite(&sFileInfo, image, kBannerFileSize);
        lastError = written;
        done = written == kBannerFileSize;
        closeFile(!done);
    }
    ourFree2(image);
    return done;
}
