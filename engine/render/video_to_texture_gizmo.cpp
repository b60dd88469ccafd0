// CVideoToTextureGizmo and CVideoToTextureGizmoManager (see
// video_to_texture_gizmo.h).
#include "engine/render/video_to_texture_gizmo.h"

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/box3d.h"
#include "engine/platform/gtfo.h"
#include "engine/render/render_context.h"
#include "engine/render/renderapi.h"
#include "engine/render/video_player.h"
#include "engine/render/wiirend.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

#include <cstdio>
#include <new>

// Decodes videos and hands their frames to the screens through render textures. OpenVideo()
// creates the player, process() advances it, and the manager's addScenesToDisplayList() draws its
// frame and stores the texture index in the gizmo. selectMap() then publishes that index in
// video_render_target for the screen being drawn. A gizmo's position in the manager's list is also
// its index into renderTextures, so removing one gizmo can change the texture of the other.
// setupSpecialTextures() has to reserve the textures before anything can be shown.
int32_t CVideoToTextureGizmo::fileVersion = 1;
CEntityClassType CVideoToTextureGizmo::registryEntry("CVideoToTextureGizmo", &CVideoToTextureGizmo::CreateFunc,
                                                     &CVideoToTextureGizmo::fileVersion, 1, &CActor::registryEntry,
                                                     sizeof(CVideoToTextureGizmo), nullptr);

CVideoToTextureGizmoManager theVideoToTextureGizmoManager;
CVideoToTextureGizmoManager* gVideoToTextureGizmoManager = &theVideoToTextureGizmoManager;

namespace {

// One unit on each side, centred on the actor's origin.
const CBoundingBox3D kGizmoBox(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));

// The method's object (the frame's first cell); a null one fails the call.
CVideoToTextureGizmo* scriptGizmo(void* frame, const char* method)
{
    return veskoFrameObjectOrReport<CVideoToTextureGizmo>(frame, 0, "CVideoToTextureGizmo", method);
}

// Frame: object, path.
void CVideoToTextureGizmo_setVideo_proxy(void* frame)
{
    if (CVideoToTextureGizmo* gizmo = scriptGizmo(frame, "setVideo"))
        gizmo->setVideo(veskoFrameText(frame, 4));
}

void CVideoToTextureGizmo_setVideoName_proxy(void* frame)
{
    // Changes the name only: a video already playing goes on, and the new name is used when
    // setup() next runs. setVideo() is the call that opens at once.
    if (CVideoToTextureGizmo* gizmo = scriptGizmo(frame, "setVideoName"))
        gizmo->videoName = veskoFrameText(frame, 4);
}

}  // namespace

// ---- The gizmo ---------------------------------------------------------------------

CEntity* CVideoToTextureGizmo::CreateFunc()
{
    return new (std::nothrow) CVideoToTextureGizmo;
}

void CVideoToTextureGizmo::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    initProperties();
    VeskoVirtualMachine::exportClass("CVideoToTextureGizmo", "CActor", -1);
    VeskoVirtualMachine::exportNativeFunction("CVideoToTextureGizmo", "void setVideo(string videoPath)",
                                              CVideoToTextureGizmo_setVideo_proxy);
    VeskoVirtualMachine::exportNativeFunction("CVideoToTextureGizmo", "void setVideoName(string videoPath)",
                                              CVideoToTextureGizmo_setVideoName_proxy);
}

void CVideoToTextureGizmo::initProperties()
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    t.add(P::eDataType_String, "Video Path", "videoName", ENTITY_MEMBER_OFFSET(CVideoToTextureGizmo, videoName), true,
          sizeof(String));
    t.add(P::eDataType_Int, "Looping?", "looping", ENTITY_MEMBER_OFFSET(CVideoToTextureGizmo, looping), true, 4);
}

