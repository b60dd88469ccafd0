// The "results" behaviour: the results screen's star animation and its one
// button, played inside the menu container (the container hands it the
// invokes on the screen's clip and below).
//
// vSetPlayerScore(player, fill, stars) remembers each player's stars
// (players 0 and 1, stars 0 to 3). vInitialize() starts the animation:
// "stars_started_animating" after the delay "stars_start" (2 frames), then
// star by star, each a delay "star" (2) later, "star_finished_animating"
// (player, star) for every player that has that star, and finally
// "star_fill_animation_complete". The button: vChangeFocus(index, flag)
// answers "list_select_started" (list, index) after one frame and
// "list_select_finished" (list, index) after the delay "select" (2).
// vSetBackground(flag, movie) loads the movie (the song's album art) as a
// child movie under "_root.background", which the file makes first so that
// it lies behind the panels; a movie that cannot be read leaves it empty.
// vSetPlayerName, vEnableButton, vShowAchievement and the list's slide
// calls are taken without an answer.
//
// What shows (the file's clips and styles): vDisplayTwoPlayer(two) shows
// both panels "_root.player0" and "player1"; player 1 (and with two, player
// 2) danced, the other panel asks to join. A danced panel shows its own
// texts ("player<p>.name" as the file gives it), its meter: the bar
// "player<p>.bar" filling a little each frame up to the player's fill (the
// bar's width in the file is a full meter) over its "trough", its stars
// "player<p>.star<k>" taking the style "star_on" as each star's
// "star_finished_animating" goes out ("star_off" before), and once the
// stars are done its comment "player<p>.comment": the text of the
// parameter "comment_<stars>". A panel that did not dance shows only its
// name and "player<p>.prompt", the join prompt: vSetPlayerName's key when
// it names one, else the file's text. The button "_root.list.item0"
// (vAdd's label in "item0.label", style "button"); a badge
// vShowAchievement names in "_root.badge.name" until vHideAchievement.
#include <cstdio>
#include <cstring>

#include "game/ui/movies/movie_behaviours.h"

namespace {

const int kPlayers = 2;
const int kMaxStars = 3;
const int kDefaultStartDelay = 2;
const int kDefaultStarDelay = 2;
const int kDefaultSelectDelay = 2;
// The share of a full meter the bar fills each frame.
const double kFillPerFrame = 0.02;
const int kPathBytes = 320;

class CResultsBehaviour : public GFxBehaviour {
public:
    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override
    {
        if (std::strcmp(method, "vSetPlayerScore") == 0) {
            if (args && argCount >= 3 && args[0].IsNumber() && args[2].IsNumber()) {
                const double player = args[0].GetNumber();
                const double stars = args[2].GetNumber();
                if (player >= 0 && player < kPlayers) {
                    this->stars[int(player)] = !(stars >= 0) ? 0 : stars > kMaxStars ? kMaxStars : int(stars);
                    const double fill = args[1].IsNumber() ? args[1].GetNumber() : 0.0;
                    fillTarget[int(player)] = !(fill >= 0.0) ? 0.0 : fill > 1.0 ? 1.0 : fill;
                    showStars(view, int(player), 0);
                }
            }
        } else if (std::strcmp(method, "vSetBackground") == 0) {
            const char* art = args && argCount > 1 && args[1].IsString() ? args[1].GetString() : "";
            background.Load(view, art, MapPath("_root.background").c_str());
        } else if (std::strcmp(method, "vDisplayTwoPlayer") == 0) {
            const bool two = args && argCount > 0 && args[0].GetBool();
            for (int player = 0; player < kPlayers; ++player)
                showPanel(view, player, player == 0 || two);
        } else if (std::strcmp(method, "vSetPlayerName") == 0) {
            const int player = args && argCount > 0 && args[0].IsNumber() ? int(args[0].GetNumber()) : -1;
            if (player >= 0 && player < kPlayers && argCount > 1 && args[1].IsString()) {
                if (!shown[player])
                    showPanel(view, player, true);
                view.ShowText(path("player", player, ".prompt").c_str(), args[1].GetString());
            }
        } else if (std::strcmp(method, "vAdd") == 0) {
            if (args && argCount > 0 && args[0].IsString()) {
                const HostString item = MapPath("_root.list.item0");
                ApplyStyle(view, view.MakeObject(item.c_str(), true), "button");
                view.ShowText((item + ".label").c_str(), args[0].GetString());
            }
        } else if (std::strcmp(method, "vShowAchievement") == 0 || std::strcmp(method, "vHideAchievement") == 0) {
            const bool shown = method[1] == 'S';
            const HostString badge = MapPath("_root.badge");
            if (GFxObjectNode* node = view.MakeObject(badge.c_str(), true))
                node->ApplyDisplayInfo(GFxValue::DisplayInfo(shown));
            if (shown && args && argCount > 0 && args[0].IsString())
                view.ShowText((badge + ".name").c_str(), args[0].GetString());
        } else if (std::strcmp(method, "vInitialize") == 0) {
            animate(view);
        } else if (std::strcmp(method, "vChangeFocus") == 0) {
            // As a list answers: the list, then the entry.
            const GFxValue answer[2] = {GFxValue::FromObject(&target),
                                        GFxValue(args && argCount > 0 && args[0].IsNumber() ? args[0].GetNumber() : 0.0)};
            QueueCallback(view, 1, "list_select_started", answer, 2);
            QueueCallback(view, GetDelay(view, "select", kDefaultSelectDelay), "list_select_finished", answer, 2);
        }
        return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
    }

