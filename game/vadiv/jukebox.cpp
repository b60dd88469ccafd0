// CJukeBox (see hot_streak_props.h): the hot-streak object that bursts into
// music notes. During a hot streak a second model (the notes) is drawn;
// its note timer rises to 1 while the hot streak starts and falls back to 0
// after it ends, so the notes show for at least a second either way. The
// note effects ride on the note model's tags, the bursts on the jukebox's
// root bone; the note materials tell the players apart.
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/xform.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/hot_streak_props.h"
#include "sound/hsound.h"

int32_t CJukeBox::fileVersion = 1;
// Names CHotStreakObject's entry as the parent, matching the base class named to the script export
// in initClass.
CEntityClassType CJukeBox::registryEntry("CJukeBox", &CJukeBox::CreateFunc, &CJukeBox::fileVersion, 1,
                                         &CHotStreakObject::registryEntry, sizeof(CJukeBox), nullptr);

namespace {

const char kJukeBoxModel[] = "objects\\Lvl_Jukebox\\jukebox\\jukebox.dfm";
const char kJukeBoxCharInfo[] = "JukeBox.cit";
const char kNoteModel[] = "fx\\Musicfx\\musicfx.dfm";
const char kNoteAnimation[] = "idle_A1";
const char kHotStreakSound[] = "Play_HotStreak";
const char kBurstBone[] = "d_root";
// The note model's two material slots, found by these names at set-up.
const char kNoteMaterialP1[] = "fx\\Music";
const char kNoteMaterialP1L[] = "fx\\MusicL";
// The other players' note materials, loaded at set-up: player 2's and
// both players' pair.
const char* const kNoteMaterialNames[CJukeBox::kNoteMaterials] = {
    "fx\\Musicplayer2", "fx\\Musicplayer2L", "fx\\music2player", "fx\\music2playerL",
};
const char kBurstP1[] = "Jukebox\\hotstreak.qnt";
const char kBurstP2[] = "Jukebox\\hotstreakPlayer2.qnt";
const char kBurstBoth[] = "Jukebox\\hotstreak2.qnt";
const char kBurstCoop[] = "Jukebox\\CoopHotstreak.qnt";
const char kNotesP1[] = "Jukebox\\hotstreaklong.qnt";
const char kNotesP2[] = "Jukebox\\hotstrea2player.qnt";
const char* const kNoteTags[CJukeBox::kNoteEffects] = {
    "music_01", "music_02", "music_03", "music_04", "music_05",
    "music_06", "music_07", "music_08", "music_09", "music_10",
};

}  // namespace

CEntity* CJukeBox::CreateFunc()
{
    return new (std::nothrow) CJukeBox;
}

// A null registry skips only the registration; the properties are still inherited and the class is
// still exported to scripts.
void CJukeBox::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CJukeBox", "CHotStreakObject", -1);
}

// The slots stay -1 until setup finds them, and the material pointers start null so that the
// destructor can tell which ones were loaded. The names are copied into fixed buffers, and
// snprintf cuts a longer one short.
CJukeBox::CJukeBox() : m_oNoteLookup{0, kNoteAnimation, -1}, m_nNoteSlot(-1), m_nNoteSlotL(-1), m_fNoteTimer(0.0f)
{
    modelFileName = kJukeBoxModel;
    charInfoFilename = kJukeBoxCharInfo;
    m_szNoteModelName = kNoteModel;
    for (int i = 0; i < kNoteMaterials; ++i) {
        std::snprintf(m_aszNoteMaterialName[i], sizeof m_aszNoteMaterialName[i], "%s", kNoteMaterialNames[i]);
        m_apoNoteMaterial[i] = nullptr;
    }
}

CJukeBox::~CJukeBox()
{
    // setup handed the note model a pointer to m_oNoteLookup, a member of this object, so it is
    // taken back before the members are destroyed.
    m_oNoteModel.vAnimation_SetLookupArray(nullptr, 0);
    for (CMaterial*& material : m_apoNoteMaterial) {
        // Gives back the reference for each material that was loaded. After a failed or skipped
        // setup the pointers may still be null, and those are passed over.
        if (material)
            CMaterialCache::removeReference(material);
        material = nullptr;
    }
}

void CJukeBox::onEnabled(bool on)
{
    CHotStreakObject::onEnabled(on);
}

// A timer of 0 also keeps the notes out of the display list, so a freshly set up jukebox is drawn
// without them.
void CJukeBox::vInit()
{
    m_fNoteTimer = 0.0f;
}

