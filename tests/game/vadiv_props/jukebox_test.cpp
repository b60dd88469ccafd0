// The jukebox: its note model, note materials and effects at set-up; the
// notes, bursts, materials and look of each player's hot streak; the notes
// shown for at least a second and faded out after the streak; and the
// material loading with its ".mtl" cut.
#include "engine/render/actor_render_services.h"
#include "tests/game/vadiv_props/prop_rig.h"

#include <cstring>

#include "engine/anim/instance_services.h"
#include "engine/render/display_list.h"

namespace jukeboxtest {

using namespace proprig;

// These tests drive a CJukeBox one frame at a time on the scratch prop stage and read its state
// directly. Each starts from a jukebox that is set up or already dancing. vHotStreak only records
// a request and moves the state; the following process call starts or ends the streak, switches
// the look and moves the note timer. That timer links the tests: it climbs to one second before
// the start may give way to the streak, falls to zero before dancing resumes, and decides whether
// the note model is drawn.
class JukeBox : public PropStage {
protected:
    CJukeBox* jukebox()
    {
        CJukeBox* j = make<CJukeBox>();
        j->modelFileName = "";
        // This is the rig's skeletal/notes.bfm, with its ten tags and its materials named in slots
        // 1 and 2.
        j->m_szNoteModelName = "notes";
        EXPECT_TRUE(setUp(j)) << lastError;
        return j;
    }
    CJukeBox* dancingJukebox()
    {
        // Scoring goes on and the metronome is held off the beat before a frame runs, since
        // process reads both actors. Two frames then bring the machine to Dancing, the state the
        // streak tests start from.
        CJukeBox* j = jukebox();
        dancing(true);
        between();
        j->process(1.0f / 30);
        j->process(1.0f / 30);
        EXPECT_EQ(j->m_eState, eHotStreakState_Dancing);
        return j;
    }
    // The material name in a slot of the note model.
    static std::string noteMaterial(CJukeBox* j, int slot)
    {
        // A slot outside the palette or without a material gives an empty name, so a wrong slot
        // fails the comparison instead of reading past the array.
        const CMaterial* m = slot >= 0 && slot < j->m_oNoteModel.materialCount ? j->m_oNoteModel.materialPalette[slot]
                                                                                : nullptr;
        return m ? m->name : "";
    }
    static int tagged(const CVFXWrapper* notes, const CGameDefModelInstance* model)
    {
        // An effect counts only when it rides this model at the tag of its own index, so notes[3]
        // must hold "music_04". Ten effects on the right model but with swapped tags would count
        // less than ten.
        int n = 0;
        for (int i = 0; i < CJukeBox::kNoteEffects; ++i)
            if (notes[i].m_poModel == model && notes[i].m_szTag && std::strcmp(notes[i].m_szTag, kNoteTags[i]) == 0)
                ++n;
        return n;
    }
};

TEST_F(JukeBox, SetUpReadiesTheNotesTheirMaterialsAndTheEffects)
{
    // This one is never set up, so it shows the constructor's file names before jukebox() replaces
    // some of them.
    CJukeBox fresh;
    EXPECT_STREQ(fresh.modelFileName, "objects\\Lvl_Jukebox\\jukebox\\jukebox.dfm");
    EXPECT_STREQ(fresh.charInfoFilename, "JukeBox.cit");
    EXPECT_STREQ(fresh.m_szNoteModelName, "fx\\Musicfx\\musicfx.dfm");

    CJukeBox* j = jukebox();
    EXPECT_FLOAT_EQ(j->m_fNoteTimer, 0.0f);
    // The slots are found by name: the rig's note model lists "", "fx\\Music", "fx\\MusicL", which
    // puts the pair at 1 and 2.
    EXPECT_EQ(j->m_nNoteSlot, 1);
    EXPECT_EQ(j->m_nNoteSlotL, 2);
    // Only the materials of player 2 and of both players are held apart; player 1's pair is
    // already in the note model.
    const char* names[] = {"fx\\Musicplayer2", "fx\\Musicplayer2L", "fx\\music2player", "fx\\music2playerL"};
    for (int i = 0; i < CJukeBox::kNoteMaterials; ++i) {
        ASSERT_NE(j->m_apoNoteMaterial[i], nullptr) << names[i];
        EXPECT_STREQ(j->m_apoNoteMaterial[i]->name, names[i]);
    }
    ASSERT_EQ(j->m_oNoteModel.getLookupCount(), 1);
    ASSERT_NE(j->m_oNoteModel.skeleton, nullptr);
    EXPECT_EQ(j->m_oNoteModel.getLookupArray()->index, j->m_oNoteModel.skeleton->findAnimationByName("idle_A1", nullptr));
    // The equality above would also hold if both sides were the same negative index, so the
    // animation must really exist.
    EXPECT_GE(j->m_oNoteModel.getLookupArray()->index, 0);
    EXPECT_STREQ(j->m_oBurstP1.getEffectName(), "Jukebox\\hotstreak.qnt");
    EXPECT_STREQ(j->m_oBurstP2.getEffectName(), "Jukebox\\hotstreakPlayer2.qnt");
    EXPECT_STREQ(j->m_oBurstBoth.getEffectName(), "Jukebox\\hotstreak2.qnt");
    EXPECT_STREQ(j->m_oBurstCoop.getEffectName(), "Jukebox\\CoopHotstreak.qnt");
    for (int i = 0; i < CJukeBox::kNoteEffects; ++i) {
        EXPECT_STREQ(j->m_aoNotesP1[i].getEffectName(), "Jukebox\\hotstreaklong.qnt");
        EXPECT_STREQ(j->m_aoNotesP2[i].getEffectName(), "Jukebox\\hotstrea2player.qnt");
    }
    // The disc has no jukebox effects: the set-up warns and goes on.
    EXPECT_FALSE(lastWarnings.empty());

    // Without its note model the jukebox fails.
    CJukeBox* lost = make<CJukeBox>();
    lost->modelFileName = "";
    lost->m_szNoteModelName = "notes_nowhere";
    EXPECT_FALSE(setUp(lost));
}

TEST_F(JukeBox, EachPlayersStreakHasItsNotesMaterialsAndLook)
{
    // The look is the index in JukeBox.cit, read back from the hidden parts: 1 hides the body, 2
    // the head, 3 both.
    const struct {
        int type;
        int look;
        const char* slot;
        const char* slotL;
        int notesP1, notesP2;
    } cases[] = {
        {eHotStreakType_OnlyP1, 1, "fx\\Music", "fx\\MusicL", 10, 0},
        {eHotStreakType_OnlyP2, 2, "fx\\Musicplayer2", "fx\\Musicplayer2L", 0, 10},
        {eHotStreakType_Both, 3, "fx\\music2player", "fx\\music2playerL", 10, 10},
    };
    for (const auto& c : cases) {
        // Each case gets a new jukebox, so materials and tags left by the case before cannot
        // satisfy the checks.
        CJukeBox* j = dancingJukebox();
        j->vHotStreak(c.type);
        ASSERT_EQ(j->m_eState, eHotStreakState_Begin);
        j->process(1.0f / 30);
        EXPECT_EQ(j->m_eState, eHotStreakState_Starting) << c.type;
        EXPECT_EQ(j->m_eShownType, c.type);
        EXPECT_EQ(look(j), c.look) << c.type;
        EXPECT_EQ(playing(j), anim(j, "hs_start_120bpm_a1"));
        EXPECT_EQ(j->m_oNoteModel.getChannel(0)->animation, j->m_oNoteModel.getLookupArray()->index);
        EXPECT_EQ(noteMaterial(j, j->m_nNoteSlot), c.slot) << c.type;
        EXPECT_EQ(noteMaterial(j, j->m_nNoteSlotL), c.slotL) << c.type;
        EXPECT_EQ(tagged(j->m_aoNotesP1, &j->m_oNoteModel), c.notesP1) << c.type;
        EXPECT_EQ(tagged(j->m_aoNotesP2, &j->m_oNoteModel), c.notesP2) << c.type;
        // The frame that leaves Begin already counts towards the notes' second.
        EXPECT_NEAR(j->m_fNoteTimer, 1.0f / 30, 1e-6f);
        // The burst rides on the jukebox's root bone.
        const CVFXWrapper& burst = c.type == eHotStreakType_OnlyP1   ? j->m_oBurstP1
                                   : c.type == eHotStreakType_OnlyP2 ? j->m_oBurstP2
                                                                     : j->m_oBurstBoth;
        EXPECT_EQ(burst.m_poModel, &j->m_oModelInstance);
        EXPECT_EQ(burst.m_nBone, j->m_oModelInstance.nBone_GetIndex("d_root"));
        EXPECT_EQ(burst.m_nBone, 0);
    }
}

TEST_F(JukeBox, TheNotesShowForASecondEvenAfterAShortStartAndFadeAfterTheStreak)
{
    CJukeBox* j = dancingJukebox();
    j->vHotStreak(eHotStreakType_OnlyP1);
    int frames = 0;
    // The limit of 100 frames makes a machine that never reaches the streak fail the checks below
    // instead of hanging the test.
    while (j->m_eState != eHotStreakState_HotStreak && frames < 100) {
        j->process(1.0f / 30);
        ++frames;
        if (frames == 10) {
            // The start (7 frames) is over, the notes are not.
            EXPECT_EQ(j->m_eState, eHotStreakState_Starting);
            EXPECT_TRUE(j->m_oModelInstance.bAnimation_Complete(0, false));
        }
    }
    // Thirty frames of 1/30 make the full second, counting the one that leaves Begin. One frame
    // either way allows for rounding in the float sum.
    EXPECT_GE(frames, 29);
    EXPECT_LE(frames, 31);
    EXPECT_FLOAT_EQ(j->m_fNoteTimer, 1.0f);
    EXPECT_EQ(j->m_eCurrentAnim, eHotStreakAnim_IdleHS);
    EXPECT_EQ(playing(j), anim(j, "hs_idle_120bpm_a1"));
    // Another 40 frames, about 1.33 seconds, show that the timer stops at 1 instead of counting
    // on.
    for (int i = 0; i < 40; ++i)
        j->process(1.0f / 30);
    EXPECT_EQ(j->m_eState, eHotStreakState_HotStreak);
    EXPECT_FLOAT_EQ(j->m_fNoteTimer, 1.0f);

    // The streak ends: the standard look at once, the notes fade over a second.
    j->vHotStreak(eHotStreakType_None);
    ASSERT_EQ(j->m_eState, eHotStreakState_End);
    // A single frame passes from End to Passing and already fades: 1 - 0.25 leaves 0.75.
    j->process(0.25f);
    EXPECT_EQ(j->m_eState, eHotStreakState_Passing);
    EXPECT_EQ(look(j), 0);
    EXPECT_EQ(j->m_eShownType, eHotStreakType_None);
    EXPECT_EQ(j->m_eCurrentAnim, eHotStreakAnim_Idle);
    EXPECT_FLOAT_EQ(j->m_fNoteTimer, 0.75f);
    j->process(0.5f);
    EXPECT_EQ(j->m_eState, eHotStreakState_Passing);
    // The frame before left 0.25, so this one overshoots by 0.25; the timer must stop at 0, and
    // the same frame returns to Dancing.
    j->process(0.5f);
    EXPECT_EQ(j->m_eState, eHotStreakState_Dancing);
    EXPECT_FLOAT_EQ(j->m_fNoteTimer, 0.0f);

    // Asking for the same player's streak again changes nothing.
    j->vHotStreak(eHotStreakType_OnlyP2);
    // Forty frames are more than the thirty or so the start needs, so the streak is running when
    // the request is repeated.
    for (int i = 0; i < 40; ++i)
        j->process(1.0f / 30);
    ASSERT_EQ(j->m_eState, eHotStreakState_HotStreak);
    j->vHotStreak(eHotStreakType_OnlyP2);
    EXPECT_EQ(j->m_eState, eHotStreakState_HotStreak);
}

TEST_F(JukeBox, MaterialsLoadWithoutTheirExtensionIntoAnEmptySlotOnly)
{
    CMaterial* slot = nullptr;
    FastString error;
    CStrList warnings;
    // The extension is cut in the caller's own buffer, so the name has to be a writable array and
    // not a literal.
    char name[64] = "fx\\floorHS1.mtl";
    CHotStreakObject::vLoadAndCacheMaterial(name, &slot, error, warnings);
    EXPECT_STREQ(name, "fx\\floorHS1");
    ASSERT_NE(slot, nullptr) << static_cast<const char*>(error);
    EXPECT_STREQ(slot->name, "fx\\floorHS1");

    // A filled slot or an empty name is left alone.
    CMaterial* const held = slot;
    char other[64] = "fx\\Music.mtl";
    CHotStreakObject::vLoadAndCacheMaterial(other, &slot, error, warnings);
    EXPECT_EQ(slot, held);
    // The name keeps its extension too: with a filled slot the call leaves before it touches the
    // buffer.
    EXPECT_STREQ(other, "fx\\Music.mtl");
    CMaterial* none = nullptr;
    char empty[4] = "";
    CHotStreakObject::vLoadAndCacheMaterial(empty, &none, error, warnings);
    EXPECT_EQ(none, nullptr);
    CHotStreakObject::vLoadAndCacheMaterial(nullptr, &none, error, warnings);
    EXPECT_EQ(none, nullptr);
    // No prop owns this slot, so the test itself gives back the reference the load took.
    CMaterialCache::removeReference(held);
}

// The nodes a jukebox adds to a fresh display list; -1 when it adds none.
int drawnNodes(CJukeBox* j)
{
    CDisplayList list;
    list.reset();
    // The clip volumes reach 500 units each way round the origin, so the jukebox is not culled and
    // the count depends only on what it chooses to draw.
    const CBoundingBox3D all(CVector(-500, -500, -500), CVector(500, 500, 500));
    list.visibleClipVolume.setToBox(all);
    list.masterClipVolume.setToBox(all);
    const int before = list.nodeCount;
    // An old frame number makes sure that wasVisible(0) answers for this call and not for an
    // earlier one.
    j->lastVisibleFrame = -100;
    if (!j->addToDisplayList(list) || !j->wasVisible(0))
        return -1;
    // The jukebox's transform is off the list's stack again.
    EXPECT_EQ(list.transformDepth, 0);
    return list.nodeCount - before;
}

TEST_F(JukeBox, TheNoteModelIsDrawnOnlyWhileTheNotesShow)
{
    installModelInstanceServices();
    installActorRenderServices();
    CJukeBox* j = dancingJukebox();
    // The count without notes is the baseline; comparing against it keeps the test free of the
    // chair model's own node count.
    const int quiet = drawnNodes(j);
    EXPECT_GT(quiet, 0);
    // Player 2's look keeps the body the jukebox model draws.
    j->vHotStreak(eHotStreakType_OnlyP2);
    j->process(1.0f / 30);
    ASSERT_GT(j->m_fNoteTimer, 0.0f);
    EXPECT_GT(drawnNodes(j), quiet);
    // Only the timer is changed here; the state and the look stay those of the streak. The count
    // falling back to the baseline shows that the timer alone decides whether the notes are drawn.
    j->m_fNoteTimer = 0.0f;
    EXPECT_EQ(drawnNodes(j), quiet);
}

}  // namespace jukeboxtest
