// The reader of the Flash kit stand-in's movie files.
#include "sdk/flash/gfx_movie_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Must match, case included, the first word of the first line that is neither blank nor a comment.
// GFxReadMovieFile accepts it once: a second such line reaches readLine and fails there as an
// unknown keyword.
const char* const kMagic = "GFXMOVIE";

// Spelled out as ASCII ranges, so the result does not depend on the locale. Behaviour, style,
// delay and parameter names, tween labels and path parts are all held to this set.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One line split into words; a quoted word keeps its text unescaped.
struct SLineReader {
    // Both pointers borrow from the caller's buffer, and end is one past the last character. The
    // line has no terminating zero of its own, so each read has to be preceded by a test against
    // end.
    const char* at;
    const char* end;

    void skipSpaces()
    {
        while (at < end && (*at == ' ' || *at == '\t'))
            ++at;
    }
    // Moves the cursor over trailing blanks before testing, so a line that ends in spaces still
    // counts as finished.
    bool atEnd()
    {
        skipSpaces();
        return at >= end;
    }
    // A word up to the next space; false at the end of the line.
    bool word(HostString* out)
    {
        skipSpaces();
        if (at >= end)
            return false;
        const char* start = at;
        // Stops on the blank without consuming it; the next call skips it. Quotes mean nothing
        // here, so a word that starts with one keeps it as an ordinary character.
        while (at < end && *at != ' ' && *at != '\t')
            ++at;
        out->assign(start, std::size_t(at - start));
        return true;
    }
    // The rest of the line without its outer spaces.
    void rest(HostString* out)
    {
        skipSpaces();
        const char* last = end;
        // Trims from the back but not past the cursor, so a line with nothing left gives an empty
        // text. Blanks inside the text are kept.
        while (last > at && (last[-1] == ' ' || last[-1] == '\t'))
            --last;
        out->assign(at, std::size_t(last - at));
        at = end;
    }
    // A quoted text with \" and \\; false when it is not one.
    bool quoted(HostString* out)
    {
        skipSpaces();
        if (at >= end || *at != '"')
            return false;
        ++at;
        out->clear();
        while (at < end && *at != '"') {
            if (*at == '\\') {
                // A backslash must be followed by a quote or another backslash. Checking that a
                // next character exists comes first, since a backslash may be the line's last one.
                // On failure the cursor stays partway and out holds a partial text, so callers
                // give up the whole line.
                if (at + 1 >= end || (at[1] != '"' && at[1] != '\\'))
                    return false;
                ++at;
            }
            out->push_back(*at++);
        }
        // The loop also ends when the line runs out; only a closing quote makes the text valid,
        // and it is then stepped over.
        if (at >= end)
            return false;
        ++at;
        return true;
    }
};

bool parseNumber(const HostString& text, double* out)
{
    if (text.empty() || text.size() > 64)
        return false;
    // strtod must use up the whole text, so "12px" fails at the "p". It also takes exponents, so
    // "1e3" gives 1000. Words such as "inf" and overflowing input such as "1e999" yield infinity,
    // which the isfinite test turns away.
    char* endp = nullptr;
    const double value = std::strtod(text.c_str(), &endp);
    if (!endp || *endp != '\0' || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

bool parseInt(const HostString& text, int low, int high, int* out)
{
    // Nine digits at most keep the sum within a 32-bit int (999999999), so the loop below cannot
    // overflow. A sign is not a digit and is refused; leading zeros are fine, "012" being 12.
    if (text.empty() || text.size() > 9)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return false;
    *out = value;
    return true;
}

bool parseValue(SLineReader& line, GFxValue* out)
{
    line.skipSpaces();
    // The quote decides the type: "true" in quotes becomes a string, while the bare word becomes a
    // boolean.
    if (line.at < line.end && *line.at == '"') {
        HostString text;
        if (!line.quoted(&text))
            return false;
        out->SetString(text.c_str());
        return true;
    }
    HostString word;
    if (!line.word(&word))
        return false;
    double number = 0;
    // The fixed words are compared first and everything else has to be a number, so a bare word
    // such as hello is an error and not a string.
    if (word == "undefined")
        out->SetUndefined();
    else if (word == "null")
        out->SetNull();
    else if (word == "true")
        out->SetBoolean(true);
    else if (word == "false")
        out->SetBoolean(false);
    else if (parseNumber(word, &number))
        out->SetNumber(number);
    else
        return false;
    return true;
}

// Returns false in every case so that callers can report and leave in one statement. The error
// pointer may be null. Line number 0 is used for faults found before any line is read, and
// snprintf cuts a reason that would overrun the buffer.
bool fail(HostString* error, int lineNumber, const char* why)
{
    char text[160];
    std::snprintf(text, sizeof text, "line %d: %s", lineNumber, why);
    if (error)
        *error = text;
    return false;
}

// "#RRGGBB" (opaque) or "#RRGGBBAA" as 0xAARRGGBB.
bool parseColour(const HostString& text, unsigned* out)
{
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        return false;
    // Digits shift in from the right, and eight of them fill the 32 bits exactly. "#203060C0"
    // reads as 0x203060C0; the shift right by 8 gives 0x00203060, the shift left by 24 gives
    // 0xC0000000, and together they make 0xC0203060. The short "#203060" gets 0xFF on top instead:
    // 0xFF203060.
    unsigned value = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0)
            return false;
        value = value << 4 | unsigned(digit);
    }
    *out = text.size() == 7 ? 0xFF000000u | value : (value >> 8) | (value << 24);
    return true;
}

