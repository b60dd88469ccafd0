// Movies for behaviour tests: an opener that serves movie files from
// memory, a loader over it and a recorder of the calls the movies make to
// the game's external interface.
#pragma once

#include "sdk/flash/control.h"
#include "sdk/flash/gfx_behaviour.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_view.h"
#include "tests/support/flash_memory_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

// Movie files served from memory by the path the loader asks for.
using CMemoryMovieOpener = CFlashBytesOpener;

// Every call a movie makes to the game: "method(arg, arg)" with the args
// as the log writes them; object arguments by identity in `objects`.
class CCallRecorder : public GFxExternalInterface {
public:
    void Callback(GFxMovieView*, const char* method, const GFxValue* args, unsigned argCount) override
    {
        std::string line = std::string(method) + "(";
        for (unsigned i = 0; i < argCount; ++i) {
            if (i)
                line += ", ";
            line += args[i].IsObject() ? std::string("obj") : std::string(args[i].ToLogText().c_str());
        }
        calls.push_back(line + ")");
        lastArgs.assign(args, args + argCount);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
    std::vector<GFxValue> lastArgs;
};

class MovieFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GFlashControlReset();
        opener = new CMemoryMovieOpener;
        loader = new GFxLoader(opener);
        recorder = new CCallRecorder;
    }
    void TearDown() override
    {
        for (GFxMovieView* view : views)
            view->Release();
        views.clear();
        recorder->Release();
        loader->Release();
        opener->Release();
        GFlashControlReset();
    }
    void addMovie(const char* path, const std::string& text) { opener->files[path] = text; }
    // A view of the movie with the recorder as its external interface;
    // null when the movie does not load.
    GFxMovieView* play(const char* path)
    {
        GFxMovieDef* def = loader->CreateMovie(path, 2);
        if (!def)
            return nullptr;
        GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams());
        def->Release();
        if (view) {
            view->SetExternalInterface(recorder);
            views.push_back(view);
        }
        return view;
    }
    // Advances the view frames times and returns the calls made.
    std::vector<std::string> advance(GFxMovieView* view, int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            view->Advance(1.0f / 60.0f);
        return recorder->take();
    }

    CMemoryMovieOpener* opener = nullptr;
    GFxLoader* loader = nullptr;
    CCallRecorder* recorder = nullptr;
    std::vector<GFxMovieView*> views;
};

using CallList = std::vector<std::string>;
