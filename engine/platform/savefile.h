// Save files in the console's flash memory (CNAND) and their header.
//
// Every file CNAND writes lives in the title's home directory and is a
// kFileHeaderSize-byte header followed by the data, the whole rounded up to
// 32 bytes with zeros. The header is big-endian, laid out at the kHeader*
// offsets below; its CRC (SConsoleSaveFileCrc) covers every byte before it.
// Names must be shorter than kMaxNandFileNameLength characters (a longer one
// is fatal).
//
// Operations answer 0 or an engine storage code (nanderrors.h) and record
// each NAND result in lastError. The header buffer, the open-file record and
// the command block are shared, so one operation runs at a time (the save
// logic holds its save mutex); at most one asynchronous read is in flight,
// from readFileAsync until nandCallback, which runs in the flash's callback
// context and clears nandReadWriteInProgress after everything else.
#pragma once

#include <cstdint>

#include "sdk/nand/nand.h"

const int kFileHeaderSize = 0xA00;
const int kMaxNandFileNameLength = 64;
const int kFileIconSize = 2048;  // icon bytes kept in the header

// Header layout.
const int kHeaderTitle = 0;             // 32 bytes, zero-terminated
const int kHeaderSubtitle = 32;         // 32 bytes, zero-terminated
const int kHeaderIcon = 64;             // kFileIconSize bytes
const int kHeaderLength = 2112;         // data length, 32 bits
const int kHeaderTime = 2116;           // seconds of mktime, 32 bits
const int kHeaderDescription = 2120;    // 128 bytes, zero-terminated
const int kHeaderCrc = 2248;            // CRC of bytes 0 to 2247
const int kHeaderTextSize = 32;
const int kHeaderDescriptionSize = 128;

// Files are created owner read/write, group read.
const int kNandFilePermissions = NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE | NAND_PERM_GROUP_READ;

// The save file checksum: CRC-32 with polynomial 0x04C11DB7, most significant
// bit first, starting at 0, without final inversion ("abc" gives 0x2C17398C).
struct SConsoleSaveFileCrc {
    uint32_t value = 0;
    void begin() { value = 0; }
    void update(const void* data, int length);
    void end() {}
};

// Description of a save file.
struct SConsoleFileInfo {
    char name[32];          // file name in the home directory
    char description[128];
    char title[32];
    char subtitle[32];
    int reserved;
    int size;               // data length when creating; whole file when listing
    uint32_t time;          // the header's time
};

// The file icon; its first kFileIconSize bytes go into the header.
struct SConsoleFileIcon {
    SConsoleFileIcon();
    ~SConsoleFileIcon() {}
    void freeMemory() {}
    uint8_t data[kFileIconSize];
};

class CNAND {
public:
    // Save file operations: 0 or an engine storage code.
    int writeFile(const char* name, const void* data, int len);
    int readFile(const char* name, void* dst, int len);
    // Starts reading len bytes from data offset `offset`; the header's length
    // must cover offset + len and its CRC must match (else
    // kStorageErrorCorrupt).
    int readFileAsync(const char* name, void* dst, int offset, int len);
    // Files of the home directory whose names contain the pattern (cut at its
    // last '*'; empty matches all). With out null only counts (up to 127).
    int listFiles(const char* pattern, SConsoleFileInfo* out, int max);
    int createFile(const SConsoleFileInfo& info, const SConsoleFileIcon& icon);
    // Writes "banner.bin"; an existing banner is kept unless overwrite.
    bool createBanner(bool overwrite);

    static void nandCallback(s32 result, NANDCommandBlock* block);

    // Shared steps of the operations.
    // Makes the home directory current.
    void enterHomeDir();
    // Fatal when the name is too long.
    static void checkFileName(const char* name);
    // 0 when a file of dataLen data bytes fits, in the place of a file of
    // replacedBytes bytes when that is not 0, else an engine code.
    int checkSpace(int dataLen, int64_t replacedBytes = 0);
    // Opens the shared file record; the NAND result.
    int openFile(const char* name, u8 access);
    // Closes it; keepError leaves lastError as it is.
    int closeFile(bool keepError);

    int lastError = 0;
    // The one asynchronous read.
    uint8_t* readBuffer = nullptr;
    int readLength = 0;
    int readSkip = 0;
    void* readDestination = nullptr;
};

extern CNAND nand;
extern volatile int nandReadWriteInProgress;
extern volatile int callBackError;
extern uint8_t fileHeader[kFileHeaderSize];

// Header fields.
uint32_t computeFileHeaderCrc(const uint8_t* header);
bool isFileHeaderCrcValid(const uint8_t* header);