// Both bounds are inclusive and are tested on the double, before it is narrowed to float. Callers
// that must exclude zero test for it themselves. On failure out keeps its former value.
bool parseRanged(const HostString& text, double low, double high, float* out)
{
    double value = 0.0;
    if (!parseNumber(text, &value) || value < low || value > high)
        return false;
    *out = float(value);
    return true;
}

bool parseBool(const HostString& text, bool* out)
{
    if (text != "true" && text != "false")
        return false;
    *out = text == "true";
    return true;
}

// Holds for images and font files alike. A space is not in the set, so a quoted image path
// containing one is refused as well.
bool isImageChar(char c)
{
    return isNameChar(c) || c == '-' || c == '.' || c == '/' || c == '\\';
}

// A font or style name: printable characters other than quotes and "=".
bool isPlainText(const HostString& text)
{
    if (text.empty())
        return false;
    // The cast matters where char is signed: bytes from 0x80 up would be negative, fall below 0x20
    // and be refused. With it, non-ASCII names pass and control characters, tab included, do not.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == 0x7F)
            return false;
    return true;
}

// The caller supplies the outer two names, so one function serves both axes. The middle names are
// shared: "centre" and "middle" are each accepted for align and for valign.
bool parseAlign(const HostString& text, const char* start, const char* end, int* out)
{
    if (text == start)
        *out = GFxLook::Align_Start;
    else if (text == "centre" || text == "middle")
        *out = GFxLook::Align_Centre;
    else if (text == end)
        *out = GFxLook::Align_End;
    else
        return false;
    return true;
}

// One "key=value" of a line (a quoted value may hold spaces); false at the
// end of the line or on a word that is no key=value, why then says so.
bool keyValue(SLineReader& line, HostString* key, HostString* value, const char** why)
{
    *why = nullptr;
    line.skipSpaces();
    if (line.at >= line.end)
        return false;
    const char* start = line.at;
    // Stops at a blank as well as at "=", so "w = 5" is refused: the key has to touch its "=". A
    // word that starts with "=" has an empty key and is refused too.
    while (line.at < line.end && *line.at != '=' && *line.at != ' ' && *line.at != '\t')
        ++line.at;
    if (line.at >= line.end || *line.at != '=' || line.at == start) {
        *why = "a key=value expected";
        return false;
    }
    key->assign(start, std::size_t(line.at - start));
    ++line.at;
    if (line.at < line.end && *line.at == '"') {
        if (!line.quoted(value)) {
            *why = "bad quoted value";
            return false;
        }
        // Whatever follows the closing quote has to be a blank or the line's end; otherwise
        // font="A"size=3 would be read as two keys.
        if (line.at < line.end && *line.at != ' ' && *line.at != '\t') {
            *why = "a key=value expected";
            return false;
        }
        return true;
    }
    const char* valueStart = line.at;
    while (line.at < line.end && *line.at != ' ' && *line.at != '\t')
        ++line.at;
    value->assign(valueStart, std::size_t(line.at - valueStart));
    // Only a bare value has to be non-empty. A quoted "" returns true above, leaving the key's own
    // check to judge it.
    if (value->empty()) {
        *why = "empty value";
        return false;
    }
    return true;
}

