/*
 * Describes where one reflected member lives and of what type it is, and turns that description
 * into an address for the code that reads or writes it.
 */
#include "engine/entity/entity_property.h"

void CEntityProperty::setDefaults()
{
    // index and key are left as they were, so whoever adds the property must set them.
    dataType = eDataType_Unset;
    size = -1;
    flags = 0;
    keyHash = 0;
    offset = 0;
}

void CEntityProperty::setFlag(EFlags flag, bool on)
{
    if (on)
        flags |= flag;
    else
        flags &= ~flag;
}

void* CEntityProperty::getAs_void(const CEntity* entity) const
{
    if (dataType >= eDataType_Marker && dataType <= eDataType_Marker3)
        return reinterpret_cast<void*>(~uintptr_t(0));
    // With eFlag_Member, offset 16 in an entity at 0x1000 gives 0x1010; without it the entity is
    // not used.
    if (dataType == eDataType_Absolute || !(flags & eFlag_Member)) return reinterpret_cast<void*>(offset);
    return reinterpret_cast<char*>(const_cast<CEntity*>(entity)) + offset;
}

const char* CEntityProperty::getDataTypeName(int type)
{
    // Entries follow the order of EDataType, so a new type needs its name at the same position.
    static const char* const kNames[eDataType_Count] = {
        "int",          "unsigned",        "float",          "bool",          "CString",
        "HActor",       "String",          "CVector",        "CEulerAngles",  "CEventCommand",
        "CEventCondition", "CModelInstance", "CDFMInstance", "Texture",       "Texture",
        "CKeyFramedARGB", "NetworkData",   "NetworkData",    "RPC",           "NetworkData",
        "CTextDepotTag", "Marker",         "GroupStart",     "GroupEnd",      "Marker",
        "Marker",       "Absolute",
    };
    if (type < 0 || type >= eDataType_Count) return "unknown";
    return kNames[type];
}
