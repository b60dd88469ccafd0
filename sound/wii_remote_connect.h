// The sound engine's view of which Wii Remotes are connected, kept in step
// by the controller layer's KPAD connect callback.
//
// The remote speakers can only play on connected remotes; this is the
// least of the speaker manager: the connection state of the four channels.
// installWiiRemoteConnectHandler puts ConnectCallback behind the
// foundation's connect hook (the foundation cannot name the sound library).
// The callback may run in the platform's callback context: it only stores.
#pragma once

namespace SND {
namespace SoundEngine {
namespace Wii {

const int kRemoteChannels = 4;

// reason 0: the channel's remote connected; anything else: it went.
// Channels outside 0 to 3 are ignored.
void ConnectCallback(int channel, int reason);
bool IsRemoteConnected(int channel);
// All channels disconnected.
void ResetRemotes();

}  // namespace Wii
}  // namespace SoundEngine
}  // namespace SND

// Routes the controller layer's connect callback to the sound engine.
void installWiiRemoteConnectHandler();
