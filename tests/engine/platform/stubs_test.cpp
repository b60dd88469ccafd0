/*
 * Checks the conversion between pointers and 32-bit words, the platform services that do nothing
 * here, and the start values of engine globals. The job queue and user tests fix what callers get
 * from those services: null, zero, false or -1, whatever was passed in or set before.
 */
#include "engine/platform/engineglobals.h"
#include "engine/platform/jobqueue.h"
#include "engine/platform/numlib.h"
#include "engine/platform/ptrword.h"
#include "engine/platform/userinfo.h"
#include "engine/render/wiirend.h"

#include "sdk/os/control.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AddressModel, WordsRoundTripAndTheStartUpCheckPasses)
{
    // Static, so the address tested belongs to the program's own data and not to a stack.
    static int probe;
    uint32_t w = ptrToWord(&probe);
    EXPECT_EQ(wordToPtr<int>(w), &probe);
    EXPECT_EQ(wordToPtr(w), static_cast<void*>(&probe));
    EXPECT_EQ(ptrToWord(nullptr), 0u);
    EXPECT_EQ(wordToPtr(0), nullptr);
    void* lo;
    void* hi;
    OSControlGetArenaRange(1, &lo, &hi);
    // The range's end is one past its last byte, so this is the highest usable address and the
    // first that would be lost if the arena reached beyond 32 bits.
    EXPECT_EQ(wordToPtr(ptrToWord(static_cast<char*>(hi) - 1)), static_cast<char*>(hi) - 1);
    char error[160] = "";
    EXPECT_TRUE(checkAddressModel(error, sizeof(error))) << error;
    // 0xFFFFFFF0 plus 16 is exactly 2 to the 32nd, so the last byte is at 0xFFFFFFFF and still
    // fits. A seventeenth byte does not, and the third range starts too high already.
    EXPECT_TRUE(isLowAddressRange(reinterpret_cast<void*>(0xFFFFFFF0u), 16));
    EXPECT_FALSE(isLowAddressRange(reinterpret_cast<void*>(0xFFFFFFF0u), 17));
    EXPECT_FALSE(isLowAddressRange(reinterpret_cast<void*>(uintptr_t(1) << 33), 1));
}

TEST(PlatformStubs, JobQueueRunsNothing)
{
    CJobQueue::init();
    EXPECT_EQ(CJobQueue::beginAddJob(nullptr), nullptr);
    // Any value but 0 would do: it shows that the index is written even though no job is returned.
    // The call above shows that the index may be null.
    int index = 99;
    EXPECT_EQ(CJobQueue::beginAddJob(&index), nullptr);
    EXPECT_EQ(index, 0);
    CJobQueue::endAddJob(index);
    CJobListener listener;
    listener.addJob(0);
    listener.waitUntilAllJobsFinished();
    EXPECT_EQ(getJobThreadIndex(), 0);
    CJobQueue::kill();
}

TEST(PlatformStubs, ThereIsNoUser)
{
    CUserInfo& u = theUserInfo;
    EXPECT_EQ(u.getPrimaryUser(), -1);
    EXPECT_EQ(u.determinePrimaryUser(), -1);
    EXPECT_EQ(u.getControllerPortForUser(0), -1);
    EXPECT_EQ(u.getUserForPlayer(0), -1);
    EXPECT_EQ(u.getPlatformUserID(0), -1);
    EXPECT_EQ(u.getUserStorageDeviceID(0), -1);
    EXPECT_EQ(u.getUserName(0), nullptr);
    EXPECT_EQ(u.getHeroForUser(0), nullptr);
    EXPECT_EQ(u.getUserCount(), 0);
    EXPECT_EQ(u.getSignedInUserCount(), 0);
    // The setters are given true and the getters must still answer false, so nothing is stored.
    u.setUserStorageFull(0, true);
    EXPECT_FALSE(u.getUserStorageFull(0));
    u.setUserStorageCorrupt(0, true);
    EXPECT_FALSE(u.getUserStorageCorrupt(0));
    EXPECT_FALSE(u.isUserSignedIn(0));
    EXPECT_FALSE(u.hasAnyRequiredStorageDeviceRemoved());
    EXPECT_FALSE(u.switchPrimaryUser(0));
}

TEST(PlatformStubs, StartValuesOfTheEngineGlobalsAndFloatConstants)
{
    EXPECT_EQ(clipDeltaT, 4096);
    EXPECT_EQ(prevDeltaT, 4096);
    // 320 x 240 until the graphics back end sets the frame buffer's size
    // (another test of this program may have brought it up).
    const GXRenderModeObj* mode = getGXRenderModeObj();
    if (mode->fbWidth == 0) {
        EXPECT_EQ(EFBX, 320);
        EXPECT_EQ(EFBY, 240);
    } else {
        EXPECT_EQ(EFBX, mode->fbWidth);
        EXPECT_EQ(EFBY, mode->efbHeight);
    }
    float one = 1.0f;
    int bits;
    // Copying the bytes reads the float's bits without breaking the aliasing rules. For 1.0f they
    // are 0x3F800000.
    memcpy(&bits, &one, sizeof(bits));
    EXPECT_EQ(OneAsInteger, bits);
    EXPECT_EQ(kSqrShift, 0x1FC00000);
    EXPECT_EQ(kInvShift, 0x5F400000);
    initInt();
    initFloat();
    killFloat();
    killInt();
}

}  // namespace
