// CActorGroup: the native operations and the script class.
#include "engine/game/actorgroup.h"

#include <cstring>

#include "engine/core/qmstring.h"
#include "engine/entity/actorbase.h"
#include "engine/math/vector.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

// Keeps a packed array of borrowed actor pointers, where `count` alone decides which entries are
// live. Adding and removing by pointer go through `find`, so an actor appears at most once and its
// index is just its current place. Removal and sorting change those places, so an index kept
// across either may name another actor. The proxies below unpack a script call's frame, call the
// same native operations and write back the result. `initClass` ties each proxy to the signature
// scripts see.
CActorGroup::CActorGroup() : section(0), count(0)
{
    name[0] = 0;
}

CActorGroup::~CActorGroup()
{
    // Members are only forgotten, not destroyed: the group doesn't own its actors.
    count = 0;
    name[0] = 0;
}

void CActorGroup::setName(const char* text)
{
    // Null text gives an empty name. `strncpy` adds no terminator when the text fills all 31
    // characters, hence the explicit zero in the last byte.
    std::strncpy(name, text ? text : "", kNameSize - 1);
    name[kNameSize - 1] = 0;
}

int CActorGroup::add(CActor* actor)
{
    if (!actor) return -1;
    // Looking for the actor before testing for room means that re-adding a member to a full group
    // returns its index instead of being fatal.
    const int existing = find(actor);
    if (existing >= 0) return existing;
    if (count >= kMaxActors)
        GTFO("CActorGroup::add - actor group '%s' is full (%d actors) - can't add actor %s", name, count,
             asActorBase(actor)->getName());
    actors[count] = actor;
    return count++;
}

CActor* CActorGroup::get(int index) const
{
    if (index < 0 || index >= count)
        GTFO("CActorGroup::get - invalid index %d used on actor group '%s', which contains %d actors", index, name,
             count);
    return actors[index];
}

int CActorGroup::find(const CActor* actor) const
{
    for (int i = 0; i < count; ++i)
        if (actors[i] == actor) return i;
    return -1;
}

void CActorGroup::removeByIndex(int index)
{
    if (index < 0 || index >= count)
        GTFO("CActorGroup::removeByIndex - invalid index %d used on actor group '%s', which contains %d actors",
             index, name, count);
    // Closes the gap so members stay packed and in order. With 5 members and index 1, 5 - 1 - 1 =
    // 3 pointers move down; for the last member the size is 0 and nothing moves. `memmove` is
    // needed because the ranges overlap.
    std::memmove(&actors[index], &actors[index + 1], sizeof(CActor*) * static_cast<size_t>(count - index - 1));
    --count;
}

bool CActorGroup::removeByPointer(const CActor* actor)
{
    const int index = find(actor);
    if (index < 0) return false;
    removeByIndex(index);
    return true;
}

void CActorGroup::sortByDistanceToPoint(const CVector& point)
{
    // Distances are computed once, in an array parallel to `actors`; each swap must exchange both
    // or they stop matching.
    float distance[kMaxActors];
    for (int i = 0; i < count; ++i) {
        // Reads every member's position, so a destroyed actor must already have left the group.
        const CVector d = asActorBase(actors[i])->pos - point;
        // The square root is left out because it wouldn't change the order: an offset of (3, 4, 0)
        // gives 25.
        distance[i] = d.x * d.x + d.y * d.y + d.z * d.z;
    }
    // Exchange sort: an entry moves only past a strictly nearer one.
    for (int i = 0; i < count - 1; ++i) {
        for (int j = i + 1; j < count; ++j) {
            // Equal members aren't swapped with each other, but a swap with a nearer one can
            // reverse them: distances 4a, 4b, 1 become 1, 4b, 4a.
            if (distance[i] > distance[j]) {
                const float dt = distance[i];
                distance[i] = distance[j];
                distance[j] = dt;
                CActor* at = actors[i];
                actors[i] = actors[j];
                actors[j] = at;
            }
        }
    }
}

// ---- Script class ----------------------------------------------------------------

