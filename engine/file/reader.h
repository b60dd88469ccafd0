// CReader: reads tagged property text (levels, entity properties, class
// version tables, cinematics) item by item on the caller's demand.
//
// A document is a sequence of items, each after any white space:
//   <Name>            block start ('<Name/>' too; the '/...' is ignored)
//   </Name>           block end (the name is never compared)
//   name = value      property; a value starting with '<' runs over lines
//                     up to a line ending in '>'
// The caller looks at what comes next (peek), enters and leaves blocks, and
// reads each property's decoded value through the value stream with the
// typed readers of CRWBase. Every failure fills the caller's error string
// and returns false, null or a kind of 0 or below; nothing stops the
// program. After a failure the source position is where the failing step
// stopped (peek alone restores it) and getErrorLine() tells on which source
// line the trouble was found.
//
// The source stream is not owned and must support tell and seek (peek
// steps back). Blocks nest at most kMaxDepth deep. One thread at a time.
#pragma once

#include "engine/file/qmstream_memory.h"
#include "engine/file/rwbase.h"

class CReader : public CRWBase {
public:
    // Kinds of item returned by peek.
    enum ETagKind {
        eTagKind_LineTooLong = -1,  // kLineBufferSize characters without '=' or '>'
        eTagKind_PropertyOpen = -2, // a property is still open
        eTagKind_Invalid = -3,      // no recognisable item, a bad name, a stream error
        eTagKind_End = 0,           // end of data, or the stream is not open
        eTagKind_BlockStart = 2,
        eTagKind_BlockEnd = 3,
        eTagKind_Property = 4,
    };

    explicit CReader(CInStream& source);
    ~CReader() override;

    // The kind of the next item, its name in tag (empty when the item is not
    // recognised); the source position is left where it was.
    int peek(String& tag, String& error);

    // Enters the next item, which must be a block start. A different name
    // than expected (null expects any) is reported in error but the block
    // is entered and the result is true.
    bool beginBlock(const char* expected, String& error);
    // Skips whatever is left of the current block and consumes its end.
    bool endBlock(String& error);

    // Reads the next item, which must be a property, and returns its decoded
    // value positioned at its start; null on failure. Close with
    // endProperty.
    CInStream* beginProperty(String& error);
    bool endProperty(String& error);

    // Reads the next property, which must be named `expected` (null takes
    // any), into the value stream; no endProperty follows.
    bool expectPropertyTag(const char* expected, String& error);

    // Skips the next item whole: a property, or a block with everything in
    // it. The end of the data inside a skipped block ends it.
    bool skip(String& error);

    // Typed property readers: the next property must be named `name`.
    bool read_int(const char* name, int* value, String& error);
    bool read_float(const char* name, float* value, String& error, bool wrap);
    bool read_bool(const char* name, bool* value, String& error);
    bool read_cstring(const char* name, char* value, int maxLength, String& error);
    bool read_HActor(const char* name, CEntityHandle<CActor>* value, String& error);
    bool read_String(const char* name, String* value, String& error);
    bool read_CVector(const char* name, CVector* value, String& error);
    bool read_CEulerAngles(const char* name, CEulerAngles* value, String& error, bool wrap);

    // The value stream of the last property read.
    CInStream& getValueStream() { return mValue; }

    // 1-based source line on which the last reported problem was found; 0
    // when none was reported or the source cannot seek.
    int getErrorLine();

private:
    // Takes white space; returns the source's eof() state after it.
    int skipWhiteSpace();
    int readTag(String& tag, String& error);
    bool readValue(String& error);
    // Decodes one value line (already read) into out; false with error.
    bool decodeValueLine(char* line, int length, bool last, bool& pendingBreak, COutStream& out,
                         String& error);
    // Reads and discards one property.
    bool discardProperty(String& error);
    // Skips the items of the open block up to and including its end, which
    // endBlock consumes; the end of the data gives endOfDataResult.
    bool skipRestOfBlock(bool endOfDataResult, String& error);
    // A typed reader's result; a failure is placed at the value's start.
    bool typedResult(bool ok);
    // Remembers where a problem was found (a source position).
    void noteProblemAt(int position) { mProblemPosition = position; }
    void noteProblemHere() { mProblemPosition = mSource.tell(); }

    CInStream& mSource;
    CInStreamMemory mValue;
    // Source position of the last reported problem, -1 for none.
    int mProblemPosition = -1;
    // Source position of the last item read by readTag (after white space).
    int mTagPosition = -1;
    // Source position of the current value's start, for typed reader failures.
    int mValuePosition = -1;
};
