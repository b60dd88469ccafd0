// A stream device of the tests and benchmarks: automatic streams over files
// held in host memory, every buffer ready at once unless the device is told
// to starve. Installed in place of the stream manager for a scope (the
// engine's own manager comes back when it ends). Files are found by ID (the
// streamed sounds of banks) or by name.
//
// Host side; the audio thread calls the streams under g_csMain while the
// test thread steps the AX clock, so the device needs no lock of its own.
#pragma once

#include "sdk/os/hostmem.h"
#include "sound/snd_stream_mgr.h"

#include <cstring>
#include <new>

class CSndMemStreamDevice : public SND::ISndStreamMgr {
public:
    struct SFile {
        uint32_t id = 0;
        HostString name;
        HostBytes bytes;
    };

    class CStream : public SND::StreamMgr::ISndAutoStream {
    public:
        CStream(CSndMemStreamDevice& device, const SFile& file) : m_device(device), m_file(file) {}
        void Destroy() override
        {
            --m_device.live;
            this->~CStream();
            OSHostFree(this);
        }
        void GetInfo(SND::StreamMgr::SndStreamInfo& info) override
        {
            info = {};
            info.uSize = m_file.bytes.size();
            info.bIsOpen = true;
        }
        void GetHeuristics(SND::StreamMgr::SndAutoStmHeuristics& h) override { h = heuristics; }
        SNDRESULT SetHeuristics(const SND::StreamMgr::SndAutoStmHeuristics& h) override
        {
            heuristics = h;
            return SND_Success;
        }
        SNDRESULT SetMinimalBufferSize(uint32_t) override { return SND_Success; }
        SNDRESULT SetStreamName(const char*) override { return SND_Success; }
        uint32_t GetBlockSize() override { return m_device.blockSize; }
        SNDRESULT QueryBufferingStatus(uint32_t& bytes) override
        {
            ++m_device.queries;
            if (m_device.filling) {
                // Still reading: less than the nominal buffering is held.
                bytes = 0;
                return SND_NoDataReady;
            }
            // Reads ahead at once: all that is left is held when it fits
            // the nominal buffering, and then no more will come.
            bytes = uint32_t(m_file.bytes.size() - m_position);
            return bytes > GetNominalBuffering() ? SND_DataReady : SND_NoMoreData;
        }
        uint32_t GetNominalBuffering() override { return 2 * m_device.bufferSize; }
        SNDRESULT Start() override
        {
            running = true;
            return SND_Success;
        }
        SNDRESULT Stop() override
        {
            running = false;
            return SND_Success;
        }
        uint64_t GetPosition(bool* end) override
        {
            if (end)
                *end = m_position >= m_file.bytes.size();
            return m_position;
        }
        SNDRESULT SetPosition(int64_t offset, SND::StreamMgr::SndMoveMethod method, int64_t* real) override
        {
            if (method != SND::StreamMgr::SndMoveMethod_Begin || offset < 0)
                return SND_Fail;
            m_position = size_t(offset) - size_t(offset) % m_device.blockSize;
            if (m_position > m_file.bytes.size())
                m_position = m_file.bytes.size();
            if (real)
                *real = int64_t(m_position);
            ++m_device.seeks;
            return SND_Success;
        }
        SNDRESULT GetBuffer(void*& out, uint32_t& size, bool) override
        {
            out = nullptr;
            size = 0;
            if (!running || m_granted == kBuffers)
                return SND_NoDataReady;
            if (m_device.starve > 0) {
                --m_device.starve;
                ++m_device.starved;
                return SND_NoDataReady;
            }
            if (m_position >= m_file.bytes.size())
                return SND_NoMoreData;
            size_t n = m_file.bytes.size() - m_position;
            if (n > m_device.bufferSize)
                n = m_device.bufferSize;
            HostBytes& buffer = m_buffers[(m_first + m_granted) % kBuffers];
            buffer.assign(m_file.bytes.begin() + long(m_position), m_file.bytes.begin() + long(m_position + n));
            m_position += n;
            ++m_granted;
            ++m_device.buffers;
            out = buffer.data();
            size = uint32_t(n);
            return SND_DataReady;
        }
        SNDRESULT ReleaseBuffer() override
        {
            if (!m_granted)
                return SND_Fail;
            m_first = (m_first + 1) % kBuffers;
            --m_granted;
            return SND_Success;
        }