// The display fields over gives, laid over base.
GFxValue::DisplayInfo mergeDisplay(const GFxValue::DisplayInfo& base, const GFxValue::DisplayInfo& over)
{
    // Works on a copy, so base is untouched. Position and scale are each taken as a pair on the
    // strength of their x flag alone, which is why parseLook fills in both coordinates before it
    // calls this.
    GFxValue::DisplayInfo merged = base;
    if (over.IsFlagSet(GFxValue::DisplayInfo::V_visible))
        merged.SetVisible(over.GetVisible());
    if (over.IsFlagSet(GFxValue::DisplayInfo::V_x))
        merged.SetPosition(over.GetX(), over.GetY());
    if (over.IsFlagSet(GFxValue::DisplayInfo::V_xscale))
        merged.SetScale(over.GetXScale(), over.GetYScale());
    if (over.IsFlagSet(GFxValue::DisplayInfo::V_alpha))
        merged.SetAlpha(over.GetAlpha());
    return merged;
}

// Reads the rest of a line as look keys into display and look; allowStyle
// lets "style" name a style of the movie, laid under the line's own keys.
// False with why.
bool parseLook(SLineReader& line, const GFxMovieFile& movie, bool allowStyle, GFxValue::DisplayInfo* display,
               GFxLook* look, const char** why)
{
    const double kMax = GFxMovieFile::kMaxCoordinate;
    HostString key, value;
    bool haveX = false, haveY = false;
    float x = 0.0f, y = 0.0f;
    // The line's own keys gather in own and ownLook and are laid over the style only after the
    // loop. The style key may therefore stand anywhere on the line without changing the result.
    // When a key is repeated, the last one counts.
    GFxValue::DisplayInfo own;
    GFxLook ownLook;
    const GFxMovieFile::Style* style = nullptr;
    while (keyValue(line, &key, &value, why)) {
        float number = 0.0f;
        bool flag = false;
        bool good = true;
        if (key == "x") {
            good = parseRanged(value, -kMax, kMax, &x);
            // Only noted here, because SetPosition needs both coordinates and the other may come
            // later on the line, from the style, or not at all.
            haveX = true;
        } else if (key == "y") {
            good = parseRanged(value, -kMax, kMax, &y);
            haveY = true;
        } else if (key == "w") {
            // Parsing straight into ownLook and setting the bit before good is tested does no
            // harm: a bad value returns below before display or look is written.
            good = parseRanged(value, 0.0, kMax, &ownLook.width);
            ownLook.set |= GFxLook::F_Width;
        } else if (key == "h") {
            good = parseRanged(value, 0.0, kMax, &ownLook.height);
            ownLook.set |= GFxLook::F_Height;
        } else if (key == "alpha") {
            good = parseRanged(value, 0.0, 100.0, &number);
            own.SetAlpha(number);
        } else if (key == "scale") {
            // The range includes 0, so the second test is what keeps a clip from a zero scale. The
            // size key does the same.
            good = parseRanged(value, 0.0, 10000.0, &number) && number > 0.0f;
            own.SetScale(number, number);
        } else if (key == "visible") {
            good = parseBool(value, &flag);
            own.SetVisible(flag);
        } else if (key == "fill") {
            good = parseColour(value, &ownLook.fill);
            ownLook.set |= GFxLook::F_Fill;
        } else if (key == "border") {
            good = parseColour(value, &ownLook.border);
            ownLook.set |= GFxLook::F_Border;
        } else if (key == "tint") {
            good = parseColour(value, &ownLook.tint);
            ownLook.set |= GFxLook::F_Tint;
        } else if (key == "colour") {
            good = parseColour(value, &ownLook.colour);
            ownLook.set |= GFxLook::F_Colour;
        } else if (key == "shadow") {
            good = parseColour(value, &ownLook.shadow);
            ownLook.set |= GFxLook::F_Shadow;
        } else if (key == "image") {
            good = value.size() <= GFxMovieFile::kMaxPath;
            // An empty quoted value passes this loop and still sets the bit, so image="" replaces
            // a style's image with an empty one.
            for (char c : value)
                good = good && isImageChar(c);
            ownLook.image = value;
            ownLook.set |= GFxLook::F_Image;
        } else if (key == "font") {
            good = isPlainText(value) && value.size() <= GFxMovieFile::kMaxPath;
            ownLook.font = value;
            ownLook.set |= GFxLook::F_Font;
        } else if (key == "size") {
            good = parseRanged(value, 0.0, 1000.0, &ownLook.size) && ownLook.size > 0.0f;
            ownLook.set |= GFxLook::F_Size;
        } else if (key == "align") {
            good = parseAlign(value, "left", "right", &ownLook.align);
            ownLook.set |= GFxLook::F_Align;
        } else if (key == "valign") {
            good = parseAlign(value, "top", "bottom", &ownLook.valign);
            ownLook.set |= GFxLook::F_VAlign;
        } else if (key == "wrap") {
            good = parseBool(value, &ownLook.wrap);
            ownLook.set |= GFxLook::F_Wrap;
        } else if (key == "style" && allowStyle) {
            // Searches the styles read so far, so a style has to be defined on an earlier line.
            // The pointer goes into the movie's own list and is used only within this call, during
            // which no style is added. With allowStyle off the key falls through to "unknown key",
            // so styles cannot build on each other.
            style = movie.FindStyle(value.c_str());
            if (!style) {
                *why = "unknown style";
                return false;
            }
        } else {
            *why = "unknown key";
            return false;
        }
        if (!good) {
            *why = "bad value";
            return false;
        }
    }
    // keyValue returns false both at the end of the line and on an error; why tells them apart.
    if (*why)
        return false;
    GFxValue::DisplayInfo base = style ? style->display : GFxValue::DisplayInfo();
    // A coordinate the line leaves out comes from the style if that has a place, else it is 0.
    // With a style at x=10 y=20, a line giving only x=50 ends up at (50, 20); without a style, at
    // (50, 0). If neither is given, own stays unplaced and the style's position survives the
    // merge.
    if (haveX || haveY) {
        const bool baseHasPlace = base.IsFlagSet(GFxValue::DisplayInfo::V_x);
        own.SetPosition(haveX ? x : baseHasPlace ? float(base.GetX()) : 0.0f,
                        haveY ? y : baseHasPlace ? float(base.GetY()) : 0.0f);
    }
    *display = mergeDisplay(base, own);
    GFxLook merged = style ? style->look : GFxLook();
    merged.Merge(ownLook);
    *look = merged;
    return true;
}

}  // namespace

