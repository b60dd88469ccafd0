// The system dialog boxes' pool, states, options and input (drawing is
// dialog_render.cpp).
#include "game/vadiv/dialog_system.h"

#include "engine/core/textdb.h"
#include "engine/game/controls.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/run_progress.h"
#include "game/ui/scaleform.h"
#include "game/ui/ui_localization.h"
#include "game/vadiv/game.h"
#include "sound/hsound.h"

#include <cstdio>
#include <cstring>

// The one object that pool, input and drawing share: renderFrame and renderDefaultActive reach the
// panel textures through it. It needs init before use, because the textures and fonts are set
// there and not in a constructor.
CGameDialogSystem gDialogSystem;
CGameDialogSystem* gpDialogSystem = &gDialogSystem;

namespace {

// Where a box is drawn until render recomputes it, and the input hold of a
// box that has not opened yet.
const float kDialogResetPosition = 0.1f;
const float kDialogResetInputDelay = 0.25f;
// A keyed text is taken through a working buffer of this size.
const int kDialogKeyedTextBytes = 64;

// Copies src into dst (size bytes with the terminator), cutting at a
// character boundary so no UTF-8 sequence is left half.
void copyUtf8(char* dst, int size, const char* src)
{
    // Stops at the end of the text or where only the terminator still fits, so size must be at
    // least 1.
    int n = 0;
    while (src[n] && n < size - 1)
        ++n;
    if (src[n]) {
        // Cut: step back over continuation bytes to the start of the
        // character that does not fit whole.
        int start = n;
        // With size 4, "ab" followed by a two-byte character stops at n = 3, on the second byte of
        // that character. Stepping back to its first byte gives 2, and just "ab" is kept.
        while (start > 0 && (static_cast<unsigned char>(src[start]) & 0xC0) == 0x80)
            --start;
        n = start;
    }
    std::memcpy(dst, src, size_t(n));
    dst[n] = 0;
}

// The text conversion of titles, bodies and option texts into a field of
// fieldBytes; a keyed text fills at most keyedBytes of it.
void convertDialogText(char* field, int fieldBytes, int keyedBytes, const char* text)
{
    if (!text)
        text = "";
    char keyed[kDialogKeyedTextBytes];
    const char* source = text;
    int limit = fieldBytes;
    // The "$" itself is not part of the tag. When no entry has the tag, the source stays the given
    // text, so the key shows on screen with its "$".
    if (text[0] == '$') {
        const CDialogDatabaseEntry* entry = VeskoVirtualMachine::findDialogEntryByTag(text + 1);
        if (entry) {
            copyUtf8(keyed, sizeof keyed, entry->text);
            source = keyed;
            limit = keyedBytes < fieldBytes ? keyedBytes : fieldBytes;
        }
    }
    // Converting can lengthen the text, so the cut to the field is made on the result and not on
    // the source.
    const char* utf8 = UILocalization::convertAsciiToUTF8(source);
    copyUtf8(field, limit, utf8 ? utf8 : "");
}

}  // namespace

// ---- CGameDialogBox ----

void CGameDialogBox::reset()
{
    // The font settings are left alone, as pCreateDialogBox copies them in afterwards. The
    // system's count of boxes in use is not touched either: retire and kill adjust it themselves.
    m_eState = eState_Free;
    m_szTitle[0] = 0;
    m_szBody[0] = 0;
    m_ePriority = 0;
    m_nOptions = 0;
    m_bInUse = false;
    m_bSuspended = false;
    m_bCloseRequested = false;
    m_fActivateDelay = 0.0f;
    m_fTime = 0.0f;
    m_fPosX = m_fPosY = kDialogResetPosition;
    m_fSizeX = m_fSizeY = 1.0f;
    m_fScale = 1.0f;
    m_fFade = 1.0f;
    m_fInputDelay = kDialogResetInputDelay;
    m_pOwner = nullptr;
    m_nUserValue = 0;
    m_poSelected = nullptr;
    for (CGameDialogBoxOption& option : m_aoOptions)
        option = CGameDialogBoxOption();
}

