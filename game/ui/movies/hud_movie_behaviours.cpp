// The dance HUD controls' movie behaviours: what plays the beat marker,
// the dance wheel, the score meter and the lyrics line in place of their
// ActionScript. Each answers the game's queries as the plain "control"
// behaviour does (hud_behaviour.h) and draws through the looks of its
// movie file:
//
// "beat" (BeatMarkerControl): the game hides the control's clip when it
//   shows it; vPlayIntro shows it again and plays "intro" on the clip
//   "_root.marker" (vPlayIntro(true): shown at rest, no animation),
//   vPlayPulse plays "pulse" there while it is up, and vPlayOutro plays
//   "outro" (which ends faded out) and ignores later pulses.
// "wheel" (VadivWheelControl): the positions "_root.pos0" to "pos5" each
//   show a move icon as the clip "posK.icon", which takes the style named
//   after the icon's movie ("Icon_Up.swf": "Icon_Up"; else "icon_blank")
//   and shows the text of the parameter "label_<that name>". vAddIconAsset
//   lists the chart's icon movies; vSetVadivIconAssetIndex(position, icon)
//   puts one; vPlayNext(icon) turns the wheel a place (each position
//   plays its label "turn") and puts the icon last. -1 and unknown icons
//   show blank.
// "meter" (ScoreMeterControl): per player p the clip "_root.meter<p>" with
//   its bar "meter<p>.bar" (vSetFill(p, 0..1) sets the bar's width as that
//   share of its width in the file) and stars "meter<p>.star0" to "star4"
//   (vSetStarsEnabled(p, n) gives the first n the style "star_on", the rest
//   "star_off"); vPulseStar(p) plays "pulse" on the meter, vPlayIntro and
//   vPlayOutro(p or -1 for all) its "intro" and "outro"; vSetNumPlayers(n)
//   hides the meters from n on.
// "lyrics" (SongLyricsControl) and "caption" (the loading screens):
//   vSetText(key) shows the key through the translator in the text field
//   the parameter "text_field" names below the root (else "dtLyric"; ""
//   clears it).
#include <cstdio>
#include <cstring>

#include "game/ui/movies/hud_behaviour.h"
#include "game/ui/movies/movie_behaviours.h"

namespace {

const int kPathBytes = 300;
const int kWheelPositions = 6;
const int kMeters = 4;
const int kStars = 5;
const int kMaxIconAssets = 64;

bool same(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

int argInt(const GFxValue* args, unsigned argCount, unsigned i, int fallback)
{
    if (!args || i >= argCount || !args[i].IsNumber())
        return fallback;
    const double n = args[i].GetNumber();
    return (n > -2147483648.0 && n < 2147483647.0) ? int(n) : fallback;
}

// The clip at the behaviour's root + suffix, made when missing.
GFxObjectNode* clipAt(GFxMovieView& view, const GFxBehaviour& behaviour, const char* suffix)
{
    char path[kPathBytes];
    std::snprintf(path, sizeof path, "%s%s", behaviour.GetRoot(), suffix);
    return view.MakeObject(path, true);
}

class CBeatMarkerBehaviour : public CControlBehaviour {
public:
    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override
    {
        const bool atRest = args && argCount > 0 && args[0].GetBool();
        if (same(method, "vPlayIntro")) {
            showClip(target, true);
            ended = false;
            if (GFxObjectNode* marker = clipAt(view, *this, ".marker")) {
                if (atRest)
                    marker->PlayTween(GFxTween());
                else
                    marker->SetFrameLabel("intro");
            }
        } else if (same(method, "vPlayOutro")) {
            ended = true;
            if (atRest)
                showClip(target, false);
            else if (GFxObjectNode* marker = clipAt(view, *this, ".marker"))
                marker->SetFrameLabel("outro");
        } else if (same(method, "vPlayPulse") && !ended) {
            if (GFxObjectNode* marker = clipAt(view, *this, ".marker"))
                marker->SetFrameLabel("pulse");
        }
        return CControlBehaviour::OnInvoke(view, target, method, args, argCount, result);
    }

private:
    // As the movie's script sets the clip's _visible.
    static void showClip(GFxObjectNode& clip, bool shown)
    {
        clip.ApplyDisplayInfo(GFxValue::DisplayInfo(shown));
        clip.SetMember("_visible", GFxValue(shown));
    }

    bool ended = false;
};

class CWheelBehaviour : public CControlBehaviour {
public:
    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override
    {
        if (same(method, "vAddIconAsset")) {
            if (args && argCount > 0 && args[0].IsString() && int(assets.size()) < kMaxIconAssets)
                assets.push_back(styleName(args[0].GetString()));
        } else if (same(method, "vSetVadivIconAssetIndex")) {
            const int position = argInt(args, argCount, 0, -1);
            if (position >= 0 && position < kWheelPositions) {
                icons[position] = argInt(args, argCount, 1, -1);
                show(view, position);
            }
        } else if (same(method, "vPlayNext")) {
            for (int k = 0; k + 1 < kWheelPositions; ++k)
                icons[k] = icons[k + 1];
            icons[kWheelPositions - 1] = argInt(args, argCount, 0, -1);
            for (int k = 0; k < kWheelPositions; ++k) {
                show(view, k);
                char suffix[32];
                std::snprintf(suffix, sizeof suffix, ".pos%d", k);
                if (GFxObjectNode* position = clipAt(view, *this, suffix))
                    position->SetFrameLabel("turn");
            }
        }
        return CControlBehaviour::OnInvoke(view, target, method, args, argCount, result);
    }

private:
    // "art\\Icon_Up.swf" -> "Icon_Up".
    static HostString styleName(const char* asset)
    {
        const char* start = asset;
        for (const char* c = asset; *c; ++c)
            if (*c == '\\' || *c == '/')
                start = c + 1;
        HostString name;
        for (const char* c = start; *c && *c != '.'; ++c) {
            const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
            name.push_back(plain ? *c : '_');
        }
        return name;
    }

    void show(GFxMovieView& view, int position)
    {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".pos%d.icon", position);
        GFxObjectNode* icon = clipAt(view, *this, suffix);
        if (!icon)
            return;
        const int index = icons[position];
        const HostString name = index >= 0 && index < int(assets.size()) ? assets[size_t(index)] : HostString();
        if (name.empty() || !ApplyStyle(view, icon, name.c_str()))
            ApplyStyle(view, icon, "icon_blank");
        const char* label = name.empty() ? nullptr : GetParam(view, ("label_" + name).c_str());
        char labelPath[kPathBytes];
        std::snprintf(labelPath, sizeof labelPath, "%s.label", icon->GetPath());
        view.ShowText(labelPath, label ? label : "");
    }

    HostVector<HostString> assets;
    int icons[kWheelPositions] = {-1, -1, -1, -1, -1, -1};
};

class CScoreMeterBehaviour : public CControlBehaviour {
public:
    void OnStart(GFxMovieView& view) override
    {
        for (int p = 0; p < kMeters; ++p) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".meter%d.bar", p);
            GFxObjectNode* bar = view.FindObject((HostString(GetRoot()) + suffix).c_str());
            fullWidth[p] = bar ? bar->GetLook().width : 0.0f;
            setFill(view, p, 0.0);
            setStars(view, p, 0);
        }
    }

    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override
    {
        const int player = argInt(args, argCount, 0, -2);
        if (same(method, "vSetNumPlayers")) {
            for (int p = 0; p < kMeters; ++p)
                if (GFxObjectNode* meter = meterClip(view, p))
                    meter->ApplyDisplayInfo(GFxValue::DisplayInfo(p < player));
        } else if (same(method, "vSetFill")) {
            if (player >= 0 && player < kMeters && args && argCount > 1 && args[1].IsNumber())
                setFill(view, player, args[1].GetNumber());
        } else if (same(method, "vSetStarsEnabled")) {
            if (player >= 0 && player < kMeters)
                setStars(view, player, argInt(args, argCount, 1, 0));
        } else if (same(method, "vPulseStar") || same(method, "vPlayIntro") || same(method, "vPlayOutro")) {
            const char* label = same(method, "vPulseStar") ? "pulse" : same(method, "vPlayIntro") ? "intro" : "outro";
            for (int p = 0; p < kMeters; ++p)
                if (player == p || player == -1 || player == -2)
                    if (GFxObjectNode* meter = meterClip(view, p))
                        meter->SetFrameLabel(label);
        }
        return CControlBehaviour::OnInvoke(view, target, method, args, argCount, result);
    }

