// Song chart and marker file text (see song_chart_builder.h).
#include "tests/support/song_chart_builder.h"

#include <cstdio>

namespace {

// Turns filled-in build records into chart XML and marker text, wholly in memory. buildSongChart
// walks the sections in a fixed order and passes each element to one CChartWriter, which collects
// the lines in its out string. Values are escaped on the way through, element and attribute names
// are not, so names must be plain literals. Marker text takes a separate path, in which
// buildSongMarkers formats each time with songMarkerTime. The records' contents are not checked,
// so inconsistent charts can be written on purpose.
const char* const kChartBeatIconNames[8] = {"BeatIcon1", "BeatIcon1Half", "BeatIcon2", "BeatIcon2Half",
                                            "BeatIcon3", "BeatIcon3Half", "BeatIcon4", "BeatIcon4Half"};

// Text with the XML special characters escaped.
HostString chartEscaped(const HostString& text)
{
    HostString out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// %g keeps six significant digits and drops trailing zeros: 1.0f becomes "1", 123.4567f becomes
// "123.457" and 1234567.0f becomes "1.23457e+06".
HostString chartNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// Keeps no stack of open elements: the caller must pair open and close with the same name and
// depth, since depth only sets the number of tabs.
class CChartWriter {
public:
    void open(int depth, const char* name) { line(depth, HostString("<") + name + ">"); }
    void close(int depth, const char* name) { line(depth, HostString("</") + name + ">"); }
    void text(int depth, const char* name, const HostString& value)
    {
        line(depth, HostString("<") + name + ">" + chartEscaped(value) + "</" + name + ">");
    }
    void empty(int depth, const char* name) { line(depth, HostString("<") + name + "/>"); }
    void number(int depth, const char* name, int value) { text(depth, name, hostNumber(value)); }
    void number(int depth, const char* name, float value) { text(depth, name, chartNumber(value)); }
    // Both attribute values are escaped, quotes included, because a raw quote would end the
    // attribute early.
    void asset(int depth, const char* name, const char* a, const HostString& va, const char* b, const HostString& vb)
    {
        line(depth, HostString("<") + name + " " + a + "=\"" + chartEscaped(va) + "\" " + b + "=\"" +
                        chartEscaped(vb) + "\"/>");
    }
    HostString out;

private:
    void line(int depth, const HostString& s)
    {
        out.append(size_t(depth), '\t');
        out += s;
        out += "\n";
    }
};

// The marker value is INT_MIN, so 0 and small negative counts can still be declared. With three
// records given, a declared 5 writes 5 and kChartCountOfGiven writes 3.
int countOr(int declared, size_t given)
{
    return declared != kChartCountOfGiven ? declared : int(given);
}

}  // namespace

// A cleared section flag drops the whole section, but NumberMeasures is still taken from the
// measures given even when hasMeasures is off.
HostString buildSongChart(const SSongChartBuild& c)
{
    CChartWriter w;
    w.open(0, "Root");
    if (c.hasSongInfo) {
        w.open(1, "SongInfo");
        w.number(2, "BaseAnimSpeed", c.baseAnimSpeed);
        w.number(2, "NumberMeasures", countOr(c.numberMeasures, c.measures.size()));
        if (!c.backgroundMovie.empty())
            w.text(2, "BackgroundMovie", c.backgroundMovie);
        if (!c.cameraZoom.empty())
            w.text(2, "CameraZoom", c.cameraZoom);
        if (!c.scriptedEnd.empty())
            w.text(2, "ScriptedEnd", c.scriptedEnd);
        w.close(1, "SongInfo");
    }
    if (c.hasAnimations) {
        w.open(1, "Animations");
        for (const HostString& a : c.animations)
            w.text(2, "Animation", a);
        w.close(1, "Animations");
    }
    if (c.hasFacial) {
        w.open(1, "FacialAnimationAssets");
        w.number(2, "NumFacialAnimationsTotal", countOr(c.numFacial, c.facial.size()));
        for (const SChartFacialBuild& f : c.facial)
            w.asset(2, "FacialAnimation", "BaseName", f.baseName, "NumVariants", hostNumber(f.variants));
        w.close(1, "FacialAnimationAssets");
    }
    if (c.hasInputDetection) {
        w.open(1, "InputDetection");
        w.number(2, "NumberInputMoves", countOr(c.numberInputMoves, c.inputMoves.size()));
        w.text(2, "InputMoveFolder", c.inputMoveFolder);
        for (const SChartAssetBuild& m : c.inputMoves)
            w.asset(2, "InputMove", "Key", m.key, "Asset", m.asset);
        w.close(1, "InputDetection");
    }
    if (c.hasIcons) {
        w.open(1, "Icons");
        w.number(2, "NumberIcons", countOr(c.numberIcons, c.icons.size()));
        for (const SChartAssetBuild& i : c.icons)
            w.asset(2, "Icon", "Key", i.key, "Asset", i.asset);
        w.close(1, "Icons");
    }
    if (c.hasMeasures) {
        w.open(1, "Measures");
        for (const SChartMeasureBuild& m : c.measures) {
            w.open(2, "Measure");
            // The table's order is the order of the elements written. It holds references into m,
            // so it must not outlive this pass of the loop.
            const struct {
                const char* name;
                const HostString& value;
            } texts[] = {{"Animation", m.animation},
                         {"VOCall", m.voCall},
                         {"Event", m.event},
                         {"FacialAnimation", m.facialAnimation}};
            for (const auto& t : texts)
                if (!t.value.empty())
                    w.text(3, t.name, t.value);
            if (m.hasBlendTime)
                w.number(3, "AnimationBlendTime", m.blendTime);
            if (m.hasBaseAnimSpeed)
                w.number(3, "BaseAnimSpeed", m.baseAnimSpeed);
            if (!m.inputMove.empty())
                w.text(3, "InputMove", m.inputMove);
            // Even indexes are whole beats and odd ones half beats: index 5 is BeatIcon3Half.
            for (int i = 0; i < 8; ++i)
                if (!m.beatIcons[i].empty())
                    w.text(3, kChartBeatIconNames[i], m.beatIcons[i]);
            if (m.hasFlipBook)
                w.number(3, "FlipBookImages", m.flipBook);
            // Each lyric line has three outcomes: an empty element when emptyLyric is set, even if
            // there is text; the text when there is some; otherwise no element.
            for (int i = 0; i < 4; ++i) {
                const HostString name = "Lyrics" + hostNumber(i + 1);
                if (m.emptyLyric[i])
                    w.empty(3, name.c_str());
                else if (!m.lyrics[i].empty())
                    w.text(3, name.c_str(), m.lyrics[i]);
            }
            if (m.hasBPM)
                w.number(3, "BPM", m.bpm);
            if (m.hasStopTime)
                w.number(3, "StopTime", m.stopTime);
            w.close(2, "Measure");
        }
        w.close(1, "Measures");
    }
    w.close(0, "Root");
    return w.out;
}

// Negative times become 0. For 3723004 ms the divisions give 1 h, 2 min, 3 s and 4 ms, so
// "01:02:03.004". Hours wrap at 100 to keep the field two digits wide.
HostString songMarkerTime(int32_t ms)
{
    if (ms < 0)
        ms = 0;
    const int32_t hours = ms / 3600000;
    const int32_t minutes = ms / 60000 % 60;
    const int32_t seconds = ms / 1000 % 60;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", int(hours % 100), int(minutes), int(seconds),
                  int(ms % 1000));
    return text;
}

// Markers keep the order given, without sorting. Labels are copied as they are, so a line feed in
// one would split its line.
HostString buildSongMarkers(const HostVector<SSongMarkerBuild>& markers)
{
    HostString out;
    for (const SSongMarkerBuild& m : markers)
        out += songMarkerTime(m.milliseconds) + " " + m.label + "\n";
    return out;
}
