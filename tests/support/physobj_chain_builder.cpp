#include "tests/support/physobj_chain_builder.h"

SPhys2bMass physBoxMass(float mass, float x)
{
    SPhys2bMass m;
    m.mass = mass;
    m.centre[0] = x;
    // A one-foot cube about its centre, moved out to x.
    const float i = mass / 6.0f;
    m.inertia[0] = i;
    m.inertia[5] = i + mass * x * x;
    m.inertia[10] = i + mass * x * x;
    return m;
}

// One component of the given kind and hit points, with its own logical part
// and a one-foot box at (x, 0, 0).
void addBoxComponent(SPhys2bDefinition& d, int kind, float hitPoints, float x, int anchor,
                     const std::string& piece)
{
    const int index = int(d.components.size());
    SPhys2bComponent c;
    c.kind = kind;
    c.hitPoints = hitPoints;
    c.flags = anchor;
    c.subObject = piece;
    c.propertiesIndex = 0;
    d.components.push_back(c);
    SPhys2bLogicalPart l;
    l.kind = 1;
    l.componentIndex = index;
    l.mass = physBoxMass(1.0f, x);
    d.logicalParts.push_back(l);
    SPhys2bCollisionPart p;
    p.type = 1;
    p.logicalPart = index;
    p.offset[0] = x;
    d.collisionParts.push_back(p);
    d.hitPoints += hitPoints;
}

void linkChain(SPhys2bDefinition& d)
{
    const int n = int(d.components.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            d.components[i].neighbours.push_back(i - 1);
        if (i + 1 < n)
            d.components[i].neighbours.push_back(i + 1);
    }
}

// A property record that plays nothing and breaks nothing on its own.
SPhys2bProperties quietProperties(int flags)
{
    SPhys2bProperties p;
    p.flags = flags;
    return p;
}

SPhys2bDefinition pieceDefinition(const char* name)
{
    SPhys2bDefinition d;
    d.name = name;
    addBoxComponent(d, 1, 100.0f, 0.0f);
    return d;
}

std::vector<uint8_t> chainFile(const SPhys2bProperties& properties)
{
    CPhys2bBuilder b;
    SPhys2bDefinition d;
    d.name = "Chain";
    addBoxComponent(d, 2, 100.0f, 0.0f, 1, "Piece");
    addBoxComponent(d, 2, 5.0f, 2.0f, 0, "Piece");
    addBoxComponent(d, 2, 100.0f, 4.0f, 0, "Piece");
    addBoxComponent(d, 2, 100.0f, 6.0f, 0, "Piece");
    addBoxComponent(d, 1, 100.0f, 8.0f);
    linkChain(d);
    b.definitions = {d, pieceDefinition()};
    b.properties = {properties};
    return b.build();
}

std::vector<uint8_t> chainFile(int flags)
{
    return chainFile(quietProperties(flags));
}
