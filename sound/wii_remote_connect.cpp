/*
 * Keeps one atomic connected flag per remote channel: the controller layer's hook writes it
 * through ConnectCallback, and IsRemoteConnected reads it back.
 */
#include "sound/wii_remote_connect.h"

#include <atomic>

#include "engine/platform/controller.h"

namespace SND {
namespace SoundEngine {
namespace Wii {

namespace {
std::atomic<bool> sConnected[kRemoteChannels];
}

void ConnectCallback(int channel, int reason)
{
    if (channel < 0 || channel >= kRemoteChannels)
        return;
    sConnected[channel].store(reason == 0);
}

bool IsRemoteConnected(int channel)
{
    return channel >= 0 && channel < kRemoteChannels && sConnected[channel].load();
}

void ResetRemotes()
{
    for (std::atomic<bool>& c : sConnected)
        c.store(false);
}

}  // namespace Wii
}  // namespace SoundEngine
}  // namespace SND

void installWiiRemoteConnectHandler()
{
    // The slot holds one function and installSoundLayerServices fills it too, so whichever
    // installs last receives the connect callbacks.
    gControllerHooks.controllerConnect = SND::SoundEngine::Wii::ConnectCallback;
}
