// CCrowdManager (see crowd_manager.h).
#include "game/vadiv/crowd_manager.h"

#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_vm.h"

namespace {

// Keeps three lists of animation values and hands out their names in shuffled rounds. Script calls
// enter through the proxies, which fetch the manager from the script frame and pass the value on
// to add(); the name requests end in next(), which turns a stored value into its name. The values
// sit in file-level arrays, while the counts and read cursors sit in the manager. A cursor at or
// past the count means the round is over, a state add() also sets to force a new shuffle.
const char* const kCheerNames[eCheerAnim_Max] = {"Cheer_A1", "Cheer_B1", "Cheer_C1",
                                                 "Cheer_D1", "Cheer_E1", "Cheer_F1"};
const char* const kJeerNames[eJeerAnim_Max] = {"Jeer_A1", "Jeer_B1", "Jeer_C1"};
const char* const kIndifNames[eIndifAnim_Max] = {"Crwd_Idle_A1", "Crwd_Idle_B1", "Crwd_Idle_C1"};

// Per list: its name table, its size (which is also the list's room) and
// the registered values.
const char* const* const kNames[CCrowdManager::eList_Count] = {kCheerNames, kJeerNames, kIndifNames};
// kNames, kSizes and kLists are all indexed by EList, so a new list needs an entry at the same
// position in each. A size must fit both the name table and the value array, because add() checks
// values against it alone.
const int kSizes[CCrowdManager::eList_Count] = {eCheerAnim_Max, eJeerAnim_Max, eIndifAnim_Max};
int32_t sCheerList[eCheerAnim_Max];
int32_t sJeerList[eJeerAnim_Max];
int32_t sIndifList[eIndifAnim_Max];
int32_t* const kLists[CCrowdManager::eList_Count] = {sCheerList, sJeerList, sIndifList};

CCrowdManager sCrowdManager;

CCrowdManager* scriptCrowd(void* frame, const char* method)
{
    return veskoFrameObjectOrReport<CCrowdManager>(frame, 0, "CCrowdManager", method);
}

// The object is read at 0 in the frame and the argument at 4. The script signature returns void,
// so the bool is dropped and a refused value shows only as add()'s warning.
void CCrowdManager_vAddCrowdAnimCheer_proxy(void* frame)
{
    if (CCrowdManager* crowd = scriptCrowd(frame, "vAddCrowdAnimCheer"))
        crowd->vAddCrowdAnimCheer(veskoFrameInt(frame, 4));
}

void CCrowdManager_vAddCrowdAnimJeer_proxy(void* frame)
{
    if (CCrowdManager* crowd = scriptCrowd(frame, "vAddCrowdAnimJeer"))
        crowd->vAddCrowdAnimJeer(veskoFrameInt(frame, 4));
}

void CCrowdManager_vAddCrowdAnimIndif_proxy(void* frame)
{
    if (CCrowdManager* crowd = scriptCrowd(frame, "vAddCrowdAnimIndif"))
        crowd->vAddCrowdAnimIndif(veskoFrameInt(frame, 4));
}

struct SCrowdEnumValue {
    const char* name;
    int value;
};

void exportCrowdEnum(const char* name, const SCrowdEnumValue* values, int count)
{
    VeskoVirtualMachine::exportEnum(name);
    for (int i = 0; i < count; ++i)
        VeskoVirtualMachine::exportEnumValue(name, values[i].name, values[i].value);
}

}  // namespace

CCrowdManager* gCrowdManager = &sCrowdManager;

void CrowdManagerGlobals::initClass()
{
    // The Max value is exported too, but registering it is refused: eCheerAnim_Max is 6 and add()
    // takes 0 to 5.
    static const SCrowdEnumValue cheer[] = {
        {"eCheerAnim_A1", eCheerAnim_A1}, {"eCheerAnim_B1", eCheerAnim_B1}, {"eCheerAnim_C1", eCheerAnim_C1},
        {"eCheerAnim_D1", eCheerAnim_D1}, {"eCheerAnim_E1", eCheerAnim_E1}, {"eCheerAnim_F1", eCheerAnim_F1},
        {"eCheerAnim_Max", eCheerAnim_Max},
    };
    static const SCrowdEnumValue jeer[] = {
        {"eJeerAnim_A1", eJeerAnim_A1}, {"eJeerAnim_B1", eJeerAnim_B1}, {"eJeerAnim_C1", eJeerAnim_C1},
        {"eJeerAnim_Max", eJeerAnim_Max},
    };
    static const SCrowdEnumValue indif[] = {
        {"eIndifAnim_A1", eIndifAnim_A1}, {"eIndifAnim_B1", eIndifAnim_B1}, {"eIndifAnim_C1", eIndifAnim_C1},
        {"eIndifAnim_Max", eIndifAnim_Max},
    };
    exportCrowdEnum("ECheerAnim", cheer, int(sizeof cheer / sizeof cheer[0]));
    exportCrowdEnum("EJeerAnim", jeer, int(sizeof jeer / sizeof jeer[0]));
    exportCrowdEnum("EIndifAnim", indif, int(sizeof indif / sizeof indif[0]));
}

