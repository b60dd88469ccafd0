// CSplinePath (see spline_path.h): the keys' level text and the script
// methods.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/actors/actor_script.h"
#include "engine/actors/spline_path.h"
#include "engine/file/reader.h"
#include "engine/file/writer.h"

// ---- Level text ---------------------------------------------------------------------

bool CSplinePath::writeText(CWriter& writer, String& error)
{
    // The base actor's text goes first, and the keys follow as one Keys block, which readBlockText
    // picks out by its tag. A false return from a writer call ends the method at once and leaves
    // the open blocks unclosed, so after a failure the output is incomplete.
    if (!CActor::writeText(writer, error))
        return false;
    if (!writer.beginBlock("Keys", error))
        return false;
    int count = keyCount;
    // KeyCount has to stand before the key blocks, because readKeysBlock sizes the key array from
    // it and refuses a block whose index is not below the current count.
    if (!writer.write_int("KeyCount", &count, error))
        return false;
    for (int i = 0; i < keyCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Key_%d", i);
        // The key number is in the block's name, so three keys give Key_0, Key_1 and Key_2.
        // writeKey is virtual and runs between the begin and the end, which puts a subclass's
        // extra fields in the same block.
        if (!writer.beginBlock(name, error) || !writeKey(i, writer, error) || !writer.endBlock(error))
            return false;
    }
    return writer.endBlock(error);
}

bool CSplinePath::writeKey(int index, CWriter& writer, String& error)
{
    // Only the fields a level sets are written. Start time, segment, rotation and ease scales are
    // left out because they are derived from these. A property added here also needs a branch in
    // readKeyProperty, or its value is dropped on loading.
    SSplineKey& k = *keys[index];
    int mode = k.tangentMode;
    return writer.write_String("keyName", &k.keyName, error) && writer.write_CVector("Position", &k.position, error) &&
           writer.write_CEulerAngles("Orient", &k.orient, error) && writer.write_CVector("tanIn", &k.tanIn, error) &&
           writer.write_CVector("tanOut", &k.tanOut, error) && writer.write_float("easeIn", &k.easeIn, error) &&
           writer.write_float("easeOut", &k.easeOut, error) && writer.write_float("duration", &k.duration, error) &&
           writer.write_int("tangentMode", &mode, error) &&
           writer.write_bool("orientationFollowPath", &k.orientationFollowPath, error);
}

bool CSplinePath::readBlockText(const char* tag, CReader& reader, String& error)
{
    // Any other block belongs to the base class. The tag has only been looked at so far, so the
    // reader still stands in front of the block, whichever class takes it.
    if (strcasecmp(tag, "Keys") != 0)
        return CActor::readBlockText(tag, reader, error);
    if (!reader.beginBlock(nullptr, error))
        return false;
    // readKeysBlock stops in front of the block's end without consuming it, and the endBlock call
    // below does that.
    if (!readKeysBlock(reader, error))
        return false;
    return reader.endBlock(error);
}

bool CSplinePath::readKeysBlock(CReader& reader, String& error)
{
    for (;;) {
        FastString tag;
        // peek reports the next item without taking it, so each branch must consume its item
        // before the loop comes round, or the same tag would turn up again.
        const int kind = reader.peek(tag, error);
        if (kind == CReader::eTagKind_End || kind == CReader::eTagKind_BlockEnd)
            return true;
        if (kind == CReader::eTagKind_Property) {
            // Unknown properties are skipped, whereas unknown blocks further down are errors.
            if (strcasecmp(tag, "KeyCount") != 0) {
                if (!reader.skip(error))
                    return false;
                continue;
            }
            int count = 0;
            if (!reader.read_int("KeyCount", &count, error))
                return false;
            // The count is checked before setKeyCount acts on it. 0 and kMaxKeyCount itself are
            // both accepted.
            if (count < 0 || count > kMaxKeyCount) {
                error.printf("Invalid key count %d", count);
                return false;
            }
            setKeyCount(count);
            continue;
        }
        if (kind != CReader::eTagKind_BlockStart)
            return false;
        int index = -1;
        char rest = 0;
        // The extra %c catches trailing characters. Key_12 converts one item and passes, Key_12x
        // converts two and fails, and Key_ with no number converts none and fails too. Unlike the
        // property tags, the prefix must match in case.
        if (std::strncmp(tag, "Key_", 4) != 0 || std::sscanf(static_cast<const char*>(tag) + 4, "%d%c", &index, &rest) != 1) {
            error.printf("Unknown block '%s'", static_cast<const char*>(tag));
            return false;
        }
        // This also catches a key block that comes before KeyCount has made room for it. Blocks
        // may otherwise come in any order, and a key without a block is not reported.
        if (index < 0 || index >= keyCount) {
            error.printf("Invalid key block '%s'", static_cast<const char*>(tag));
            return false;
        }
        if (!reader.beginBlock(nullptr, error))
            return false;
        // The key's own message goes to a separate string so that it can be quoted inside the text
        // written to error, with the key's index in front.
        FastString keyError;
        if (!readKey(index, reader, keyError)) {
            error.printf("Error reading key %d: %s", index, static_cast<const char*>(keyError));
            return false;
        }
        if (!reader.endBlock(error))
            return false;
    }
}