namespace {

// The method's object, or null after failing the script call.
CActorGroup* groupObject(void* frame, int offset, const char* method)
{
    return veskoFrameObjectOrReport<CActorGroup>(frame, offset, "CActorGroup", method);
}

// Frame: object. Script-owned groups are constructed in place.
void CActorGroup_constructor_proxy(void* frame)
{
    CActorGroup* group = veskoFrameObject<CActorGroup>(frame, 0);
    if (!group) return;
    // Sets the fields directly in storage the script side provides; `actors` stays unset, which is
    // fine while `count` is 0.
    group->name[0] = 0;
    group->section = 0;
    group->count = 0;
}

// Frame: object.
void CActorGroup_destructor_proxy(void* frame)
{
    CActorGroup* group = veskoFrameObject<CActorGroup>(frame, 0);
    if (!group) return;
    group->count = 0;
    group->name[0] = 0;
}

// Frame: result, object.
void CActorGroup_n_proxy(void* frame)
{
    // With a result slot at 0 the object sits at 4 and arguments start at 8; methods without a
    // result have the object at 0 and arguments from 4.
    if (CActorGroup* group = groupObject(frame, 4, "n")) setVeskoFrameInt(frame, 0, group->n());
}

// Frame: result, object, index.
void CActorGroup_vesko_get_proxy(void* frame)
{
    CActorGroup* group = groupObject(frame, 4, "vesko_get");
    if (!group) return;
    const int index = veskoFrameInt(frame, 8);
    // `get` is fatal on a bad index, so a script gets null instead.
    CActor* actor = (index >= 0 && index < group->n()) ? group->get(index) : nullptr;
    setVeskoFrameWord(frame, 0, ptrToWord(actor));
}

// Frame: result, object, actor.
void CActorGroup_find_proxy(void* frame)
{
    if (CActorGroup* group = groupObject(frame, 4, "find"))
        setVeskoFrameInt(frame, 0, group->find(veskoFrameObject<CActor>(frame, 8)));
}

// Frame: result, object, actor.
void CActorGroup_add_proxy(void* frame)
{
    if (CActorGroup* group = groupObject(frame, 4, "add"))
        setVeskoFrameInt(frame, 0, group->add(veskoFrameObject<CActor>(frame, 8)));
}

// Frame: object, index.
void CActorGroup_vesko_removeByIndex_proxy(void* frame)
{
    CActorGroup* group = groupObject(frame, 0, "vesko_removeByIndex");
    if (!group) return;
    const int index = veskoFrameInt(frame, 4);
    // An index out of range is ignored here, before the fatal test in `removeByIndex`.
    if (index >= 0 && index < group->n()) group->removeByIndex(index);
}

// Frame: result, object, actor.
void CActorGroup_removeByPointer_proxy(void* frame)
{
    if (CActorGroup* group = groupObject(frame, 4, "removeByPointer"))
        setVeskoFrameBool(frame, 0, group->removeByPointer(veskoFrameObject<CActor>(frame, 8)));
}

// Frame: object.
void CActorGroup_removeAll_proxy(void* frame)
{
    if (CActorGroup* group = groupObject(frame, 0, "removeAll")) group->removeAll();
}

// Frame: object, point.
void CActorGroup_sortByDistanceToPoint_proxy(void* frame)
{
    if (CActorGroup* group = groupObject(frame, 0, "sortByDistanceToPoint"))
        group->sortByDistanceToPoint(veskoFrameVector(frame, 4));
}

}  // namespace

void CActorGroup::initClass()
{
    // The size covers the whole record, including the inline actor array.
    VeskoVirtualMachine::exportClass("CActorGroup", nullptr, static_cast<int>(sizeof(CActorGroup)));
    VeskoVirtualMachine::exportNativeFunction("CActorGroup", "void constructor()", CActorGroup_constructor_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorGroup", "void destructor()", CActorGroup_destructor_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorGroup", "int n()", CActorGroup_n_proxy);
    // The signature must agree with the offsets its proxy reads: a non-void return type goes with
    // the leading result slot.
    VeskoVirtualMachine::exportNativeFunction("CActorGroup", "@CActor get(int index)", CActorGroup_vesko_get_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorGroup", "int find(@CActor actor)", CActorGroup_find_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorGroup", "int add(@CActor actor)", CActorGroup_add_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorGroup", "void removeByIndex(int index)",
                                              CActorGroup_vesko_removeByIndex_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorGroup", "bool removeByPointer(@CActor actor)",
                                              CActorGroup_removeByPointer_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorGroup", "void removeAll()", CActorGroup_removeAll_proxy);
    VeskoVirtualMachine::exportNativeFunction("CActorGroup", "void sortByDistanceToPoint(vector point)",
                                              CActorGroup_sortByDistanceToPoint_proxy);
}
