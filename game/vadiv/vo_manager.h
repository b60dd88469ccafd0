// CVadivVOManager: decides which spoken line plays, so that one voice-over
// line sounds at a time and a more important line interrupts a less
// important one. Lines are dialog database entries or named sound events.
//
// There is one manager for the whole run (s_oVadivVOManager, reached
// through wg_poVadivVOManager), used by the menus, the dancers and the
// scripts and updated once a frame by the game loop. It holds one entry:
// the line that plays or played last. A line is "held" while its instance
// has a playing ID; letting go of a line forgets the ID without stopping
// the sound; only vStopVO silences it (the banks' "Stop_VO" event).
// Main thread; a dialog line's end notice comes from the sound layer's
// callback, which clears the instance's playing ID.
#pragma once

#include <cstdint>

#include "game/ui/vo_types.h"
#include "sound/hsound.h"

class CActor;
class CDialogDatabase;
class CStrList;
class String;

struct SVOEntry {
    uint8_t uSpeaker = 0;
    uint8_t uIndex = 0;
    uint16_t uSerial = 0;
    int32_t nPriority = eVOPriority_Low;
    int32_t nType = eVOType_Dialog;
    HSound oSound;
    HSoundInstance oInstance;

    // Speaker in bits 24-31, entry index in 16-23, serial in 0-15.
    uint32_t uHandle() const { return (uint32_t(uSpeaker) << 24) | (uint32_t(uIndex) << 16) | uSerial; }
    bool bHeld() const { return bool(oInstance); }
};

class CVadivVOManager {
public:
    // Nobody is talked to after every controller has been idle this long.
    static constexpr float kIdleSilenceSeconds = 300.0f;

    CVadivVOManager();
    virtual ~CVadivVOManager();
    virtual bool setup(String& error, CStrList& warnings);
    // While the line is not playing: its priority drops to Low on the
    // first update after it stopped, and the silence time grows.
    virtual void vUpdate(float dt);

    // Starts a line unless a line of equal or higher priority is held or
    // nobody has played for 300 s; the line's handle, 0 when nothing
    // started.
    uint32_t Say(CDialogDatabase* database, const char* key, eVOPriority priority, eVOSpeaker speaker,
                 eVOType type, CActor* actor);
    // Stops the current line when handle names it and it is held.
    void vStopVO(uint32_t handle);
    // False only while handle is the current, held, still playing line.
    bool bHasFinishedSaying(uint32_t handle) const;

    int32_t m_nLinesStarted = 0;
    int32_t m_nCurrent = 0;
    float m_fSilence = 0.0f;
    SVOEntry m_aoEntry[1];

private:
    // Forget the line without stopping it.
    void vLetGo(SVOEntry& entry);
};

extern CVadivVOManager s_oVadivVOManager;
extern CVadivVOManager* wg_poVadivVOManager;
