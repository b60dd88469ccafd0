// The game's list, HUD, control, player select and results movie behaviours
// over movie files from the input: the input is a movie file, a zero byte, and a
// second movie file that every other path opens (the movies the first one
// loads). The first movie is instanced and driven through the calls the
// menus and the HUD make (entries, focus, selection, locks, options, songs,
// badges, control movies into objects and levels, queries), a few frames
// apart.
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "game/ui/movies/movie_behaviours.h"
#include "sdk/flash/gfx_behaviour.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_view.h"
#include "tests/support/flash_memory_files.h"

namespace {

// Lends the two halves of the input to the loader as files. It keeps bare pointers and sizes, so
// the input buffer has to outlive the opener.
class CBehaviourFuzzOpener : public GFxFileOpenerBase {
public:
    CBehaviourFuzzOpener(const uint8_t* main, size_t mainSize, const uint8_t* other, size_t otherSize)
        : main(main), mainSize(mainSize), other(other), otherSize(otherSize)
    {
    }
    // Each call makes a new file object that the opener keeps no pointer to, so it is the caller's
    // to release. No path is refused: a path other than the main one gets the second half, even
    // when that is zero bytes long.
    GFile* OpenFile(const char* path, int, int) override
    {
        // The match is exact, backslash included, so this string and the one given to CreateMovie
        // have to change together; otherwise the first movie would be read from the second half.
        if (std::strcmp(path, "flash\\main.gfx") == 0)
            return new CFlashBytesFile(main, mainSize);
        return new CFlashBytesFile(other, otherSize);
    }

private:
    const uint8_t* main;
    size_t mainSize;
    const uint8_t* other;
    size_t otherSize;
};

// Order matters here: lists are filled and movies loaded before the frame loop focuses, slides and
// queries them. The paths are fixed, and an input movie need not define any of them.
void drive(GFxMovieView& view)
{
    const char* lists[] = {"_root.r_list", "_root.l_list", "_root.list"};
    for (const char* list : lists) {
        const HostString at = list;
        view.Invoke((at + ".vEnableRollAndLockMode").c_str(), nullptr, "%d", 1);
        for (int i = 0; i < 3; ++i)
            view.Invoke((at + ".vAdd").c_str(), nullptr, "%s, %d", "$entry", 1);
    }
    view.SetVariable("_root.m_nDefaultSelection", GFxValue(2.0));
    view.Invoke("_root.vSetButtonLock", nullptr, "%d, %d", 1, 1);
    view.Invoke("_root.vAddOptions", nullptr, "%d, %s", 0, "$off");
    view.Invoke("_root.vAddOptions", nullptr, "%d, %s", 0, "$on");
    view.Invoke("_root.vSetOption", nullptr, "%d, %d", 0, 1);
    // Passed as an array with its count instead of a format string, so the 9 in the call has to
    // follow the array's length.
    const GFxValue song[9] = {GFxValue(1.0), GFxValue("$t"), GFxValue("$b"), GFxValue("a"), GFxValue(2.0),
                              GFxValue(true), GFxValue(true), GFxValue(1.0), GFxValue(10.0)};
    view.Invoke("_root.vAddSong", nullptr, song, 9);
    view.Invoke("_root.vAddAchievement", nullptr, "%s, %s, %s, %d, %d", "$n", "$d", "AI_x.swf", 0, 1);
    view.Invoke("_root.vInitialize", nullptr, nullptr, 0);
    // The player select's meters and panels, the results' panels.
    view.Invoke("_root.m_mcScoreMeterContainer.loadMovie", nullptr, "%s", "Meters.swf");
    view.Invoke("_root.m_mcScoreMeterContainer.vSetNumPlayers", nullptr, "%d", 2);
    view.Invoke("_root.m_mcScoreMeterContainer.vPlayIntro", nullptr, "%d, %d", 1, 0);
    view.Invoke("_root.vActivateController", nullptr, "%d", 1);
    view.Invoke("_root.vDisplayTwoPlayer", nullptr, "%d, %d", 0, 1);
    view.Invoke("_root.vSetPlayerName", nullptr, "%d, %s", 1, "$name");
    view.Invoke("_root.vSetPlayerScore", nullptr, "%d, %f, %d", 0, 0.5, 2);
    view.Invoke("_root.vLoadHudControlIntoObject", nullptr, "%s, %s", "Icons.swf", "ButtonIcons");
    view.Invoke("_root.vLoadHudControlIntoLevel", nullptr, "%s, %d", "Control.swf", 1);
    // The repeat is deliberate input: the second load targets level 1 after the first has already
    // been asked to fill it.
    view.Invoke("_root.vLoadHudControlIntoLevel", nullptr, "%s, %d", "Control.swf", 1);
    // Over frames 0 to 5 the vFocusOnNext argument alternates 0 and 1, vChangeFocus gets -1 to 4,
    // and the slide call gets 0 to 5. With three vAdd calls per list, both negative and too-large
    // indices are tried.
    for (int frame = 0; frame < 6; ++frame) {
        for (const char* list : lists) {
            const HostString at = list;
            GFxValue answer;
            view.Invoke((at + ".vFocusOnNext").c_str(), nullptr, "%d", frame & 1);
            view.Invoke((at + ".vChangeFocus").c_str(), nullptr, "%d, %d", frame - 1, 1);
            view.Invoke((at + ".bIsIdle").c_str(), &answer, nullptr, 0);
            view.Invoke((at + ".vSetFocusedButtonSlidePercentage").c_str(), nullptr, "%f", 1.0);
            view.Invoke((at + ".vSetButtonSlidePercentage").c_str(), nullptr, "%d, %f", frame, 0.5);
        }
        GFxValue answer;
        view.Invoke("_level1._root.bIsFull", &answer, nullptr, 0);
        view.Invoke("_level1._root.vSetFill", nullptr, "%d, %f", 0, 0.5);
        view.HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, GFxKey::Down));
        view.Advance(1.0f / 60.0f, 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    // A static initialiser, so registration runs once per process, before the first movie is
    // created.
    static const bool registered = registerGameMovieBehaviours();
    (void)registered;
    // Ten bytes with the first zero at index 4 give a main movie of 4 bytes and a second of 5,
    // starting at index 5. With no zero, the whole input is the main movie and the second is
    // empty.
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t mainSize = zero ? size_t(zero - data) : size;
    const uint8_t* other = zero ? zero + 1 : data + size;
    const size_t otherSize = zero ? size - mainSize - 1 : 0;
    fuzzGuard([&] {
        CBehaviourFuzzOpener* opener = new CBehaviourFuzzOpener(data, mainSize, other, otherSize);
        GFxLoader* loader = new GFxLoader(opener);
        // Drops this function's own reference; the loader still opens files through the opener
        // below, so it must hold one itself.
        opener->Release();
        if (GFxMovieDef* def = loader->CreateMovie("flash\\main.gfx", 2)) {
            if (GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true)) {
                drive(*view);
                view->Release();
            }
            def->Release();
        }
        loader->Release();
    });
    return 0;
}
