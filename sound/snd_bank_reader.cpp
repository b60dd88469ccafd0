// CSndBankReader (see snd_bank_reader.h).
#include "sound/snd_bank_reader.h"

#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"
#include "sound/snd_stream_mgr.h"

#include <cstring>

using namespace SND::StreamMgr;

namespace {

// Bank memory is allocated at this boundary, and GetData takes its skew modulo the same value, so
// the two uses must stay equal.
const uint32_t kAlignment = 32;

void* readerAlloc(uint32_t size)
{
    return SND::MemoryMgr::Malign(SND::SoundEngine::g_DefaultPoolId, size, kAlignment);
}

void readerFree(void* block)
{
    if (block)
        SND::MemoryMgr::Falign(SND::SoundEngine::g_DefaultPoolId, block);
}

}  // namespace

// A second Init without a Term is refused, since clearing the pointers would lose a buffer or
// stream still held.
SNDRESULT CSndBankReader::Init()
{
    if (m_bInitialized)
        return SND_Fail;
    m_pBuffer = nullptr;
    m_uPosition = m_uAvailable = m_uCapacity = m_uBlockSize = 0;
    m_pTemp = nullptr;
    m_pMemory = nullptr;
    m_pStream = nullptr;
    m_uConsumed = 0;
    m_bInitialized = true;
    return SND_Success;
}

// The capacity goes to 0 with the buffer, so an open after a new Init allocates again.
void CSndBankReader::Term()
{
    CloseFile();
    readerFree(m_pBuffer);
    m_pBuffer = nullptr;
    m_uCapacity = 0;
    m_bInitialized = false;
}

// The caller's memory is read in place and not copied, so it must outlive the reading and every
// pointer GetData returns into it.
SNDRESULT CSndBankReader::SetFile(const void* address, uint32_t size)
{
    if (!address)
        return SND_Fail;
    m_pMemory = static_cast<const uint8_t*>(address);
    m_uAvailable = size;
    m_uConsumed = 0;
    return SND_Success;
}

SNDRESULT CSndBankReader::SetFile(const char* name, uint32_t offset, void* cookie)
{
    // Names carry no codec; a name is looked for as language-specific first.
    SndFileSystemFlags flags = {0, 0, 0, cookie, true, false};
    return OpenWithRetry(name, flags, offset);
}

SNDRESULT CSndBankReader::SetFile(uint32_t fileID, uint32_t offset, uint32_t codecID, void* cookie,
                                  bool languageSpecific)
{
    SndFileSystemFlags flags = {0, codecID, 0, cookie, languageSpecific, false};
    return OpenWithRetry(fileID, flags, offset);
}

// The file already open is closed only by OpenStream, so when no stream can be created the
// reader's state stays as it was. The result returned is that of the last attempt.
template <class Key>
SNDRESULT CSndBankReader::OpenWithRetry(Key key, SndFileSystemFlags& flags, uint32_t offset)
{
    SND::ISndStreamMgr* manager = SND::ISndStreamMgr::m_pStreamMgr;
    if (!manager)
        return SND_StreamMgrNotInitialized;
    ISndStdStream* stream = nullptr;
    SNDRESULT result = manager->CreateStd(key, &flags, SndOpenMode_Read, stream, true);
    // A language-specific file that is not found is looked for once more
    // as a common one.
    if (result != SND_Success && flags.bIsLanguageSpecific) {
        flags.bIsLanguageSpecific = false;
        result = manager->CreateStd(key, &flags, SndOpenMode_Read, stream, true);
    }
    return result == SND_Success ? OpenStream(stream, offset) : result;
}

