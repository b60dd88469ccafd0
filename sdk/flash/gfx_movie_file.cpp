// The reader of the Flash kit stand-in's movie files.
#include "sdk/flash/gfx_movie_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kMagic = "GFXMOVIE";

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One line split into words; a quoted word keeps its text unescaped.
struct SLineReader {
    const char* at;
    const char* end;

    void skipSpaces()
    {
        while (at < end && (*at == ' ' || *at == '\t'))
            ++at;
    }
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
                if (at + 1 >= end || (at[1] != '"' && at[1] != '\\'))
                    return false;
                ++at;
            }
            out->push_back(*at++);
        }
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
    char* endp = nullptr;
    const double value = std::strtod(text.c_str(), &endp);
    if (!endp || *endp != '\0' || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

bool parseInt(const HostString& text, int low, int high, int* out)
{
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

bool fail(HostString* error, int lineNumber, const char* why)
{
    char text[160];
    std::snprintf(text, sizeof text, "line %d: %s", lineNumber, why);
    if (error)
        *error = text;
    return false;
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
    if (std::strncmp(p, "_root", 5) == 0) {
        p += 5;
    } else if (std::strncmp(p, "_level", 6) == 0) {
        p += 6;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            ++p;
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
        if (p == start)
            return false;
    }
    return *p == '\0';
}

int GFxMovieFile::GetDelay(const char* name, int fallback) const
{
    for (const Named& delay : delays)
        if (name && delay.name == name)
            return std::atoi(delay.value.c_str());
    return fallback;
}

const char* GFxMovieFile::GetParam(const char* name) const
{
    for (const Named& param : params)
        if (name && param.name == name)
            return param.value.c_str();
    return nullptr;
}

bool GFxReadMovieFile(const unsigned char* bytes, std::size_t size, GFxMovieFile* out, HostString* error)
{
    if (!out)
        return false;
    *out = GFxMovieFile();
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
        while (lineEnd < size && text[lineEnd] != '\n')
            ++lineEnd;
        ++lineNumber;
        std::size_t length = lineEnd - pos;
        if (length > 0 && text[pos + length - 1] == '\r')
            --length;
        if (length > GFxMovieFile::kMaxLine)
            return fail(error, lineNumber, "line too long");
        SLineReader line{text + pos, text + pos + length};
        pos = lineEnd + 1;
        for (const char* c = line.at; c < line.end; ++c)
            if (*c == '\0')
                return fail(error, lineNumber, "a zero byte");
        HostString keyword;
        if (!line.word(&keyword) || keyword[0] == '#')
            continue;
        if (!sawMagic) {
            HostString version;
            int number = 0;
            if (keyword != kMagic || !line.word(&version) || !parseInt(version, 0, 999, &number) || !line.atEnd())
                return fail(error, lineNumber, "not a movie (\"GFXMOVIE 1\" expected)");
            if (number != GFxMovieFile::kVersion)
                return fail(error, lineNumber, "unknown version");
            sawMagic = true;
            continue;
        }
        if (keyword == "behaviour") {
            HostString name;
            if (!movie.behaviour.empty())
                return fail(error, lineNumber, "a second behaviour");
            if (!line.word(&name) || !line.atEnd())
                return fail(error, lineNumber, "behaviour takes one name");
            for (char c : name)
                if (!isNameChar(c))
                    return fail(error, lineNumber, "bad behaviour name");
            movie.behaviour = name;
            continue;
        }
        if (keyword == "clip" || keyword == "object" || keyword == "member" || keyword == "text") {
            GFxMovieFile::Item item;
            item.kind = keyword == "clip"     ? GFxMovieFile::Item_Clip
                        : keyword == "object" ? GFxMovieFile::Item_Object
                        : keyword == "member" ? GFxMovieFile::Item_Member
                                              : GFxMovieFile::Item_Text;
            if (!line.word(&item.path) || !GFxIsValidPath(item.path.c_str()))
                return fail(error, lineNumber, "bad path");
            if (item.kind == GFxMovieFile::Item_Member || item.kind == GFxMovieFile::Item_Text) {
                // A member names a member of an object: the path has a parent.
                if (item.path.find('.') == HostString::npos)
                    return fail(error, lineNumber, "a member needs an object");
                HostString shown;
                if (item.kind == GFxMovieFile::Item_Member ? !parseValue(line, &item.value) : !line.quoted(&shown))
                    return fail(error, lineNumber, "bad value");
                if (item.kind == GFxMovieFile::Item_Text)
                    item.value.SetString(shown.c_str());
            }
            if (!line.atEnd())
                return fail(error, lineNumber, "extra words");
            if (movie.items.size() >= GFxMovieFile::kMaxItems)
                return fail(error, lineNumber, "too many items");
            movie.items.push_back(item);
            continue;
        }
        if (keyword == "delay" || keyword == "param") {
            GFxMovieFile::Named named;
            if (!line.word(&named.name))
                return fail(error, lineNumber, "a name expected");
            for (char c : named.name)
                if (!isNameChar(c))
                    return fail(error, lineNumber, "bad name");
            if (keyword == "delay") {
                HostString frames;
                int value = 0;
                if (!line.word(&frames) || !parseInt(frames, 0, GFxMovieFile::kMaxDelay, &value) || !line.atEnd())
                    return fail(error, lineNumber, "bad delay");
                named.value = frames;
                movie.delays.push_back(named);
            } else {
                line.rest(&named.value);
                movie.params.push_back(named);
            }
            if (movie.delays.size() + movie.params.size() > GFxMovieFile::kMaxItems)
                return fail(error, lineNumber, "too many items");
            continue;
        }
        return fail(error, lineNumber, "unknown keyword");
    }
    if (!sawMagic)
        return fail(error, lineNumber, "not a movie (\"GFXMOVIE 1\" expected)");
    if (movie.behaviour.empty())
        return fail(error, lineNumber, "no behaviour");
    *out = movie;
    return true;
}
