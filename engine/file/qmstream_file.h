// Disc file input streams: CInStreamRawFile and CInStreamFile.
//
// CInStreamRawFile reads the stored bytes of one logical file (a plain disc
// file or an archive entry, as described by an SFileInfo) through a 128 KB
// window aligned to 32 bytes, as the disc interface requires. At most
// kMaxOpenRawFiles raw files are open at once (a module-wide pool of disc
// records); one more is fatal. An entry whose bytes would lie beyond the end
// of its physical file does not open.
//
// CInStreamFile is the reader every loader opens: it wraps a raw file and,
// when the file is stored compressed, reads it through a decompressing pipe.
// In text mode a carriage return (alone or before a line feed) reads as one
// line feed; binary mode delivers the bytes as stored.
// Files are opened and closed on one thread at a time.
#pragma once

#include "engine/file/dosio.h"
#include "engine/file/qmstream.h"

#include <cstdint>

class CCodec;
class CInStreamPipe;
struct DVDFileInfo;

constexpr int kMaxOpenRawFiles = 3;
constexpr int kRawFileWindowSize = 128 * 1024;

enum EFileMode {
    eFileMode_Text = 0,   // carriage returns read as line feeds
    eFileMode_Binary = 1, // bytes as stored
};

class CInStreamRawFile : public CInStream {
public:
    CInStreamRawFile() {}
    ~CInStreamRawFile() override { close(); }

    virtual bool open(const char* name);
    virtual bool open(const char* directory, const char* name);
    virtual bool open(const SFileInfo& info);

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int origin) override;
    int tell() override;
    bool ok() override { return mFile != nullptr; }
    int eof() override;
    HFile getHandle() override { return (HFile)mFile; }
    int getFilePos0() override { return mBase; }
    int getLength() override { return mFile ? mLength : -1; }

    const char* getPath() const { return mPath; }

private:
    bool fillBuf(int position);

    DVDFileInfo* mFile = nullptr;
    int mSlot = -1;
    char mPath[kMaxPathLength] = {};
    int mLength = 0;
    int mBase = 0;
    int mPosition = 0;
    uint8_t* mWindowMemory = nullptr;
    uint8_t* mWindow = nullptr;
    int mWindowStart = 0;
    int mWindowCount = 0;
};

// Closes every open raw file: its disc record and window block go back.
// For code that goes on after a fatal report, which skips the destructors
// of the files open at that moment.
void closeEveryRawFile();

class CInStreamFile : public CInStream {
public:
    CInStreamFile() {}
    // Opens at once; a failure is fatal ("Can't open '%s' for reading").
    CInStreamFile(const char* name, EFileMode mode);
    ~CInStreamFile() override { close(); }

    virtual bool open(const char* name, EFileMode mode);
    virtual bool open(const char* directory, const char* name, EFileMode mode);
    virtual bool open(const SFileInfo& info, EFileMode mode);

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int origin) override;
    int tell() override;
    bool ok() override;
    int eof() override;
    HFile getHandle() override;
    int getFilePos0() override;
    int getLength() override;
    bool readMatchesGetChar() override { return mMode == eFileMode_Binary; }

    EFileMode getMode() const { return mMode; }
    bool isCompressed() const { return mPipe != nullptr; }

private:
    // The stream reads come from: the pipe when there is one.
    CInStream* reader() const;

    CInStream* mSource = nullptr; // raw file, or a memory stream for an embedded file
    CInStreamPipe* mPipe = nullptr;
    CCodec* mCodec = nullptr;
    EFileMode mMode = eFileMode_Text;
};
