// Saved state of the actor base: 164 bytes, each field big-endian as the
// save file stores it, followed by whatever derived classes append.
//
//   0 ct (createStatus)   4 p (pos)   16 o (pitch, heading, bank)
//   28 flgs (actorFlags)  32 lvel, 48 avel (four floats each, zero without
//   a body)  64 attachParentName  96 attachedToTagName
//   128 restingOnActorName (32 bytes each, zero-terminated)  160 restPart
#include <cstring>

#include "engine/core/byteorder.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/hactor_text.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

namespace {

// Part of the saved format: a name has at most 31 characters before its terminator, and another
// size would shift every field behind the first name.
const int kStateNameSize = 32;

void putWord(COutStream& out, uint32_t value)
{
    unsigned char bytes[4];
    writeBE32(bytes, value);
    out.write(bytes, 4);
}

// Stores the bit pattern of each float, so values come back exactly.
void putFloats(COutStream& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i) putWord(out, floatToBits(values[i]));
}

// Pads with zeros to the full 32 bytes: "crate" is five letters and 27 zeros. A null name gives 32
// zeros, and a longer name is cut to 31 characters.
void putName(COutStream& out, const char* name)
{
    char bytes[kStateNameSize] = {};
    for (int i = 0; name && i < kStateNameSize - 1 && name[i]; ++i) bytes[i] = name[i];
    out.write(bytes, kStateNameSize);
}

// A short read counts as a failure, not as a partial success.
bool getBytes(CInStream& in, void* bytes, int count) { return in.read(bytes, count) == count; }

// On failure the caller's value is left untouched.
bool getWord(CInStream& in, uint32_t* value)
{
    unsigned char bytes[4];
    if (!getBytes(in, bytes, 4)) return false;
    *value = readBE32(bytes);
    return true;
}

bool getFloats(CInStream& in, float* values, int count)
{
    // Room for four floats, so count must not exceed 4.
    unsigned char bytes[16];
    if (!getBytes(in, bytes, count * 4)) return false;
    for (int i = 0; i < count; ++i) values[i] = readBEFloat(bytes + 4 * i);
    return true;
}

// A stored name, always terminated whatever the file holds.
bool readStateName(CInStream& in, char* name)
{
    if (!getBytes(in, name, kStateNameSize)) return false;
    name[kStateNameSize - 1] = '\0';
    return true;
}

// Always returns false, which lets loadState set the message and leave in one statement.
bool readFailed(String& error, const char* field)
{
    error = "CActorBase::loadState - error reading ";
    error += field;
    return false;
}

// Gives null when there is no look-up hook, no entity of that name, or an entity that is not an
// actor.
CActor* findActor(const char* name)
{
    if (!gActorNameLookup.findActorByName) return nullptr;
    CEntity* found = gActorNameLookup.findActorByName(name);
    // The look-up only ever holds actors; anything else is treated as absent.
    if (!found || !found->isOfType("CActorBase")) return nullptr;
    return asActor(static_cast<CActorBase*>(found));
}

} // namespace

// Fields carry no tags or lengths, so the order here must match loadState exactly.
void CActorBase::saveState(COutStream& out)
{
    putWord(out, createStatus);
    putFloats(out, &pos.x, 3);
    const float angles[3] = {orient.pitch, orient.heading, orient.bank};
    putFloats(out, angles, 3);
    putWord(out, actorFlags);
    float linear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float angular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    dxBody* body = getODEBody(nullptr);
    // Without a body or a hook the zeros above are written, which keeps the record the same size.
    if (body && gActorCollideHooks.getBodyVelocities) gActorCollideHooks.getBodyVelocities(body, linear, angular);
    putFloats(out, linear, 4);
    putFloats(out, angular, 4);
    const CActorBase* parent = attachParent ? asActorBase(attachParent) : nullptr;
    // Links are saved as names because pointers mean nothing in a later session; an empty name
    // stands for no link.
    putName(out, parent ? parent->name : "");
    putName(out, parent ? (const char*)attachedToTagName : "");
    putName(out, restingOn ? asActorBase(restingOn)->name : "");
    // A negative part survives the cast: -1 is stored as 0xFFFFFFFF and cast back on loading.
    putWord(out, uint32_t(restPart));
}

// Applies each group as soon as it is read, so a failure midway leaves the earlier fields already
// changed.
bool CActorBase::loadState(CInStream& in, String& error)
{
    uint32_t word;
    if (!getWord(in, &word)) return readFailed(error, "ct");
    // Any stored value other than the enabled status disables the actor.
    onEnabled(word == kCreateStatusEnabled);

    float p[3];
    float o[3];
    if (!getFloats(in, p, 3)) return readFailed(error, "p");
    if (!getFloats(in, o, 3)) return readFailed(error, "o");
    const CVector position(p[0], p[1], p[2]);
    CEulerAngles angles;
    angles.pitch = o[0];
    angles.heading = o[1];
    angles.bank = o[2];
    setPosEulerAngles(&position, &angles);

    if (!getWord(in, &word)) return readFailed(error, "flgs");
    // Set after the enable and the move, so the saved flags replace anything those calls did to
    // them, and before the test below that reads them.
    actorFlags = word;

    float linear[4];
    float angular[4];
    // Both velocities are read even when there is no body, or the names behind them would be read
    // from the wrong place.
    if (!getFloats(in, linear, 4)) return readFailed(error, "lvel");
    if (!getFloats(in, angular, 4)) return readFailed(error, "avel");
    dxBody* body = getODEBody(nullptr);
    if (body) {
        if (gActorCollideHooks.setBodyVelocities) gActorCollideHooks.setBodyVelocities(body, linear, angular);
        // The body is activated only if at least one of the three processing flags was saved.
        if ((actorFlags & (kActorFlagWantsProcessing | kActorFlagProcessing | kActorFlagAlwaysProcess)) &&
            gActorCollideHooks.activateIsland)
            gActorCollideHooks.activateIsland(body);
    }

    char parentName[kStateNameSize];
    char tagName[kStateNameSize];
    if (!readStateName(in, parentName)) return readFailed(error, "attachParentName");
    if (!readStateName(in, tagName)) return readFailed(error, "attachedToTagName");
    // An actor that already has a parent keeps it, and the saved name is ignored.
    if (parentName[0] && !attachParent) {
        CActor* parent = findActor(parentName);
        if (!parent) GTFO("Unable to find actor %s to attach to actor %s\n", parentName, name);
        // An empty tag name means the actor was attached to the parent itself, not to one of its
        // tags.
        if (!tagName[0])
            asActorBase(parent)->attachActor(asActor(this));
        else
            asActorBase(parent)->attachActorToTag(asActor(this), tagName, false);
    }

    char supportName[kStateNameSize];
    if (!readStateName(in, supportName)) return readFailed(error, "restingOnActorName");
    if (!getWord(in, &word)) return readFailed(error, "restPart");
    // Support follows the same rule as the parent: an existing one is kept.
    if (supportName[0] && !restingOn) {
        CActor* support = findActor(supportName);
        if (!support) GTFO("Unable to find actor %s to rest actor %s on\n", supportName, name);
        restOnActor(support, int32_t(word));
    }
    return true;
}
