// CVadivVOManager (see vo_manager.h).
#include "game/vadiv/vo_manager.h"

#include "engine/core/textdb.h"
#include "engine/game/controls.h"
#include "engine/math/vector.h"
#include "engine/script/vesko_vm.h"

// Arbitrates spoken lines through a single entry that Say fills and later calls address by handle.
// Say refuses or displaces the held line by priority, starts the sound and returns a handle built
// from speaker, index and serial. vStopVO and bHasFinishedSaying act only on a handle that matches
// the entry, so handles of replaced lines go stale by themselves. vUpdate has to run regularly,
// since it lowers the priority once a line has stopped.
CVadivVOManager s_oVadivVOManager;
CVadivVOManager* wg_poVadivVOManager = nullptr;

CVadivVOManager::CVadivVOManager()
{
    m_aoEntry[0].nPriority = eVOPriority_Low;
    m_aoEntry[0].uSerial = 0;
    wg_poVadivVOManager = this;
}

CVadivVOManager::~CVadivVOManager()
{
    vLetGo(m_aoEntry[m_nCurrent]);
    // Clear the global only if it still points here; a manager constructed later would have taken
    // it over.
    if (wg_poVadivVOManager == this)
        wg_poVadivVOManager = nullptr;
}

bool CVadivVOManager::setup(String&, CStrList&)
{
    return true;
}

void CVadivVOManager::vLetGo(SVOEntry& entry)
{
    entry.oInstance.release();
    entry.oInstance.setIsPlaying(false);
    entry.oInstance.setLengthInSeconds(0.0f);
    entry.oInstance = 0;
}

uint32_t CVadivVOManager::Say(CDialogDatabase* database, const char* key, eVOPriority priority, eVOSpeaker speaker,
                              eVOType type, CActor* actor)
{
    if (getMinIdleControlTimer() > kIdleSilenceSeconds)
        return 0;
    SVOEntry& entry = m_aoEntry[m_nCurrent];
    if (entry.bHeld()) {
        if (entry.nPriority >= int32_t(priority))
            return 0;
        vLetGo(entry);
    }
    if (!key)
        return 0;

    HSound sound;
    if (type == eVOType_Dialog) {
        const CDialogDatabaseEntry* line =
            database ? database->find(key) : VeskoVirtualMachine::findDialogEntryByTag(key);
        if (line && line->sound) {
            sound = int(line->sound);
            sound.startNotified(CVector(0.0f, 0.0f, 0.0f), entry.oInstance, nullptr);
        }
    } else if (type == eVOType_Event) {
        if (sound.find(key))
            entry.oInstance = sound.start(actor);
    }
    // Both ways of starting report success through the instance, so this one test covers an
    // unknown key, a line without sound and a failed start.
    if (!entry.bHeld())
        return 0;

    // A handle of 0 means "no line": the serial skips 0, so a line of
    // speaker 0 still gets a handle its caller can stop and ask about.
    m_nLinesStarted = int32_t(uint32_t(m_nLinesStarted) + 1u);
    // For example, count 65535 steps to 65536, whose low 16 bits are 0, so it moves on to 65537
    // and the serial is 1.
    if ((m_nLinesStarted & 0xFFFF) == 0)
        m_nLinesStarted = int32_t(uint32_t(m_nLinesStarted) + 1u);
    entry.oSound = sound;
    entry.nPriority = priority;
    entry.nType = type;
    entry.uSerial = uint16_t(m_nLinesStarted & 0xFFFF);
    entry.uSpeaker = uint8_t(speaker);
    entry.uIndex = uint8_t(m_nCurrent);
    m_fSilence = 0.0f;
    return entry.uHandle();
}

void CVadivVOManager::vStopVO(uint32_t handle)
{
    SVOEntry& entry = m_aoEntry[m_nCurrent];
    if (handle == 0 || handle != entry.uHandle() || !entry.bHeld())
        return;
    vLetGo(entry);
    soundEventGlobal("Stop_VO");
}

bool CVadivVOManager::bHasFinishedSaying(uint32_t handle) const
{
    const SVOEntry& entry = m_aoEntry[m_nCurrent];
    if (handle == 0 || handle != entry.uHandle() || !entry.bHeld())
        return true;
    return !entry.oInstance.isPlaying();
}

void CVadivVOManager::vUpdate(float dt)
{
    SVOEntry& entry = m_aoEntry[m_nCurrent];
    if (entry.oInstance.isPlaying())
        return;
    // Say zeroes the silence and it stays 0 while the line plays, so 0 here marks the first update
    // after the end.
    if (m_fSilence == 0.0f)
        entry.nPriority = eVOPriority_Low;
    m_fSilence += dt;
}
