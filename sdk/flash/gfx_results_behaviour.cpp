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
// vSetBackground, vSetPlayerName, vEnableButton, vShowAchievement and the
// list's slide calls are taken without an answer.
#include <cstring>

#include "sdk/flash/gfx_behaviour.h"

namespace {

const int kPlayers = 2;
const int kMaxStars = 3;
const int kDefaultStartDelay = 2;
const int kDefaultStarDelay = 2;
const int kDefaultSelectDelay = 2;

class CResultsBehaviour : public GFxBehaviour {
public:
    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override
    {
        if (std::strcmp(method, "vSetPlayerScore") == 0) {
            if (args && argCount >= 3 && args[0].IsNumber() && args[2].IsNumber()) {
                const double player = args[0].GetNumber();
                const double stars = args[2].GetNumber();
                if (player >= 0 && player < kPlayers)
                    this->stars[int(player)] = !(stars >= 0) ? 0 : stars > kMaxStars ? kMaxStars : int(stars);
            }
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

private:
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
            }
        }
        QueueCallback(view, delay + step, "star_fill_animation_complete", nullptr, 0);
    }

    int stars[kPlayers] = {0, 0};
};

}  // namespace

GFX_REGISTER_BEHAVIOUR(results, CResultsBehaviour);
