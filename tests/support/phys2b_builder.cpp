/*
 * Turns physics object definitions held in plain structs into the byte image of a .phys2b file.
 * The build functions own the output vector and pass an append-only writer over it to the record
 * functions, so bytes land in the order of the calls. Lists carry a count ahead of their entries
 * and no offsets are stored, so moving one call shifts what follows it.
 */
#include "tests/support/phys2b_builder.h"

#include <cstring>

namespace {

class CBytes {
public:
    explicit CBytes(std::vector<uint8_t>& out) : out(out) {}
    void i32(int32_t v) {
        // Low byte first: 0x01020304 comes out as 04 03 02 01.
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    void f32(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        i32(v);
    }
    // Characters, a zero, and zeros up to a multiple of 4 when padded.
    void str(const std::string& s, bool padded) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
        // Padding depends on the string's own length, not its place in the file: "abcd" takes 5
        // bytes and 3 zeros, "abc" takes 4 and none. The outer % 4 turns a padding of 4 into 0.
        if (padded) zeros(static_cast<int>((4 - (s.size() + 1) % 4) % 4));
    }
    void zeros(int n) { out.insert(out.end(), n, 0); }
    void mass(const SPhys2bMass& m) {
        f32(m.mass);
        zeros(12);
        for (float c : m.centre) f32(c);
        // A fourth centre float, bringing the record to 4 + 12 + 12 + 4 + 48 = 80 bytes.
        f32(0.0f);
        for (float c : m.inertia) f32(c);
    }

private:
    std::vector<uint8_t>& out;
};

void writeProperties(CBytes& b, const SPhys2bProperties& p) {
    b.f32(p.value0);
    b.f32(p.value1);
    for (int i = 0; i < 8; ++i) b.str(p.names[i], true);
    b.f32(p.value2);
    b.f32(p.value3);
    b.f32(p.value4);
    b.i32(p.flags);
    b.f32(p.value5);
    b.str(p.names[8], true);
    b.str(p.names[9], true);
    b.f32(p.damageThreshold);
    b.i32(p.gameInt);
    b.str(p.gameEffect, true);
    b.f32(p.gameValue1);
    b.str(p.gameName, true);
    b.f32(p.gameValue2);
}

void writeDefinition(CBytes& b, const SPhys2bDefinition& d) {
    b.str(d.name, true);
    b.i32(d.propertiesIndex);
    b.i32(static_cast<int32_t>(d.components.size()));
    for (const SPhys2bComponent& c : d.components) {
        b.i32(c.kind);
        // Without padding, the fields after this name can start at any offset: "body" with two
        // neighbours makes a component of 4 + 5 + 28 + 8 = 45 bytes.
        b.str(c.subObject, false);
        b.i32(c.flags);
        b.f32(c.hitPoints);
        b.i32(c.propertiesIndex);
        b.i32(c.auxIndex);
        b.i32(c.damageStateCount);
        b.i32(c.gibSetIndex);
        b.i32(static_cast<int32_t>(c.neighbours.size()));
        for (int32_t n : c.neighbours) b.i32(n);
    }
    b.i32(static_cast<int32_t>(d.logicalParts.size()));
    for (const SPhys2bLogicalPart& l : d.logicalParts) {
        b.i32(l.kind);
        b.i32(l.componentIndex);
        b.i32(l.damageState);
        b.mass(l.mass);
    }
    b.i32(static_cast<int32_t>(d.renderParts.size()));
    for (const SPhys2bRenderPart& r : d.renderParts) {
        b.i32(r.logicalPart);
        b.i32(r.model);
        b.i32(r.part);
    }
    b.i32(static_cast<int32_t>(d.collisionParts.size()));
    for (const SPhys2bCollisionPart& c : d.collisionParts) {
        b.i32(c.logicalPart);
        b.i32(c.model);
        b.i32(c.handle);
        // The 72-byte geom description runs from here through material: 4 + 12 + 12 + 36 + 4 + 4.
        b.i32(c.type);
        for (float v : c.offset) b.f32(v);
        for (float v : c.size) b.f32(v);
        for (float v : c.rotation) b.f32(v);
        b.i32(c.groundType);
        b.i32(c.material);
    }
    b.f32(d.hitPoints);
    b.mass(d.mass);
    b.i32(d.trailingValue);
}

} // namespace

std::vector<uint8_t> CPhys2bBuilder::build() const {
    std::vector<uint8_t> out;
    CBytes b(out);
    b.i32(fileVersion);
    b.i32(basePropertiesVersion);
    b.i32(propertiesVersion);
    b.zeros(16);  // empty dependency list: one value, an empty name, padding
    b.zeros(4);
    b.i32(static_cast<int32_t>(models.size()));
    for (const std::string& m : models) b.str(m, true);
    b.i32(static_cast<int32_t>(gibSets.size()));
    for (const std::vector<SPhys2bGib>& set : gibSets) {
        b.i32(static_cast<int32_t>(set.size()));
        for (const SPhys2bGib& g : set) {
            b.i32(g.model);
            b.i32(g.part);
        }
    }
    b.i32(static_cast<int32_t>(definitions.size()));
    // The test comes before the decrement, so i takes 2, 1, 0 for three definitions, and an empty
    // list writes nothing.
    for (size_t i = definitions.size(); i-- > 0;) writeDefinition(b, definitions[i]);
    b.i32(static_cast<int32_t>(properties.size()));
    for (const SPhys2bProperties& p : properties) writeProperties(b, p);
    return out;
}

std::vector<uint8_t> CPhys2bBuilder::buildProperties(const SPhys2bProperties& p) {
    std::vector<uint8_t> out;
    CBytes b(out);
    writeProperties(b, p);
    return out;
}
