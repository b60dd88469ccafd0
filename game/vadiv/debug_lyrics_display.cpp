// The debug lyric printer (see debug_lyrics_display.h).
#include "game/vadiv/debug_lyrics_display.h"

#include <cstdio>
#include <new>

#include "engine/core/newmsg.h"
#include "engine/core/textdb.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/editortools.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/hud_chart.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"
#include "game/vadiv/vadiv_game.h"

// Shows the current lyric of the song as debug text on the screen. On its first process call the
// actor borrows the chart's measure table; on later beats it looks up the lyric tag for the
// metronome's measure and beat and resolves it to a dialog text, which it keeps. The kept text is
// translated and queued for drawing anew each frame, but only while the debug prints are switched
// on and the editor tools exist.
int32_t CDebugLyricsDisplay::fileVersion = 1;
CEntityClassType CDebugLyricsDisplay::registryEntry("CDebugLyricsDisplay", &CDebugLyricsDisplay::CreateFunc,
                                                    &CDebugLyricsDisplay::fileVersion, 1, &CActor::registryEntry,
                                                    sizeof(CDebugLyricsDisplay), nullptr);

namespace {

const int kLyricX = 50;
const int kLyricY = 300;
const unsigned kLyricColour = 0xFFFFFFFFu;
const float kLyricScale = 2.0f;

}  // namespace

CEntity* CDebugLyricsDisplay::CreateFunc()
{
    return new (std::nothrow) CDebugLyricsDisplay;
}

void CDebugLyricsDisplay::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CDebugLyricsDisplay", "CActor", -1);
}

CDebugLyricsDisplay::CDebugLyricsDisplay() {}

CDebugLyricsDisplay::~CDebugLyricsDisplay() {}

bool CDebugLyricsDisplay::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    // Cleared after the base's set-up so that flags set there do not survive; the text is queued
    // from process and needs no rendering or collision of the actor itself.
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable);
    return true;
}

void CDebugLyricsDisplay::process(float)
{
    const CMetronome* metronome = wg_poMetronome;
    if (!m_bChartTaken) {
        // The first call takes the chart; lyrics are looked up from the next.
        m_bChartTaken = true;
        if (wg_poSongMoveBlock) {
            m_nNumMeasures = wg_poSongMoveBlock->m_nNumMeasures;
            m_paMeasures = wg_poSongMoveBlock->m_paMeasures;
        }
    } else if (metronome && metronome->m_bOnBeat) {
        const char* tag = szGetBeatLyric(m_paMeasures, m_nNumMeasures, metronome->m_nMeasure, metronome->m_nBeat);
        // A beat without a tag, or with a tag that has no dialog entry, keeps the previous lyric
        // on the screen.
        if (tag && tag[0])
            if (const CDialogDatabaseEntry* entry = VeskoVirtualMachine::findDialogEntryByTag(tag))
                std::snprintf(m_szLyricText, sizeof m_szLyricText, "%s", static_cast<const char*>(entry->text));
    }
    // Tested after the lookup, so the lyric stays up to date while the prints are off.
    if (!sGVarVadivGameDebugScreenPrints || !gEd)
        return;
    const char* translated = messageLookup(m_szLyricText);
    // The brackets and spaces take 4 characters and the terminator 1, which the 8 extra cover; a
    // longer translation is cut off by snprintf.
    char line[kLyricTextSize + 8];
    std::snprintf(line, sizeof line, "[ %s ]", translated ? translated : m_szLyricText);
    if (CDisplayListPrim_Text2D* text = gEd->queueText2D(line, kLyricX, kLyricY, kLyricColour, 1, nullptr))
        text->scale = kLyricScale;
}
