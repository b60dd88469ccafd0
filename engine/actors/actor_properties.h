// The level property tables of the placeable actor classes: one entry per
// property, added to the class record in table order (after the inherited
// ones) by addActorProperties.
#pragma once

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"

struct SActorProperty {
    CEntityProperty::EDataType type;
    const char* label;
    const char* key;
    unsigned long offset;
    int size;
};

// Adds the entries in order, each a member of the object.
template <int N> void addActorProperties(CEntityClassType& type, const SActorProperty (&properties)[N])
{
    for (const SActorProperty& p : properties)
        type.add(p.type, p.label, p.key, p.offset, true, p.size);
}
