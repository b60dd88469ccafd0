// CCrowdManager: the audience's reaction animations. The level script
// registers which cheer, jeer and indifferent animations the crowd may use
// (by enumeration value, through the script global gCrowdManager); each
// crowd figure asks for the next name of a list when it reacts. A list
// hands out its entries in a shuffled order and shuffles again once every
// entry was used, so figures that react together rarely repeat one move.
//
// There is one manager for the whole run; its lists are never cleared, so
// registrations accumulate over levels. A value outside its enumeration is
// refused with a warning (the lists and name tables hold only the values
// below). An empty list answers the name of value 0. Main thread only.
#pragma once

#include <cstdint>

enum ECheerAnim {
    eCheerAnim_A1 = 0,
    eCheerAnim_B1,
    eCheerAnim_C1,
    eCheerAnim_D1,
    eCheerAnim_E1,
    eCheerAnim_F1,
    eCheerAnim_Max,
};

enum EJeerAnim {
    eJeerAnim_A1 = 0,
    eJeerAnim_B1,
    eJeerAnim_C1,
    eJeerAnim_Max,
};

enum EIndifAnim {
    eIndifAnim_A1 = 0,
    eIndifAnim_B1,
    eIndifAnim_C1,
    eIndifAnim_Max,
};

// Exports the three enumerations to scripts.
class CrowdManagerGlobals {
public:
    static void initClass();
};

class CCrowdManager {
public:
    enum EList { eList_Cheer = 0, eList_Jeer, eList_Indif, eList_Count };

    // Exports the class, the global "gCrowdManager" and the three
    // registration methods.
    static void initClass();

    CCrowdManager();
    virtual ~CCrowdManager() {}

    // Registers a value unless the list holds it already; a new entry
    // makes the next request shuffle. False (with a warning) for a value
    // outside the enumeration.
    bool vAddCrowdAnimCheer(int value);
    bool vAddCrowdAnimJeer(int value);
    bool vAddCrowdAnimIndif(int value);

    // The list's next animation name (see the header comment).
    const char* szGetCrowdAnimCheer();
    const char* szGetCrowdAnimJeer();
    const char* szGetCrowdAnimIndif();

    // Registered entries of a list.
    int nGetCount(EList list) const { return m_anCount[list]; }
    // Forgets every registration (for tests; the game never does).
    void vReset();

    int32_t m_anCount[eList_Count];
    int32_t m_anNext[eList_Count];

private:
    bool add(EList list, int value, const char* method);
    const char* next(EList list);
};

extern CCrowdManager* gCrowdManager;