bool GFxIsValidPath(const char* path)
{
    if (!path)
        return false;
    const std::size_t length = std::strlen(path);
    if (length == 0 || length > GFxMovieFile::kMaxPath)
        return false;
    const char* p = path;
    // Only the prefix is matched here. "_rootx" gets past it, but the "x" is no dot, so the loop
    // over names does not run and the final test for the end of the text refuses it.
    if (std::strncmp(p, "_root", 5) == 0) {
        p += 5;
    } else if (std::strncmp(p, "_level", 6) == 0) {
        p += 6;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            ++p;
            // The fifth digit fails at once, which holds the level to 0 to 9999; "_level" without
            // a digit is refused just below.
            if (++digits > 4)
                return false;
        }
        if (digits == 0)
            return false;
    } else {
        return false;
    }
    while (*p == '.') {
        ++p;
        const char* start = p;
        while (isNameChar(*p))
            ++p;
        // Each dot needs a name after it, so "_root." and "_root..a" are both refused.
        if (p == start)
            return false;
    }
    return *p == '\0';
}

// The first entry of that name wins, and duplicates are not refused on reading. A null name
// matches nothing and gives fallback. atoi needs no checks of its own for a movie that was read
// from a file, as readLine stores only digits up to kMaxDelay.
int GFxMovieFile::GetDelay(const char* name, int fallback) const
{
    for (const Named& delay : delays)
        if (name && delay.name == name)
            return std::atoi(delay.value.c_str());
    return fallback;
}