// Only a failure of the base class or of the note model fails the set-up. The note model must be
// set up before its lookup array is attached and its material slots are searched.
bool CJukeBox::setup(String& error, CStrList& warnings)
{
    vInit();
    if (!CHotStreakObject::setup(error, warnings))
        return false;
    m_oNoteModel.setModelName(m_szNoteModelName);
    if (!m_oNoteModel.setup(this, error, warnings))
        return false;
    // The table has a single entry, so animation 0 of the note model, as played throughout this
    // code, is the one named here.
    m_oNoteLookup = {0, kNoteAnimation, -1};
    m_oNoteModel.vAnimation_SetLookupArray(&m_oNoteLookup, 1);
    actorFlags |= kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing;
    // Entries 0 and 1 are player 2's pair, 2 and 3 the pair for both players; vBeginHotStreak
    // picks from kNoteMaterialNames by the same indices, so the order must not change.
    for (int i = 0; i < kNoteMaterials; ++i)
        vLoadAndCacheMaterial(m_aszNoteMaterialName[i], &m_apoNoteMaterial[i], error, warnings);
    // The two arrays are matched by position, so a new burst needs an entry at the same place in
    // both, and the loop bound of 4 raised.
    CVFXWrapper* bursts[] = {&m_oBurstP1, &m_oBurstP2, &m_oBurstBoth, &m_oBurstCoop};
    const char* burstNames[] = {kBurstP1, kBurstP2, kBurstBoth, kBurstCoop};
    for (int i = 0; i < 4; ++i)
        bursts[i]->setEffectName(burstNames[i]);
    for (int i = 0; i < kNoteEffects; ++i) {
        m_aoNotesP1[i].setEffectName(kNotesP1);
        m_aoNotesP2[i].setEffectName(kNotesP2);
    }
    // A missing effect leaves the hot streak without that sparkle; it is
    // not worth failing the level for.
    for (CVFXWrapper* burst : bursts) {
        FastString effectError;
        if (!burst->cache(effectError, warnings))
            warnings.addf("CJukeBox::setup(): %s", (const char*)effectError);
    }
    for (int i = 0; i < kNoteEffects; ++i) {
        FastString effectError;
        if (!m_aoNotesP1[i].cache(effectError, warnings) || !m_aoNotesP2[i].cache(effectError, warnings))
            warnings.addf("CJukeBox::setup(): %s", (const char*)effectError);
    }
    // The indices are kept so that later swaps reach the same two slots whichever player's
    // materials they hold at the time.
    m_nNoteSlot = m_oNoteModel.nMaterial_ID(kNoteMaterialP1);
    m_nNoteSlotL = m_oNoteModel.nMaterial_ID(kNoteMaterialP1L);
    return true;
}

// Copies the requested type into the shown one and starts everything that belongs to it. process
// calls this in the Begin state; moving on to Starting here is what keeps it from running again in
// the next frame. A type outside the three cases still gets the sound and the note animation, but
// no burst, note effects or material swap.
void CJukeBox::vBeginHotStreak()
{
    m_eShownType = m_eRequestedType;
    m_eState = eHotStreakState_Starting;
    soundEventGlobal(kHotStreakSound);
    vPlayStartOnce();
    m_oNoteModel.bAnimation_PlayByEnum(0, 0, true, -1.0f, 0.0f, true, 1.0f, kLoopForever);
    const int root = m_oModelInstance.nBone_GetIndex(kBurstBone);
    // Expects an array of kNoteEffects wrappers and hangs number i on tag i, so the effects and
    // kNoteTags must stay equally long. Each effect is attached before it is started.
    auto startNotes = [this](CVFXWrapper* notes) {
        for (int i = 0; i < kNoteEffects; ++i) {
            notes[i].setAttachToTag(&m_oNoteModel, &pos, &rotation, kNoteTags[i]);
            notes[i].start();
        }
    };
    switch (m_eRequestedType) {
    case eHotStreakType_OnlyP1:
        m_oBurstP1.setAttachToBone(&m_oModelInstance, &pos, &rotation, root);
        m_oBurstP1.start();
        startNotes(m_aoNotesP1);
        // Player 1's materials are the model's own, yet they must be put back: an earlier hot
        // streak of player 2 or of both leaves its pair in the slots.
        m_oNoteModel.vMaterial_Swap(m_nNoteSlot, kNoteMaterialP1);
        m_oNoteModel.vMaterial_Swap(m_nNoteSlotL, kNoteMaterialP1L);
        vShowHotStreakLook(eHotStreakType_OnlyP1);
        break;
    case eHotStreakType_OnlyP2:
        m_oBurstP2.setAttachToBone(&m_oModelInstance, &pos, &rotation, root);
        m_oBurstP2.start();
        startNotes(m_aoNotesP2);
        m_oNoteModel.vMaterial_Swap(m_nNoteSlot, kNoteMaterialNames[0]);
        m_oNoteModel.vMaterial_Swap(m_nNoteSlotL, kNoteMaterialNames[1]);
        vShowHotStreakLook(eHotStreakType_OnlyP2);
        break;
    case eHotStreakType_Both: {
        m_oBurstBoth.setAttachToBone(&m_oModelInstance, &pos, &rotation, root);
        m_oBurstBoth.start();
        vShowHotStreakLook(eHotStreakType_Both);
        // With both players the player 2 burst plays as well, placed by the jukebox's own
        // transform and not attached to the root bone in this branch. Both note sets then share
        // the ten tags, twenty effects in all.
        m_oBurstP2.start();
        m_oBurstP2.setPosOrient(getLocalToWorld());
        startNotes(m_aoNotesP1);
        startNotes(m_aoNotesP2);
        // There is only one note model for both players, so it cannot wear each player's materials
        // at once and gets the shared pair.
        m_oNoteModel.vMaterial_Swap(m_nNoteSlot, kNoteMaterialNames[2]);
        m_oNoteModel.vMaterial_Swap(m_nNoteSlotL, kNoteMaterialNames[3]);
        break;
    }
    default:
        break;
    }
}