void CCrowdManager::initClass()
{
    VeskoVirtualMachine::exportClass("CCrowdManager", nullptr, -1);
    VeskoVirtualMachine::exportGlobalVariable("@CCrowdManager gCrowdManager", &gCrowdManager, nullptr, nullptr);
    // The manager is a static object: scripts reach it through the
    // global's pointer.
    registerVeskoObject(ptrToWord(gCrowdManager), "CCrowdManager theCrowdManager", 0);
    VeskoVirtualMachine::exportNativeFunction("CCrowdManager", "void vAddCrowdAnimCheer(ECheerAnim CheerAnim)",
                                              CCrowdManager_vAddCrowdAnimCheer_proxy);
    VeskoVirtualMachine::exportNativeFunction("CCrowdManager", "void vAddCrowdAnimJeer(EJeerAnim JeerAnim)",
                                              CCrowdManager_vAddCrowdAnimJeer_proxy);
    VeskoVirtualMachine::exportNativeFunction("CCrowdManager", "void vAddCrowdAnimIndif(EIndifAnim JeerAnim)",
                                              CCrowdManager_vAddCrowdAnimIndif_proxy);
}

CCrowdManager::CCrowdManager()
{
    // The value arrays need no clearing here: they are static and start as zeros.
    for (int i = 0; i < eList_Count; ++i)
        m_anCount[i] = m_anNext[i] = 0;
}

void CCrowdManager::vReset()
{
    for (int i = 0; i < eList_Count; ++i) {
        m_anCount[i] = m_anNext[i] = 0;
        // Zeroing the values matters as well as the counts, since next() reads entry 0 of an empty
        // list and would otherwise answer with an old registration.
        for (int j = 0; j < kSizes[i]; ++j)
            kLists[i][j] = 0;
    }
}

bool CCrowdManager::vAddCrowdAnimCheer(int value) { return add(eList_Cheer, value, "vAddCrowdAnimCheer"); }
bool CCrowdManager::vAddCrowdAnimJeer(int value) { return add(eList_Jeer, value, "vAddCrowdAnimJeer"); }
bool CCrowdManager::vAddCrowdAnimIndif(int value) { return add(eList_Indif, value, "vAddCrowdAnimIndif"); }
const char* CCrowdManager::szGetCrowdAnimCheer() { return next(eList_Cheer); }
const char* CCrowdManager::szGetCrowdAnimJeer() { return next(eList_Jeer); }
const char* CCrowdManager::szGetCrowdAnimIndif() { return next(eList_Indif); }

bool CCrowdManager::add(EList list, int value, const char* method)
{
    // The lists and name tables hold only the enumeration's values.
    if (value < 0 || value >= kSizes[list]) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CCrowdManager::%s(%d): value out of range\n", method, value);
        return false;
    }
    int32_t* entries = kLists[list];
    int32_t& count = m_anCount[list];
    // A repeated value counts as success and leaves the cursor alone, so the current round carries
    // on.
    for (int i = 0; i < count; ++i)
        if (entries[i] == value)
            return true;
    // The list has room for every value, and values are never repeated.
    entries[count++] = value;
    // Moving the cursor to the end makes the next request shuffle the new entry in. Registering
    // jeers 0 and 2 leaves count 2 and cursor 2. A registration in the middle of a round ends that
    // round early, so names already used may come again before the remaining ones.
    m_anNext[list] = count;
    return true;
}

// With two entries, the first request shuffles and answers entry 0, the second answers entry 1,
// and the third finds the cursor at 2 and shuffles again. A new round may open with the name that
// closed the last one.
const char* CCrowdManager::next(EList list)
{
    int32_t* entries = kLists[list];
    const int count = m_anCount[list];
    int32_t& at = m_anNext[list];
    if (at >= count) {
        // Swaps each position with one picked from itself to the end, in place, so every value
        // stays in the list exactly once.
        for (int j = 0; j < count; ++j) {
            const int k = iRand(j, count - 1);
            const int32_t swap = entries[j];
            entries[j] = entries[k];
            entries[k] = swap;
        }
        at = 0;
    }
    // An empty list's unused entry 0 holds value 0.
    const int value = entries[at < kSizes[list] ? at : 0];
    // For an empty list this leaves the cursor at 1, past the count of 0, so the next request
    // resets it to 0 and reads entry 0 again.
    ++at;
    return kNames[list][value];
}
