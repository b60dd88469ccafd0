// Reading a level set's light record.
#include "engine/world/portal_light.h"

#include "engine/render/texture.h"
#include "engine/world/world_read.h"

namespace {

// Shared by the readers below and by the vector reads in loadBinary, so a record that stops early
// is reported alike whichever field it stops in.
const char* const kEndMessage = "CPortalLight::loadBinary - Unexpected end of data";

int32_t readInt(CInStream& stream)
{
    return readWorldValue<int32_t>(stream, kEndMessage);
}

float readFloat(CInStream& stream)
{
    return readWorldValue<float>(stream, kEndMessage);
}

void readName(CInStream& stream, char* out, int size)
{
    if (!readWorldName(stream, out, size, kEndMessage))
        GTFO("CPortalLight::loadBinary - Name without end");
}

}  // namespace

void CPortalLight::loadBinary(CInStream& stream)
{
    freeMemory();
    setDefaults();
    enabled = 1;
    // Fields are taken from the stream in sequence from here on; swapping two reads would put
    // values into the wrong fields.
    readName(stream, name, kNameSize);
    position = readWorldVector(stream, kEndMessage);
    angles.pitch = readFloat(stream);
    angles.heading = readFloat(stream);
    angles.bank = readFloat(stream);
    focalLength = readFloat(stream);
    lightType = readInt(stream);
    // The cast keeps the 32 bits as they are, in the 0x00RRGGBB layout that setColor packs and
    // getColor unpacks.
    colour = (uint32_t)readInt(stream);
    innerFalloff = readFloat(stream);
    fallOff = readFloat(stream);
    lightSetFlag = readInt(stream);
    lightSetSpare = readInt(stream);
    lightActorFlag = readInt(stream);
    castActorShadows = readInt(stream);
    castSetShadows = readInt(stream);
    skipSwitch1 = readInt(stream);
    skipSwitch2 = readInt(stream);
    nearClip = readFloat(stream);
    size = readWorldVector(stream, kEndMessage);
    intensity = readFloat(stream);
    const int32_t count = readInt(stream);
    // Checked before the loop because values holds kMaxValues entries: 64 passes, 65 or -1 stops
    // the load, and 0 reads no values.
    if (count < 0 || count > kMaxValues)
        GTFO("CPortalLight::loadBinary - Bad value count %d", count);
    valueCount = count;
    for (int i = 0; i < count; ++i)
        values[i] = readInt(stream);

    // One buffer serves the three names in turn, so each is handed on before the next read
    // overwrites it.
    char texture[kTextureNameField];
    readName(stream, texture, kTextureNameField);
    setFalloffTexture(texture);
    readName(stream, texture, kTextureNameField);
    setGoboTexture(texture);
    readName(stream, texture, kTextureNameField);
    // An empty third name leaves the light without a texture of its own; the field is still read,
    // which keeps the stream in step.
    if (texture[0]) {
        ownedTexture = new textureStruct;
        if (!ownedTexture)
            GTFO("CPortalLight::loadBinary - Out of memory");
        ownedTexture->setName(texture);
    }
    precomputeStuff();
}

namespace {

// A colour component of 0..1 as a byte (a value that is not a number
// converts as 0).
uint32_t colourByte(float value)
{
    // Negated because a comparison with NaN is false: value <= 0.0f would let NaN through to the
    // integer cast.
    if (!(value > 0.0f))
        return 0;
    if (value > 1.0f)
        value = 1.0f;
    // Truncates, so 0.5 gives 127 (from 127.5), and getColor returns it as about 0.498.
    return (uint32_t)(value * 255.0f);
}

}  // namespace

void CPortalLight::setColor(float red, float green, float blue)
{
    colour = colourByte(red) << 16 | colourByte(green) << 8 | colourByte(blue);
}

CVector CPortalLight::getColor() const
{
    return CVector((float)((colour >> 16) & 0xFF) / 255.0f, (float)((colour >> 8) & 0xFF) / 255.0f,
                   (float)(colour & 0xFF) / 255.0f);
}

void CPortalLight::setIntensity(float value)
{
    intensity = value < -4.0f ? -4.0f : (value > 4.0f ? 4.0f : value);
}
