// CActorBase: reflected properties, the synchronised position and
// orientation, the two network calls and the actor's own property text.
#include "engine/entity/actorbase.h"

#include "engine/core/byteorder.h"
#include "engine/core/strutil.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/file/rwbase.h"
#include "engine/math/half_float.h"

// Ties the actor's fields to the reflection tables, the property text and the network layer.
// initProperties registers the fields and stores the index of each networked one in these statics,
// which hold -1 until then. On the way out, setValue marks the position changed and the
// shouldUpdate callbacks test that mark. On the way in, processInterpolation runs the interp
// callbacks, which copy the current history record into the actor, while the two calls unpack
// their own payload. Attached actors neither send nor follow position and orientation here.
int32_t CActorBase::CNetVar_pos::propertyIndex = -1;
int32_t CActorBase::CNetVar_orient::propertyIndex = -1;
int32_t CActorBase::CRPC_net_warpToProxy::propertyIndex = -1;
int32_t CActorBase::CRPC_net_enableProxy::propertyIndex = -1;

namespace {

// Registered by initProperties as the send functions, these two do nothing; the conversion of the
// values is registered separately as the packing functions.
void CActorBase_pos_send(const CEntity*, const CSynchronizedProperty*, const void*, unsigned int) {}
void CActorBase_orient_send(const CEntity*, const CSynchronizedProperty*, const void*, unsigned int) {}

// The actor of a synchronised property's callback.
CActorBase* actorOf(const CEntity* entity)
{
    // The cast is unchecked, so only entities that really are CActorBase may reach these
    // callbacks. It also drops const, because the interp callbacks change the actor.
    return const_cast<CActorBase*>(static_cast<const CActorBase*>(entity));
}

// The current network history record of a property; null without one, and
// for an attached actor or one that takes no updates of this kind.
const void* currentRecord(const CEntity* entity, const CSynchronizedProperty* property, bool wantsUpdates)
{
    if (actorOf(entity)->attachParent || !wantsUpdates) return nullptr;
    CNetworkHistory* history = property->getAs_networkHistory(entity);
    return history ? history->getCurrentHistory(0) : nullptr;
}

// Applies the record as it stands: the time argument is ignored and nothing is blended. Without a
// usable record the actor keeps its position.
void* CActorBase_pos_interp(const CEntity* entity, const CSynchronizedProperty* property, float)
{
    CActorBase* actor = actorOf(entity);
    if (const void* record = currentRecord(entity, property, actor->needPosUpdate()))
        actor->setPos(static_cast<const CVector*>(record), nullptr);
    return nullptr;
}

// Same path as for the position, but the null first argument passes no position, so only the
// angles come from the record.
void* CActorBase_orient_interp(const CEntity* entity, const CSynchronizedProperty* property, float)
{
    CActorBase* actor = actorOf(entity);
    if (const void* record = currentRecord(entity, property, actor->needOrientUpdate()))
        actor->setPosEulerAngles(nullptr, static_cast<const CEulerAngles*>(record));
    return nullptr;
}

// Whether a property must be sent: never for an attached actor or one that
// takes no updates of this kind; otherwise when it is marked changed in the
// first change mask.
bool mustSend(const CEntity* entity, const CSynchronizedProperty* property, bool wantsUpdates)
{
    const int32_t index = property->getPropertyIndex();
    if (actorOf(entity)->attachParent || !wantsUpdates) return false;
    // An unregistered property has index -1, and -1 / 32 is 0 in C++, so without this test it
    // would read a bit of word 0 as if it were its own.
    if (index < 0 || index >= CEntityClassType::kMaxProperties) return false;
    // Each mask word covers 32 properties: index 37 is looked up in word 1, as 37 / 32 is 1.
    return (entity->dirtyMaskA[index / 32] & CEntity::dirtyMaskBit(index)) != 0;
}

// The unnamed arguments play no part in the decision; it rests on the actor's state and the change
// mask alone.
bool CActorBase_pos_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int,
                                 float, int)
{
    return mustSend(entity, property, actorOf(entity)->needPosUpdate());
}

bool CActorBase_orient_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int,
                                    float, int)
{
    return mustSend(entity, property, actorOf(entity)->needOrientUpdate());
}

}  // namespace

// Writes the field directly instead of going through setPos, and marks it changed even when the
// new value equals the old one. The mark uses propertyIndex, so initProperties must have run
// first.
void CActorBase::CNetVar_pos::setValue(CActorBase* actor, const CVector& value)
{
    if (!actor) return;
    actor->markPropertyChanged(propertyIndex);
    actor->pos = value;
}

