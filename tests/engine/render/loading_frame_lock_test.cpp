// While a loading thread draws (thread-safe mode, one renderer lock per
// frame), the main thread caches textures and fonts for the next level: each
// such change waits for the frame in progress to end, so a frame never sees
// the texture table, a stage's texture or a font's size change under it.
#include "engine/render/bitfont.h"
#include "sdk/os/os.h"
#include "tests/engine/render/texture_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace loading_frame_lock_test {

// One loading-thread frame: takes the lock, reads the state, gives the main
// thread time to change it, reads it again.
struct SFrameProbe {
    long long (*read)(void*) = nullptr;
    void* subject = nullptr;
    std::atomic<bool> inFrame{false};
    std::atomic<bool> mainStarted{false};
    std::atomic<bool> mainDone{false};
    long long before = 0;
    long long after = 0;
};

void* loadingFrame(void* arg)
{
    SFrameProbe& probe = *static_cast<SFrameProbe*>(arg);
    CMini3D::lockMutex();
    probe.before = probe.read(probe.subject);
    probe.inFrame = true;
    while (!probe.mainStarted)
        OSYieldThread();
    // Without the lock the main thread's change lands in this gap; with it
    // the change cannot end before the frame does, and the wait runs out.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!probe.mainDone && std::chrono::steady_clock::now() < until)
        OSYieldThread();
    probe.after = probe.read(probe.subject);
    CMini3D::unlockMutex();
    return nullptr;
}

// Runs one loading frame on its own thread and the change on this one, the
// change starting while the frame holds the lock.
template <typename Change>
void changeDuringALoadingFrame(SFrameProbe& probe, Change change)
{
    static u8 stack[64 * 1024];
    CMini3D::beginThreadsafe();
    OSThread thread;
    OSCreateThread(&thread, loadingFrame, &probe, stack + sizeof stack, sizeof stack, 16, 0);
    OSResumeThread(&thread);
    while (!probe.inFrame)
        OSYieldThread();
    probe.mainStarted = true;
    change();
    probe.mainDone = true;
    while (!OSIsThreadTerminated(&thread))
        OSYieldThread();
    CMini3D::endThreadsafe();
}

long long readSlotCount(void*)
{
    return slotCountUsed;
}

long long readStageZero(void*)
{
    return (long long)(intptr_t)desiredTexture[0];
}

long long readFontSize(void* font)
{
    const CBitFont& f = *static_cast<const CBitFont*>(font);
    int bits = 0;
    std::memcpy(&bits, &f.scale, sizeof bits);
    return (long long)bits * 1000 + f.lineHeight;
}

using LoadingFrameLock = TextureTest;

TEST_F(LoadingFrameLock, CachingATextureWaitsForTheFrame)
{
    SFrameProbe probe;
    probe.read = readSlotCount;
    textureStruct texture;
    changeDuringALoadingFrame(probe, [&] { EXPECT_TRUE(cache(texture, "next_level_floor")); });
    EXPECT_EQ(probe.before, probe.after);
    EXPECT_EQ(probe.after + 1, slotCountUsed);
}

TEST_F(LoadingFrameLock, RemovingASelectedTextureWaitsForTheFrame)
{
    textureStruct texture;
    ASSERT_TRUE(cache(texture, "menu_backdrop"));
    CMini3D::texture(&texture, 0);
    ASSERT_NE(nullptr, desiredTexture[0]);
    SFrameProbe probe;
    probe.read = readStageZero;
    changeDuringALoadingFrame(probe, [&] { CMini3D::removeTextureFromCache(&texture); });
    EXPECT_EQ(probe.before, probe.after);
    EXPECT_EQ(nullptr, desiredTexture[0]);
}

TEST_F(LoadingFrameLock, ScalingAFontWaitsForTheFrame)
{
    CBitFont font;
    font.setScale(1.0f);
    SFrameProbe probe;
    probe.read = readFontSize;
    probe.subject = &font;
    changeDuringALoadingFrame(probe, [&] { font.setScale(2.0f); });
    EXPECT_EQ(probe.before, probe.after);
    EXPECT_EQ(2.0f, font.scale);
}

}  // namespace loading_frame_lock_test
