/*
 * Answers the engine's user queries with fixed "no user" values, keeping no state and ignoring its
 * arguments, so the order of calls does not matter.
 */
#include "engine/platform/userinfo.h"

CUserInfo theUserInfo;

CUserInfo::~CUserInfo() {}
bool CUserInfo::isUserStateChanging() { return false; }
bool CUserInfo::hasAnyUserChanged() { return false; }
int CUserInfo::getSignedInUserCount() { return 0; }
int CUserInfo::getUserCount() { return 0; }
bool CUserInfo::isUserSignedIn(int) { return false; }
bool CUserInfo::hasUserChanged(int) { return false; }
int CUserInfo::getPlatformUserID(int) { return -1; }
// Callers must test for null before they use the name as a string.
const char* CUserInfo::getUserName(int) { return nullptr; }
int CUserInfo::getUserStorageDeviceID(int) { return -1; }
// The device is not stored: getUserStorageDeviceID still answers -1 after this call. The storage
// flag setters below likewise leave their getters at false.
void CUserInfo::setUserStorageDeviceID(int, int) {}
void CUserInfo::setUserStorageFull(int, bool) {}
bool CUserInfo::getUserStorageFull(int) { return false; }
void CUserInfo::setUserStorageChanged(int, bool) {}
void CUserInfo::setFileExistsOnStorageDevice(int, bool) {}
bool CUserInfo::getFileExistsOnStorageDevice(int) { return false; }
bool CUserInfo::getUserStorageCorrupt(int) { return false; }
void CUserInfo::setUserStorageCorrupt(int, bool) {}
int CUserInfo::getPrimaryUser() { return -1; }
bool CUserInfo::hasPrimaryUserChanged() { return false; }
// False here means that no switch took place, and getPrimaryUser stays at -1.
bool CUserInfo::switchPrimaryUser(int) { return false; }
bool CUserInfo::anyUsersStorageFull() { return false; }
bool CUserInfo::hasAnyRequiredStorageDeviceRemoved() { return false; }
int CUserInfo::getUserForPlayer(int) { return -1; }
int CUserInfo::getUserForHero(CActor*) { return -1; }
int CUserInfo::getHeroIndexForUser(int) { return -1; }
CActor* CUserInfo::getHeroForUser(int) { return nullptr; }
int CUserInfo::getControllerPortForUser(int) { return -1; }
// Finds no candidate, in agreement with getPrimaryUser.
int CUserInfo::determinePrimaryUser() { return -1; }
void CUserInfo::updateUserState() {}