    void OnFrame(GFxMovieView& view) override
    {
        background.OnFrame(view);
        for (int player = 0; player < kPlayers; ++player) {
            if (fillShown[player] < fillTarget[player]) {
                fillShown[player] += kFillPerFrame;
                if (fillShown[player] > fillTarget[player])
                    fillShown[player] = fillTarget[player];
                setBar(view, player);
            }
            for (int star = 0; star < kMaxStars; ++star)
                if (starFrames[player][star] > 0 && --starFrames[player][star] == 0)
                    showStars(view, player, star + 1);
        }
        if (commentFrames > 0 && --commentFrames == 0)
            for (int player = 0; player < kPlayers; ++player)
                showComment(view, player);
    }

private:
    // A panel shown: danced (meter, stars and comment) or asking to join.
    void showPanel(GFxMovieView& view, int player, bool danced)
    {
        shown[player] = true;
        this->danced[player] = danced;
        if (GFxObjectNode* panel = clip(view, "player", player))
            panel->ApplyDisplayInfo(GFxValue::DisplayInfo(true));
        static const char* const kMeterParts[] = {".trough", ".bar", ".star0", ".star1", ".star2", ".comment"};
        for (const char* part : kMeterParts)
            if (GFxObjectNode* node = view.FindObject(path("player", player, part).c_str()))
                node->ApplyDisplayInfo(GFxValue::DisplayInfo(danced));
        if (GFxObjectNode* prompt = view.FindObject(path("player", player, ".prompt").c_str()))
            prompt->ApplyDisplayInfo(GFxValue::DisplayInfo(!danced));
        if (GFxObjectNode* bar = view.FindObject(path("player", player, ".bar").c_str()))
            if (fullWidth[player] <= 0.0f)
                fullWidth[player] = bar->GetLook().width;
        setBar(view, player);
    }

    void showComment(GFxMovieView& view, int player)
    {
        if (!danced[player])
            return;
        char name[32];
        std::snprintf(name, sizeof name, "comment_%d", stars[player]);
        const char* comment = GetParam(view, name);
        if (comment)
            view.ShowText(path("player", player, ".comment").c_str(), comment);
    }

    HostString path(const char* name, int player, const char* rest) const
    {
        char text[kPathBytes];
        std::snprintf(text, sizeof text, "_root.%s%d%s", name, player, rest);
        return MapPath(text);
    }

    GFxObjectNode* clip(GFxMovieView& view, const char* name, int player) const
    {
        return view.FindObject(path(name, player, "").c_str());
    }

    void setBar(GFxMovieView& view, int player)
    {
        GFxObjectNode* bar = view.FindObject(path("player", player, ".bar").c_str());
        if (!bar)
            return;
        GFxLook look;
        look.set = GFxLook::F_Width;
        look.width = float(fillShown[player]) * fullWidth[player];
        bar->MergeLook(look);
    }

    // The first lit stars of the player take "star_on", the rest "star_off".
    void showStars(GFxMovieView& view, int player, int lit)
    {
        for (int star = 0; star < kMaxStars; ++star) {
            char rest[16];
            std::snprintf(rest, sizeof rest, ".star%d", star);
            if (GFxObjectNode* node = view.FindObject(path("player", player, rest).c_str()))
                ApplyStyle(view, node, star < lit ? "star_on" : "star_off");
        }
    }

    void animate(GFxMovieView& view)
    {
        int delay = GetDelay(view, "stars_start", kDefaultStartDelay);
        const int step = GetDelay(view, "star", kDefaultStarDelay);
        QueueCallback(view, delay, "stars_started_animating", nullptr, 0);
        for (int star = 0; star < kMaxStars; ++star) {
            bool any = false;
            for (int player = 0; player < kPlayers; ++player)
                any = any || stars[player] > star;
            if (!any)
                break;
            delay += step;
            for (int player = 0; player < kPlayers; ++player) {
                if (stars[player] <= star)
                    continue;
                const GFxValue args[2] = {GFxValue(player), GFxValue(star)};
                QueueCallback(view, delay, "star_finished_animating", args, 2);
                starFrames[player][star] = delay;
            }
        }
        QueueCallback(view, delay + step, "star_fill_animation_complete", nullptr, 0);
        commentFrames = delay + step;
    }

    int stars[kPlayers] = {0, 0};
    double fillTarget[kPlayers] = {0.0, 0.0};
    double fillShown[kPlayers] = {0.0, 0.0};
    float fullWidth[kPlayers] = {0.0f, 0.0f};
    int starFrames[kPlayers][kMaxStars] = {};  // frames until the star lights; 0 none
    int commentFrames = 0;                    // frames until the comments show; 0 none
    bool shown[kPlayers] = {false, false};
    bool danced[kPlayers] = {false, false};
    CChildMovie background;  // the song's album art behind the panels
};

}  // namespace

GFxBehaviour* makeResultsBehaviour()
{
    return new CResultsBehaviour;
}
