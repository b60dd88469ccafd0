// CSndFeedbackBus: the motion bus (bank item type 16). It reads the body of
// an audio bus and has volume, pitch, states and ducking like one, but it
// mixes for the motion devices of the players: its children hang by their
// motion link, and a volume or pitch change on it reaches the instances as
// a motion volume or motion pitch change. The first motion bus created
// while none is set becomes the master motion bus, the default of every
// node without a motion bus of its own.
//
// Audio thread, or the bank thread under g_csMain; the master motion bus
// pointer is read and written under the audio node table's lock.
#pragma once

#include "sound/objects/snd_bus.h"

struct SndFeedbackParams;
class CSndSource;

class CSndFeedbackBus : public CSndBus {
public:
    // A motion bus with reference count 1 in the audio node index, with its
    // (empty) motion record; it becomes the master motion bus when there is
    // none. Null when memory runs out.
    static CSndFeedbackBus* Create(uint32_t id);
    ~CSndFeedbackBus() override;
    static CSndFeedbackBus* s_pMasterMotionBus;

    // The master motion bus with a reference, or null.
    static CSndFeedbackBus* GetMasterMotionBusAndAddRef();
    // Takes the master motion bus out (none is set afterwards) and answers
    // it with a reference; ResetMasterBus puts a bus back when none was set
    // meanwhile. The bank manager brackets the load of a bank read before
    // any master audio bus with the pair, so that the bank's first motion
    // bus becomes the master.
    static CSndFeedbackBus* ClearTempMasterBus();
    static void ResetMasterBus(CSndFeedbackBus* bus);

    uint32_t NodeCategory() const override { return eSndNodeCategory_FeedbackBus; }
    // 5 already a child, 23 itself or a bus above it, 21 a child hanging
    // from another motion bus (a node has one motion link); else 1.
    SNDRESULT CanAddChild(CSndAudioNode* child) override { return CommonChildChecks(child); }
    // A volume change travels on as a motion volume change (29), a pitch
    // change as a motion pitch change (31).
    void Notification(uint32_t paramID, float delta, CSndRegisteredObj* object) override;
    // Adds the bus's ducked volume, state volume, base volume and global
    // volume offset to the motion volume and its pitch the same way to the
    // motion pitch, then asks its parent motion bus. 1.
    SNDRESULT GetFeedbackParameters(SndFeedbackParams& params, CSndSource* source, CSndRegisteredObj* object,
                                    bool collect) override;

protected:
    // Buses below a motion bus hang by their parent-bus link, other nodes
    // by their motion link.
    void LinkChild(CSndAudioNode* child, CSndAudioNode* parent) override;
    CSndAudioNode* LinkedParent(const CSndAudioNode* child) const override;

private:
    explicit CSndFeedbackBus(uint32_t id) : CSndBus(id) {}
};

// The bank manager's bracket (SSndObjectSystems): ClearTempMasterBus, and
// ResetMasterBus followed by the release of the taken reference.
CSndAudioNode* sndTakeMasterMotionBus();
void sndRestoreMasterMotionBus(CSndAudioNode* bus);