private:
    GFxObjectNode* meterClip(GFxMovieView& view, int player) const
    {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".meter%d", player);
        return view.FindObject((HostString(GetRoot()) + suffix).c_str());
    }

    void setFill(GFxMovieView& view, int player, double fill)
    {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".meter%d.bar", player);
        GFxObjectNode* bar = view.FindObject((HostString(GetRoot()) + suffix).c_str());
        if (!bar)
            return;
        const double share = fill < 0.0 ? 0.0 : fill > 1.0 ? 1.0 : fill;
        GFxLook look;
        look.set = GFxLook::F_Width;
        look.width = float(share) * fullWidth[player];
        bar->MergeLook(look);
    }

    void setStars(GFxMovieView& view, int player, int stars)
    {
        for (int k = 0; k < kStars; ++k) {
            char suffix[48];
            std::snprintf(suffix, sizeof suffix, ".meter%d.star%d", player, k);
            GFxObjectNode* star = view.FindObject((HostString(GetRoot()) + suffix).c_str());
            if (star)
                ApplyStyle(view, star, k < stars ? "star_on" : "star_off");
        }
    }

    float fullWidth[kMeters] = {};
};

class CLyricsBehaviour : public CControlBehaviour {
public:
    bool OnInvoke(GFxMovieView& view, GFxObjectNode& target, const char* method, const GFxValue* args,
                  unsigned argCount, GFxValue* result) override
    {
        if (same(method, "vSetText")) {
            const char* key = args && argCount > 0 && args[0].IsString() ? args[0].GetString() : "";
            const char* field = GetParam(view, "text_field");
            view.ShowText((HostString(GetRoot()) + "." + (field ? field : "dtLyric")).c_str(), key);
        }
        return CControlBehaviour::OnInvoke(view, target, method, args, argCount, result);
    }
};

}  // namespace

GFxBehaviour* makeBeatMarkerBehaviour()
{
    return new CBeatMarkerBehaviour;
}

GFxBehaviour* makeWheelBehaviour()
{
    return new CWheelBehaviour;
}

GFxBehaviour* makeScoreMeterBehaviour()
{
    return new CScoreMeterBehaviour;
}

GFxBehaviour* makeLyricsBehaviour()
{
    return new CLyricsBehaviour;
}
