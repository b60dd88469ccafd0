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
#include "sound/objects/snd_node_syncs.h"
#include "sound/snd_node_base.h"


class CSndParameterNode : public CSndSyncNode {
public:
    CSndParameterNode(uint32_t id, uint8_t type) : CSndSyncNode(id), m_type(type) {}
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
    // Instances play at or below the node.
    bool IsActive() const override;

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
class CSndBus : public CSndSyncNode {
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
    uint32_t GetRTPCSubscriberType() const override { return 1; }
    // Instances play through the bus.
    bool IsActive() const override;

private:
    CSndBus(uint32_t id, bool motion) : CSndSyncNode(id), m_bMotion(motion) {}
    uint32_t m_parentBusID = 0;
    bool m_bMotion;
};

// Item objects that only hold their place in their index until their
// subsystems come: attenuations, dialogue events, effect share sets and
// custom effects. The body is consumed unread after its ID.
class CSndItemRecord : public CSndHircObject {
public:
    CSndItemRecord(uint32_t id, uint8_t type) : CSndHircObject(id), m_type(type) {}
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool) override
    {
        return size >= 4 ? SND_Success : 7;
    }
    uint8_t Type() const { return m_type; }

private:
    uint8_t m_type;
};

// Creates the object of an item type (2, 5-9, 14-19) in its index.
CSndHircObject* sndCreateHircItem(uint8_t type, uint32_t id);