void CGameDialogBox::setTitle(const char* title)
{
    convertDialogText(m_szTitle, kDialogTitleBytes, kDialogTitleBytes, title);
}

// A body given as plain text can fill the field's 255 bytes, while one from the dialog database is
// cut to 63.
void CGameDialogBox::setBody(const char* body)
{
    convertDialogText(m_szBody, kDialogBodyBytes, kDialogKeyedTextBytes, body);
}

bool CGameDialogBox::addDialogOption(const char* text, DialogOptionCallback callback, int value)
{
    if (m_nOptions >= kDialogMaxOptions) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "addDialogOption Failed. No Free Options Max %d", kDialogMaxOptions);
        return false;
    }
    CGameDialogBoxOption& option = m_aoOptions[m_nOptions++];
    option.callback = callback;
    option.value = value;
    convertDialogText(option.text, kDialogOptionBytes, kDialogOptionBytes, text);
    // The selection is a pointer into this box's own option array, and getSelectedIndex subtracts
    // the array's start from it. A copied box would still point into the one it was copied from.
    if (!m_poSelected)
        m_poSelected = &option;
    return true;
}

void CGameDialogBox::setActivateDelayTime(float seconds)
{
    // Has to be called between pCreateDialogBox and the next process, which may open the box;
    // after that the state is no longer 0 and the call does nothing.
    if (m_eState != eState_Free)
        return;
    m_fActivateDelay = seconds;
    m_eState = eState_Waiting;
}

void CGameDialogBox::close()
{
    if (!m_bInUse)
        return;
    switch (m_eState) {
    case eState_Opening:
    case eState_Open:
        m_eState = eState_Closing;
        m_fTime = 0.0f;
        // Closed by its owner: it must not come back as a suspended box.
        m_bSuspended = false;
        break;
    case eState_Closing:
        // Closed by its owner while being pushed aside: it finishes for good.
        m_bSuspended = false;
        break;
    default:
        // Not on screen (not shown yet, waiting, or pushed aside and
        // closed): nothing to fade; the system frees it on its next step.
        m_bCloseRequested = true;
        break;
    }
}

// Used for a first showing and for a return after being pushed aside. Texts, options and selection
// are kept, so a returning box comes back with the option the player had reached.
void CGameDialogBox::open()
{
    m_bSuspended = false;
    m_eState = eState_Opening;
    m_fTime = 0.0f;
    m_fScale = 1.0f;
    m_fFade = 0.0f;
}

int CGameDialogBox::getSelectedIndex() const
{
    return m_poSelected ? int(m_poSelected - m_aoOptions) : -1;
}

bool CGameDialogBox::bProcess(float dt)
{
    m_fTime += dt;
    switch (m_eState) {
    case eState_Waiting:
        // The delay counts down even while another box is on screen. Once the state leaves
        // waiting, chooseBox can pick the box, and open then starts the fade again from 0.
        m_fActivateDelay -= dt;
        if (m_fActivateDelay <= 0.0f) {
            m_fTime = 0.0f;
            m_eState = eState_Opening;
        }
        return true;
    // Reached when the box that pushed this one aside went away before it took the screen, so this
    // one simply opens again.
    case eState_SuspendedClosed:
        open();
        return true;
    case eState_Opening:
        // 0.1 s into the fade of 0.25 s gives 0.4. Clamping to 1 matters because a long step can
        // overshoot and fadeAlpha needs a value of at most 1.
        m_fFade = m_fTime / kDialogFadeTime;
        if (m_fFade < 0.0f)
            m_fFade = 0.0f;
        if (m_fFade >= 1.0f) {
            m_fFade = 1.0f;
            m_eState = eState_Open;
            m_fTime = 0.0f;
            // Input is held from the moment the fade in ends, so a button pressed for the game
            // does not answer a box that has just appeared.
            m_fInputDelay = kDialogInputDelay;
            runProgress("system dialog: %.48s", m_szTitle[0] ? m_szTitle : m_szBody);
        }
        return true;
    case eState_Open:
        m_fFade = 1.0f;
        if (m_fInputDelay > 0.0f)
            m_fInputDelay -= dt;
        if (m_fInputDelay <= 0.0f)
            processInput();
        return true;
    case eState_Closing:
        // The same fade run backwards: 0.1 s gives 0.6. It relies on m_fTime having been set to 0
        // when the closing began.
        m_fFade = 1.0f - m_fTime / kDialogFadeTime;
        if (m_fFade > 1.0f)
            m_fFade = 1.0f;
        if (m_fFade <= 0.0f) {
            m_fFade = 0.0f;
            if (m_bSuspended) {
                m_eState = eState_SuspendedClosed;
                return true;
            }
            // Tells process to retire the box, which frees its pool entry.
            return false;
        }
        return true;
    default:
        REDTEXT(DEBUG_CHANNEL_GENERAL,
                "CGameDialogBox::renderPanel() Called renderPanel() on a dialog that is not in use.");
        return false;
    }
}