// There is no texture until the manager first renders this gizmo, and opened starts false so that
// the first OpenVideo() skips its same-name test.
CVideoToTextureGizmo::CVideoToTextureGizmo()
    : opened(false), looping(1), renderTexture(-1), player(nullptr)
{
}

CVideoToTextureGizmo::~CVideoToTextureGizmo()
{
    // Comes first so that the manager drops its pointers, lastGizmo included, before the player
    // and this object go.
    gVideoToTextureGizmoManager->unregisterGizmo(this);
    if (player && player->isValid())
        player->close(true);
    delete player;
    player = nullptr;
    videoName = "";
}

bool CVideoToTextureGizmo::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    restOnActorValid = false;
    // Clears one bit and keeps the other flags.
    actorFlags &= ~uint32_t(kActorFlagCollidable);
    setBoundingBox(kGizmoBox);
    OpenVideo(videoName, error, warnings);
    // Set even when the name is empty or the video failed to open: a missing video does not fail
    // the set-up, and opened alone does not mean that one is playing.
    opened = true;
    return true;
}

void CVideoToTextureGizmo::OpenVideo(const char* name, String& error, CStrList& warnings)
{
    // The comparison and the name[0] test below both need a real string.
    if (!name)
        name = "";
    // The video playing already goes on; any other name opens afresh.
    if (opened && player && player->isValid() && __zel_stricmp(player->getFileName(), name) == 0)
        return;
    if (player && player->isValid())
        player->close(true);
    delete player;
    player = new (std::nothrow) CVideoPlayer;
    // An empty name leaves a new player without a video, whereas a failed open leaves no player at
    // all. Callers must allow for both.
    if (!player || !name[0])
        return;
    if (!player->open(name, error, warnings)) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "**WARNING**: Failed to open video (%s)", name);
        delete player;
        player = nullptr;
        return;
    }
    // Has to follow the open, because the player passes the setting to its video and has none
    // before.
    player->setLooping(looping != 0);
    opened = true;
}

void CVideoToTextureGizmo::OpenVideo(const char* name)
{
    // The error and warnings are dropped here, so a script's failed open shows only in the REDTEXT
    // line.
    FastString error;
    CStrList warnings;
    OpenVideo(name, error, warnings);
}

// Only 0 closes the video; the -1 of a player without one is ignored. The player object stays, so
// getPlayer() is still not null afterwards.
void CVideoToTextureGizmo::process(float)
{
    // A finished video is closed; its name stays for a reopen.
    if (player && player->process() == 0)
        player->close(false);
}

void CVideoToTextureGizmo::selectMap()
{
    // Can give -1 for a valid player too, when the manager has not yet rendered this gizmo.
    video_render_target = player && player->isValid() ? renderTexture : -1;
}

void CVideoToTextureGizmo::onEnabled(bool enabled)
{
    CActor::onEnabled(enabled);
    if (enabled)
        gVideoToTextureGizmoManager->registerGizmo(this);
    else
        gVideoToTextureGizmoManager->unregisterGizmo(this);
}

void CVideoToTextureGizmo::addActorReference(CActor* actor)
{
    // Both tests are needed: adding the only screen again leaves the count at 1 but is not a new
    // reference. Going from 0 to 1 registers, from 1 to 2 does not.
    if (references.add(actor) && references.count() == 1)
        gVideoToTextureGizmoManager->registerGizmo(this);
}

void CVideoToTextureGizmo::removeActorReference(CActor* actor)
{
    // Removing an actor that was not referenced must change nothing, or a gizmo registered by
    // onEnabled() with no screens would be unregistered.
    if (references.remove(actor) && references.count() == 0)
        gVideoToTextureGizmoManager->unregisterGizmo(this);
}

void CVideoToTextureGizmo::setVideo(const char* path)
{
    videoName = path ? path : "";
    OpenVideo(videoName);
    // Follows the open, since the sizes are read from the new player.
    gVideoToTextureGizmoManager->updateTextureSizes();
}

