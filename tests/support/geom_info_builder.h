// Builder of the stored form of one geom description (72 bytes,
// little-endian): type, offset (3 floats), size (3 floats), rotation (9
// floats, row by row), ground type, material. Physics definition files
// carry these blocks.
#pragma once

#include <cstdint>
#include <vector>

struct SGeomInfoFields {
    int32_t type = 0;
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float size[3] = {0.0f, 0.0f, 0.0f};
    float rotation[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    int32_t groundType = 0;
    int32_t material = 0;
};

// Appends the block to bytes.
void appendGeomInfo(std::vector<uint8_t>& bytes, const SGeomInfoFields& fields);
std::vector<uint8_t> buildGeomInfo(const SGeomInfoFields& fields);
