// The menus' modal message dialog as a movie plays it.
#include "game/ui/movies/dialog_behaviour.h"
#include "game/ui/movies/movie_behaviours.h"

#include <cstdio>
#include <cstring>

namespace {

const int kDialogTextCount = 5;
const int kDefaultResultDelay = 2;
const int kDefaultClosedDelay = 1;

}  // namespace

bool CDialogBehaviour::IsDialogMethod(const char* method)
{
    return method && (std::strcmp(method, "vOpenDialog") == 0 || std::strcmp(method, "vCloseDialog") == 0);
}

void CDialogBehaviour::OnKey(GFxMovieView& view, const GFxKeyEvent& event)
{
    if (open && event.Type == GFxEvent::KeyDown && (event.KeyCode == GFxKey::Return || event.KeyCode == GFxKey::Escape))
        Answer(view, event.KeyCode == GFxKey::Return ? 0 : 1, 1);
}

bool CDialogBehaviour::OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method,
                                  const GFxValue* args, unsigned argCount, GFxValue* result)
{
    if (std::strcmp(method, "vOpenDialog") == 0) {
        open = true;
        for (int i = 0; i < kDialogTextCount; ++i) {
            char path[32];
            std::snprintf(path, sizeof path, "_root.dialog.text%d", i);
            view.MakeObject(path, true);
            const bool text = args && unsigned(i) < argCount && args[i].IsString();
            view.ShowText(path, text ? args[i].GetString() : "");
        }
        if (const char* answer = GetParam(view, "dialog_answer")) {
            int value = 0;
            if (std::sscanf(answer, "%d", &value) == 1)
                Answer(view, value, GetDelay(view, "dialog_result", kDefaultResultDelay));
        }
        if (result)
            result->SetUndefined();
        return true;
    }
    if (std::strcmp(method, "vCloseDialog") == 0) {
        if (open) {
            open = false;
            QueueCallback(view, GetDelay(view, "dialog_closed", kDefaultClosedDelay), "dialog_closed", nullptr, 0);
        }
        if (result)
            result->SetUndefined();
        return true;
    }
    return GFxBehaviour::OnInvoke(view, target, method, args, argCount, result);
}

void CDialogBehaviour::Answer(GFxMovieView& view, int answer, int delay)
{
    const GFxValue value(answer);
    QueueCallback(view, delay, "dialog_result", &value, 1);
}

GFxBehaviour* makeDialogBehaviour()
{
    return new CDialogBehaviour;
}
