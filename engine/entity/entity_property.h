// CEntityProperty: one reflected member of an entity class, the unit through
// which an entity's settings are read from and written to property text,
// copied and networked.
//
// A property names its member by a byte offset into the entity (flag
// eFlag_Member) or by an absolute address; marker and group types have no
// storage. Properties are added by their class's initClass and never
// removed; `index` is the property's position in its class's list.
#pragma once

#include <cstdint>

class CEntity;

class CEntityProperty {
public:
    enum EDataType : int32_t {
        eDataType_Unset = -1,
        eDataType_Int = 0,
        eDataType_Unsigned = 1,
        eDataType_Float = 2,
        eDataType_Bool = 3,
        eDataType_CString = 4,
        eDataType_HActor = 5,
        eDataType_String = 6,
        eDataType_CVector = 7,
        eDataType_CEulerAngles = 8,
        eDataType_CEventCommand = 9,
        eDataType_CEventCondition = 10,
        eDataType_CModelInstance = 11,
        eDataType_CDFMInstance = 12,
        eDataType_Texture = 13,
        eDataType_Texture2 = 14,  // read and written as eDataType_Texture
        eDataType_CKeyFramedARGB = 15,
        eDataType_NetworkData = 16,
        eDataType_NetworkData2 = 17,
        eDataType_RPC = 18,
        eDataType_NetworkData3 = 19,
        eDataType_CTextDepotTag = 20,
        eDataType_Marker = 21,
        eDataType_GroupStart = 22,
        eDataType_GroupEnd = 23,
        eDataType_Marker2 = 24,
        eDataType_Marker3 = 25,
        eDataType_Absolute = 26,
        eDataType_Count
    };

    enum EFlags : int32_t {
        eFlag_Member = 1,      // offset is relative to the entity
        eFlag_NoWrite = 2,     // left out by CEntity::writeText
        eFlag_Network1 = 4,    // set by the network framework
        eFlag_Network2 = 8,
        eFlag_Network3 = 16,
    };

    // Unset type and size, no flags, no key hash, offset 0.
    void setDefaults();
    void setFlag(EFlags flag, bool on);
    bool hasFlag(EFlags flag) const { return (flags & flag) != 0; }

    // The member's address in `entity`: all bits set for the marker and
    // group types (no storage), the offset itself for eDataType_Absolute and
    // for properties without eFlag_Member, else entity + offset.
    void* getAs_void(const CEntity* entity) const;

    // Short name of a data type, for messages ("int", "CVector", ...).
    static const char* getDataTypeName(int type);

    int32_t dataType;
    int32_t size;    // member bytes (capacity of a character array); -1 unset
    int32_t flags;
    int32_t index;
    const char* key;
    int32_t keyHash; // computeStringHashIgnoreCase(key, 0)
    // Byte offset in the entity, or an absolute address; a host-sized word
    // since it never reaches a file or a script.
    uintptr_t offset;
};
