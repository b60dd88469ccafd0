// Builds physics object definition files (".phys2b") for tests and tools.
//
// Layout written: int32 file version (7), base properties version (4),
// properties version (1); an empty asset build dependency list (20 bytes);
// model names; gib sets; definitions stored last first (definition 0 of
// the builder is the last record); property records. Integers and floats
// are 32-bit little-endian; names end with a zero and are padded to a
// multiple of 4, except a component's sub-object name (not padded). Mass
// records are 80 bytes (mass, 12 bytes of padding, four centre floats,
// twelve inertia floats); geom descriptions 72 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SPhys2bMass {
    float mass = 0.0f;
    float centre[3] = {0, 0, 0};
    float inertia[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

struct SPhys2bProperties {
    float value0 = 0.0f, value1 = 0.0f;
    std::string names[10];
    float value2 = 1.00000002e+30f, value3 = 0.0f, value4 = 1.0f;
    int32_t flags = 10;
    float value5 = 0.0f;
    float damageThreshold = 0.0f;
    int32_t gameInt = 0;
    std::string gameEffect;
    float gameValue1 = 0.0f;
    std::string gameName;
    float gameValue2 = -1.0f;
};

struct SPhys2bComponent {
    int32_t kind = 0;
    std::string subObject;
    int32_t flags = 0;
    float hitPoints = 0.0f;
    int32_t propertiesIndex = -1;
    int32_t auxIndex = -1;
    int32_t damageStateCount = 1;
    int32_t gibSetIndex = -1;
    std::vector<int32_t> neighbours;
};

struct SPhys2bLogicalPart {
    int32_t kind = 0, componentIndex = -1, damageState = -1;
    SPhys2bMass mass;
};

struct SPhys2bRenderPart {
    int32_t logicalPart = 0, model = 0, part = 0;
};

struct SPhys2bCollisionPart {
    int32_t logicalPart = 0, model = 0, handle = 0;
    int32_t type = 1;
    float offset[3] = {0, 0, 0};
    float size[3] = {1, 1, 1};
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t groundType = 0, material = 0;
};

struct SPhys2bDefinition {
    std::string name;
    int32_t propertiesIndex = 0;
    std::vector<SPhys2bComponent> components;
    std::vector<SPhys2bLogicalPart> logicalParts;
    std::vector<SPhys2bRenderPart> renderParts;
    std::vector<SPhys2bCollisionPart> collisionParts;
    float hitPoints = 0.0f;
    SPhys2bMass mass;
    int32_t trailingValue = -1;
};

struct SPhys2bGib {
    int32_t model = 0, part = 0;
};

class CPhys2bBuilder {
public:
    int32_t fileVersion = 7;
    int32_t basePropertiesVersion = 4;
    int32_t propertiesVersion = 1;
    std::vector<std::string> models;
    std::vector<std::vector<SPhys2bGib>> gibSets;
    // Definition 0 first; written last first.
    std::vector<SPhys2bDefinition> definitions;
    std::vector<SPhys2bProperties> properties;

    std::vector<uint8_t> build() const;

    // One property record on its own, as it stands in a file.
    static std::vector<uint8_t> buildProperties(const SPhys2bProperties& p);
};