// ---- The manager -------------------------------------------------------------------

CVideoToTextureGizmoManager::CVideoToTextureGizmoManager() : lastGizmo(nullptr)
{
    for (int32_t& texture : renderTextures)
        texture = -1;
}

void CVideoToTextureGizmoManager::unregisterGizmo(CVideoToTextureGizmo* gizmo)
{
    // The list closes up: with A in place 0 and B in place 1, removing A moves B to place 0, and
    // from the next render B draws into renderTextures[0].
    if (!gizmos.remove(gizmo))
        return;
    // Its video is no longer rendered, and the texture of its place passes
    // to the gizmo that moves up: its screens show no video texture.
    gizmo->renderTexture = -1;
    if (lastGizmo == gizmo)
        lastGizmo = nullptr;
}

void CVideoToTextureGizmoManager::textureSize(int place, int* width, int* height) const
{
    *width = *height = kDefaultTextureSize;
    // Relies on the list giving null for a place that holds no gizmo.
    const CVideoToTextureGizmo* gizmo = getGizmo(place);
    int w = 0, h = 0;
    // Width and height are taken together or not at all, so a failed query or a zero side keeps
    // the 64 x 64 default.
    if (gizmo && gizmo->getPlayer() && gizmo->getPlayer()->getVideoSize(&w, &h) && w > 0 && h > 0) {
        *width = w;
        *height = h;
    }
}

void CVideoToTextureGizmoManager::setupSpecialTextures()
{
    // Indexes from an earlier set-up are dropped first, so the early return below leaves both
    // places at -1.
    for (int i = 0; i < kMaxGizmos; ++i)
        renderTextures[i] = -1;
    // Tested once before either texture is added, so a nearly full table gets neither.
    if (gSpecialTextures.renderTextureCount >= kMaxSpecialTextures - kMaxGizmos)
        return;
    for (int i = 0; i < kMaxGizmos; ++i) {
        int width, height;
        textureSize(i, &width, &height);
        renderTextures[i] = addSpecialTexture(width, height);
    }
}

void CVideoToTextureGizmoManager::updateTextureSizes()
{
    for (int i = 0; i < kMaxGizmos; ++i) {
        const int n = renderTextures[i];
        if (n < 0 || n >= kMaxSpecialTextures)
            continue;
        // Writes straight into the table's entries; a place whose video has gone returns to 64 x
        // 64.
        textureSize(i, &gSpecialTextures.renderTextureSize[n][0], &gSpecialTextures.renderTextureSize[n][1]);
    }
}

void CVideoToTextureGizmoManager::reset()
{
    // Must precede the clear, after which the gizmos can no longer be reached from here.
    for (int i = 0; i < gizmos.count(); ++i)
        gizmos[i]->renderTexture = -1;
    gizmos.clear();
    lastGizmo = nullptr;
}

int CVideoToTextureGizmoManager::addScenesToDisplayList(CDisplayList&)
{
    for (int i = 0; i < gizmos.count(); ++i) {
        CVideoToTextureGizmo* gizmo = gizmos[i];
        // Skipping keeps the places aligned: if gizmo 0 has no player, gizmo 1 still uses
        // renderTextures[1].
        if (!gizmo->getPlayer())
            continue;
        // A place without a texture (the table was full) shows nothing; its
        // video is never drawn over the frame.
        const int n = renderTextures[i];
        // Checked against the current count, not the table's capacity, so an index beyond the
        // entries now in use is not drawn to.
        if (n < 0 || n >= gSpecialTextures.renderTextureCount)
            continue;
        // Stored again on each render because a gizmo's place can change between frames.
        gizmo->renderTexture = renderTextures[i];
        gizmo->getPlayer()->renderToTexture(renderTextures[i]);
        // When both gizmos are rendered, the one in place 1 ends up here, and its video is the one
        // reopenVideos opens again.
        lastGizmo = gizmo;
    }
    return 0;
}
