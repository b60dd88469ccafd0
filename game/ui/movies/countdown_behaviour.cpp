// The "countdown" behaviour: what plays "Countdown.swf", the countdown the
// menu container loads into its level 1000 and the player select counts
// the song in with.
//
// vShowCountdownNumber(number) shows the number, vShowCountdownString(key)
// the key through the translator ("$Play_Enrollment_Lupa_15" reads "Let's
// dance!"), in the text field "_root.board.value"; the board clip
// "_root.board" then shows, plays its label "pulse" and hides again after
// the delay "shown" (frames; 45 unless the movie file gives it). A number
// or text that comes while one shows replaces it and starts the time again.
// Anything else is the plain clip's. Main thread only.
#include <cstdio>
#include <cstring>

#include "game/ui/movies/movie_behaviours.h"

namespace {

const int kDefaultShownFrames = 45;

class CCountdownBehaviour : public GFxBehaviour {
public:
    void OnStart(GFxMovieView& view) override { setShown(view, false); }

    void OnFrame(GFxMovieView& view) override
    {
        if (framesLeft > 0 && --framesLeft == 0)
            setShown(view, false);
    }

    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override
    {
        if (view.FindObject(GetRoot()) == &target && argCount >= 1 && args) {
            if (std::strcmp(method, "vShowCountdownNumber") == 0 && args[0].IsNumber()) {
                char number[32];
                std::snprintf(number, sizeof number, "%d", int(args[0].GetNumber()));
                show(view, number);
                if (result)
                    result->SetUndefined();
                return true;
            }
            if (std::strcmp(method, "vShowCountdownString") == 0 && args[0].IsString()) {
                show(view, args[0].GetString());
                if (result)
                    result->SetUndefined();
                return true;
            }
        }
        return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
    }

private:
    void show(GFxMovieView& view, const char* text)
    {
        view.ShowText(MapPath("_root.board.value").c_str(), text);
        setShown(view, true);
        if (GFxObjectNode* board = view.FindObject(MapPath("_root.board").c_str()))
            board->SetFrameLabel("pulse");
        framesLeft = GetDelay(view, "shown", kDefaultShownFrames);
    }

    void setShown(GFxMovieView& view, bool shown)
    {
        if (GFxObjectNode* board = view.FindObject(MapPath("_root.board").c_str()))
            board->ApplyDisplayInfo(GFxValue::DisplayInfo(shown));
    }

    int framesLeft = 0;
};

}  // namespace

GFxBehaviour* makeCountdownBehaviour()
{
    return new CCountdownBehaviour;
}
