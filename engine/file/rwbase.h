// CRWBase: what the tagged property text reader (CReader) and writer share:
// the stack of open block names, the depth, the property-open and failure
// flags, the tag rule, and the typed value readers through which every
// property value is turned from its text form into a value.
//
// Tagged property text is a tree of named blocks holding properties; a
// property's value is decoded into a small value stream, and the typed
// readers below take it from there. The typed readers and writers are
// static: they need only the value stream, so reflected-property code can
// call them on any stream. Each reader reads the value's first line, returns
// true on success and, on failure, leaves the value untouched, fills the
// error and returns false. Each writer prints the raw (unescaped) value into
// the stream; the writer escapes and lays it out when the property ends.
//
// Invariants: 0 <= depth <= kMaxDepth; the stack entries below the depth
// hold the open names, the entries at and above it are zero-filled. A
// reader or writer belongs to one thread at a time.
#pragma once

#include "engine/core/qmstring.h"

class CInStream;
class COutStream;
class CVector;
class CEulerAngles;
class CTextDepotTag;
// Owned above the foundation; their text forms are installed (rwvalues.h).
template <class T>
class CEntityHandle;
class CActor;
class CEventCommand;
class CEventCondition;
class CModelInstance;
class CDeformableModelInstance;
struct textureStruct;
class CKeyFramedARGB;

class CRWBase {
public:
    // Blocks (and, for the writer, an open property) nest at most this deep.
    static constexpr int kMaxDepth = 16;
    // Longest block or property name.
    static constexpr int kMaxTagLength = 64;
    // Size of the tag and line buffers; a tag item or value line holds at
    // most kLineBufferSize - 1 characters.
    static constexpr int kLineBufferSize = 2048;

    CRWBase();
    virtual ~CRWBase();

    int getDepth() const { return mDepth; }
    // Name of open level i (0 is the outermost), or "" outside 0..depth-1.
    const char* getBlockName(int level) const;
    bool isPropertyOpen() const { return mPropertyOpen; }
    bool hasFailed() const { return mFailed; }

    // A valid tag has 1 to kMaxTagLength characters from A-Z, a-z, 0-9,
    // '_', '-', '.', '[' and ']'.
    static bool isValidTag(const char* name, int length);
    static bool isValidTag(const char* name);

    // Typed value readers over a property's value stream.
    // At most maxLength characters into dest, which holds maxLength + 1.
    static bool readText_cstring(CInStream& in, char* dest, int maxLength, String& error);
    static bool readText_String(CInStream& in, String* value, String& error);
    // A number past the int range reads as INT_MIN or INT_MAX.
    static bool readText_int(CInStream& in, int* value, String& error);
    // A negative number counts down from 2^32; a magnitude past the range
    // reads as UINT_MAX.
    static bool readText_unsigned(CInStream& in, unsigned int* value, String& error);
    // wrap passes the value through wrapPi.
    static bool readText_float(CInStream& in, float* value, String& error, bool wrap);
    // An integer; true when above 0.
    static bool readText_bool(CInStream& in, bool* value, String& error);
    // "x, y, z"; every component finite.
    static bool readText_CVector(CInStream& in, CVector* value, String& error);
    // "heading, pitch, bank" in degrees, stored in radians.
    static bool readText_CEulerAngles(CInStream& in, CEulerAngles* value, String& error, bool wrap);
    // A text depot tag; its text is looked up at once.
    static bool readText_CTextDepotTag(CInStream& in, CTextDepotTag* value, String& error);

    // Typed value writers into a property's value stream. A string without
    // text fails with "NULL string", any other null value with "NULL value";
    // a stream that refuses the text fails with "Failed to write to output
    // stream".
    static bool writeText_cstring(COutStream& out, const char* value, String& error);
    static bool writeText_String(COutStream& out, const String* value, String& error);
    static bool writeText_int(COutStream& out, const int* value, String& error);
    static bool writeText_unsigned(COutStream& out, const unsigned int* value, String& error);
    // "%g" (six significant digits); negative zero is written as "0".
    static bool writeText_float(COutStream& out, const float* value, String& error);
    static bool writeText_bool(COutStream& out, const bool* value, String& error);
    // "x, y, z"; a NaN or infinite component writes "0, 0, 0", reports
    // "Invalid vector - slammed to zero" and still succeeds.
    static bool writeText_CVector(COutStream& out, const CVector* value, String& error);
    // "heading, pitch, bank" in degrees; a component out of the float range
    // writes "0, 0, 0", reports "Invalid Euler Angles - slammed to zero" and
    // still succeeds.
    static bool writeText_CEulerAngles(COutStream& out, const CEulerAngles* value, String& error);
    // The tag (not its text).
    static bool writeText_CTextDepotTag(COutStream& out, const CTextDepotTag* value, String& error);

    // Values of the types owned above the foundation, through the text
    // forms their owners install (rwvalues.h): an actor's name, an event's
    // text, a model name, a texture name, a colour track. Without an
    // installed form they fail with "No text form installed for %s values".
    static bool readText_HActor(CInStream& in, CEntityHandle<CActor>* value, String& error);
    static bool writeText_HActor(COutStream& out, const CEntityHandle<CActor>* value, String& error);
    static bool readText_CEventCommand(CInStream& in, CEventCommand* value, String& error);
    static bool writeText_CEventCommand(COutStream& out, const CEventCommand* value, String& error);
    static bool readText_CEventCondition(CInStream& in, CEventCondition* value, String& error);
    static bool writeText_CEventCondition(COutStream& out, const CEventCondition* value, String& error);
    static bool readText_CModelInstance(CInStream& in, CModelInstance* value, String& error);
    static bool writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& error);
    static bool readText_CDFMInstance(CInStream& in, CDeformableModelInstance* value, String& error);
    static bool writeText_CDFMInstance(COutStream& out, const CDeformableModelInstance* value, String& error);
    static bool readText_textureStruct(CInStream& in, textureStruct* value, String& error);
    static bool writeText_textureStruct(COutStream& out, const textureStruct* value, String& error);
    static bool readText_CKeyFramedARGB(CInStream& in, CKeyFramedARGB* value, String& error);
    static bool writeText_CKeyFramedARGB(COutStream& out, const CKeyFramedARGB* value, String& error);

    // The float text form ("%g", "-0" as "0") into text, which holds
    // kFloatTextSize bytes.
    static constexpr int kFloatTextSize = 32;
    static void formatFloatText(char* text, float value);

protected:
    // Pushes a name (cut to kMaxTagLength) and raises the depth; false when
    // the stack is full.
    bool pushName(const char* name);
    // Lowers the depth and clears the entry; false when nothing is open.
    bool popName();

    char mNames[kMaxDepth][kMaxTagLength + 1];
    int mDepth = 0;
    bool mPropertyOpen = false;
    bool mFailed = false;

private:
    CRWBase(const CRWBase&) = delete;
    CRWBase& operator=(const CRWBase&) = delete;
};
