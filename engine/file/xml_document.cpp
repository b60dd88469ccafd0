/*
 * Loads XML text into a TinyXML document and splices in the files its FRAGFILE elements name.
 * Input from disk, memory or a caller is copied into a zero-padded block for ParsePadded, which
 * runs the library's parse and, if that succeeds, walks the tree. An include loads a temporary
 * document linked to its includer, so loading recurses along the same path, and marked copies of
 * its top-level nodes go into the including tree. Errors climb that chain, and the first one set
 * is kept. Print rules sit in a list beside the tree and feed the printer.
 */
#include "engine/file/xml_document.h"

#include "engine/core/heap.h"
#include "engine/core/strutil.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/xml_printer.h"
#include "engine/platform/gtfo.h"

#include <climits>
#include <cstring>

namespace {

// The library's description of one of its error ids.
const char* const kOpenFileText = "Failed to open file";
const char* const kErrorText = "Error";
const char* const kDocumentEmptyText = "Error document empty.";
const char* const kParsingElementText = "Error parsing Element.";

// Markers that cut a print rule's format, in order.
const char* const kRuleMarkers[TiXmlFormatElementRule::kParts] = {"<T", "A", ">", "C", "</T>"};

// Normalised form of a path for comparing: one kind of separator, "." and
// ".." resolved.
void normalisePath(const char* path, char* out)
{
    copyPath(out, path);
    for (char* c = out; *c; ++c)
        if (*c == '\\')
            *c = '/';
    handleRelativePathTokens(out);
}

}  // namespace

// Reads a whole file through the file layer into a MEM2 block (freed by the
// caller with ourFree2); false when it cannot be opened or read.
bool readWholeFile(const char* name, char** data, int* length)
{
    CInStreamFile in;
    if (!in.open(name, eFileMode_Binary))
        return false;
    int size = in.getLength();
    if (size < 0)
        return false;
    char* block = static_cast<char*>(ourMalloc2(size + 1));
    if (!block)
        GTFO("Out of memory");
    // An empty file skips the read and succeeds with length 0 and a block holding just the
    // terminator. A short read counts as failure.
    int got = size > 0 ? in.read(block, size) : 0;
    if (got != size) {
        ourFree2(block);
        return false;
    }
    block[size] = 0;
    *data = block;
    *length = size;
    return true;
}

// Each part is the text from the end of one marker to the first occurrence of the next. With a
// space between the first two markers and a newline on either side of the C marker, the parts are
// empty, space, empty, newline, newline. A part of 63 characters still fits with its terminator. A
// failed cut may leave earlier parts written.
bool TiXmlFormatElementRule::Cut(const char* text)
{
    if (!text)
        return false;
    const char* start = text;
    for (int i = 0; i < kParts; ++i) {
        const char* marker = std::strstr(start, kRuleMarkers[i]);
        if (!marker || marker - start > kMaxPartLength)
            return false;
        std::memcpy(parts[i], start, size_t(marker - start));
        parts[i][marker - start] = 0;
        start = marker + std::strlen(kRuleMarkers[i]);
    }
    format = text;
    return true;
}

TiXmlDocumentEx::~TiXmlDocumentEx()
{
    while (mRules) {
        TiXmlFormatElementRule* next = mRules->next;
        delete mRules;
        mRules = next;
    }
}

