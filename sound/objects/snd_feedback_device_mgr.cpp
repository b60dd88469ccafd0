// CSndFeedbackDeviceMgr (see snd_feedback_device_mgr.h).
#include "sound/objects/snd_feedback_device_mgr.h"

CSndFeedbackDeviceMgr* CSndFeedbackDeviceMgr::s_pSingleton = nullptr;

bool CSndFeedbackDeviceMgr::IsDeviceActive(uint32_t, uint32_t) const
{
    return false;
}