SNDRESULT CSndBankReader::OpenStream(ISndStdStream* stream, uint32_t offset)
{
    CloseFile();
    // Stored before anything can fail, so that CloseFile on each error path below destroys the new
    // stream.
    m_pStream = stream;
    m_uBlockSize = stream->GetBlockSize();
    // Refill and Advance take remainders by the block size, so zero cannot be accepted.
    if (m_uBlockSize == 0) {
        CloseFile();
        return SND_Fail;
    }
    // One buffer serves every file; it only grows for a larger block.
    if (m_uCapacity < m_uBlockSize || !m_pBuffer) {
        readerFree(m_pBuffer);
        uint32_t capacity = m_uBlockSize > kBufferSize ? m_uBlockSize : kBufferSize;
        m_pBuffer = static_cast<uint8_t*>(readerAlloc(capacity));
        // A failed allocation leaves a capacity of 0, which makes the next open try again.
        m_uCapacity = m_pBuffer ? capacity : 0;
        if (!m_pBuffer) {
            CloseFile();
            return SND_InsufficientMemory;
        }
    }
    m_uPosition = m_uAvailable = 0;
    m_uConsumed = 0;
    // The file's size, to a block: the stream stops on the last whole block.
    m_uLimit = 0xFFFFFFFFu;
    if (stream->SetPosition(0, SndMoveMethod_End, nullptr) == SND_Success) {
        // The limit counts from the offset, as m_uConsumed does. With 2048-byte blocks, an end of
        // 10240 and an offset of 100, it is 10240 + 2047 - 100 = 12187. If the end cannot be
        // found, the limit stays at its maximum and bounds nothing.
        uint64_t end = stream->GetPosition(nullptr) + m_uBlockSize - 1;
        m_uLimit = end < offset ? 0 : end - offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end - offset);
    }
    // Finding the end moved the stream, so it has to go back to the start before any read.
    if (stream->SetPosition(0, SndMoveMethod_Begin, nullptr) != SND_Success) {
        CloseFile();
        return SND_Fail;
    }
    if (offset) {
        // Positions fall on blocks: the rest up to the offset is skipped.
        int64_t reached = 0;
        SNDRESULT result = stream->SetPosition(int64_t(offset), SndMoveMethod_Begin, &reached);
        // For example, if offset 5000 lands on 4096, the remaining 904 bytes are read into the
        // buffer and dropped.
        uint32_t rest = result == SND_Success ? offset - uint32_t(reached) : 0;
        uint32_t skipped = 0;
        if (result != SND_Success || Skip(rest, skipped) != SND_Success || skipped != rest) {
            CloseFile();
            return SND_Fail;
        }
        // Skip counted the bytes before the offset; clearing them keeps the count in step with
        // m_uLimit.
        m_uConsumed = 0;
    }
    return SND_Success;
}

// Success with got at 0 means the end of the file, while a failed request also leaves got at 0 but
// returns SND_Fail.
SNDRESULT CSndBankReader::ReadStream(void* dst, uint32_t size, uint32_t& got)
{
    got = 0;
    float deadline = float(size) / kThroughput;
    uint32_t asked = 0;
    SNDRESULT result = m_pStream->Read(dst, size, true, kPriority, deadline, asked);
    // Anything but a completed request ends with what arrived: nothing.
    if (result != SND_Success || m_pStream->GetStatus() != SndStmStatus_Completed)
        return SND_Fail;
    got = asked;
    return SND_Success;
}

bool CSndBankReader::Refill()
{
    // The buffer may have been sized for an earlier file with another block size, so the request
    // is rounded down to whole blocks of this one. It overwrites the buffer, so it may run only
    // when no unread bytes are left.
    uint32_t whole = m_uCapacity - m_uCapacity % m_uBlockSize;
    uint32_t got = 0;
    SNDRESULT result = ReadStream(m_pBuffer, whole, got);
    m_uPosition = 0;
    m_uAvailable = got;
    return result == SND_Success;
}

// n must not exceed m_uAvailable, or the unsigned count would wrap; callers clamp or check it
// first.
void CSndBankReader::Consume(uint32_t n)
{
    if (m_pMemory)
        m_pMemory += n;
    else
        m_uPosition += n;
    m_uAvailable -= n;
    m_uConsumed += n;
}

// Copies size bytes, or skips them when dst is null. An end of file can come back as success with
// done below size, so callers must compare the two.
SNDRESULT CSndBankReader::Advance(uint8_t* dst, uint32_t size, uint32_t& done)
{
    done = 0;
    while (done < size) {
        uint32_t rest = size - done;
        // Buffered bytes go first because the stream itself already stands past them; a direct
        // read or a relative move before this would lose them.
        if (m_uAvailable) {
            uint32_t n = rest < m_uAvailable ? rest : m_uAvailable;
            if (dst)
                memcpy(dst + done, m_pBuffer + m_uPosition, n);
            Consume(n);
            done += n;
            continue;
        }
        if (dst && rest >= m_uCapacity) {
            // A large rest goes straight to the caller's memory in whole blocks.
            uint32_t got = 0;
            if (ReadStream(dst + done, rest - rest % m_uBlockSize, got) != SND_Success)
                return SND_Fail;
            done += got;
            m_uConsumed += got;
            // Whole blocks were asked for, so a full read leaves less than one block. A buffer's
            // worth or more still missing means the read came up short.
            if (size - done >= m_uCapacity)
                return SND_Fail;  // the file ended
            if (got)
                continue;
        } else if (!dst && rest > m_uCapacity) {
            // Move on in whole blocks but leave at least one byte to read,
            // so that a skip past the end of the file shows as short.
            int64_t moved = 0;
            // With 2048-byte blocks and a rest of 1048576, this moves 1046528 and leaves 2048 for
            // Refill to prove present. A move of 0 also falls through to Refill.
            int64_t distance = int64_t(rest - 1) - int64_t(rest - 1) % m_uBlockSize;
            SNDRESULT result = m_pStream->SetPosition(distance, SndMoveMethod_Current, &moved);
            if (result != SND_Success)
                return result;
            done += uint32_t(moved);
            m_uConsumed += uint32_t(moved);
            if (moved > 0)
                continue;
        }
        if (!Refill())
            return SND_Fail;
        if (!m_uAvailable)
            break;  // end of file
    }
    return SND_Success;
}

