// Builds the Flash kit stand-in's movie files (sdk/flash/gfx_movie_file.h)
// for tests, fuzz seeds and the demo disc's sources:
//     CFlashMovieBuilder("container").clip("_root.header").delay("screen_loaded", 2).build()
#pragma once

#include "sdk/os/hostmem.h"

class CFlashMovieBuilder {
public:
    explicit CFlashMovieBuilder(const char* behaviour = "clip") : behaviour(behaviour) {}

    CFlashMovieBuilder& clip(const char* path) { return line("clip", path); }
    CFlashMovieBuilder& object(const char* path) { return line("object", path); }
    // value as the file writes it: undefined, null, true, false, a number.
    CFlashMovieBuilder& member(const char* path, const char* value);
    // A quoted text member.
    CFlashMovieBuilder& memberText(const char* path, const char* text);
    CFlashMovieBuilder& text(const char* path, const char* text);
    CFlashMovieBuilder& delay(const char* name, int frames);
    CFlashMovieBuilder& param(const char* name, const char* value);
    // Any line as it stands (for bad files).
    CFlashMovieBuilder& raw(const char* text);

    // The version the first line gives (1 unless set).
    CFlashMovieBuilder& version(int number)
    {
        fileVersion = number;
        return *this;
    }
    // "GFXMOVIE <version>", the behaviour, then the lines in order.
    HostString build() const;

    // A text quoted as the file quotes it.
    static HostString quote(const char* text);

private:
    CFlashMovieBuilder& line(const char* keyword, const char* rest);

    HostString behaviour;
    int fileVersion = 1;
    HostString body;
};