void CGameDialogBox::processInput()
{
    SControlInstance* controls = gGame.getControlInstance(0);
    if (!controls || controls->controllerIndex < 0 || m_nOptions <= 0)
        return;
    const int old = getSelectedIndex();
    int index = old;
    if (controls->justPressed(eControlActionUp)) {
        // With three options, Up on the first goes to index 2 and Down on index 2 goes to 0. With
        // one option the index does not change, so OK is still looked at below.
        index = index <= 0 ? m_nOptions - 1 : index - 1;
        soundEventGlobal("Play_Focus");
    } else if (controls->justPressed(eControlActionDown)) {
        index = (index + 1) % m_nOptions;
        soundEventGlobal("Play_Focus");
    }
    if (index != old) {
        if (index < 0)
            index = 0;
        if (index > m_nOptions - 1)
            index = m_nOptions - 1;
        m_poSelected = &m_aoOptions[index];
        // A step that moves the selection ignores OK, so the player cannot confirm an option in
        // the same step it was reached.
        return;
    }
    if (controls->justPressed(eControlOk) && m_poSelected && m_poSelected->callback) {
        soundEventGlobal("Play_Select");
        runProgress("system dialog choice %d", m_poSelected->value);
        // Runs inside process. The callback may close this box: that changes its state, and the
        // entry is freed later by process, not under this call.
        m_poSelected->callback(m_poSelected->value);
    }
}

// ---- CGameDialogSystem ----

CGameDialogBox* CGameDialogSystem::pCreateDialogBox(const char* title, const char* body, EDialogPriority priority,
                                                    void* owner, int value)
{
    CGameDialogBox* box = nullptr;
    for (CGameDialogBox& candidate : m_aoPool) {
        if (!candidate.m_bInUse) {
            box = &candidate;
            break;
        }
    }
    if (!box) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CGameDialogSystem::pCreateDialogBox No free dialogs! Max %d",
                kDialogPoolSize);
        return nullptr;
    }
    ++m_nInUse;
    // Clears what the entry's last user left, so it must come before the texts and values are set.
    box->reset();
    // The box gets its own copy of the settings; changing the system's defaults later affects new
    // boxes and not this one.
    for (int i = 0; i < CGameDialogBox::eFont_Count; ++i)
        box->m_aoFontSettings[i] = m_aoFontSettings[i];
    box->setTitle(title);
    box->setBody(body);
    box->m_ePriority = priority;
    box->m_pOwner = owner;
    box->m_nUserValue = value;
    box->m_bInUse = true;
    return box;
}

