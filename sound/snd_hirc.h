// The hierarchy items of a sound bank ("HIRC"), as the bank manager reads
// them: the item header, the source record, the base of every item object
// the sound objects library creates, and the table through which the core
// reaches that library.
//
// The bank manager owns the reading order and the sharing rules (an item
// already in its index is shared, not created again); the object reads its
// own body. Bodies are big-endian.
#pragma once

#include "sound/snd_index.h"
#include "sound/snd_types.h"

class CSndUsageSlot;
class CSndAudioNode;
class CSndContinuationList;
class CSndPBI;
class CSndPath;
class CSndRegisteredObj;
enum ESndActionParamType : uint32_t;

namespace SndBank {

// The 5-byte header before every item body (no alignment).
struct SNDBKSubHircSection {
    uint8_t eHircType;
    uint32_t dwSectionSize;
};

}  // namespace SndBank

enum ESndHircType : uint8_t {
    eSndHirc_None = 0,
    eSndHirc_State = 1,
    eSndHirc_Sound = 2,
    eSndHirc_Action = 3,
    eSndHirc_Event = 4,
    eSndHirc_RanSeqCntr = 5,
    eSndHirc_SwitchCntr = 6,
    eSndHirc_ActorMixer = 7,
    eSndHirc_Bus = 8,
    eSndHirc_LayerCntr = 9,
    eSndHirc_MusicSegment = 10,
    eSndHirc_MusicTrack = 11,
    eSndHirc_MusicSwitch = 12,
    eSndHirc_MusicRanSeq = 13,
    eSndHirc_Attenuation = 14,
    eSndHirc_DialogueEvent = 15,
    eSndHirc_FeedbackBus = 16,
    eSndHirc_FeedbackNode = 17,
    eSndHirc_FxShareSet = 18,
    eSndHirc_FxCustom = 19,
    eSndHirc_Count = 20,
};

// The source record of sounds, motion sources and music tracks.
struct SndBankSourceData {
    uint32_t pluginID;     // low 4 bits: 0 none, 1 codec, 2 source plug-in, 5 motion plug-in
    uint32_t streamType;   // 0 in memory, 1 streamed, 2 streamed with prefetch
    uint32_t sourceID;     // the media ID that DIDX lists
    uint32_t fileID;
    uint32_t fileOffset;   // in-memory media only
    uint32_t mediaSize;    // in-memory media only
    uint8_t sourceFlags;   // bit 0 language-specific, bit 1 carried to the source
    const uint8_t* params; // plug-in parameters (types 2 and 5), inside the body
    uint32_t paramSize;
    uint32_t mediaKind;    // codec sources: 3 in memory, 1 streamed; else 0
};

// Plug-in types (low 4 bits of the plug-in ID).
enum : uint32_t {
    eSndPluginType_None = 0,
    eSndPluginType_Codec = 1,
    eSndPluginType_Source = 2,
    eSndPluginType_MotionSource = 5,
};

// Source kinds of a source's description.
enum : uint32_t {
    eSndSourceKind_None = 0,
    eSndSourceKind_Streamed = 1,
    eSndSourceKind_Plugin = 2,
    eSndSourceKind_InMemory = 3,
};

// An object that a bank item of types 1, 2, 5-9 or 14-19 creates. Objects in
// the audio node, state, attenuation, dialogue event, effect share set and
// custom effect indexes are all of this kind.
class CSndHircObject : public CSndIndexable {
public:
    explicit CSndHircObject(uint32_t id) : CSndIndexable(id) {}
    // Reads the body after the object's ID (body points at the ID itself,
    // size counts it). A partial read takes the source and the node
    // parameters only. 1, or the error of the first field that fails; the
    // reader never looks past size bytes.
    virtual SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) = 0;
    // Whether a further bank that holds the object reads its body again (as
    // a partial read): a sound whose source is not set yet, a motion source.
    virtual bool ReadAgainWhenShared() const { return false; }
};

// What the core reaches of the sound objects library (sound/objects). The
// library fills every entry in the program's start-up
// (installSoundVoiceSystems); a null entry leaves the item types it stands
// for unread (their bodies are skipped) and no master bus.
struct SSndObjectSystems {
    // Creates the object of an item type 2, 5-9 or 14-19 with reference
    // count 1 and enters it in its index; null for another type or when
    // memory runs out. A bus becomes the master bus when there is none.
    CSndHircObject* (*createItem)(uint8_t type, uint32_t id);
    // The master bus with a reference taken, or null; the caller releases.
    CSndAudioNode* (*getMasterBusAndAddRef)();
    // No master bus from now on (the next bus created becomes it).
    void (*clearMasterBus)();
    // Takes the master motion bus out (none is set afterwards) and answers
    // it with a reference, or null; the restore puts that bus back when
    // none was set meanwhile and drops the reference (null: nothing). The bank manager brackets the read
    // of a bank's items with the pair while no master bus is loaded, so
    // that the bank's first motion bus becomes the master motion bus.
    CSndAudioNode* (*takeMasterMotionBus)();
    void (*restoreMasterMotionBus)(CSndAudioNode* bus);
    // Stops and ends at once everything that plays the bank's media and
    // drops the pending actions of its sounds.
    void (*stopAllPBIs)(const CSndUsageSlot* bank);
    // A continuation list's reference count, one up and one down (the list
    // goes with its last reference).
    void (*addRefContinuation)(CSndContinuationList* list);
    void (*releaseContinuation)(CSndContinuationList* list);
    // A cross-fade hands over: the instance fading out stops over ms along
    // the curve.
    void (*stopFadeBack)(CSndPBI* pbi, int32_t ms, uint32_t curve);
    // The dynamic sequences' share of a stop, pause or resume-all action
    // (for one game object, or every object for null).
    void (*allExecDynamicSequences)(ESndActionParamType kind, CSndRegisteredObj* object);
    // A continuous play waiting to run keeps its run's path: one potential
    // user more (add) or fewer (the path goes with its last user).
    void (*pathPotentialUser)(CSndPath* path, bool add);
    // The queued commands that act on the library's own objects (listener
    // spatialisation, pipeline and scaling, dynamic sequences, motion
    // feedback players, source plug-in actions, node effects). With execute
    // false only the references the message holds are dropped (a message
    // left in the queue at the engine's end).
    void (*objectCommand)(const struct SndQueuedMsg& msg, bool execute);
};
extern SSndObjectSystems gSndObjectSystems;

// The index an item type's objects live in; eSndIndex_Count for types the
// core does not index (external items).
ESndIndexTable sndIndexOfHircType(uint8_t type);
// Enters a newly made object (null when its allocation failed) in its table
// of the engine's index, when there is one; answers the object.
template <class T>
T* sndEnterIndex(T* object, ESndIndexTable table)
{
    sndAddToIndex(object, table);
    return object;
}
void sndAddToIndex(CSndIndexable* object, ESndIndexTable table);
