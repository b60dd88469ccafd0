// TiXmlDocumentEx: a TinyXML document that loads through the engine's file
// layer or from memory, takes in "FRAGFILE" fragments, and prints with
// per-element rules.
//
// Loading parses with the library, then turns every <FRAGFILE name="f"/>
// element into a fragment (TiXmlFragment) and inserts the top-level nodes
// of f after it, in order. f is found relative to this document's name
// (its directory part, up to the last backslash or slash) and read through
// the engine's file lookup, so a name from data never reaches outside the
// data. Included nodes are marked as coming from a fragment; the marks are
// kept by the document beside its nodes, by address (a caller that deletes
// a marked node clears its mark first), and the printer leaves marked
// nodes out.
//
// A fragment that includes a file already being loaded further up the
// chain (or nests deeper than kMaxXmlFragmentDepth) fails with error
// TIXML_ERROR_CIRCULAR_FRAGMENT, "Circular fragment(s) <path> from <name>";
// a missing file with TIXML_ERROR_OPENING_FILE and the path; an included
// file's own error is taken over. The error accessors of this class report
// these together with the library's parse errors.
//
// Print rules (TiXmlFormatElementRule) belong to the document and are freed
// with it. One thread at a time.
#pragma once

#include "engine/file/xml_fragment.h"

#include "engine/core/qmarray.h"

// Deepest chain of documents including one another.
constexpr int kMaxXmlFragmentDepth = 32;
// Longest document name a fragment path is built from.
constexpr int kMaxXmlDocumentName = 255;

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

    // Parses a document held in memory (line ends as carriage return and
    // line feed, or lone carriage returns, read as line feeds). The
    // document's name, when set, locates its fragments.
    bool LoadFromMemory(const char* buffer, long length, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    // Reads the named file through the engine's file layer and parses it;
    // the name becomes the document's name.
    bool LoadFile(const char* name, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    // Loads the file named by the document's name.
    bool LoadFile(TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

    // Prints with the marks and print rules.
    void Print(FILE* cfile, int depth = 0) const override;
    void Print() const { Print(stdout, 0); }

    // Adds a print rule for the element name; false (nothing added) when
    // the format does not cut into its five parts.
    bool AddFormatRule(const char* element, const char* format);
    const TiXmlFormatElementRule* FindFormatRule(const char* element) const;

    // Whether the node came in through a fragment.
    bool IsFromFragment(const TiXmlNode* node) const;
    void SetFromFragment(TiXmlNode* node, bool fromFragment);

    // The document whose fragment loaded this one; null for a top document.
    const TiXmlDocumentEx* Includer() const { return mIncluder; }

    // Errors: the library's parse errors and the fragment errors.
    bool Error() const { return mError; }
    int ErrorId() const { return mErrorId; }
    const char* ErrorDesc() const { return mErrorDesc.c_str(); }
    int ErrorRow() const { return mErrorRow; }
    int ErrorCol() const { return mErrorCol; }
    void ClearError();

private:
    // Records an error unless one is already set.
    void SetErrorText(int id, const TIXML_STRING& description, int row, int column);
    // Takes over the library's parse error, if any.
    void TakeParseError();
    // Turns the FRAGFILE elements below parent into fragments.
    bool ExpandFragments(TiXmlNode* parent);
    // Includes one FRAGFILE element; returns the last node it leaves in
    // parent (the fragment or the last included node), null on error.
    TiXmlNode* IncludeFragment(TiXmlNode* parent, TiXmlElement* element);
    // True when path names this document or one that includes it.
    bool IsBeingLoaded(const char* path) const;
    // Copies the marks of from's subtree onto its clone to.
    void CopyMarks(const TiXmlDocumentEx& fromDocument, const TiXmlNode* from, TiXmlNode* to);

    const TiXmlDocumentEx* mIncluder = nullptr;
    int mDepth = 0;  // number of includers above this document
    TiXmlFormatElementRule* mRules = nullptr;
    Array<const TiXmlNode*> mMarks;

    bool mError = false;
    int mErrorId = 0;
    TIXML_STRING mErrorDesc;
    int mErrorRow = 0;
    int mErrorCol = 0;

    TiXmlDocumentEx(const TiXmlDocumentEx&) = delete;
    TiXmlDocumentEx& operator=(const TiXmlDocumentEx&) = delete;
};
