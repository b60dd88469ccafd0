// CSndFeedbackDeviceMgr: the motion device manager, the singleton that
// feeds the players' motion devices from the motion pipeline. It exists only
// once a device has been added; until then motion sources play nothing.
#pragma once

#include <cstdint>

class CSndFeedbackDeviceMgr {
public:
    // The manager, or null when none was made.
    static CSndFeedbackDeviceMgr* Get() { return s_pSingleton; }
    // Whether some player has the device of that company and plug-in.
    bool IsDeviceActive(uint32_t companyID, uint32_t pluginID) const;

private:
    static CSndFeedbackDeviceMgr* s_pSingleton;
};
