// Flash movie files of the kit stand-in: the input is a movie file, read
// by the loader through an opener over the input; a movie that reads is
// instanced (its objects, members and texts made), played a few frames and
// asked for each of its items' paths.
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "sdk/flash/gfx_behaviour.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_movie_file.h"
#include "sdk/flash/gfx_view.h"
#include "tests/support/flash_memory_files.h"

namespace {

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
                view->Advance(0.1f, 2);
                view->Release();
            }
            def->Release();
        }
        loader->Release();
    });
    return 0;
}
