// A loader over movies held in memory, for the Flash kit stand-in's tests.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "sdk/flash/control.h"
#include "sdk/flash/gfx_behaviour.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_view.h"
#include "tests/support/flash_memory_files.h"
#include "tests/support/flash_movie_builder.h"


// A log that keeps the last error.
class CKeepingFlashLog : public GFxLog {
public:
    void LogMessageVarg(LogMessageType, const char* fmt, va_list args) override
    {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, args);
        last = text;
    }
    std::string last;
};

// Records the calls the movie makes of the game.
class CRecordingInterface : public GFxExternalInterface {
public:
    void Callback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned count) override
    {
        std::string call = method;
        for (unsigned i = 0; i < count; ++i)
            call += std::string(i ? ", " : "(") + args[i].ToLogText().c_str();
        calls.push_back(count ? call + ")" : call);
        if (onCall)
            onCall(view, method);
    }
    std::vector<std::string> calls;
    std::function<void(GFxMovieView*, const char*)> onCall;
};

struct SFlashFixture {
    SFlashFixture()
    {
        GFlashControlReset();
        opener = new CFlashBytesOpener;
        loader = new GFxLoader(opener);
        log = new CKeepingFlashLog;
        loader->SetLog(log);
    }
    ~SFlashFixture()
    {
        log->Release();
        opener->Release();
        loader->Release();
        GFlashControlReset();
    }
    void add(const char* path, const HostString& text) { opener->files[path] = std::string(text.c_str(), text.size()); }
    // A new view of the movie at the path; null when it does not load.
    GFxMovieView* view(const char* path)
    {
        GFxMovieDef* def = loader->CreateMovie(path, 2);
        if (!def)
            return nullptr;
        GFxMovieView* made = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
        def->Release();
        return made;
    }

    CFlashBytesOpener* opener;
    GFxLoader* loader;
    CKeepingFlashLog* log;
};