// Releases every burst and note effect whichever type was running, so the End state need not know
// what was started.
void CJukeBox::vReleaseEffects()
{
    m_oBurstP1.release();
    m_oBurstP2.release();
    m_oBurstBoth.release();
    m_oBurstCoop.release();
    for (int i = 0; i < kNoteEffects; ++i) {
        m_aoNotesP1[i].release();
        m_aoNotesP2[i].release();
    }
}

// A hot streak runs through Begin, Starting and HotStreak, and its end through End, Passing and
// back to Dancing. Begin and End each last a single frame and fall through into the next state, so
// their one-time work and the first timer step happen together.
void CJukeBox::process(float dt)
{
    vUpdateTempo();
    vCheckEndOfDancing();
    switch (m_eState) {
    case eHotStreakState_BeforeDancing:
        vStepBeforeDancing();
        break;
    case eHotStreakState_Begin:
        vBeginHotStreak();
        // fall through: the start counts as the first frame of starting.
    case eHotStreakState_Starting:
        // At 60 frames a second the timer needs about 60 frames to reach 1. Without the cap a
        // start animation of 3 seconds would leave it at 3, and the notes would then take 3
        // seconds to go instead of 1.
        m_fNoteTimer += dt;
        if (m_fNoteTimer > 1.0f)
            m_fNoteTimer = 1.0f;
        // Both conditions are needed: a short animation still waits for the timer, and a long one
        // holds this state while the timer rests at 1.
        if (m_fNoteTimer >= 1.0f && m_oModelInstance.bAnimation_Complete(0, false)) {
            m_eState = eHotStreakState_HotStreak;
            m_eCurrentAnim = eHotStreakAnim_IdleHS;
            m_oModelInstance.bAnimation_PlayByEnum(eHotStreakAnim_IdleHS, 0, true, -1.0f, 0.0f, true, 1.0f,
                                                   kLoopForever);
        }
        break;
    case eHotStreakState_HotStreak:
        if (m_oNoteModel.bAnimation_Complete(0, false))
            m_oNoteModel.bAnimation_PlayByEnum(0, 0, true, -1.0f, 0.0f, true, 1.0f, kLoopForever);
        m_oNoteModel.process(dt);
        vReplayOnBeat();
        break;
    // The effects and the hot-streak look go at once, but the timer is left alone, so the note
    // model stays visible while Passing counts it down.
    case eHotStreakState_End:
        m_eState = eHotStreakState_Passing;
        vReleaseEffects();
        m_eShownType = eHotStreakType_None;
        vShowHotStreakLook(eHotStreakType_None);
        m_eCurrentAnim = eHotStreakAnim_Idle;
        // fall through: the notes start fading in this frame.
    case eHotStreakState_Passing:
        if (m_oNoteModel.bAnimation_Complete(0, false))
            m_oNoteModel.bAnimation_PlayByEnum(0, 0, true, -1.0f, 0.0f, true, 1.0f, kLoopForever);
        m_oNoteModel.process(dt);
        // Passing lasts as long as the timer has left: from 1.0 it takes about a second. Setting
        // it to exactly 0 hides the notes and gives the next hot streak a full rise.
        m_fNoteTimer -= dt;
        if (m_fNoteTimer <= 0.0f) {
            m_fNoteTimer = 0.0f;
            m_eState = eHotStreakState_Dancing;
        }
        break;
    case eHotStreakState_Dancing:
        vReplayOnBeat();
        break;
    case eHotStreakState_Outro:
        vStepOutro();
        break;
    default:
        break;
    }
    // The jukebox model advances after the switch, so the completion test above sees the animation
    // as the previous frame left it, and an animation started in this frame is already stepped
    // here.
    m_oModelInstance.process(dt);
}

// Both models are added between instance and instanceRestore. The returned node is the jukebox's;
// the one for the notes is not passed on.
CDisplayListNode* CJukeBox::addToDisplayList(CDisplayList& list)
{
    instance(list);
    CDisplayListNode* node = addDfmInstanceToDisplayList(list, &m_oModelInstance, this, nullptr, nullptr);
    // The timer decides, not the state, so the notes are drawn from the first step of Starting
    // until Passing has run out.
    if (m_fNoteTimer > 0.0f && m_oNoteModel.getModelPtr())
        addDfmInstanceToDisplayListNoTrivialReject(list, &m_oNoteModel, this, nullptr, nullptr);
    list.instanceRestore();
    markVisible();
    return node;
}

// Only the jukebox model is tested; the note model never takes part in collisions, even while it
// is drawn.
bool CJukeBox::collideWithMe(CCollisionInfo& query)
{
    return collideWithMySkeletalModel(query, m_oModelInstance);
}