bool CSplinePath::readKey(int index, CReader& reader, String& error)
{
    for (;;) {
        FastString tag;
        const int kind = reader.peek(tag, error);
        if (kind == CReader::eTagKind_End || kind == CReader::eTagKind_BlockEnd)
            return true;
        // A key holds properties only, so a subclass extends it through readKeyProperty and not
        // with nested blocks.
        if (kind == CReader::eTagKind_BlockStart) {
            error = "Unexpected sub-block";
            return false;
        }
        if (kind != CReader::eTagKind_Property)
            return false;
        CInStream* value = reader.beginProperty(error);
        if (!value)
            return false;
        const bool ok = readKeyProperty(index, tag, *value, error);
        FastString closeError;
        // The property is closed even when its value failed to parse. In that case a closing error
        // goes to closeError, which is dropped, so the first and more useful message stays in
        // error.
        const bool closed = reader.endProperty(ok ? error : closeError);
        if (!ok || !closed)
            return false;
    }
}

bool CSplinePath::readKeyProperty(int index, const char* tag, CInStream& in, String& error)
{
    // The index is not checked here. readKeysBlock has already compared it with keyCount before
    // calling readKey.
    SSplineKey& k = *keys[index];
    if (!strcasecmp(tag, "keyName"))
        return CRWBase::readText_String(in, &k.keyName, error);
    if (!strcasecmp(tag, "position"))
        return CRWBase::readText_CVector(in, &k.position, error);
    if (!strcasecmp(tag, "orient"))
        return CRWBase::readText_CEulerAngles(in, &k.orient, error, false);
    if (!strcasecmp(tag, "tanIn"))
        return CRWBase::readText_CVector(in, &k.tanIn, error);
    if (!strcasecmp(tag, "tanOut"))
        return CRWBase::readText_CVector(in, &k.tanOut, error);
    if (!strcasecmp(tag, "easeIn"))
        return CRWBase::readText_float(in, &k.easeIn, error, false);
    if (!strcasecmp(tag, "easeOut"))
        return CRWBase::readText_float(in, &k.easeOut, error, false);
    if (!strcasecmp(tag, "duration"))
        return CRWBase::readText_float(in, &k.duration, error, false);
    if (!strcasecmp(tag, "tangentMode"))
        return CRWBase::readText_int(in, &k.tangentMode, error);
    if (!strcasecmp(tag, "orientationFollowPath"))
        return CRWBase::readText_bool(in, &k.orientationFollowPath, error);
    // An unknown tag counts as success and its value is ignored. A subclass that handles its own
    // tags first can pass the rest down to this method.
    return true;
}

// ---- Script methods -----------------------------------------------------------------

