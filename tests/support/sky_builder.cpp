/*
 * Turns a description of a sky into the bytes of its level block. A caller usually starts a layer
 * from the defaults of its kind, edits it and adds it to the sky; the block builder then writes
 * the count, each layer through the single-layer builder, and the moon and group words. Each
 * builder returns a fresh buffer and no state is kept between calls. Numbers and names go through
 * the little-endian appenders shared with the skeleton builder.
 */
#include "tests/support/sky_builder.h"

#include "tests/support/skb_builder.h"

namespace {

void appendSkyFloats(HostBytes& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        appendLEFloat(out, values[i]);
}

}  // namespace

// Changes only what differs from the struct's own initial values; an unknown type keeps those and
// is stored as given.
SSkyBuildLayer skyLayerDefaults(int32_t type)
{
    SSkyBuildLayer layer;
    layer.type = type;
    switch (type) {
    case eSkyBuild_Cloud:
        layer.size[0] = layer.size[1] = 100;
        layer.model.clear();
        break;
    case eSkyBuild_Stars:
        layer.texture = "white.tga";
        layer.model.clear();
        break;
    case eSkyBuild_Model:
        layer.translation[1] = -1;
        break;
    case eSkyBuild_Billboard:
        layer.model.clear();
        break;
    default:
        break;
    }
    return layer;
}

HostBytes buildSkyLayer(const SSkyBuildLayer& layer)
{
    HostBytes out;
    appendLE32(out, (uint32_t)layer.type);
    // Besides ending the layer after its 4-byte code, this keeps the type within the rows of
    // kRecords.
    if (layer.type < eSkyBuild_Dome || layer.type > eSkyBuild_Model)
        return out;
    appendNameField(out, layer.texture, 256);
    appendNameField(out, layer.material, 256);
    appendLEFloat(out, layer.opacity);
    appendLEFloat(out, layer.fogAmount);
    // Each kind's records after the common one, in file order.
    enum ERecord { ePosition, eModel, eSpin, eRotation, eTranslation, eFade, eSize, eStars, eEnd };
    // Indexed directly by type code, so row 0 is a filler. Each row needs its eEnd: entries left
    // out would be zero, which is ePosition, and the loop would run on. A star field, for example,
    // comes to 4 + 512 + 8 + 4 = 528 bytes.
    static const ERecord kRecords[6][5] = {
        {eEnd},
        {ePosition, eModel, eSpin, eEnd},
        {eSpin, eRotation, eSize, eEnd},
        {eSpin, eTranslation, eFade, eSize, eEnd},
        {eStars, eEnd},
        {eModel, eSpin, eTranslation, eEnd},
    };
    for (const ERecord* r = kRecords[layer.type]; *r != eEnd; ++r) {
        switch (*r) {
        case ePosition: appendSkyFloats(out, layer.position, 3); break;
        case eModel: appendNameField(out, layer.model, 128); break;
        case eSpin: appendSkyFloats(out, layer.spin, 6); break;
        case eRotation: appendSkyFloats(out, layer.rotation, 7); break;
        case eTranslation: appendSkyFloats(out, layer.translation, 7); break;
        case eFade: appendLEFloat(out, layer.fadeDistance); break;
        case eSize: appendSkyFloats(out, layer.size, 2); break;
        case eStars: appendLE32(out, layer.starCount); break;
        case eEnd: break;
        }
    }
    return out;
}

HostBytes buildSkyBlock(const SSkyBuild& sky)
{
    HostBytes out;
    // The override changes only this word; all layers present are still written.
    appendLE32(out, sky.overrideCount ? sky.count : (uint32_t)sky.layers.size());
    for (const SSkyBuildLayer& layer : sky.layers) {
        const HostBytes bytes = buildSkyLayer(layer);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    appendSkyFloats(out, sky.moonDirection, 3);
    for (int c = 0; c < 3; ++c)
        appendLE32(out, (uint32_t)sky.moonColor[c]);
    for (int g = 0; g < SSkyBuild::kGroups; ++g)
        appendLE32(out, (uint32_t)sky.groups[g]);
    return out;
}
