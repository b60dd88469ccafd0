/*
 * Converts actor handles to and from the actor names stored in property text. Both directions go
 * through the function pointers in gActorNameLookup, and each pointer is tested before it is
 * called because both start null.
 */
#include "engine/entity/hactor_text.h"

#include "engine/file/qmstream.h"
#include "engine/file/rwbase.h"

SActorNameLookup gActorNameLookup = {nullptr, nullptr};

bool readText_HActor(CInStream& in, CEntityHandle<CActor>* value, String& error)
{
    if (!value) {
        error = "NULL value";
        return false;
    }
    char name[CRWBase::kLineBufferSize];
    if (!CRWBase::readText_cstring(in, name, CRWBase::kLineBufferSize - 1, error)) return false;
    // An empty name is a valid value, so it is tested before the look-up; otherwise it would be
    // reported as an actor that could not be found instead of clearing the handle.
    if (name[0] == 0) {
        *value = CEntityHandle<CActor>();
        return true;
    }
    CEntity* actor = gActorNameLookup.findActorByName ? gActorNameLookup.findActorByName(name) : nullptr;
    if (!actor) {
        error.printf("Failed to find actor (%s)", name);
        return false;
    }
    *value = CEntityHandle<CActor>(CEntityHandleBase(actor));
    return true;
}

bool writeText_HActor(COutStream& out, const CEntityHandle<CActor>* value, String& error)
{
    if (!value) {
        error = "NULL value";
        return false;
    }
    const CEntity* actor = value->CEntityHandleBase::ptr();
    const char* name = (actor && gActorNameLookup.getActorName) ? gActorNameLookup.getActorName(actor) : nullptr;
    return CRWBase::writeText_cstring(out, name ? name : "", error);
}