// The result points into this movie's storage, so it must not outlive the movie or a change to
// params. A parameter written without a value gives an empty text, not null; null means that no
// such line exists.
const char* GFxMovieFile::GetParam(const char* name) const
{
    for (const Named& param : params)
        if (name && param.name == name)
            return param.value.c_str();
    return nullptr;
}

// Returns a pointer to the list's own element; do not keep it while styles may still be added.
const GFxMovieFile::Style* GFxMovieFile::FindStyle(const char* name) const
{
    for (const Style& style : styles)
        if (name && style.name == name)
            return &style;
    return nullptr;
}

namespace {

// One line after the first: false with why.
bool readLine(SLineReader& line, const HostString& keyword, GFxMovieFile& movie, const char** why)
{
    // The failures below use the comma operator to set why and return false in one statement. The
    // movie may be half changed by then, which is harmless because the caller drops it on any
    // failure.
    const bool v2 = movie.version >= 2;
    if (keyword == "behaviour") {
        HostString name;
        // An empty name means none has been read yet. That works because word cannot return true
        // with an empty text.
        if (!movie.behaviour.empty())
            return (*why = "a second behaviour"), false;
        if (!line.word(&name) || !line.atEnd())
            return (*why = "behaviour takes one name"), false;
        for (char c : name)
            if (!isNameChar(c))
                return (*why = "bad behaviour name"), false;
        movie.behaviour = name;
        return true;
    }
    if (keyword == "clip" || keyword == "object" || keyword == "member" || keyword == "text") {
        GFxMovieFile::Item item;
        item.kind = keyword == "clip"     ? GFxMovieFile::Item_Clip
                    : keyword == "object" ? GFxMovieFile::Item_Object
                    : keyword == "member" ? GFxMovieFile::Item_Member
                                          : GFxMovieFile::Item_Text;
        if (!line.word(&item.path) || !GFxIsValidPath(item.path.c_str()))
            return (*why = "bad path"), false;
        if (item.kind == GFxMovieFile::Item_Member || item.kind == GFxMovieFile::Item_Text) {
            // A member names a member of an object: the path has a parent.
            if (item.path.find('.') == HostString::npos)
                return (*why = "a member needs an object"), false;
            // A member takes any value parseValue knows, whereas a text has to be quoted: a bare 5
            // is fine for a member but "bad value" for a text.
            HostString shown;
            if (item.kind == GFxMovieFile::Item_Member ? !parseValue(line, &item.value) : !line.quoted(&shown))
                return (*why = "bad value"), false;
            if (item.kind == GFxMovieFile::Item_Text)
                item.value.SetString(shown.c_str());
        }
        // Only clips and texts of a version 2 movie may go on with look keys. Objects, members and
        // all version 1 items have to end here, and keep the default display and look.
        const bool drawn = item.kind == GFxMovieFile::Item_Clip || item.kind == GFxMovieFile::Item_Text;
        if (drawn && v2) {
            if (!parseLook(line, movie, true, &item.display, &item.look, why))
                return false;
        } else if (!line.atEnd()) {
            return (*why = "extra words"), false;
        }
        // Tested before the push, so exactly kMaxItems items fit.
        if (movie.items.size() >= GFxMovieFile::kMaxItems)
            return (*why = "too many items"), false;
        movie.items.push_back(item);
        return true;
    }
    if (keyword == "delay" || keyword == "param") {
        GFxMovieFile::Named named;
        if (!line.word(&named.name))
            return (*why = "a name expected"), false;
        for (char c : named.name)
            if (!isNameChar(c))
                return (*why = "bad name"), false;
        if (keyword == "delay") {
            HostString frames;
            int value = 0;
            if (!line.word(&frames) || !parseInt(frames, 0, GFxMovieFile::kMaxDelay, &value) || !line.atEnd())
                return (*why = "bad delay"), false;
            // Kept as text so that delays and parameters can share the Named type; parseInt is run
            // only to check the range, and GetDelay converts again.
            named.value = frames;
            movie.delays.push_back(named);
        } else {
            line.rest(&named.value);
            movie.params.push_back(named);
        }
        // Delays and parameters share one limit, separate from that of the items. The test follows
        // the push, so 1024 together pass and the next one fails.
        if (movie.delays.size() + movie.params.size() > GFxMovieFile::kMaxItems)
            return (*why = "too many items"), false;
        return true;
    }
    // Tested ahead of the keywords themselves, so that a version 1 movie gets this clearer reason
    // instead of "unknown keyword".
    const bool newKeyword = keyword == "stage" || keyword == "style" || keyword == "anim" || keyword == "font";
    if (newKeyword && !v2)
        return (*why = "a version 2 line in a version 1 movie"), false;
    if (keyword == "stage") {
        HostString width, height;
        // The words are read and the end of line confirmed before either number is parsed. A later
        // stage line replaces an earlier one.
        if (!line.word(&width) || !line.word(&height) || !line.atEnd() ||
            !parseInt(width, 1, GFxMovieFile::kMaxStageSide, &movie.stageWidth) ||
            !parseInt(height, 1, GFxMovieFile::kMaxStageSide, &movie.stageHeight))
            return (*why = "stage takes a width and a height (1 to 4096)"), false;
        return true;
    }
    if (keyword == "style") {
        GFxMovieFile::Style style;
        if (!line.word(&style.name))
            return (*why = "a name expected"), false;
        for (char c : style.name)
            if (!isNameChar(c))
                return (*why = "bad name"), false;
        // Unique names make FindStyle's answer unambiguous. The style joins the list only once its
        // whole line has been read.
        if (movie.FindStyle(style.name.c_str()))
            return (*why = "a second style of that name"), false;
        if (movie.styles.size() >= GFxMovieFile::kMaxStyles)
            return (*why = "too many styles"), false;
        if (!parseLook(line, movie, false, &style.display, &style.look, why))
            return false;
        movie.styles.push_back(style);
        return true;
    }
    if (keyword == "anim") {
        GFxMovieFile::Anim anim;
        HostString frames, direction;
        if (!line.word(&anim.path) || !GFxIsValidPath(anim.path.c_str()))
            return (*why = "bad path"), false;
        if (!line.word(&anim.tween.label))
            return (*why = "a label expected"), false;
        for (char c : anim.tween.label)
            if (!isNameChar(c))
                return (*why = "bad label"), false;
        // At least one frame, because GFxTweenState::Sample divides by this count and treats 0 as
        // no movement.
        if (!line.word(&frames) || !parseInt(frames, 1, GFxTween::kMaxFrames, &anim.tween.frames))
            return (*why = "bad frames (1 to 10000)"), false;
        if (!line.word(&direction) || (direction != "from" && direction != "to"))
            return (*why = "\"from\" or \"to\" expected"), false;
        // With "12 from dy=-60 alpha=0", Sample starts at full weight: offset -60 and alpha factor
        // 0. At frame 6 the eased fraction is 0.75, leaving a weight of 0.25, so the offset is -15
        // and the alpha factor 0.75; at frame 12 the clip is at rest. "to" runs the weight the
        // other way.
        anim.tween.from = direction == "from";
        HostString key, value;
        while (keyValue(line, &key, &value, why)) {
            const double kMax = GFxMovieFile::kMaxCoordinate;
            bool good = false;
            if (key == "dx") {
                good = parseRanged(value, -kMax, kMax, &anim.tween.dx);
                // The bit is what makes Sample apply the field; without it the clip keeps its
                // resting value on that axis.
                anim.tween.set |= GFxTween::F_Dx;
            } else if (key == "dy") {
                good = parseRanged(value, -kMax, kMax, &anim.tween.dy);
                anim.tween.set |= GFxTween::F_Dy;
            } else if (key == "alpha") {
                good = parseRanged(value, 0.0, 100.0, &anim.tween.alpha);
                anim.tween.set |= GFxTween::F_Alpha;
            } else if (key == "scale") {
                // Zero is allowed here, unlike in a look, so a clip can grow from nothing or
                // shrink to it.
                good = parseRanged(value, 0.0, 10000.0, &anim.tween.scale);
                anim.tween.set |= GFxTween::F_Scale;
            } else {
                return (*why = "unknown key"), false;
            }
            if (!good)
                return (*why = "bad value"), false;
        }
        if (*why)
            return false;
        if (movie.anims.size() >= GFxMovieFile::kMaxAnims)
            return (*why = "too many tweens"), false;
        movie.anims.push_back(anim);
        return true;
    }
    if (keyword == "font") {
        GFxMovieFile::Font font;
        HostString size;
        if (!line.quoted(&font.name) || !isPlainText(font.name) || font.name.size() > GFxMovieFile::kMaxPath)
            return (*why = "a quoted font name expected"), false;
        // The file is a bare word, so a path with spaces would break off at the first one and the
        // remainder would fail as the size.
        bool good = line.word(&font.file) && font.file.size() <= GFxMovieFile::kMaxPath;
        for (char c : font.file)
            good = good && isImageChar(c);
        if (!good)
            return (*why = "bad font file"), false;
        if (!line.word(&size) || !parseRanged(size, 0.0, 1000.0, &font.size) || font.size <= 0.0f || !line.atEnd())
            return (*why = "bad font size"), false;
        if (movie.fonts.size() >= GFxMovieFile::kMaxFonts)
            return (*why = "too many fonts"), false;
        movie.fonts.push_back(font);
        return true;
    }
    return (*why = "unknown keyword"), false;
}

}  // namespace

