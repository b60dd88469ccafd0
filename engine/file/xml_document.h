// TiXmlDocumentEx: a TinyXML document that takes in "FRAGFILE" fragments,
// loads through the engine's file layer or from memory, and prints with
// per-element rules.
//
// Parsing (the library's Parse, which every load of the library and of this
// class goes through, also for code holding a plain TiXmlDocument) turns
// every <FRAGFILE name="f"/> element into a fragment (TiXmlFragment) and
// inserts the top-level nodes of f after it, in order, marked as coming
// from a fragment (the mark lives in the nodes, xml_fragment.h). f is found
// relative to this document's name (its directory part, up to the last
// backslash or slash) and read through the engine's file lookup, so a name
// from data never reaches outside the data. Printing leaves marked nodes
// out and writes each fragment's FRAGFILE element back.
//
// A fragment that includes a file already being loaded further up the
// chain (or nests deeper than kMaxXmlFragmentDepth) fails with
// TIXML_ERROR_CIRCULAR_FRAGMENT, "Circular fragment(s) <path> from <name>";
// a missing file with TIXML_ERROR_OPENING_FILE, "Failed to open file
// <path>"; an included file's own error is taken over. The library's error
// (Error, ErrorId, ErrorDesc) is set too, so code holding the base type sees
// the failure: its id is the fragment error's when the library's table has
// it, else TIXML_ERROR, and its text is the library's own. The Full*
// accessors give the whole error (id 17, the path, the position).
//
// Error ids of the installed library: 1 "Error", 2 "Failed to open file",
// 3 "Error parsing Element.", ... 12 "Error document empty.", 13 embedded
// null, 14 CDATA, 15 "top only"; the circular fragment error keeps the id 17
// of the engine's data (the library's table ends at 15).
//
// Print rules (TiXmlFormatElementRule) belong to the document and are freed
// with it. One thread at a time.
#pragma once

#include "engine/file/xml_fragment.h"


// Reads a whole file through the file layer into a MEM2 block with a
// terminating 0 after its length bytes (freed by the caller with ourFree2);
// false when it cannot be opened or read.
bool readWholeFile(const char* name, char** data, int* length);

// Deepest chain of documents including one another.
constexpr int kMaxXmlFragmentDepth = 32;
// Longest document name a fragment path is built from.
constexpr int kMaxXmlDocumentName = 255;
// Zero bytes after the text the library parses. Its reader steps over a
// whole UTF-8 sequence as its lead byte announces (at most 4 bytes), also
// when the text ends inside one; with this many zeros after the last byte it
// lands on a terminator instead of the bytes behind the buffer.
constexpr int kXmlParsePadding = 4;

// A print rule: how to lay out elements of one name (compared ignoring
// case). The format is free text cut into five parts by the markers "<T",
// "A", ">", "C" and "</T>", in this order: before the start tag, before each
// attribute, before the start tag's ">", before each child, and before the
// end tag. Text after "</T>" is ignored.
struct TiXmlFormatElementRule {
    static constexpr int kParts = 5;
    static constexpr int kMaxPartLength = 63;

    TIXML_STRING name;
    TIXML_STRING format;
    char parts[kParts][kMaxPartLength + 1];
    TiXmlFormatElementRule* next = nullptr;

    // Cuts format into the parts; false when a marker is missing or out of
    // order, or a part is longer than kMaxPartLength.
    bool Cut(const char* format);
};

class TiXmlDocumentEx : public TiXmlDocument {
public:
    TiXmlDocumentEx() {}
    explicit TiXmlDocumentEx(const char* name) : TiXmlDocument(name) {}
    ~TiXmlDocumentEx() override;

    // The library's parse (of a padded copy of p), then the fragments.
    const char* Parse(const char* p, TiXmlParsingData* data = 0,
                      TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING) override;
    // Parses a document held in memory (line ends as carriage return and
    // line feed, or lone carriage returns, read as line feeds). The
    // document's name, when set, locates its fragments.
    bool LoadFromMemory(const char* buffer, long length, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    // Reads the named file through the engine's file layer and parses it;
    // the name becomes the document's name. (The library's LoadFile reads a
    // host file instead.)
    bool LoadFromFile(const char* name, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    // Loads the file named by the document's name.
    bool LoadFromFile(TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

    // Prints with the marks and print rules.
    using TiXmlDocument::Print;
    void Print(FILE* cfile, int depth = 0) const override;

    // Adds a print rule for the element name; false (nothing added) when
    // the format does not cut into its five parts.
    bool AddFormatRule(const char* element, const char* format);
    const TiXmlFormatElementRule* FindFormatRule(const char* element) const;

    // The document whose fragment loaded this one; null for a top document.
    const TiXmlDocumentEx* Includer() const { return mIncluder; }

    // The whole error: the fragment error's own id, text and position, or
    // the library's parse error; none once the library's error is cleared.
    int FullErrorId() const { return !Error() ? 0 : mFullError ? mFullErrorId : ErrorId(); }
    const char* FullErrorDesc() const { return !Error() ? "" : mFullError ? mFullErrorDesc.c_str() : ErrorDesc(); }
    int FullErrorRow() const { return !Error() ? 0 : mFullError ? mFullErrorRow : ErrorRow(); }
    int FullErrorCol() const { return !Error() ? 0 : mFullError ? mFullErrorCol : ErrorCol(); }

private:
    // Records an error unless one is already set, in the library's error
    // and the full error.
    void SetErrorText(int id, const TIXML_STRING& description, int row, int column);
    // Turns the FRAGFILE elements below parent into fragments.
    bool ExpandFragments(TiXmlNode* parent);
    // Includes one FRAGFILE element; returns the last node it leaves in
    // parent (the fragment or the last included node), null on error.
    TiXmlNode* IncludeFragment(TiXmlNode* parent, TiXmlElement* element);
    // True when path names this document or one that includes it.
    bool IsBeingLoaded(const char* path) const;
    // Parse of text followed by kXmlParsePadding zero bytes (its terminator
    // included).
    const char* ParsePadded(const char* text, TiXmlParsingData* data, TiXmlEncoding encoding);

    const TiXmlDocumentEx* mIncluder = nullptr;
    int mDepth = 0;  // number of includers above this document
    TiXmlFormatElementRule* mRules = nullptr;

    bool mFullError = false;
    int mFullErrorId = 0;
    TIXML_STRING mFullErrorDesc;
    int mFullErrorRow = 0;
    int mFullErrorCol = 0;

    TiXmlDocumentEx(const TiXmlDocumentEx&) = delete;
    TiXmlDocumentEx& operator=(const TiXmlDocumentEx&) = delete;
};