// The payload is six big-endian half floats, 12 bytes in all: x, y, z, then the three angles in
// the order the CEulerAngles constructor takes them. Role 0 ignores the call.
void CActorBase::CRPC_net_warpToProxy::unpack_exec_local(void* payload)
{
    if (!payload || !owner || owner->getLocalRole() == 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    float v[6];
    // Value i starts at byte 2 * i, so the first angle, v[3], comes from bytes 6 and 7. The bytes
    // 3C 00 read as 0x3C00, which is 1.0.
    for (int i = 0; i < 6; ++i) v[i] = halfToFloat(readBE16(bytes + 2 * i));
    CMatrix turn;
    turn.genMatrix(CEulerAngles(v[3], v[4], v[5]));
    owner->warpTo(CVector(v[0], v[1], v[2]), turn, false);
}

// Stricter than the warp call: only role 1 acts on it, where the warp accepts any role but 0. The
// first payload byte is the flag, and any non-zero value enables. With no hook installed the call
// has no effect.
void CActorBase::CRPC_net_enableProxy::unpack_exec_local(void* payload)
{
    if (!payload || !owner || owner->getLocalRole() != 1) return;
    if (gActorGameHooks.enableActor)
        gActorGameHooks.enableActor(asActor(owner), *static_cast<const uint8_t*>(payload) != 0);
}

// A networked field is added to the class, flagged, and has its index stored. Position and
// orientation then also join the network list with their callbacks, while the two calls only raise
// networkCallCount.
void CActorBase::initProperties()
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    CNetEntityClassType& net = NetCActorBase_networkPropertyList;
    net.setAssociatedClassType(&t);

    t.add(P::eDataType_CString, "Name", "name", ENTITY_MEMBER_OFFSET(CActorBase, name), true, kNameSize);
    t.add(P::eDataType_Int, "Level Section", "levelSection", ENTITY_MEMBER_OFFSET(CActorBase, levelSection), true, 4)
        ->setFlag(P::eFlag_NoWrite, true);
    t.add(P::eDataType_Int, "Initially created", "createStatus", ENTITY_MEMBER_OFFSET(CActorBase, createStatus), true,
          4);
    t.add(P::eDataType_Int, "Sort Reference Point", "sortType", ENTITY_MEMBER_OFFSET(CActorBase, sortType), true, 4);
    t.add(P::eDataType_Float, "Sort Bias", "sortBias", ENTITY_MEMBER_OFFSET(CActorBase, sortBias), true, 4);
    t.add(P::eDataType_Bool, "Cast Shadows", "castShadows", ENTITY_MEMBER_OFFSET(CActorBase, castShadows), true, 1);
    t.add(P::eDataType_Bool, "Allow Rim Lighting on Gen2", "allowRimLighting",
          ENTITY_MEMBER_OFFSET(CActorBase, allowRimLighting), true, 1);
    t.add(P::eDataType_Bool, "Late Scene", "lateScene", ENTITY_MEMBER_OFFSET(CActorBase, lateScene), true, 1);
    t.add(P::eDataType_Bool, "In Mirror Scene", "inMirrorScene", ENTITY_MEMBER_OFFSET(CActorBase, inMirrorScene),
          true, 1);
    t.add(P::eDataType_Bool, "Is Networked", "networked", ENTITY_MEMBER_OFFSET(CActorBase, networked), true, 1);

    CEntityProperty* p = t.add(P::eDataType_CVector, "Position (x, y, z)", "pos",
                               ENTITY_MEMBER_OFFSET(CActorBase, pos), true, sizeof(CVector));
    p->setFlag(P::eFlag_Network1, true);
    // mustSend compares nothing but the index carried by the synchronised property, while setValue
    // relies on this static; both must name the same entry.
    CNetVar_pos::propertyIndex = p->index;
    CSynchronizedProperty* s = net.add(p, &t, false);
    s->setNetSendFunction(CActorBase_pos_send);
    s->setNetInterpFunction(CActorBase_pos_interp);
    s->setNetDataPackingFunction(CVector_16BitPack);
    s->setNetDataUnPackingFunction(CVector_16BitUnpack);
    // This callback makes the change mask decide whether the position goes out.
    s->setNetReckoningFunction(CActorBase_pos_shouldUpdate, 0.0f, -1);

    p = t.add(P::eDataType_CEulerAngles, "Orientation (h, p, b)", "orient", ENTITY_MEMBER_OFFSET(CActorBase, orient),
              true, sizeof(CEulerAngles));
    p->setFlag(P::eFlag_Network1, true);
    CNetVar_orient::propertyIndex = p->index;
    s = net.add(p, &t, false);
    s->setNetSendFunction(CActorBase_orient_send);
    s->setNetInterpFunction(CActorBase_orient_interp);
    s->setNetDataPackingFunction(CEulerAngles_16BitPack);
    s->setNetDataUnPackingFunction(CEulerAngles_16BitUnpack);
    s->setNetReckoningFunction(CActorBase_orient_shouldUpdate, 0.0f, -1);

    // A call has no interp or packing callbacks; its data is decoded by unpack_exec_local of the
    // member registered here.
    p = t.add(P::eDataType_RPC, "None", "CActorBase_CRPC_net_warpToProxy", ENTITY_MEMBER_OFFSET(CActorBase, warpRpc),
              true, CRPC_net_warpToProxy::kPayloadBytes);
    p->setFlag(P::eFlag_Network1, true);
    p->setFlag(P::eFlag_Network3, true);
    CRPC_net_warpToProxy::propertyIndex = p->index;
    ++net.networkCallCount;

    p = t.add(P::eDataType_RPC, "None", "CActorBase_CRPC_net_enableProxy",
              ENTITY_MEMBER_OFFSET(CActorBase, enableRpc), true, CRPC_net_enableProxy::kPayloadBytes);
    p->setFlag(P::eFlag_Network1, true);
    p->setFlag(P::eFlag_Network3, true);
    CRPC_net_enableProxy::propertyIndex = p->index;
    ++net.networkCallCount;

    t.add(P::eDataType_Unsigned, "Effect Groups", "effectGroup", ENTITY_MEMBER_OFFSET(CActorBase, effectGroup), true,
          4);
    t.add(P::eDataType_Float, "Process radius", "processRadius", ENTITY_MEMBER_OFFSET(CActorBase, processRadius),
          true, 4);
    t.add(P::eDataType_CEventCommand, "onGetHurt Command", "damageFilterEvent",
          ENTITY_MEMBER_OFFSET(CActorBase, damageFilterEvent), true, sizeof(CEventCommand));
    t.add(P::eDataType_Bool, "Actors can rest on me ?", "restOnActorValid",
          ENTITY_MEMBER_OFFSET(CActorBase, restOnActorValid), true, 1);
}