CGameDialogBox* CGameDialogSystem::chooseBox()
{
    CGameDialogBox* best = nullptr;
    for (CGameDialogBox& box : m_aoPool) {
        // A box with a negative priority is passed over, so it stays in use without being shown.
        // With priorities 1, 2 and 2 the third box is chosen, which means a box of equal priority
        // later in the pool also pushes the current one aside.
        if (!box.m_bInUse || box.m_eState == CGameDialogBox::eState_Waiting || box.m_bCloseRequested ||
            box.m_ePriority < 0)
            continue;
        // ">=": on equal priority the later entry wins.
        if (!best || box.m_ePriority >= best->m_ePriority)
            best = &box;
    }
    return best;
}

void CGameDialogSystem::retire(CGameDialogBox* box)
{
    // Reset comes before chooseBox so that the freed box cannot be chosen again. When another box
    // follows, the loop stays paused and the state remembered by pauseGameLoop is kept for the
    // last one.
    --m_nInUse;
    box->reset();
    if (box != m_poCurrent)
        return;
    m_poCurrent = chooseBox();
    if (m_poCurrent)
        m_poCurrent->open();
    else
        pauseGameLoop(false);
}

void CGameDialogSystem::process(float dt)
{
    // Boxes their owners closed before they were on screen.
    for (CGameDialogBox& box : m_aoPool) {
        // Done before choosing, so a box closed before it was shown never appears, and one closed
        // while pushed aside does not come back.
        if (box.m_bInUse && box.m_bCloseRequested)
            retire(&box);
    }
    for (CGameDialogBox& box : m_aoPool) {
        if (box.m_bInUse && box.m_eState == CGameDialogBox::eState_Waiting)
            box.bProcess(dt);
    }
    CGameDialogBox* candidate = m_nInUse > 0 ? chooseBox() : nullptr;
    // The game loop is paused just on the change from no box to one; swapping boxes below does not
    // pause it again.
    if (!m_poCurrent) {
        m_poCurrent = candidate;
        if (m_poCurrent) {
            m_poCurrent->open();
            pauseGameLoop(true);
        }
    } else if (candidate && candidate != m_poCurrent) {
        // A swap takes several steps: the current box is marked suspended and fades out below,
        // reaches the suspended and closed state, and on the following step the choice is made
        // afresh, since boxes may have come or gone during the fade.
        if (!m_poCurrent->m_bSuspended) {
            // A box its owner is closing already finishes for good; any
            // other is pushed aside and comes back later.
            if (m_poCurrent->m_eState != CGameDialogBox::eState_Closing) {
                m_poCurrent->m_eState = CGameDialogBox::eState_Closing;
                m_poCurrent->m_fTime = 0.0f;
                m_poCurrent->m_bSuspended = true;
            }
        } else if (m_poCurrent->m_eState == CGameDialogBox::eState_SuspendedClosed) {
            m_poCurrent = chooseBox();
            if (m_poCurrent)
                m_poCurrent->open();
            else
                REDTEXT(DEBUG_CHANNEL_GENERAL, "CGameDialogSystem::process No active dialog?");
        }
    }
    if (m_poCurrent && !m_poCurrent->bProcess(dt))
        retire(m_poCurrent);
}

void CGameDialogSystem::pauseGameLoop(bool pause)
{
    if (pause) {
        // Pausing and resuming must alternate. A second pause would find the loop already paused
        // by the first, record that as the game's own state, and the loop would then stay paused
        // when the last box closes.
        m_bLoopWasPaused = gGame.bGamePaused();
        if (!m_bLoopWasPaused)
            gGame.gameLoopPause(false, true);
        if (gScaleform) {
            m_bSavedFlashInput = CScaleformGFx::getAllowInput();
            CScaleformGFx::setAllowInput(false);
        } else {
            m_bSavedFlashInput = true;
        }
        return;
    }
    // Input is given back just when it was on before the first box, so menus that had been
    // switched off stay off.
    if (m_bSavedFlashInput)
        CScaleformGFx::setAllowInput(true);
    if (!m_bLoopWasPaused)
        gGame.gameLoopGo(false, true);
}
