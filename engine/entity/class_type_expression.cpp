// Class-type expressions of CEntityClassTypeRegistry, evaluated strictly
// left to right: "CProp | CTrigger & !CSpinner" is ((CProp or CTrigger) and
// not CSpinner).
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"

namespace {

bool isSpaceChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void skipSpace(const char*& cursor)
{
    while (isSpaceChar(*cursor)) ++cursor;
}

// 1 when the class or one of its ancestors has the hash.
int classHasNameHash(const CEntityClassType* type, int32_t hash)
{
    for (const CEntityClassType* t = type; t; t = t->parent)
        if (t->nameHash == hash) return 1;
    return 0;
}

}  // namespace

// Reads one term and returns 1 or 0, or -1 for malformed text. After a good term the cursor stands
// just past it, where isOfTypeExp reads on.
int CEntityClassTypeRegistry::isOfTypeUnary(const CEntityClassType* type, const char*& cursor, int depth)
{
    skipSpace(cursor);
    const char c = *cursor;
    // Only the characters that lead to recursion are tested, so a plain name or '*' is still
    // accepted at the depth limit.
    if ((c == '!' || c == '~' || c == '(') && depth >= kMaxClassTypeExpDepth) return -1;
    if (c == '!' || c == '~') {
        ++cursor;
        const int term = isOfTypeUnary(type, cursor, depth + 1);
        // The -1 must be passed on before negating, because !(-1) is 0 and would turn malformed
        // text into a valid "no".
        return term < 0 ? -1 : !term;
    }
    if (c == '(') {
        ++cursor;
        const int value = isOfTypeExp(type, cursor, depth + 1);
        if (value < 0) return -1;
        skipSpace(cursor);
        // isOfTypeExp stops at ')' or at the end of the text without consuming it, so "(CProp" is
        // rejected here.
        if (*cursor != ')') return -1;
        ++cursor;
        return value;
    }
    if (c == '*') {
        ++cursor;
        return 1;
    }
    if (isLetterOrDigit(c) || c == '_') {
        const char* start = cursor++;
        while (isLetterOrDigit(*cursor)) ++cursor;
        const int length = static_cast<int>(cursor - start);
        // An overlong name is a valid term that matches no class, hence 0 and not -1. Returning
        // here also keeps the copy below within name.
        if (length > kMaxClassNameLength) return 0;
        char name[kMaxClassNameLength + 1];
        for (int i = 0; i < length; ++i) name[i] = start[i];
        name[length] = 0;
        return classHasNameHash(type, computeHash(name));
    }
    return -1;
}

int CEntityClassTypeRegistry::isOfTypeExp(const CEntityClassType* type, const char*& cursor, int depth)
{
    int value = 0;
    bool first = true;
    for (;;) {
        skipSpace(cursor);
        // With no term read yet, blank text or "()" is malformed.
        if (*cursor == 0 || *cursor == ')') return first ? -1 : value;
        bool isAnd = false;
        // An operator is looked for only between terms, so "& CProp" fails in isOfTypeUnary, while
        // "CProp CTrigger" with no operator counts as or.
        if (!first) {
            if (*cursor == '&') {
                isAnd = true;
                ++cursor;
                if (*cursor == '&') ++cursor;
            } else if (*cursor == '|') {
                ++cursor;
                if (*cursor == '|') ++cursor;
            }
        }
        const int term = isOfTypeUnary(type, cursor, depth);
        if (term < 0) return -1;
        // The term has been parsed even when value already decides the result, so later errors are
        // still found. For a class that is only a CTrigger, "CProp | CTrigger & !CSpinner" goes 0,
        // 1, then 1 && 1 = 1.
        value = isAnd ? (value && term) : (value || term);
        first = false;
    }
}

bool CEntityClassTypeRegistry::isValidClassTypeExp(const char* expression)
{
    if (!expression || !*expression) return false;
    // Parsing does not depend on the class tested, so any record will do; only the sign of the
    // result counts.
    static CEntityClassType dummy("dummy", nullptr, nullptr, 1, nullptr, 0, nullptr);
    const char* cursor = expression;
    return isOfTypeExp(&dummy, cursor) >= 0;
}
