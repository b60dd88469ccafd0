// CVadivVideoToTextureGizmo (see vadiv_video_gizmo.h).
#include "game/vadiv/vadiv_video_gizmo.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/render/mini3d.h"
#include "engine/render/video_player.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/song_move_block.h"

// Chooses the stage's background video from the loaded chart and plays it in a loop. The
// constructor sets a placeholder name, setup replaces it if the chart yields a usable file name,
// and vActivate later opens whichever name is held. The chart is looked at only in setup, so one
// that loads afterwards does not change the video.
CVadivVideoToTextureGizmo* wg_poVadivVideo = nullptr;

int32_t CVadivVideoToTextureGizmo::fileVersion = 1;
CEntityClassType CVadivVideoToTextureGizmo::registryEntry(
    "CVadivVideoToTextureGizmo", &CVadivVideoToTextureGizmo::CreateFunc, &CVadivVideoToTextureGizmo::fileVersion, 1,
    &CVideoToTextureGizmo::registryEntry, sizeof(CVadivVideoToTextureGizmo), nullptr);

namespace {

const char* const kPlaceholderVideo = "video\\placeholder.bik";
// Longest video file name.
const int kVideoNameLength = 128;
// Input never ends a background video.
const float kNoExitOnInput = -1.0f;

}  // namespace

bool backgroundVideoFileName(const char* movie, bool wideScreen, char* out, int size)
{
    // Emptied first, so that the early return below also leaves a valid empty string.
    if (size > 0)
        out[0] = 0;
    if (!movie || !movie[0] || size <= 0)
        return false;
    const char* slash = std::strrchr(movie, '\\');
    const char* forward = std::strrchr(movie, '/');
    // Takes what follows the last separator of either kind: "movies/stage\song01.avi" gives
    // "song01.avi", and on a wide screen "video\song01_wii_wide.bik".
    const char* name = slash > forward ? slash + 1 : (forward ? forward + 1 : movie);
    // Searched in the bare name, so a dot in a directory does not count. Only the last extension
    // goes: "a.b.avi" keeps "a.b".
    const char* dot = std::strrchr(name, '.');
    const int stem = dot ? int(dot - name) : int(std::strlen(name));
    const int written =
        std::snprintf(out, size_t(size), "video\\%.*s_wii_%s.bik", stem, name, wideScreen ? "wide" : "full");
    // snprintf returns the length it needed, so a result of size or more means the name was cut.
    // The fixed parts take 19 characters, which leaves 108 for the stem in a 128-byte buffer. A
    // value such as "movies/" has no stem and fails too.
    if (written < 0 || written >= size || stem == 0) {
        out[0] = 0;
        return false;
    }
    return true;
}

CEntity* CVadivVideoToTextureGizmo::CreateFunc()
{
    return new (std::nothrow) CVadivVideoToTextureGizmo;
}

void CVadivVideoToTextureGizmo::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CVadivVideoToTextureGizmo", "CVideoToTextureGizmo", -1);
}

CVadivVideoToTextureGizmo::CVadivVideoToTextureGizmo()
{
    videoName = kPlaceholderVideo;
    wg_poVadivVideo = this;
}

CVadivVideoToTextureGizmo::~CVadivVideoToTextureGizmo()
{
    // A newer gizmo may already own the pointer, and then it must stay.
    if (wg_poVadivVideo == this)
        wg_poVadivVideo = nullptr;
}

bool CVadivVideoToTextureGizmo::setup(String& error, CStrList& warnings)
{
    if (wg_poSongMoveBlock && wg_poSongMoveBlock->m_bLoaded) {
        char name[kVideoNameLength];
        // On failure videoName keeps the value it had.
        if (backgroundVideoFileName(wg_poSongMoveBlock->szGetBackgroundVideo(), CMini3D::wideScreenFlag != 0, name,
                                    int(sizeof name)))
            videoName = name;
    }
    return CVideoToTextureGizmo::setup(error, warnings);
}

void CVadivVideoToTextureGizmo::vActivate()
{
    const char* name = videoName;
    if (!name || !name[0])
        return;
    looping = 1;
    OpenVideo(name);
    // Asked for after OpenVideo, and the settings are skipped if there is no player.
    if (CVideoPlayer* video = getPlayer()) {
        video->setLooping(true);
        video->setExitInputDelay(kNoExitOnInput);
    }
}
