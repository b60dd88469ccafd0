// Entries filled here:
// - gGameVideoSystems: openVideo, setVideoSoundTrack, setVideoExitInputDelay,
//   isVideoPaused, processVideo, renderVideo, closeVideo;
// - gGameBaseSystems: initVideoFileExtensions;
// - gLevelPrepSystems: resetVideoToTextureGizmos;
// - gConsoleScreenHooks: pauseBink, reopenVideos, globalVideoIsPlaying,
//   pauseGlobalVideo.
#include "engine/render/video_services.h"

#include "engine/game/gamebase_systems.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/render/bink_video.h"
#include "engine/render/video_hooks.h"
#include "engine/render/video_player.h"
#include "engine/render/video_to_texture_gizmo.h"

// Connects the framework's function tables to the video code, so that the framework need not name
// the player classes. Most entries forward to the global vidPlayer; pauseBink acts on the Bink
// handle, and the gizmo entries go through gVideoToTextureGizmoManager. The entries are usable
// only between installVideoServices() and uninstallVideoServices().
SVideoHooks gVideoHooks;

void installVideoServices()
{
    gGameVideoSystems.openVideo = [](const char* path, String& error, CStrList& warnings) {
        return vidPlayer.open(path, error, warnings);
    };
    gGameVideoSystems.setVideoSoundTrack = [](int count, const int* tracks) {
        unsigned ids[CVideoPlayer::kMaxSoundTracks] = {};
        // Clamps to what ids can hold: a count of 20 gives 16, and -3 gives 0.
        const int n = count < 0 ? 0 : count > CVideoPlayer::kMaxSoundTracks ? CVideoPlayer::kMaxSoundTracks : count;
        // The test of tracks keeps a null list from being read.
        for (int i = 0; i < n && tracks; ++i)
            ids[i] = unsigned(tracks[i]);
        // A null list is passed on as no tracks whatever the count: count 5 with null tracks gives
        // 0.
        vidPlayer.setSoundTrack(unsigned(tracks ? n : 0), ids);
    };
    gGameVideoSystems.setVideoExitInputDelay = [](float seconds) { vidPlayer.setExitInputDelay(seconds); };
    gGameVideoSystems.isVideoPaused = [] { return vidPlayer.isPaused(); };
    gGameVideoSystems.processVideo = [] { return vidPlayer.process(); };
    gGameVideoSystems.renderVideo = [] { vidPlayer.render(); };
    gGameVideoSystems.closeVideo = [] { vidPlayer.close(true); };
    gGameBaseSystems.initVideoFileExtensions = CVideoPlayer::initPlatformVideoFileExtensions;
    gConsoleScreenHooks.pauseBink = [](bool pause) {
        // Pauses the Bink handle directly, without going through vidPlayer.setPaused(), and does
        // nothing while there is no handle.
        if (gBink)
            BinkPause(gBink, pause ? 1 : 0);
    };
    // After a disc error: the video screens' video rendered last, looping
    // again, then the global player.
    gConsoleScreenHooks.reopenVideos = [] {
        // Null when no gizmo has been rendered since the last reset, or when the last one rendered
        // has been unregistered.
        const CVideoToTextureGizmo* gizmo = gVideoToTextureGizmoManager->getLastGizmo();
        // Looping is set only after a successful reopen, because setLooping() acts on the open
        // video and does nothing on a player without one.
        if (gizmo && gizmo->getPlayer() && gizmo->getPlayer()->bReOpen())
            gizmo->getPlayer()->setLooping(true);
        // Tried whether or not the screens' video came back.
        vidPlayer.bReOpen();
    };
    // Makes the manager forget its gizmos; their players and videos are not closed by it.
    gLevelPrepSystems.resetVideoToTextureGizmos = [] { gVideoToTextureGizmoManager->reset(); };
    gConsoleScreenHooks.globalVideoIsPlaying = [] { return vidPlayer.isOpen(); };
    gConsoleScreenHooks.pauseGlobalVideo = [](bool pause) { vidPlayer.setPaused(pause); };
}

// Clears the entries in the reverse order of installation. An entry added to
// installVideoServices() needs its line here too, or the table keeps pointing at it.
void uninstallVideoServices()
{
    gConsoleScreenHooks.pauseGlobalVideo = nullptr;
    gConsoleScreenHooks.globalVideoIsPlaying = nullptr;
    gLevelPrepSystems.resetVideoToTextureGizmos = nullptr;
    gConsoleScreenHooks.reopenVideos = nullptr;
    gConsoleScreenHooks.pauseBink = nullptr;
    gGameBaseSystems.initVideoFileExtensions = nullptr;
    gGameVideoSystems.closeVideo = nullptr;
    gGameVideoSystems.renderVideo = nullptr;
    gGameVideoSystems.processVideo = nullptr;
    gGameVideoSystems.isVideoPaused = nullptr;
    gGameVideoSystems.setVideoExitInputDelay = nullptr;
    gGameVideoSystems.setVideoSoundTrack = nullptr;
    gGameVideoSystems.openVideo = nullptr;
}
