// CPhysicsObjectBase: the saved state. After the actor base's record come
// the object's own fields, each big-endian as the save file stores it:
//
//   hitPoints (float) dieCalled (1 byte) body position (4 floats)
//   body previous position (4 floats) body rotation (3 rows of 4 floats)
//   body quaternion (4 floats), then per component enabled (int16),
//   damageState (int16), hitPoints (float), then per logical part its
//   status word.
//
// The body values are zeros without a body. Loading reads the whole record
// first, so a record cut short fails with the name of the missing field and
// leaves the object as it was.
#include "engine/actors/physics_object_base.h"

#include <cstring>

#include "engine/core/byteorder.h"
#include "engine/core/qmarray.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_memory.h"
#include "engine/physics/body.h"
#include "engine/physics/debris.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"

namespace {

// The body values of the record.
struct SBodyState {
    float position[4];
    float prevPosition[4];
    float rotation[12];
    float quaternion[4];
};

// The actor base's fields and where each ends, for the error of a record
// that stops inside them.
struct SBaseField {
    int end;
    const char* name;
};
const SBaseField kBaseFields[] = {
    {4, "ct"},
    {16, "p"},
    {28, "o"},
    {32, "flgs"},
    {48, "lvel"},
    {64, "avel"},
    {96, "attachParentName"},
    {128, "attachedToTagName"},
    {160, "restingOnActorName"},
    {164, "restPart"},
};
static_assert(CActorBase::kSaveStateSize == 164, "the base record's fields above");

void putBE32(COutStream& out, uint32_t value)
{
    uint8_t bytes[4];
    writeBE32(bytes, value);
    out.write(bytes, 4);
}

void putFloats(COutStream& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        putBE32(out, floatToBits(values[i]));
}

bool fail(String& error, const char* field)
{
    error = "CPhysicsObjectBase::loadState - error reading ";
    error += field;
    return false;
}

// The bytes of a record read so far, in a block of the record's full size
// from the engine heap.
struct SRecordBuffer {
    Array<uint8_t> bytes;
    int used = 0;
};

// Reads count more bytes into the record; false on a short read.
bool take(CInStream& in, SRecordBuffer& record, int count)
{
    if (count > record.bytes.n() - record.used)
        return false;
    const int got = in.read(&record.bytes[0] + record.used, count);
    record.used += got > 0 ? got : 0;
    return got == count;
}

void readFloats(const uint8_t*& p, float* out, int count)
{
    for (int i = 0; i < count; ++i, p += 4)
        out[i] = readBEFloat(p);
}

} // namespace

// The set-up gives the mass of the intact object. A chunk made of several
// components had its mass set from its own parts when it broke off, while
// the object it left keeps the mass it was set up with; the record tells
// which, since the body sits at the actor's position plus the turned mass
// centre. The closer of the two is used.
void CPhysicsObjectBase::restoreMassCentre(const float* bodyPosition)
{
    if (!definition || !body)
        return;
    Mass live;
    sumLiveMass(&live);
    if (!(live.mass > 0.0f))
        return;
    const CVector liveCog(live.centre[0], live.centre[1], live.centre[2]);
    const CVector saved =
        rotation.xformI2B(CVector(bodyPosition[0], bodyPosition[1], bodyPosition[2]) - pos);
    if (!((saved - liveCog).lengthSq() < (saved - cog).lengthSq()))
        return;
    // The mass and the geoms' offsets change; the body stays as loaded.
    const dxBody kept = *body;
    updateMassDistribution();
    std::memcpy(body->position, kept.position, sizeof body->position);
    std::memcpy(body->prevPosition, kept.prevPosition, sizeof body->prevPosition);
    std::memcpy(body->rotation, kept.rotation, sizeof body->rotation);
    std::memcpy(body->quaternion, kept.quaternion, sizeof body->quaternion);
}

int CPhysicsObjectBase::getSaveStateSize()
{
    return CActor::getSaveStateSize() + kSaveStateFixedSize + 8 * componentStatus.n() + 4 * logicalPartStatus.n();
}

void CPhysicsObjectBase::saveState(COutStream& out)
{
    CActor::saveState(out);
    putBE32(out, floatToBits(hitPoints));
    const uint8_t died = dieCalled ? 1 : 0;
    out.write(&died, 1);
    SBodyState b = {};
    if (body) {
        std::memcpy(b.position, body->position, sizeof b.position);
        std::memcpy(b.prevPosition, body->prevPosition, sizeof b.prevPosition);
        std::memcpy(b.rotation, body->rotation, sizeof b.rotation);
        std::memcpy(b.quaternion, body->quaternion, sizeof b.quaternion);
    }
    putFloats(out, b.position, 4);
    putFloats(out, b.prevPosition, 4);
    putFloats(out, b.rotation, 12);
    putFloats(out, b.quaternion, 4);
    for (int i = 0; i < componentStatus.n(); ++i) {
        uint8_t bytes[4];
        writeBE16(bytes, uint16_t(componentStatus[i].enabled));
        writeBE16(bytes + 2, uint16_t(componentStatus[i].damageState));
        out.write(bytes, 4);
        putBE32(out, floatToBits(componentStatus[i].hitPoints));
    }
    for (int i = 0; i < logicalPartStatus.n(); ++i)
        putBE32(out, logicalPartStatus[i]);
}

