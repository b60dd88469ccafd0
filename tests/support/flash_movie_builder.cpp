// The Flash movie file builder.
#include "tests/support/flash_movie_builder.h"

// Puts a backslash before quotes and backslashes only, so a"b becomes "a\"b"; a line break passes
// through as it is. Null gives an empty quoted text.
HostString CFlashMovieBuilder::quote(const char* text)
{
    HostString quoted = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"' || *p == '\\')
            quoted.push_back('\\');
        quoted.push_back(*p);
    }
    return quoted + "\"";
}

// The keyword methods all end here, so the order of calls is the order of lines in the file.
CFlashMovieBuilder& CFlashMovieBuilder::line(const char* keyword, const char* rest)
{
    body += HostString(keyword) + " " + rest + "\n";
    return *this;
}

CFlashMovieBuilder& CFlashMovieBuilder::member(const char* path, const char* value)
{
    return line("member", (HostString(path) + " " + value).c_str());
}

CFlashMovieBuilder& CFlashMovieBuilder::memberText(const char* path, const char* text)
{
    return line("member", (HostString(path) + " " + quote(text)).c_str());
}

CFlashMovieBuilder& CFlashMovieBuilder::text(const char* path, const char* text)
{
    return line("text", (HostString(path) + " " + quote(text)).c_str());
}

CFlashMovieBuilder& CFlashMovieBuilder::delay(const char* name, int frames)
{
    return line("delay", (HostString(name) + " " + hostNumber(frames)).c_str());
}

CFlashMovieBuilder& CFlashMovieBuilder::param(const char* name, const char* value)
{
    return line("param", (HostString(name) + " " + value).c_str());
}

// Adds only the line break: nothing is quoted or checked.
CFlashMovieBuilder& CFlashMovieBuilder::raw(const char* text)
{
    body += HostString(text) + "\n";
    return *this;
}

// Version and behaviour are read only now, so version() may stand anywhere in the chain before
// build().
HostString CFlashMovieBuilder::build() const
{
    return "GFXMOVIE " + hostNumber(fileVersion) + "\nbehaviour " + behaviour + "\n" + body;
}