namespace {

const char* const kClass = "CSplinePath";

CSplinePath* path(void* frame, int offset, const char* method)
{
    // Gives null when the frame holds no usable path, so each proxy tests the result before using
    // it.
    return actorScriptObject<CSplinePath>(frame, offset, kClass, method);
}

// Frame: result vector, object, key index.
void CSplinePath_vesko_getWKeyPos_proxy(void* frame)
{
    // The vector result fills bytes 0 to 11 and the object follows at 12, which puts the key index
    // at 16.
    if (CSplinePath* p = path(frame, kActorScriptObjectVectorResult, "vesko_getWKeyPos"))
        setVeskoFrameVector(frame, 0, p->getWKeyPos(veskoFrameInt(frame, 16)));
}

void CSplinePath_vesko_getWKeyOrient_proxy(void* frame)
{
    if (CSplinePath* p = path(frame, kActorScriptObjectVectorResult, "vesko_getWKeyOrient"))
        setVeskoFrameAngles(frame, 0, p->getWKeyOrient(veskoFrameInt(frame, 16)));
}

// Frame: result, object, argument.
void CSplinePath_getKeyName_proxy(void* frame)
{
    CSplinePath* p = path(frame, kActorScriptObjectScalarResult, "getKeyName");
    if (!p)
        return;
    // A null key, as for an index out of range, gives the script an empty name and no exception.
    const CSplinePath::SSplineKey* key = p->getKey(veskoFrameInt(frame, 8));
    veskoFrameString(frame, 0) = key ? static_cast<const char*>(key->keyName) : "";
}

void CSplinePath_findKeyByName_proxy(void* frame)
{
    CSplinePath* p = path(frame, kActorScriptObjectScalarResult, "findKeyByName");
    if (!p)
        return;
    const int index = p->findKeyByName(veskoFrameText(frame, 8));
    // The result is stored before the exception is raised, so the frame holds -1 in that case as
    // well. findKeyByNameGraceful returns the same -1 without an exception.
    setVeskoFrameInt(frame, 0, index);
    if (index < 0)
        VeskoVirtualMachine::nativeFunctionException("CSplinePath::findKeyByName - Key name not found",
                                                     eProcessTick_NativeException);
}

void CSplinePath_findKeyByNameGraceful_proxy(void* frame)
{
    if (CSplinePath* p = path(frame, kActorScriptObjectScalarResult, "findKeyByNameGraceful"))
        setVeskoFrameInt(frame, 0, p->findKeyByName(veskoFrameText(frame, 8)));
}

// Frame: object, key index, position, orientation.
void CSplinePath_vesko_warpKey_proxy(void* frame)
{
    // The position takes 12 bytes from offset 8, so the orientation starts at 20.
    if (CSplinePath* p = path(frame, kActorScriptObjectNoResult, "vesko_warpKey"))
        p->warpKey(veskoFrameInt(frame, 4), veskoFrameVector(frame, 8), veskoFrameAngles(frame, 20));
}

// Frame: object, key index, destination actor.
void CSplinePath_warpKeyToActor_proxy(void* frame)
{
    CSplinePath* p = path(frame, kActorScriptObjectNoResult, "warpKeyToActor");
    CActorBase* destination = veskoFrameObject<CActorBase>(frame, 8);
    if (p && destination) {
        // Copies are taken because warpKey receives references and its rebuild can move the path
        // actor. If the destination were this same path, its pos could change while the call was
        // still using it.
        const CVector where = destination->pos;
        const CEulerAngles angles = destination->orient;
        p->warpKey(veskoFrameInt(frame, 4), where, angles);
    }
}

void CSplinePath_getTotalTime_proxy(void* frame)
{
    if (CSplinePath* p = path(frame, kActorScriptObjectScalarResult, "getTotalTime"))
        setVeskoFrameFloat(frame, 0, p->getTotalTime());
}

void CSplinePath_vesko_findClosestTimeToPoint_proxy(void* frame)
{
    // Without hints no segment is preferred at the start of the search, and no segment or
    // parameter is handed back.
    if (CSplinePath* p = path(frame, kActorScriptObjectScalarResult, "vesko_findClosestTimeToPoint"))
        setVeskoFrameFloat(frame, 0, p->findClosestTimeToPoint(veskoFrameVector(frame, 8), nullptr, nullptr, 0.01f));
}

// The text on the left is what scripts see, and its argument order fixes the offsets its proxy
// reads. A changed signature therefore needs its proxy changed too. getKeyPos and getKeyOrient
// both return world values.
const SActorScriptMethod kMethods[] = {
    {"Vector getKeyPos(int keyIndex)", CSplinePath_vesko_getWKeyPos_proxy},
    {"Vector getKeyOrient(int keyIndex)", CSplinePath_vesko_getWKeyOrient_proxy},
    {"string getKeyName(int key)", CSplinePath_getKeyName_proxy},
    {"int findKeyByName(string keyName)", CSplinePath_findKeyByName_proxy},
    {"int findKeyByNameGraceful(string keyName)", CSplinePath_findKeyByNameGraceful_proxy},
    {"void warpKey(int whichKey, Vector newPos, Vector newOrient)", CSplinePath_vesko_warpKey_proxy},
    {"void warpKeyToActor(int whichKey, @CActor destActor)", CSplinePath_warpKeyToActor_proxy},
    {"float getTotalTime()", CSplinePath_getTotalTime_proxy},
    {"float findClosestTimeToPoint(Vector wSearchPos)", CSplinePath_vesko_findClosestTimeToPoint_proxy},
};

} // namespace

void CSplinePath::exportScriptMethods()
{
    // The class is exported under its parent before its methods are attached to it by name.
    VeskoVirtualMachine::exportClass(kClass, "CActor", -1);
    exportActorScriptMethods(kClass, kMethods);
}
