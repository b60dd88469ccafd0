// Shared set-up of the stream tests: the memory and stream managers over a
// scratch disc with the game's resolver, and a deferred hook that holds its
// transfers until the test ends them, in any order.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_file_access.h"
#include "sound/snd_memory.h"
#include "sound/snd_stream_mgr.h"
#include "sound/sound_engine.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace SND::StreamMgr;

const std::string kWii = "sound/GeneratedSoundBanks/Wii/";

// Takes transfers and ends them only when told. It fills each transfer
// from `content` at the transfer's position when content is set, else with
// 0x10 + the transfer's number.
class CHoldingHook : public ISndIOHookDeferred {
public:
    SNDRESULT Close(SndFileDesc& desc) override
    {
        sndFileResolver.release(desc);
        return SND_Success;
    }
    uint32_t GetBlockSize(SndFileDesc&) override { return blockSize; }
    void GetDeviceDesc(SndDeviceDesc& desc) override { memset(&desc, 0, sizeof(desc)); }
    uint32_t GetDeviceData() override { return 0; }
    SNDRESULT Read(SndFileDesc&, const SndIoHeuristics& h, SndAsyncIOTransferInfo& t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (content.empty()) {
            memset(t.pBuffer, int(0x10 + held.size()), t.uRequestedSize);
        } else {
            for (uint32_t i = 0; i < t.uRequestedSize; ++i) {
                const uint64_t at = t.uFilePosition + i;
                static_cast<unsigned char*>(t.pBuffer)[i] = at < content.size() ? (unsigned char)content[at] : 0;
            }
        }
        held.push_back(&t);
        priorities.push_back(h.priority);
        // A refused transfer is ended by the device, not by the test.
        ended.resize(held.size());
        ended.back() = refuse;
        return refuse ? SND_Fail : SND_Success;
    }
    SNDRESULT Write(SndFileDesc&, const SndIoHeuristics&, SndAsyncIOTransferInfo&) override { return SND_Fail; }
    void Cancel(SndFileDesc&, SndAsyncIOTransferInfo&, bool&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++cancels;
    }

    // Waits (up to 5 s) until n transfers are held.
    bool waitHeld(size_t n)
    {
        for (int i = 0; i < 5000; ++i) {
            if (count() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Waits (up to 5 s) until the hook was asked to cancel n times.
    bool waitCancels(int n)
    {
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (cancels >= n)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held.size();
    }
    void end(size_t i, SNDRESULT result)
    {
        SndAsyncIOTransferInfo* t;
        {
            std::lock_guard<std::mutex> lock(mutex);
            t = held[i];
            ended.resize(held.size());
            ended[i] = true;
        }
        t->pCallback(t, result);
    }
    // Ends every transfer not ended yet, oldest first.
    void endAll(SNDRESULT result)
    {
        for (size_t i = 0; i < count(); ++i) {
            bool done;
            {
                std::lock_guard<std::mutex> lock(mutex);
                ended.resize(held.size());
                done = ended[i];
            }
            if (!done)
                end(i, result);
        }
    }
    uint64_t positionOf(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held[i]->uFilePosition;
    }
    int8_t priorityOf(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return priorities[i];
    }

    uint32_t blockSize = 32;
    bool refuse = false;
    std::string content;
    int cancels = 0;
    std::mutex mutex;
    std::vector<SndAsyncIOTransferInfo*> held;
    std::vector<int8_t> priorities;
    std::vector<bool> ended;
};

inline std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 5 + 3) & 0xFF);
    return s;
}

