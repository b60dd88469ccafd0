// The "song_select" behaviour: the song select's list (the "list"
// behaviour, list_behaviour.h) with the songs' album art and locks.
//
// vAddSong's fourth argument names the entry's album-art movie. The art of
// the focused entry of the first list is loaded as a child movie under
// "<art clip>.cover", the art clip being the root member the parameter
// "art_clip" names; for an art movie that cannot be read the movie the
// parameter "art_missing" names shows (else the clip stays empty), so a
// song whose art is missing does not leave an empty frame.
// A locked entry shows the clip "item<k>.lock" with the style "lock" (a
// padlock), which moves with its entry.
#include <cstring>

#include "game/ui/movies/list_behaviour.h"
#include "game/ui/movies/movie_behaviours.h"

namespace {

const int kPathBytes = 320;

class CSongSelectBehaviour : public CListBehaviour {
public:
    ~CSongSelectBehaviour() override { delete art; }

    void OnFrame(GFxMovieView& view) override
    {
        CListBehaviour::OnFrame(view);
        showArt(view);
        if (art)
            art->OnFrame(view);
    }

    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override
    {
        const SList* list = GetList(0);
        const std::size_t before = list ? list->entries.size() : 0;
        const bool handled = CListBehaviour::OnInvoke(view, target, method, args, argCount, result);
        list = GetList(0);
        if (std::strcmp(method, "vAddSong") == 0 && list && list->entries.size() > before) {
            arts.push_back(args && argCount > 3 && args[3].IsString() ? args[3].GetString() : "");
            showLock(view, *list, int(list->entries.size()) - 1);
        }
        // A focus moved by this call shows its art at once.
        showArt(view);
        return handled;
    }

private:
    void showLock(GFxMovieView& view, const SList& list, int index)
    {
        const GFxMovieFile::Style* lock = FindStyle(view, "lock");
        if (!lock)
            return;
        char path[kPathBytes];
        std::snprintf(path, sizeof path, "%s.item%d.lock", list.path.c_str(), index);
        GFxObjectNode* padlock = view.MakeObject(path, true);
        if (!padlock)
            return;
        padlock->SetLook(lock->look);
        GFxValue::DisplayInfo place = lock->display;
        place.SetVisible(list.entries[std::size_t(index)].locked);
        padlock->ApplyDisplayInfo(place);
    }

    void showArt(GFxMovieView& view)
    {
        const char* clip = GetParam(view, "art_clip");
        const SList* list = GetList(0);
        if (!clip || !list || list->focus < 0 || list->focus >= int(arts.size()))
            return;
        const HostString& wanted = arts[std::size_t(list->focus)];
        if (loaded && wanted == shown)
            return;
        const HostString cover = HostString(GetRoot()) + "." + clip + ".cover";
        GFxBehaviour* movie = nullptr;
        bool read = !wanted.empty() && GFxLoadChildMovie(view, wanted.c_str(), cover.c_str(), &movie);
        const char* missing = GetParam(view, "art_missing");
        if (!read && !wanted.empty() && missing && *missing)
            read = GFxLoadChildMovie(view, missing, cover.c_str(), &movie);
        delete art;
        art = read ? movie : nullptr;
        loaded = true;
        shown = wanted;
        if (GFxObjectNode* node = view.FindObject(cover.c_str()))
            node->ApplyDisplayInfo(GFxValue::DisplayInfo(read));
    }

    HostVector<HostString> arts;  // per entry of the first list
    GFxBehaviour* art = nullptr;  // the art movie shown; null none
    HostString shown;
    bool loaded = false;
};

}  // namespace

GFxBehaviour* makeSongSelectBehaviour()
{
    return new CSongSelectBehaviour;
}