// Short data from memory is still a success, so read is what tells how much arrived. With neither
// memory nor a stream, nothing is copied.
SNDRESULT CSndBankReader::FillData(void* dst, uint32_t size, uint32_t& read, bool)
{
    read = 0;
    if (m_pMemory || !m_pStream) {
        read = size < m_uAvailable ? size : m_uAvailable;
        if (read && m_pMemory) {
            memcpy(dst, m_pMemory, read);
            Consume(read);
        }
        return SND_Success;
    }
    // The host has no data cache to flush over the copied bytes.
    return Advance(static_cast<uint8_t*>(dst), size, read);
}

// Exact for memory, but an upper bound for a stream, whose limit is rounded up to a block. It
// serves to reject impossible sizes, not to promise that the bytes exist.
uint32_t CSndBankReader::LeftAtMost() const
{
    if (m_pMemory || !m_pStream)
        return m_uAvailable;
    return m_uConsumed < m_uLimit ? m_uLimit - m_uConsumed : 0;
}

SNDRESULT CSndBankReader::FillDataEx(void* dst, uint32_t size)
{
    uint32_t read = 0;
    // The result can be ignored, since a failure leaves read below size. The bytes that did arrive
    // stay consumed.
    FillData(dst, size, read);
    return read == size ? SND_Success : SND_BankReadError;
}

SNDRESULT CSndBankReader::Skip(uint32_t size, uint32_t& skipped)
{
    skipped = 0;
    if (m_pMemory || !m_pStream) {
        skipped = size < m_uAvailable ? size : m_uAvailable;
        if (m_pMemory)
            Consume(skipped);
        return SND_Success;
    }
    return Advance(nullptr, size, skipped);
}

// Returns size contiguous bytes or null, without copying where possible. The pointer may lie in
// the caller's memory, in the shared buffer (good until the next refill) or in a temporary block
// that the next GetData frees, so it should be used before reading on.
const uint8_t* CSndBankReader::GetData(uint32_t size)
{
    ReleaseData();
    if (m_pMemory || !m_pStream) {
        if (!m_pMemory || size > m_uAvailable)
            return nullptr;
        const uint8_t* data = m_pMemory;
        Consume(size);
        return data;
    }
    if (size <= m_uAvailable) {
        const uint8_t* data = m_pBuffer + m_uPosition;
        Consume(size);
        return data;
    }
    // Across the end of the buffer: a block of its own, with the data at the
    // same place within 32 bytes as in the file.
    uint32_t skew = m_uPosition % kAlignment;
    // Checked before allocating, so a size larger than the file can hold costs no memory; the
    // second test keeps size + skew from wrapping.
    if (size > LeftAtMost() || size > 0xFFFFFFFFu - skew)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(readerAlloc(size + skew));
    if (!block)
        return nullptr;
    uint32_t read = 0;
    if (FillData(block + skew, size, read) != SND_Success || read != size) {
        readerFree(block);
        return nullptr;
    }
    // The start of the block is kept, not the skewed pointer, because that is what has to be
    // freed.
    m_pTemp = block;
    return block + skew;
}

void CSndBankReader::ReleaseData()
{
    readerFree(m_pTemp);
    m_pTemp = nullptr;
}

// Forgets the data at hand but keeps the stream and the buffer, unlike CloseFile, which destroys
// the stream.
void CSndBankReader::Reset()
{
    ReleaseData();
    m_uPosition = 0;
    m_uAvailable = 0;
    m_pMemory = nullptr;
    m_uConsumed = 0;
}

// Can be called with nothing open. The buffer is kept for the next file and freed only in Term or
// when a larger block needs more room.
void CSndBankReader::CloseFile()
{
    ReleaseData();
    if (m_pStream) {
        m_pStream->Destroy();
        m_pStream = nullptr;
    }
    m_pMemory = nullptr;
    m_uPosition = m_uAvailable = 0;
}
