// Movies drawn through a recording sink: each draw call as a line of text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sdk/flash/gfx_renderer.h"
#include "tests/sdk/flash/movie_files_fixture.h"

// Tests compare these lines as exact text, so changing a format here changes the expected strings
// in the tests that use it.
class CRecordingSink : public GFxDrawSink {
public:
    void FillRect(float x, float y, float w, float h, unsigned colour) override
    {
        add("rect %g %g %g %g %08X", x, y, w, h, colour);
    }
    bool DrawImage(const char* image, float x, float y, float w, float h, unsigned tint) override
    {
        // Only this one name counts as available. The call is recorded either way, and returning
        // false makes the view draw its marked box next.
        const bool known = std::string(image) == "ui\\known";
        add("image %s %g %g %g %g %08X", image, x, y, w, h, tint);
        return known;
    }
    void DrawText(const Text& text) override
    {
        char line[256];
        std::snprintf(line, sizeof line, "text \"%s\" %s %g at %g %g box %g %g align %d %d wrap %d %08X %08X",
                      text.text, text.font, text.size, text.x, text.y, text.w, text.h, text.align, text.valign,
                      int(text.wrap), text.colour, text.shadow);
        calls.push_back(line);
    }
    template <typename... Args>
    void add(const char* format, Args... args)
    {
        char line[256];
        std::snprintf(line, sizeof line, format, args...);
        calls.push_back(line);
    }
    // Swapping empties the record, so the next call sees only what was drawn since.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
};

// Adds a renderer, its configuration and the recording sink to the movie fixture.
class DrawTest : public MovieFilesTest {
protected:
    void SetUp() override
    {
        MovieFilesTest::SetUp();
        renderer = GRendererWii::CreateRenderer();
        config = new GFxRenderConfig(renderer);
        // Installed before a test loads its movie, because a movie keeps the loader states it was
        // read with.
        loader->SetRenderConfig(config);
        renderer->SetDrawSink(&sink);
    }
    void TearDown() override
    {
        // The base cleanup runs first, while the renderer and sink are still in place. The sink is
        // then detached before this fixture's own references are released.
        MovieFilesTest::TearDown();
        renderer->SetDrawSink(nullptr);
        config->Release();
        renderer->Release();
    }
    std::vector<std::string> display(GFxMovieView* view)
    {
        view->Display();
        return sink.take();
    }

    GRendererWii* renderer = nullptr;
    GFxRenderConfig* config = nullptr;
    CRecordingSink sink;
};
