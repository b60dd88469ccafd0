// User information: the console has no signed-in users, so every query
// answers that there is none (-1, null, false or 0) and every setter does
// nothing. One static instance, theUserInfo. The virtual operations keep
// their fixed slot order.
#pragma once

class CActor;

class CUserInfo {
public:
    virtual ~CUserInfo();
    virtual bool isUserStateChanging();
    virtual bool hasAnyUserChanged();
    virtual int getSignedInUserCount();
    virtual int getUserCount();
    virtual bool isUserSignedIn(int user);
    virtual bool hasUserChanged(int user);
    virtual int getPlatformUserID(int user);
    virtual const char* getUserName(int user);
    virtual int getUserStorageDeviceID(int user);
    virtual void setUserStorageDeviceID(int user, int device);
    virtual void setUserStorageFull(int user, bool full);
    virtual bool getUserStorageFull(int user);
    virtual void setUserStorageChanged(int user, bool changed);
    virtual void setFileExistsOnStorageDevice(int user, bool exists);
    virtual bool getFileExistsOnStorageDevice(int user);
    virtual bool getUserStorageCorrupt(int user);
    virtual void setUserStorageCorrupt(int user, bool corrupt);
    virtual int getPrimaryUser();
    virtual bool hasPrimaryUserChanged();
    virtual bool switchPrimaryUser(int user);
    virtual bool anyUsersStorageFull();
    virtual bool hasAnyRequiredStorageDeviceRemoved();
    virtual int getUserForPlayer(int player);
    virtual int getUserForHero(CActor* hero);
    virtual int getHeroIndexForUser(int user);
    virtual CActor* getHeroForUser(int user);
    virtual int getControllerPortForUser(int user);
    virtual int determinePrimaryUser();
    virtual void updateUserState();
};

extern CUserInfo theUserInfo;