// The first error stays until ClearError, since later calls return early. The circular id 17 lies
// outside the library's table, so the library gets TIXML_ERROR while mFullErrorId keeps 17.
void TiXmlDocumentEx::SetErrorText(int id, const TIXML_STRING& description, int row, int column)
{
    if (Error())
        return;
    // The library's table holds its own ids only.
    SetError(id > 0 && id < TIXML_ERROR_STRING_COUNT ? id : TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    mFullError = true;
    mFullErrorId = id;
    mFullErrorDesc = description;
    mFullErrorRow = row;
    mFullErrorCol = column;
}

const char* TiXmlDocumentEx::Parse(const char* p, TiXmlParsingData* data, TiXmlEncoding encoding)
{
    if (!p)
        return ParsePadded(p, data, encoding);
    // The caller's text may end right after its terminator: parse a copy
    // with room behind it, and answer with the place in the caller's text.
    const size_t length = std::strlen(p);
    char* text = length < size_t(INT_MAX - kXmlParsePadding)
                     ? static_cast<char*>(ourMalloc2(int(length) + kXmlParsePadding))
                     : nullptr;
    if (!text)
        GTFO("Out of memory");
    std::memcpy(text, p, length);
    std::memset(text + length, 0, kXmlParsePadding);
    const char* end = ParsePadded(text, data, encoding);
    // The end pointer lies in the copy, which is freed next, so its offset is carried over:
    // stopping 12 bytes into the copy returns p + 12.
    const char* result = end ? p + (end - text) : nullptr;
    ourFree2(text);
    return result;
}

const char* TiXmlDocumentEx::ParsePadded(const char* text, TiXmlParsingData* data, TiXmlEncoding encoding)
{
    // Reset before the parse, or a new library error would be reported with the text of an older
    // fragment error.
    mFullError = false;
    const char* end = TiXmlDocument::Parse(text, data, encoding);
    if (!Error())
        ExpandFragments(this);
    return Error() ? nullptr : end;
}

bool TiXmlDocumentEx::LoadFromMemory(const char* buffer, long length, TiXmlEncoding encoding)
{
    // Old errors must go first because SetErrorText keeps an existing one. A null buffer fails
    // before Clear and leaves the earlier nodes in place.
    ClearError();
    mFullError = false;
    if (!buffer) {
        SetErrorText(TIXML_ERROR, kErrorText, 0, 0);
        return false;
    }
    Clear();
    if (length <= 0) {
        SetErrorText(TIXML_ERROR_DOCUMENT_EMPTY, kDocumentEmptyText, 0, 0);
        return false;
    }

    // The library's own end-of-line rule for files: CR LF and lone CR
    // become LF.
    char* text = length < long(INT_MAX - kXmlParsePadding)
                     ? static_cast<char*>(ourMalloc2(int(length) + kXmlParsePadding))
                     : nullptr;
    if (!text)
        GTFO("Out of memory");
    // Each step writes one byte for one or two read, so the output never outgrows the input: a CR
    // LF CR b, five bytes, becomes a LF LF b, four bytes.
    long out = 0;
    for (long i = 0; i < length; ++i) {
        if (buffer[i] == '\r') {
            text[out++] = '\n';
            if (i + 1 < length && buffer[i + 1] == '\n')
                ++i;
        } else {
            text[out++] = buffer[i];
        }
    }
    std::memset(text + out, 0, kXmlParsePadding);

    ParsePadded(text, nullptr, encoding);
    ourFree2(text);
    return !Error();
}

bool TiXmlDocumentEx::LoadFromFile(const char* name, TiXmlEncoding encoding)
{
    TIXML_STRING path = name ? name : "";
    // The name is set before parsing because IncludeFragment takes the directory of included files
    // from it.
    SetValue(path);
    char* data = nullptr;
    int length = 0;
    if (!readWholeFile(path.c_str(), &data, &length)) {
        Clear();
        ClearError();
        SetErrorText(TIXML_ERROR_OPENING_FILE, kOpenFileText, 0, 0);
        return false;
    }
    bool ok = LoadFromMemory(data, length, encoding);
    ourFree2(data);
    return ok;
}

bool TiXmlDocumentEx::LoadFromFile(TiXmlEncoding encoding)
{
    TIXML_STRING name = ValueTStr();
    return LoadFromFile(name.c_str(), encoding);
}

void TiXmlDocumentEx::Print(FILE* cfile, int depth) const
{
    if (!cfile)
        return;
    TiXmlRulePrinter printer(this);
    printer.PrintNode(*this, depth);
    fputs(printer.CStr(), cfile);
}

bool TiXmlDocumentEx::AddFormatRule(const char* element, const char* format)
{
    if (!element)
        return false;
    TiXmlFormatElementRule* rule = new TiXmlFormatElementRule;
    if (!rule)
        GTFO("Out of memory");
    if (!rule->Cut(format)) {
        delete rule;
        return false;
    }
    // New rules go to the head of the list and FindFormatRule returns the first match, so a later
    // rule for the same name overrides an earlier one.
    rule->name = element;
    rule->next = mRules;
    mRules = rule;
    return true;
}

const TiXmlFormatElementRule* TiXmlDocumentEx::FindFormatRule(const char* element) const
{
    for (const TiXmlFormatElementRule* rule = mRules; rule; rule = rule->next)
        if (__zel_stricmp(rule->name.c_str(), element) == 0)
            return rule;
    return nullptr;
}

// Walks from this document up through its includers, so two sibling elements may include the same
// file. Case and separator kind don't matter: data\A.xml equals data/a.xml.
bool TiXmlDocumentEx::IsBeingLoaded(const char* path) const
{
    char wanted[kMaxPathLength];
    normalisePath(path, wanted);
    for (const TiXmlDocumentEx* document = this; document; document = document->mIncluder) {
        char name[kMaxPathLength];
        normalisePath(document->Value(), name);
        if (__zel_stricmp(name, wanted) == 0)
            return true;
    }
    return false;
}

bool TiXmlDocumentEx::ExpandFragments(TiXmlNode* parent)
{
    TiXmlNode* node = parent->FirstChild();
    while (node) {
        TiXmlElement* element = node->ToElement();
        if (element && std::strcmp(element->Value(), kTiXmlFragmentElement) == 0) {
            TiXmlNode* last = IncludeFragment(parent, element);
            if (!last)
                return false;
            // The included nodes were expanded in their own document, so the walk resumes behind
            // them. With children A, FRAGFILE, B and a file holding X and Y, the list becomes A,
            // fragment, X, Y, B and the next node is B.
            node = last->NextSibling();
            continue;
        }
        if (element && !ExpandFragments(element))
            return false;
        node = node->NextSibling();
    }
    return true;
}

TiXmlNode* TiXmlDocumentEx::IncludeFragment(TiXmlNode* parent, TiXmlElement* element)
{
    // Taken now because RemoveChild below deletes the element, and its attribute text with it.
    const int row = element->Row();
    const int column = element->Column();
    const char* fileName = element->Attribute(kTiXmlFragmentNameAttribute);
    if (!fileName) {
        SetErrorText(TIXML_ERROR_PARSING_ELEMENT, kParsingElementText, row, column);
        return nullptr;
    }

    // The included file lies in this document's directory.
    const TIXML_STRING& name = ValueTStr();
    // A document named data/ui/main.xml that includes menu.xml gives data/ui/menu.xml; a name
    // without a separator gives the bare file name.
    size_t cut = name.find_last_of("\\/");
    TIXML_STRING path = cut == TIXML_STRING::npos ? TIXML_STRING() : name.substr(0, cut + 1);
    path += fileName;
    bool usable = name.size() <= size_t(kMaxXmlDocumentName) && path.size() <= size_t(kMaxXmlDocumentName) &&
                  (name.empty() || !isPathSeparator(name[name.size() - 1]));
    if (!usable) {
        SetErrorText(TIXML_ERROR_OPENING_FILE, TIXML_STRING(kOpenFileText) + " " + path, row, column);
        return nullptr;
    }
    // The top document has depth 0, so an include from depth 30 passes and one from depth 31
    // fails. The tree is still unchanged here.
    if (mDepth + 1 >= kMaxXmlFragmentDepth || IsBeingLoaded(path.c_str())) {
        SetErrorText(TIXML_ERROR_CIRCULAR_FRAGMENT,
                     TIXML_STRING(kTiXmlCircularFragmentText) + " " + path + " from " + name, row, column);
        return nullptr;
    }

    // The fragment takes the element's place and adopts a copy of it; FRAGFILE
    // elements inside it are fragments of their own.
    TiXmlFragment stand(path.c_str());
    // Insertion stores a clone, and a fragment's clone has no children, so the element is attached
    // to the inserted node and not to stand. Errors after this point leave the fragment in the
    // tree.
    TiXmlNode* fragment = parent->InsertBeforeChild(element, stand);
    if (!fragment || !fragment->InsertEndChild(*element))
        GTFO("Out of memory");
    parent->RemoveChild(element);
    // The caller's walk resumes behind the fragment, so elements nested in the FRAGFILE element
    // must be expanded here.
    if (!ExpandFragments(fragment->FirstChild()))
        return nullptr;

    char* data = nullptr;
    int length = 0;
    if (!readWholeFile(path.c_str(), &data, &length)) {
        SetErrorText(TIXML_ERROR_OPENING_FILE, TIXML_STRING(kOpenFileText) + " " + path, row, column);
        return nullptr;
    }
    TiXmlDocumentEx* included = new TiXmlDocumentEx(path.c_str());
    if (!included)
        GTFO("Out of memory");
    // Both links must be set before LoadFromMemory, which expands the included file's own
    // fragments and tests them against this chain.
    included->mIncluder = this;
    included->mDepth = mDepth + 1;
    included->SetTabSize(TabSize());
    bool loaded = included->LoadFromMemory(data, length);
    ourFree2(data);
    if (!loaded) {
        // The position reported is the one inside the included file, not that of the FRAGFILE
        // element.
        SetErrorText(included->FullErrorId(), included->FullErrorDesc(), included->FullErrorRow(),
                     included->FullErrorCol());
        delete included;
        return nullptr;
    }

    // Marked copies: the mark and the marks of their subtrees travel with them.
    TiXmlNode* last = fragment;
    // Advancing last with each insertion keeps the file's order. InsertAfterChild stores its own
    // clone, so marked is deleted in either case.
    for (const TiXmlNode* node = included->FirstChild(); node; node = node->NextSibling()) {
        TiXmlNode* marked = CloneMarked(*node);
        TiXmlNode* copy = marked ? parent->InsertAfterChild(last, *marked) : nullptr;
        delete marked;
        if (!copy)
            GTFO("Out of memory");
        last = copy;
    }
    delete included;
    return last;
}
