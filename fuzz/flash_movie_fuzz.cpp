// Flash movie files of the kit stand-in: the input is a movie file, read
// by the loader through an opener over the input; a movie that reads is
// instanced (its objects, members and texts made), played a few frames and
// asked for each of its items' paths, and displayed through a draw sink
// that reads every argument it gets.
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "sdk/flash/gfx_behaviour.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_movie_file.h"
#include "sdk/flash/gfx_renderer.h"
#include "sdk/flash/gfx_view.h"
#include "tests/support/flash_memory_files.h"

namespace {

class CFuzzDrawSink : public GFxDrawSink {
public:
    void FillRect(float x, float y, float w, float h, unsigned colour) override { sum += x + y + w + h + float(colour); }
    bool DrawImage(const char* image, float x, float y, float w, float h, unsigned tint) override
    {
        sum += float(std::strlen(image)) + x + y + w + h + float(tint);
        return image[0] == 'u';
    }
    void DrawText(const Text& text) override
    {
        sum += float(std::strlen(text.text) + std::strlen(text.font)) + text.size + text.x + text.y + text.w + text.h +
               float(text.align + text.valign + text.wrap) + float(text.colour + text.shadow);
    }
    float sum = 0.0f;
};

class CFuzzMovieOpener : public GFxFileOpenerBase {
public:
    CFuzzMovieOpener(const uint8_t* data, size_t size) : data(data), size(size) {}
    GFile* OpenFile(const char*, int, int) override { return new CFlashBytesFile(data, size); }

private:
    const uint8_t* data;
    size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 2 * GFxMovieFile::kMaxBytes)
        return 0;
    fuzzGuard([&] {
        CFuzzMovieOpener* opener = new CFuzzMovieOpener(data, size);
        GFxLoader* loader = new GFxLoader(opener);
        opener->Release();
        GRendererWii* renderer = GRendererWii::CreateRenderer();
        CFuzzDrawSink sink;
        renderer->SetDrawSink(&sink);
        GFxRenderConfig* config = new GFxRenderConfig(renderer);
        loader->SetRenderConfig(config);
        GFxMovieDef* def = loader->CreateMovie("flash\\fuzz.gfx", 2);
        if (def) {
            GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
            if (view) {
                for (const GFxMovieFile::Item& item : def->GetMovieFile()->items) {
                    GFxValue value;
                    view->GetVariable(&value, item.path.c_str());
                    view->Invoke((item.path + ".gotoAndPlay").c_str(), nullptr, "%s", "intro");
                    view->SetVariable(item.path.c_str(), value);
                }
                view->Display();
                view->Advance(0.1f, 2);
                view->Display();
                view->Release();
            }
            def->Release();
        }
        loader->Release();
        config->Release();
        renderer->SetDrawSink(nullptr);
        renderer->Release();
    });
    return 0;
}