// The status is stored as text in the form of a number: 1 or 5 enables, 0 or -3 disables. When the
// number can't be read, createStatus keeps its value and false is returned. Other tags, and a null
// tag, go to CEntity.
bool CActorBase::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (tag && __zel_stricmp(tag, "createStatus") == 0) {
        int value = 0;
        if (!CRWBase::readText_int(in, &value, error)) return false;
        createStatus = value > 0 ? kCreateStatusEnabled : kCreateStatusDisabled;
        return true;
    }
    return CEntity::readPropertyText(tag, in, error);
}

// Writes 1 for the enabled status and 0 for any other, so text keeps only the two states that
// readPropertyText can restore.
bool CActorBase::writePropertyText(const char* tag, COutStream& out, String& error)
{
    if (tag && __zel_stricmp(tag, "createStatus") == 0) {
        const int value = createStatus == kCreateStatusEnabled ? 1 : 0;
        return CRWBase::writeText_int(out, &value, error);
    }
    return CEntity::writePropertyText(tag, out, error);
}

void CActorBase::processInterpolation(float dt)
{
    // Only an actor with a network entity has histories to follow; without
    // a network layer (this program) no actor has one.
    if (!gNetwork || !netHandle.isValid()) return;
    // Walks from the actor's own class up through its parents, so properties synchronised by a
    // base class are followed too.
    for (const CEntityClassType* type = getClassType(); type; type = type->parent) {
        CNetEntityClassType* net = const_cast<CNetEntityClassType*>(type->netClassType);
        if (!net) continue;
        for (int i = 0; i < net->getNumProperties(); ++i) {
            const CSynchronizedProperty* s = net->getSynchronizedPropertyByIndex(i);
            if (!s || !s->getNetInterpFunction()) continue;
            // The index is resolved against the actor's own class, not against the class whose
            // network list is being walked.
            const CEntityProperty* p = getClassType()->getPropertyByIndex(s->getPropertyIndex());
            // Properties carrying this flag are left out even though they have an interp function.
            if (p->hasFlag(CEntityProperty::eFlag_Network2)) continue;
            s->getNetInterpFunction()(this, s, dt);
        }
    }
}