bool CPhysicsObjectBase::loadState(CInStream& in, String& error)
{
    // Everything is read before anything changes.
    SRecordBuffer record;
    record.bytes.n(getSaveStateSize());
    const int baseSize = CActor::getSaveStateSize();
    if (!take(in, record, baseSize)) {
        // The same text the base gives for the field it would stop in.
        error = "CActorBase::loadState - error reading ";
        for (const SBaseField& f : kBaseFields)
            if (record.used < f.end) {
                error += f.name;
                break;
            }
        return false;
    }
    struct SField {
        int size;
        const char* name;
    };
    const SField fixed[] = {{4, "hitPoints"}, {1, "dieCalled"}, {16, "pos"}, {16, "lastPos"}, {48, "R"}, {16, "q"}};
    for (const SField& f : fixed)
        if (!take(in, record, f.size))
            return fail(error, f.name);
    const int components = componentStatus.n();
    const int parts = logicalPartStatus.n();
    for (int i = 0; i < components; ++i) {
        if (!take(in, record, 2))
            return fail(error, "componentStatus[i].enabled");
        if (!take(in, record, 2))
            return fail(error, "componentStatus[i].damageState");
        if (!take(in, record, 4))
            return fail(error, "componentStatus[i].hitPoints");
    }
    for (int i = 0; i < parts; ++i)
        if (!take(in, record, 4))
            return fail(error, "logicalPartStatus[i]");

    // The base record, from the bytes read.
    {
        CInStreamMemory base(&record.bytes[0], baseSize);
        if (!CActor::loadState(base, error))
            return false;
    }
    const uint8_t* p = &record.bytes[0] + baseSize;
    const float loadedHitPoints = readBEFloat(p);
    p += 4;
    const bool loadedDieCalled = *p != 0;
    p += 1;
    SBodyState b;
    readFloats(p, b.position, 4);
    readFloats(p, b.prevPosition, 4);
    readFloats(p, b.rotation, 12);
    readFloats(p, b.quaternion, 4);
    const uint8_t* statusBytes = p;

    if (!loadedDieCalled) {
        if (definition && definition->file)
            for (int m = 0; m < definition->file->models.n(); ++m)
                if (CChunkList* chunks = definition->file->models[m].chunkList)
                    chunks->empty();
        const uint32_t flags = actorFlags;
        const uint32_t status = createStatus;
        float linear[3] = {0, 0, 0}, angular[3] = {0, 0, 0};
        if (body) {
            std::memcpy(linear, BodyGetLinearVel(body), sizeof linear);
            std::memcpy(angular, BodyGetAngularVel(body), sizeof angular);
        }
        setDefaults();
        createStatus = status;
        CStrList warnings;
        if (!setupGracefully(error, warnings))
            return false;
        actorFlags = flags;
        hitPoints = loadedHitPoints;
        if (body) {
            std::memcpy(body->position, b.position, sizeof b.position);
            std::memcpy(body->prevPosition, b.prevPosition, sizeof b.prevPosition);
            std::memcpy(body->rotation, b.rotation, sizeof b.rotation);
            std::memcpy(body->quaternion, b.quaternion, sizeof b.quaternion);
            BodySetLinearVel(body, linear[0], linear[1], linear[2]);
            BodySetAngularVel(body, angular[0], angular[1], angular[2]);
            if ((flags & (kActorFlagWantsProcessing | kActorFlagProcessing | kActorFlagAlwaysProcess)) && gPhysics)
                gPhysics->activateIsland(body);
        }
    }
    // The arrays keep the sizes the record was read for: a set-up from the
    // same definition gives the same counts.
    p = statusBytes;
    for (int i = 0; i < components; ++i, p += 8) {
        if (i >= componentStatus.n())
            continue;
        componentStatus[i].enabled = int16_t(readBE16(p));
        componentStatus[i].damageState = int16_t(readBE16(p + 2));
        componentStatus[i].hitPoints = readBEFloat(p + 4);
    }
    for (int i = 0; i < parts; ++i, p += 4)
        if (i < logicalPartStatus.n())
            logicalPartStatus[i] = readBE32(p);
    dieCalled = loadedDieCalled;
    if (loadedDieCalled) {
        die();
    } else {
        // The set-up above anchored and bounded the intact object; the
        // loaded damage decides both (a broken shelf must not hang still).
        if (definition)
            updateAnchorAndBounds(hitPoints >= definition->hitPoints);
        enableBodyAndGeoms();
        restoreMassCentre(b.position);
    }
    return true;
}
