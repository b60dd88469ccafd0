// CWriter: writes tagged property text (levels, entity properties, copies of
// entities) in the canonical form that CReader reads back.
//
//   <Name>                 block start, indented one tab per open block
//   	name = value        single-line property
//   	name = <            multi-line property (the value holds line feeds):
//   		line1           each line one tab deeper than the property
//   		line2
//   	>                   '>' alone at the property's indentation
//   </Name>
//
// A property's raw value is printed into the value stream that
// beginProperty returns (the typed writers of CRWBase do that); endProperty
// escapes it ('<', '=', '>', '\' and '"' get a backslash, a tab becomes
// "\t"), puts a line in double quotes when it is empty or has white space at
// either end, and writes it out. An empty value is written as "".
//
// Every refusal fills the caller's error and returns false or null; all but
// the first check of each operation also set the sticky failure flag, after
// which every operation fails with "The stream failed on previous call" and
// the writer is only fit to be discarded. Blocks and an open property nest
// at most kMaxDepth deep. Destroying a writer that has not failed with
// blocks still open is fatal. The destination is not owned. One thread at a
// time.
#pragma once

#include "engine/file/qmstream_memory.h"
#include "engine/file/rwbase.h"

class CWriter : public CRWBase {
public:
    explicit CWriter(COutStream& destination);
    ~CWriter() override;

    bool beginBlock(const char* name, String& error);
    bool endBlock(String& error);

    // Opens a property and returns the stream for its raw value; null on
    // refusal. Close with endProperty, which writes the property out.
    COutStream* beginProperty(const char* name, String& error);
    bool endProperty(String& error);

    // Typed property writers: beginProperty, the CRWBase writer, endProperty.
    // When the value writer fails the property stays open.
    bool write_int(const char* name, const int* value, String& error);
    bool write_float(const char* name, const float* value, String& error);
    bool write_bool(const char* name, const bool* value, String& error);
    bool write_String(const char* name, const String* value, String& error);
    bool write_CVector(const char* name, const CVector* value, String& error);
    bool write_CEulerAngles(const char* name, const CEulerAngles* value, String& error);
    bool write_textureStruct(const char* name, const textureStruct* value, String& error);

private:
    // Sets the failure flag and the error; always false.
    bool refuse(String& error, const char* message);
    // The raw value in `raw` escaped, quoted and split into lines into the
    // value stream; continuation lines get `indent` + 1 tabs. False when a
    // line would be too long for the reader.
    bool encodeValue(const uint8_t* raw, int length, int indent, bool& multiLine, String& error);
    // Writes bytes to the destination; false (and the failure set) when it
    // refuses them.
    bool put(const char* text, int length, String& error);
    bool putIndent(int tabs, String& error);

    COutStream& mDestination;
    COutStreamMemory mValue;
};

// An error string for callers that do not look at the message.
extern DynamicString gIgnoreErrMsg;