class SndStreamTest : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        sndInitHeap();
        SndMemSettings mem = {10};
        ASSERT_EQ(SND::MemoryMgr::Init(&mem), SND_Success);
        SndStreamMgrSettings streams;
        GetDefaultSettings(streams);
        ASSERT_NE(Create(streams), nullptr);
        SetFileLocationResolver(&sndFileResolver);
        addFile(kWii + "Data.bnk", pattern(1000));
        addFile(kWii + "Small.bnk", pattern(100));
        addFile(kWii + "Empty.bnk", std::string());
        addFile(kWii + "Big.bnk", pattern(0x9000));
        addFile(kWii + "8.wav", pattern(1024));
        mountDisc();
    }
    void TearDown() override
    {
        if (SND::ISndStreamMgr::m_pStreamMgr)
            SND::ISndStreamMgr::m_pStreamMgr->Destroy();
        SND::MemoryMgr::Term();
        sndKillHeap();
        DVDControlShortReads(0, 0);
        EXPECT_EQ(sndFileResolver.usedSlots(), 0) << "a stream left its file open";
        FileTestDisc::TearDown();
    }
    // A device over the hook, granularity bytes per transfer and IO block;
    // flags 2 is the game's deferred lined-up kind, 1 the blocking kind.
    uint32_t makeDevice(ISndLowLevelIOHook* hook, uint32_t granularity, uint32_t flags = 2, uint32_t blocks = 16,
                        uint32_t maxIO = 8, float cacheRatio = 1.0f)
    {
        SndDeviceSettings device;
        GetDefaultDeviceSettings(device);
        device.fMaxCacheRatio = cacheRatio;
        device.uIOMemorySize = blocks * granularity;
        device.uGranularity = granularity;
        device.uSchedulerTypeFlags = flags;
        device.uMaxConcurrentIO = maxIO;
        uint32_t id = CreateDevice(device, hook);
        EXPECT_NE(id, kInvalidDeviceID);
        return id;
    }
    ISndStdStream* open(const char* name)
    {
        ISndStdStream* s = nullptr;
        EXPECT_EQ(SND::ISndStreamMgr::m_pStreamMgr->CreateStd(name, nullptr, SndOpenMode_Read, s, true), SND_Success);
        return s;
    }
    ISndAutoStream* openAuto(const char* name, float throughput = 1000.0f, int8_t priority = 50,
                             uint32_t loopStart = 0, uint32_t loopEnd = 0)
    {
        SndAutoStmHeuristics h = {throughput, loopStart, loopEnd, 1, priority};
        ISndAutoStream* s = nullptr;
        EXPECT_EQ(SND::ISndStreamMgr::m_pStreamMgr->CreateAuto(name, nullptr, h, nullptr, s, true), SND_Success);
        return s;
    }

    // Outlives the device: the IO thread closes files after Destroy returns.
    CHoldingHook hook;
};

// The standard stream tests' own name.
class SndStdStreamTest : public SndStreamTest {};

// Waits (up to 5 s) until done() holds, e.g. for the IO thread to delete a
// destroyed stream and close its file.
template <class FDone>
bool waitFor(FDone done)
{
    for (int i = 0; i < 5000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// Bounds a waiting call on an automatic stream: if the guard is still alive
// after `seconds`, it stops the stream, which ends the wait with SND_Fail,
// and fails the test instead of leaving the suite hung.
class CStopIfStuck {
public:
    explicit CStopIfStuck(ISndAutoStream* s, int seconds = 10)
        : watcher([this, s, seconds] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; })) {
                  stopped = true;
                  s->Stop();
              }
          })
    {
    }
    ~CStopIfStuck()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
        watcher.join();
        EXPECT_FALSE(stopped) << "a waiting GetBuffer never returned";
    }
    CStopIfStuck(const CStopIfStuck&) = delete;
    CStopIfStuck& operator=(const CStopIfStuck&) = delete;

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool stopped = false;
    std::thread watcher;
};

// A waiting GetBuffer that cannot block for ever.
inline SNDRESULT getBufferBounded(ISndAutoStream* s, void*& data, uint32_t& size)
{
    CStopIfStuck guard(s);
    return s->GetBuffer(data, size, true);
}

// Has the client hold every IO block of a two-block device: starts the
// automatic stream, takes two buffers without releasing them and waits until
// the stream reports it can read no further. The failure names the step.
inline ::testing::AssertionResult holdEveryIOBlock(ISndAutoStream* a)
{
    if (a->Start() != SND_Success)
        return ::testing::AssertionFailure() << "the stream did not start";
    void* first = nullptr;
    void* second = nullptr;
    uint32_t size = 0;
    if (getBufferBounded(a, first, size) != SND_DataReady)
        return ::testing::AssertionFailure() << "the first buffer was not ready";
    if (getBufferBounded(a, second, size) != SND_DataReady)
        return ::testing::AssertionFailure() << "the second buffer was not ready";
    const bool shortOfIO = waitFor([a] {
        uint32_t buffered = 0;
        return a->QueryBufferingStatus(buffered) == SND_NoMoreData;
    });
    if (!shortOfIO)
        return ::testing::AssertionFailure() << "the stream never ran short of IO memory";
    return ::testing::AssertionSuccess();
}

// Reads an automatic stream to its end with waiting GetBuffer calls,
// releasing each buffer; the bytes in the order they came, and the last result.
inline SNDRESULT drainAuto(ISndAutoStream* s, std::string& out, int maxBuffers = 1000)
{
    SNDRESULT r = SND_Fail;
    for (int i = 0; i < maxBuffers; ++i) {
        void* data = nullptr;
        uint32_t size = 0;
        r = getBufferBounded(s, data, size);
        if (r != SND_DataReady)
            return r;
        out.append(static_cast<const char*>(data), size);
        s->ReleaseBuffer();
    }
    return r;
}
