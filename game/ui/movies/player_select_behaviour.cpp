// The "player_select" behaviour: the player select screen's movie, played
// inside the menu container as the screen's own behaviour.
//
// The score-meter container clip "_root.m_mcScoreMeterContainer" takes
// loadMovie(movie): the movie (the players' score meters) is loaded under
// the clip as a child movie with its own behaviour, which then gets the
// invokes on the clip and below (vSetNumPlayers, vInitialize, vSetFill,
// vPlayIntro, vPlayOutro), the frames and the keys. A player's meter shows
// from its vPlayIntro(player) until its vPlayOutro(player); after loading,
// the meter of player p is moved to the parameter "meter_place<p>" ("x y"
// in the container's pixels) when the file gives it.
//
// vActivateController(p) shows that player has joined: the panel
// "_root.panel<p>" takes the style "panel_joined<p>", its text "prompt" hides
// and its text "joined" shows, and the player's character picture, the
// movie the parameter "character<p>" names, loads into the panel's clip
// "character" (a panel without that parameter shows none). Every other
// invoke on an existing object is answered as the plain clip answers it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/ui/movies/movie_behaviours.h"
#include "sdk/flash/gfx_movie_file.h"

namespace {

const int kPlayers = 2;
const int kPathBytes = 320;
const char* const kMeterContainer = "_root.m_mcScoreMeterContainer";

bool same(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

int argPlayer(const GFxValue* args, unsigned argCount)
{
    if (!args || argCount < 1 || !args[0].IsNumber())
        return -1;
    const double player = args[0].GetNumber();
    return (player >= 0.0 && player < double(kPlayers)) ? int(player) : -1;
}

// Whether path is root itself or lies below it.
bool isUnder(const char* path, const HostString& root)
{
    const std::size_t n = root.size();
    return path && std::strncmp(path, root.c_str(), n) == 0 && (path[n] == 0 || path[n] == '.');
}

class CPlayerSelectBehaviour : public GFxBehaviour {
public:
    ~CPlayerSelectBehaviour() override { delete meters; }

    void OnFrame(GFxMovieView& view) override
    {
        if (meters)
            meters->OnFrame(view);
        for (CChildMovie& character : characters)
            character.OnFrame(view);
    }

    void OnKey(GFxMovieView& view, const GFxKeyEvent& event) override
    {
        if (meters)
            meters->OnKey(view, event);
    }

    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override
    {
        const HostString container = MapPath(kMeterContainer);
        if (isUnder(target.GetPath(), container)) {
            if (same(target.GetPath(), container.c_str()) && same(method, "loadMovie")) {
                if (result)
                    result->SetUndefined();
                if (args && argCount > 0 && args[0].IsString())
                    loadMeters(view, args[0].GetString(), container);
                return true;
            }
            if (!meters)
                return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
            const bool handled = meters->OnInvoke(view, target, method, args, argCount, result);
            const int player = argPlayer(args, argCount);
            if (same(method, "vPlayIntro") && player >= 0)
                shown[player] = true;
            else if (same(method, "vPlayOutro") && player >= 0)
                shown[player] = false;
            showMeters(view);
            return handled;
        }
        if (same(method, "vActivateController")) {
            const int player = argPlayer(args, argCount);
            if (player >= 0)
                showJoined(view, player);
        }
        return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
    }

private:
    void loadMeters(GFxMovieView& view, const char* movie, const HostString& container)
    {
        GFxBehaviour* loaded = nullptr;
        if (!GFxLoadChildMovie(view, movie, container.c_str(), &loaded))
            return;
        delete meters;
        meters = loaded;
        for (int player = 0; player < kPlayers; ++player) {
            char name[32];
            std::snprintf(name, sizeof name, "meter_place%d", player);
            const char* place = GetParam(view, name);
            GFxObjectNode* meter = meterClip(view, player);
            if (!place || !meter)
                continue;
            char* rest = nullptr;
            const double x = std::strtod(place, &rest);
            const double y = std::strtod(rest, nullptr);
            // Only a place within the stage's coordinate bounds is taken.
            const double kMax = GFxMovieFile::kMaxCoordinate;
            if (!(std::fabs(x) <= kMax && std::fabs(y) <= kMax))
                continue;
            GFxValue::DisplayInfo info;
            info.SetPosition(x, y);
            meter->ApplyDisplayInfo(info);
        }
        showMeters(view);
    }

    GFxObjectNode* meterClip(GFxMovieView& view, int player) const
    {
        char path[kPathBytes];
        std::snprintf(path, sizeof path, "%s.meter%d", MapPath(kMeterContainer).c_str(), player);
        return view.FindObject(path);
    }

    // Only the meters of players who came in show.
    void showMeters(GFxMovieView& view)
    {
        for (int player = 0; player < kPlayers; ++player)
            if (GFxObjectNode* meter = meterClip(view, player))
                meter->ApplyDisplayInfo(GFxValue::DisplayInfo(shown[player]));
    }

    void showJoined(GFxMovieView& view, int player)
    {
        char path[kPathBytes];
        std::snprintf(path, sizeof path, "_root.panel%d", player);
        const HostString panel = MapPath(path);
        std::snprintf(path, sizeof path, "panel_joined%d", player);
        ApplyStyle(view, view.FindObject(panel.c_str()), path);
        if (GFxObjectNode* prompt = view.FindObject((panel + ".prompt").c_str()))
            prompt->ApplyDisplayInfo(GFxValue::DisplayInfo(false));
        if (GFxObjectNode* joined = view.FindObject((panel + ".joined").c_str()))
            joined->ApplyDisplayInfo(GFxValue::DisplayInfo(true));
        std::snprintf(path, sizeof path, "character%d", player);
        if (const char* character = GetParam(view, path))
            characters[player].Load(view, character, (panel + ".character").c_str());
    }

    GFxBehaviour* meters = nullptr;
    bool shown[kPlayers] = {false, false};
    CChildMovie characters[kPlayers];  // the joined players' pictures
};

}  // namespace

GFxBehaviour* makePlayerSelectBehaviour()
{
    return new CPlayerSelectBehaviour;
}