bool GFxReadMovieFile(const unsigned char* bytes, std::size_t size, GFxMovieFile* out, HostString* error)
{
    // Without out there is nowhere to put a result, so this returns with error untouched. From
    // here on out is emptied first and filled only at the very end from a local movie, so a caller
    // never sees a half-read one.
    if (!out)
        return false;
    *out = GFxMovieFile();
    // Null bytes with size 0 are let through; the loop then does not run and the input fails below
    // for lack of the first line.
    if (!bytes && size)
        return fail(error, 0, "no bytes");
    if (size > GFxMovieFile::kMaxBytes)
        return fail(error, 0, "file too long");
    GFxMovieFile movie;
    const char* text = reinterpret_cast<const char*>(bytes);
    std::size_t pos = 0;
    int lineNumber = 0;
    bool sawMagic = false;
    while (pos < size) {
        std::size_t lineEnd = pos;
        // The end of the bytes also ends a line, so the last one needs no newline.
        while (lineEnd < size && text[lineEnd] != '\n')
            ++lineEnd;
        ++lineNumber;
        std::size_t length = lineEnd - pos;
        // Drops the carriage return of a CRLF ending. The length test keeps an empty line from
        // looking at the byte before it.
        if (length > 0 && text[pos + length - 1] == '\r')
            --length;
        if (length > GFxMovieFile::kMaxLine)
            return fail(error, lineNumber, "line too long");
        SLineReader line{text + pos, text + pos + length};
        // Steps past the newline now, so that the continue statements below cannot read the same
        // line again. After a last line without a newline pos ends at size + 1, which still stops
        // the loop.
        pos = lineEnd + 1;
        // Names and texts are later handed on as C strings, where a zero byte would silently cut
        // them short. Comment lines are checked too, since this comes before they are skipped.
        for (const char* c = line.at; c < line.end; ++c)
            if (*c == '\0')
                return fail(error, lineNumber, "a zero byte");
        HostString keyword;
        // Blank lines and comments are skipped before the magic is looked for, so they may stand
        // above it. Only a "#" that opens the line's first word starts a comment, which leaves
        // colours such as fill=#203060 alone.
        if (!line.word(&keyword) || keyword[0] == '#')
            continue;
        if (!sawMagic) {
            HostString version;
            int number = 0;
            // Parses up to 999 rather than up to kVersion so that "GFXMOVIE 3" is reported as an
            // unknown version, while "GFXMOVIE x" is not a movie at all.
            if (keyword != kMagic || !line.word(&version) || !parseInt(version, 0, 999, &number) || !line.atEnd())
                return fail(error, lineNumber, "not a movie (\"GFXMOVIE 2\" expected)");
            if (number < 1 || number > GFxMovieFile::kVersion)
                return fail(error, lineNumber, "unknown version");
            movie.version = number;
            sawMagic = true;
            continue;
        }
        const char* why = nullptr;
        if (!readLine(line, keyword, movie, &why))
            return fail(error, lineNumber, why ? why : "bad line");
    }
    if (!sawMagic)
        return fail(error, lineNumber, "not a movie (\"GFXMOVIE 2\" expected)");
    // Can only be known once all lines are read, so the number reported is that of the last line.
    if (movie.behaviour.empty())
        return fail(error, lineNumber, "no behaviour");
    *out = movie;
    return true;
}