        SND::StreamMgr::SndAutoStmHeuristics heuristics = {};
        bool running = false;

    private:
        static const uint32_t kBuffers = 4;
        CSndMemStreamDevice& m_device;
        const SFile& m_file;
        size_t m_position = 0;
        HostBytes m_buffers[kBuffers];
        uint32_t m_first = 0;
        uint32_t m_granted = 0;
    };

    CSndMemStreamDevice() : m_saved(SND::ISndStreamMgr::m_pStreamMgr) { SND::ISndStreamMgr::m_pStreamMgr = this; }
    ~CSndMemStreamDevice() override { uninstall(); }
    // The manager that was there comes back; streams already made still
    // reach this device.
    void uninstall()
    {
        if (SND::ISndStreamMgr::m_pStreamMgr == this)
            SND::ISndStreamMgr::m_pStreamMgr = m_saved;
    }

    // Files are added before any stream is made.
    void addFile(uint32_t id, const HostBytes& bytes, const char* name = "")
    {
        SFile file;
        file.id = id;
        file.name = name;
        file.bytes = bytes;
        m_files.push_back(file);
    }

    void Destroy() override {}
    SNDRESULT CreateStd(const char*, SND::StreamMgr::SndFileSystemFlags*, SND::StreamMgr::SndOpenMode,
                        SND::StreamMgr::ISndStdStream*&, bool) override
    {
        return SND_Fail;
    }
    SNDRESULT CreateStd(uint32_t, SND::StreamMgr::SndFileSystemFlags*, SND::StreamMgr::SndOpenMode,
                        SND::StreamMgr::ISndStdStream*&, bool) override
    {
        return SND_Fail;
    }
    SNDRESULT CreateAuto(const char* name, SND::StreamMgr::SndFileSystemFlags*,
                         const SND::StreamMgr::SndAutoStmHeuristics& h, SND::StreamMgr::SndAutoStmBufSettings*,
                         SND::StreamMgr::ISndAutoStream*& out, bool) override
    {
        for (const SFile& f : m_files)
            if (name && f.name == name)
                return open(f, h, out);
        return SND_Fail;
    }
    SNDRESULT CreateAuto(uint32_t id, SND::StreamMgr::SndFileSystemFlags*,
                         const SND::StreamMgr::SndAutoStmHeuristics& h, SND::StreamMgr::SndAutoStmBufSettings*,
                         SND::StreamMgr::ISndAutoStream*& out, bool) override
    {
        for (const SFile& f : m_files)
            if (f.id == id)
                return open(f, h, out);
        return SND_Fail;
    }

    // Bytes a buffer holds at most, and the block positions round down to.
    uint32_t bufferSize = 8192;
    uint32_t blockSize = 32;
    // Buffer requests still to be answered "no data ready", whichever
    // stream asks.
    int starve = 0;
    // While set, every stream reports that it holds nothing yet (its
    // buffers still come when asked for).
    bool filling = false;
    // Counts: requests starved, buffers handed out, seeks, streams alive,
    // buffering queries.
    int queries = 0;
    int starved = 0;
    int buffers = 0;
    int seeks = 0;
    int live = 0;
    int opened = 0;

private:
    SNDRESULT open(const SFile& file, const SND::StreamMgr::SndAutoStmHeuristics& h,
                   SND::StreamMgr::ISndAutoStream*& out)
    {
        CStream* stream = new (OSHostAlloc(sizeof(CStream))) CStream(*this, file);
        stream->heuristics = h;
        out = stream;
        ++live;
        ++opened;
        return SND_Success;
    }

    SND::ISndStreamMgr* m_saved;
    HostVector<SFile> m_files;
};
