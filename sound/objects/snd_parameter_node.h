// CSndParameterNode and the least node classes a bank's items create:
// sounds' and containers' common base, buses, and the record objects of the
// other item types (attenuations, dialogue events, motion items, effects).
//
// A node reads its body's ID, its source (sounds and motion sources), its
// effect slots, its output bus and its parent; the rest of the body is
// consumed unread. Actions reach what a node plays through the playback
// instances (snd_pbi.h): a node applies an action to every instance of a
// sound at or below it, a bus to every instance routed through it, the
// master bus to all. Audio thread, under g_csMain, apart from creation.
#pragma once

#include "engine/core/byteorder.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_hirc.h"

class CSndRegisteredObj;

// A request to play a node, made by a play action.
struct SndPBIParams {
    CSndRegisteredObj* gameObject;  // reference held by the caller
    SndPlayingID playingID;
    uint32_t frameOffset;           // samples into the current audio frame at which to start
    uint32_t postFlags;             // the post's callback flags
    uint32_t actionID;              // the play action, 0 when none
};

// What an active action applies to a node.
enum ESndActionParamType : uint32_t {
    eSndActionParam_Stop = 0,
    eSndActionParam_Pause = 1,
    eSndActionParam_Resume = 2,
    eSndActionParam_Break = 3,
    eSndActionParam_Seek = 4,
};

struct ActionParams {
    ESndActionParamType eType;
    CSndRegisteredObj* gameObject;  // null: every object
    SndPlayingID playingID;         // 0: every playing ID
    int32_t transitionMs;
    SndCurveInterpolation curve;
    bool isMasterResume;            // a resume that clears every pause
    bool isFromBus;                 // passed on by a bus to its children
};

// The same, for every child whose ID is not in the exception list.
struct ActionParamsExcept : ActionParams {
    const uint32_t* exceptions;
    uint32_t exceptionCount;
};

// The face of every node (sounds, containers, actor-mixers, buses) toward
// the actions: play a node, apply stop, pause, resume, break or seek to what
// it plays, ask whether it lies below another. Every object of the audio
// node index is one.
class CSndParameterNodeBase : public CSndIndexable {
public:
    explicit CSndParameterNodeBase(uint32_t id) : CSndIndexable(id) {}
    // The node with that ID from the audio node index, with a reference.
    static CSndParameterNodeBase* GetAndAddRef(uint32_t id);
    // The node's category (an ESndHircType number; buses 0).
    virtual uint32_t NodeCategory() const = 0;
    // Reads the bank item's body, which starts at the ID; 1 or
    // an error, nothing past size read. A partial read takes the source and
    // the effects only.
    virtual SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) = 0;
    // Whether a further bank that holds the node reads its body again.
    virtual bool ReadAgainWhenShared() const { return false; }
    // Starts playback for the request; 1 on success.
    virtual SNDRESULT Play(SndPBIParams& params) = 0;
    // Applies stop, pause, resume, break or seek to what the node plays for
    // the game object (every object when null); 1 on success.
    virtual SNDRESULT ExecuteAction(ActionParams& params) = 0;
    virtual SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) = 0;
    // True when the node is the node with that ID or lies below it.
    virtual bool IsOrIsChildOf(uint32_t id, bool = false) const = 0;
    // The parent's ID (0 for none); for a bus its parent bus.
    virtual uint32_t ParentID() const = 0;
    // The bus the node sends to itself (0: its parent's).
    virtual uint32_t OutputBusID() const { return 0; }
};


class CSndParameterNode : public CSndParameterNodeBase {
public:
    CSndParameterNode(uint32_t id, uint8_t type) : CSndParameterNodeBase(id), m_type(type) {}
    uint32_t NodeCategory() const override { return m_type; }
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    SNDRESULT Play(SndPBIParams& params) override;
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    bool IsOrIsChildOf(uint32_t id, bool = false) const override;
    uint32_t ParentID() const override { return m_parentID; }
    uint32_t OutputBusID() const override { return m_busID; }
    // True when the node, or a node above it, sends to that bus or to a
    // bus below it.
    bool RoutesTo(uint32_t busID) const;

protected:
    // The class's fields between the ID and the node parameters (the
    // source of sounds); 1 or an error.
    virtual SNDRESULT ReadClassHeader(CByteReader& in, CSndUsageSlot* bank, bool partial) { return SND_Success; }

    uint8_t m_type;
    uint32_t m_parentID = 0;
    uint32_t m_busID = 0;
};

// A bus: the first one created while there is none is the master bus,
// which passes every action on to everything that plays.
class CSndBus : public CSndParameterNodeBase {
public:
    static CSndBus* Create(uint32_t id, bool motion = false);
    ~CSndBus() override;
    static CSndParameterNodeBase* GetMasterBusAndAddRef();
    static void ClearMasterBus();
    uint32_t NodeCategory() const override { return 0; }
    // Body: u32 ID, u32 parent bus ID (which must be loaded), the rest unread.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    SNDRESULT Play(SndPBIParams&) override { return SND_Fail; }  // a bus is never played
    SNDRESULT ExecuteAction(ActionParams& params) override;
    SNDRESULT ExecuteActionExcept(ActionParamsExcept& params) override;
    bool IsOrIsChildOf(uint32_t id, bool = false) const override;
    uint32_t ParentID() const override { return m_parentBusID; }
    bool IsMasterBus() const;

private:
    CSndBus(uint32_t id, bool motion) : CSndParameterNodeBase(id), m_bMotion(motion) {}
    uint32_t m_parentBusID = 0;
    bool m_bMotion;
};

// Item objects that only hold their place in their index until their
// subsystems come: attenuations, dialogue events, effect share sets and
// custom effects. The body is consumed unread after its ID.
class CSndItemRecord : public CSndIndexable {
public:
    CSndItemRecord(uint32_t id, uint8_t type) : CSndIndexable(id), m_type(type) {}
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size)
    {
        return size >= 4 ? SND_Success : 7;
    }
    uint8_t Type() const { return m_type; }

private:
    uint8_t m_type;
};

// The core's entries for the bank items (SSndObjectSystems): creating the
// object of an item type (2, 5-9, 14-19) in its index, reading its body,
// and whether a further bank reads it again.
CSndIndexable* sndCreateHircItem(uint8_t type, uint32_t id);
SNDRESULT sndSetHircItemValues(uint8_t type, CSndIndexable* item, const uint8_t* body, uint32_t size,
                               CSndUsageSlot* bank, bool partial);
bool sndReadHircItemAgain(uint8_t type, const CSndIndexable* item);
