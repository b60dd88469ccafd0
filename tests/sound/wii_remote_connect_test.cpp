// The sound engine hears of remotes that connect and go through the
// controller layer's connect hook.
#include <gtest/gtest.h>

#include "engine/platform/controller.h"
#include "sdk/wpad/control.h"
#include "sound/wii_remote_connect.h"

namespace {

namespace Wii = SND::SoundEngine::Wii;

TEST(WiiRemoteConnectTest, ConnectionsReachTheSoundEngine)
{
    WPADControlReset();
    Wii::ResetRemotes();
    gControllerHooks = SControllerHooks();
    installWiiRemoteConnectHandler();
    initControls();

    WPADControlConnect(1, WPAD_DEV_CORE);
    EXPECT_TRUE(Wii::IsRemoteConnected(1));
    EXPECT_FALSE(Wii::IsRemoteConnected(0));
    // A third remote is heard of, then dropped by the poll.
    WPADControlConnect(2, WPAD_DEV_CORE);
    EXPECT_TRUE(Wii::IsRemoteConnected(2));
    pollControls();
    EXPECT_FALSE(Wii::IsRemoteConnected(2));
    WPADControlDisconnect(1);
    EXPECT_FALSE(Wii::IsRemoteConnected(1));

    Wii::ConnectCallback(-1, 0);
    Wii::ConnectCallback(4, 0);
    EXPECT_FALSE(Wii::IsRemoteConnected(4));

    killControls();
    gControllerHooks = SControllerHooks();
    WPADControlReset();
}

}  // namespace
