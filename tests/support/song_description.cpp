// Song descriptions (see song_description.h).
#include "tests/support/song_description.h"

#include "tests/support/input_move_builder.h"
#include "tests/support/song_chart_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a line-based song description into an SSongDescription and derives four texts from it: the
// chart XML, the marker file, a move's recording and a remote script. parseSongDescription cuts
// the text into numbered lines of words, handles them keyword by keyword and checks cross
// references last. Markers and remote script share one clock: songDescRecordOfMusicMeasure picks a
// measure's record, measureTempo its tempo, and songDescMeasureTime sums the lengths. The
// generators index the measure list and the parallel name arrays without checks, so they need a
// song whose parse succeeded.
const float kMinTempo = 20.0f;
const float kMaxTempo = 400.0f;
const int kMaxFlipBook = 99;
// Remote accelerations stay within this many g: a longer run of motion
// starts again from 0 (one frame of opposite change).
const float kMaxRemoteAcc = 64.0f;

// The position is the index into a measure's icons and from there into the chart record's
// beatIcons, so this order must match the element names of the chart builder: icon2half is index
// 3, written as BeatIcon2Half.
const char* const kIconOptions[8] = {"icon1", "icon1half", "icon2", "icon2half",
                                     "icon3", "icon3half", "icon4", "icon4half"};

// The number is the 1-based line of the source text, with blank and comment lines counted.
// splitLines stores no line without words, so words[0] exists for stored lines.
struct SLine {
    int number;
    HostVector<HostString> words;
};

// Returns false so that a caller can set the message and give up in one return statement.
bool fail(HostString& error, int line, const HostString& message)
{
    error = "line " + hostNumber(line) + ": " + message;
    return false;
}

// Refuses the characters that would split a word or need escaping in XML. The cast matters where
// char is signed: without it bytes from 0x80 up would be negative and count as control characters.
bool validName(const HostString& text)
{
    if (text.empty() || text.size() > size_t(kSongDescMaxName))
        return false;
    for (char c : text)
        if (c == '<' || c == '>' || c == '&' || c == '"' || c == ' ' || c == '\t' || (unsigned char)c < 0x20)
            return false;
    return true;
}

// The whole text must be the number, so "12x" fails at the x. The test for empty text is needed
// because strtol then also stops at a terminating zero. Numbers too large for a long come back as
// the type's limit and fail the range test. On failure out keeps its value.
bool parseInt(const HostString& text, long low, long high, int& out)
{
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < low || v > high)
        return false;
    out = int(v);
    return true;
}

// The test for finite values is what stops "nan", which would pass both range comparisons because
// each is false for it.
bool parseFloat(const HostString& text, float low, float high, float& out)
{
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v) || v < low || v > high)
        return false;
    out = float(v);
    return true;
}

HostString quoted(const HostString& text)
{
    return "'" + text + "'";
}

// Splits the text into lines of words (comments and blank lines dropped).
bool splitLines(const char* text, size_t length, HostVector<SLine>& lines, HostString& error)
{
    size_t pos = 0;
    int number = 0;
    while (pos < length) {
        ++number;
        size_t end = pos;
        while (end < length && text[end] != '\n')
            ++end;
        // A carriage return before the line feed is left out, or it would stick to the last word
        // of the line.
        size_t stop = end;
        if (stop > pos && text[stop - 1] == '\r')
            --stop;
        // The limit is tested before the comment is cut off, so comment text counts towards it.
        if (stop - pos > size_t(kSongDescMaxLine))
            return fail(error, number, "line longer than " + hostNumber(kSongDescMaxLine) + " characters");
        SLine line;
        line.number = number;
        HostString word;
        for (size_t i = pos; i < stop; ++i) {
            char c = text[i];
            // A comment starts at # even inside a word: "a#b" gives the word "a".
            if (c == '#')
                break;
            // A zero byte would end the text early for strtol and strtod, which read the word as a
            // C string. One inside a comment is not noticed, as the loop has already stopped.
            if (c == 0)
                return fail(error, number, "NUL character");
            if (c == ' ' || c == '\t') {
                if (!word.empty())
                    line.words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty())
            line.words.push_back(word);
        if (!line.words.empty())
            lines.push_back(line);
        // Steps over the line feed. After a last line without one, pos ends up past length, which
        // also ends the loop.
        pos = end + 1;
    }
    return true;
}

// Returns the index of the move, or -1. Keys are unique because the parser refuses a second move
// with the same key.
int findMove(const SSongDescription& song, const HostString& key)
{
    for (size_t i = 0; i < song.moves.size(); ++i)
        if (song.moves[i].key == key)
            return int(i);
    return -1;
}

int findIcon(const SSongDescription& song, const HostString& key)
{
    for (size_t i = 0; i < song.iconKeys.size(); ++i)
        if (song.iconKeys[i] == key)
            return int(i);
    return -1;
}

// Fills the record of one measure line and queues the line, so that its move and icon keys can be
// checked once the whole text is read. An option repeated on the line replaces its earlier value.
bool parseMeasure(const SLine& line, SSongDescription& song, HostVector<SLine>& pending, HostString& error)
{
    int n = 0;
    if (line.words.size() < 2 || !parseInt(line.words[1], 1, song.measures, n))
        return fail(error, line.number, "measure needs a number from 1 to " + hostNumber(song.measures));
    // The reference stays valid throughout, since the list is sized once by 'measures' and a
    // second 'measures' line is refused. Measure numbers start at 1, list indexes at 0.
    SSongDescMeasure& m = song.measureList[size_t(n - 1)];
    if (m.given)
        return fail(error, line.number, "measure " + hostNumber(n) + " given twice");
    m.given = true;
    for (size_t w = 2; w < line.words.size(); ++w) {
        const HostString& option = line.words[w];
        // Only the first = separates, so "event=a=b" has the value "a=b". An empty value gets
        // through here and is refused by the check of its own option.
        size_t eq = option.find('=');
        if (eq == HostString::npos || eq == 0)
            return fail(error, line.number, "option " + quoted(option) + " is not KEY=VALUE");
        HostString key = option.substr(0, eq);
        HostString value = option.substr(eq + 1);
        // Points at the field of a text option, so that all of these share one name check below.
        // It stays null for numeric and unknown keys.
        HostString* text = nullptr;
        if (key == "anim") text = &m.anim;
        else if (key == "vo") text = &m.vo;
        else if (key == "event") text = &m.event;
        else if (key == "face") text = &m.face;
        else if (key == "move") text = &m.move;
        for (int i = 0; i < 8 && !text; ++i)
            if (key == kIconOptions[i]) text = &m.icons[i];
        for (int i = 0; i < 4 && !text; ++i)
            if (key == "lyrics" + hostNumber(i + 1)) text = &m.lyrics[i];
        if (text) {
            if (!validName(value))
                return fail(error, line.number, "bad value of " + key + ": " + quoted(value));
            *text = value;
        } else if (key == "flipbook") {
            if (!parseInt(value, 0, kMaxFlipBook, m.flipBook))
                return fail(error, line.number, "flipbook must be 0 to 99");
            m.hasFlipBook = true;
        } else if (key == "bpm") {
            if (!parseFloat(value, kMinTempo, kMaxTempo, m.bpm))
                return fail(error, line.number, "bpm must be 20 to 400");
            m.hasBPM = true;
        } else if (key == "blend") {
            if (!parseFloat(value, -1.0f, 100.0f, m.blend))
                return fail(error, line.number, "blend must be -1 to 100");
            m.hasBlend = true;
        } else if (key == "speed") {
            if (!parseFloat(value, -1.0f, 100.0f, m.speed))
                return fail(error, line.number, "speed must be -1 to 100");
            m.hasSpeed = true;
        } else {
            return fail(error, line.number, "unknown measure option " + quoted(key));
        }
    }
    pending.push_back(line);
    return true;
}

}  // namespace

// Clears out first, then stops at the first error with its line number in error. After a failure
// out may be partly filled and must not be used.
bool parseSongDescription(const char* text, size_t length, SSongDescription& out, HostString& error)
{
    out = SSongDescription();
    HostVector<SLine> lines;
    if (!text && length)
        return fail(error, 0, "no text");
    if (!splitLines(text, length, lines, error))
        return false;
    if (lines.empty() || lines[0].words.size() != 2 || lines[0].words[0] != "SONGDESC")
        return fail(error, lines.empty() ? 1 : lines[0].number, "the description must begin with 'SONGDESC 1'");
    if (lines[0].words[1] != "1")
        return fail(error, lines[0].number, "version " + quoted(lines[0].words[1]) + " is not 1");

    bool seen[8] = {};
    enum { kName, kTempo, kMeasures, kBeats, kAnimSpeed, kMovie, kCamera };
    HostVector<SLine> measureLines;
    for (size_t l = 1; l < lines.size(); ++l) {
        const SLine& line = lines[l];
        const HostString& keyword = line.words[0];
        const size_t args = line.words.size() - 1;
        // The two helpers are called as once, then want, so a repeated keyword is reported before
        // a wrong number of values. Both set the error themselves, and the caller only returns
        // false.
        auto once = [&](int which) {
            if (seen[which])
                return fail(error, line.number, quoted(keyword) + " given twice");
            seen[which] = true;
            return true;
        };
        auto want = [&](size_t count) {
            if (args != count)
                return fail(error, line.number,
                            quoted(keyword) + " takes " + hostNumber(long(count)) + " value" + (count == 1 ? "" : "s"));
            return true;
        };
        if (keyword == "name") {
            if (!once(kName) || !want(1))
                return false;
            if (!validName(line.words[1]))
                return fail(error, line.number, "bad name " + quoted(line.words[1]));
            out.name = line.words[1];
        } else if (keyword == "tempo") {
            if (!once(kTempo) || !want(1))
                return false;
            if (!parseFloat(line.words[1], kMinTempo, kMaxTempo, out.tempo))
                return fail(error, line.number, "tempo must be 20 to 400");
        } else if (keyword == "measures") {
            if (!once(kMeasures) || !want(1))
                return false;
            if (!parseInt(line.words[1], 1, kSongDescMaxMeasures, out.measures))
                return fail(error, line.number, "measures must be 1 to " + hostNumber(kSongDescMaxMeasures));
            // Gives each measure a default record at index number - 1, so measures without a line
            // of their own still reach the chart.
            out.measureList.assign(size_t(out.measures), SSongDescMeasure());
        } else if (keyword == "beats") {
            if (!once(kBeats) || !want(1))
                return false;
            if (!parseInt(line.words[1], 2, 4, out.beats))
                return fail(error, line.number, "beats must be 2, 3 or 4");
        } else if (keyword == "animspeed") {
            if (!once(kAnimSpeed) || !want(1))
                return false;
            if (!parseFloat(line.words[1], 0.0f, 400.0f, out.animSpeed))
                return fail(error, line.number, "animspeed must be 0 to 400");
        } else if (keyword == "movie") {
            if (!once(kMovie) || !want(1))
                return false;
            if (!validName(line.words[1]))
                return fail(error, line.number, "bad movie " + quoted(line.words[1]));
            out.movie = line.words[1];
        } else if (keyword == "camera") {
            if (!once(kCamera) || !want(4))
                return false;
            for (size_t i = 1; i <= 4; ++i) {
                int v = 0;
                if (!parseInt(line.words[i], 0, kSongDescMaxMeasures, v))
                    return fail(error, line.number, "camera takes four measure numbers");
                // The words are joined again with single spaces as they were typed, since the
                // chart wants one text of four numbers: "camera 1  4 9 12" becomes "1 4 9 12".
                out.camera += (i > 1 ? " " : "") + line.words[i];
            }
        } else if (keyword == "animation") {
            if (!want(1))
                return false;
            if (!validName(line.words[1]))
                return fail(error, line.number, "bad animation " + quoted(line.words[1]));
            if (out.animations.size() >= size_t(kSongDescMaxAnimations))
                return fail(error, line.number, "more than " + hostNumber(kSongDescMaxAnimations) + " animations");
            out.animations.push_back(line.words[1]);
        } else if (keyword == "facial") {
            if (!want(2))
                return false;
            int variants = 0;
            if (!validName(line.words[1]))
                return fail(error, line.number, "bad facial animation " + quoted(line.words[1]));
            if (!parseInt(line.words[2], 1, kSongDescMaxFacialVariants, variants))
                return fail(error, line.number, "facial variants must be 1 to " + hostNumber(kSongDescMaxFacialVariants));
            if (out.facialNames.size() >= size_t(kSongDescMaxAnimations))
                return fail(error, line.number, "more than " + hostNumber(kSongDescMaxAnimations) + " facial animations");
            // Names and variant counts are parallel arrays; both must grow together, as the chart
            // step reads them by one index.
            out.facialNames.push_back(line.words[1]);
            out.facialVariants.push_back(variants);
        } else if (keyword == "icon") {
            if (!want(2))
                return false;
            if (!validName(line.words[1]) || !validName(line.words[2]))
                return fail(error, line.number, "bad icon key or asset");
            if (findIcon(out, line.words[1]) >= 0)
                return fail(error, line.number, "icon " + quoted(line.words[1]) + " given twice");
            if (out.iconKeys.size() >= size_t(kSongDescMaxIcons))
                return fail(error, line.number, "more than " + hostNumber(kSongDescMaxIcons) + " icons");
            out.iconKeys.push_back(line.words[1]);
            out.iconAssets.push_back(line.words[2]);
        } else if (keyword == "move") {
            // Four values mean at least one direction, so dirs is never empty in a parsed move.
            // The remote script takes a remainder by its length, which would otherwise be a
            // division by zero.
            if (args < 4)
                return fail(error, line.number, "move takes KEY ASSET DIFFICULTY and a direction per beat");
            SSongDescMove move;
            move.key = line.words[1];
            move.asset = line.words[2];
            if (!validName(move.key) || !validName(move.asset))
                return fail(error, line.number, "bad move key or asset");
            // The tool writes the recording under this name: a plain file name.
            if (move.asset.find_first_of("/\\:") != HostString::npos || move.asset[0] == '.')
                return fail(error, line.number, "move asset " + quoted(move.asset) + " must be a plain file name");
            if (findMove(out, move.key) >= 0)
                return fail(error, line.number, "move " + quoted(move.key) + " given twice");
            if (!parseFloat(line.words[3], 0.0f, 1.0f, move.difficulty))
                return fail(error, line.number, "difficulty must be 0 to 1");
            if (args - 3 > size_t(kSongDescMaxMoveBeats))
                return fail(error, line.number, "more than " + hostNumber(kSongDescMaxMoveBeats) + " beats");
            for (size_t i = 4; i < line.words.size(); ++i) {
                const HostString& d = line.words[i];
                // Only the return value is of use here; the vector is scratch. The rest mark '-'
                // needs its own test because songDescDirection returns false for it.
                float v[3];
                if (d.size() != 1 || (d[0] != '-' && !songDescDirection(d[0], v)))
                    return fail(error, line.number, "direction " + quoted(d) + " is not one of L R U D F B -");
                move.dirs += d[0];
            }
            if (out.moves.size() >= size_t(kSongDescMaxMoves))
                return fail(error, line.number, "more than " + hostNumber(kSongDescMaxMoves) + " moves");
            out.moves.push_back(move);
        } else if (keyword == "measure") {
            // The record list has no entries until 'measures' has been read, and parseMeasure
            // checks its number against that count.
            if (out.measures <= 0)
                return fail(error, line.number, "'measures' must come before 'measure'");
            if (!parseMeasure(line, out, measureLines, error))
                return false;
        } else {
            return fail(error, line.number, "unknown keyword " + quoted(keyword));
        }
    }
    // A missing keyword has no line of its own, so the last line with words is reported.
    int last = lines.back().number;
    if (!seen[kName])
        return fail(error, last, "no 'name'");
    if (!seen[kTempo])
        return fail(error, last, "no 'tempo'");
    if (!seen[kMeasures])
        return fail(error, last, "no 'measures'");
    // Keys that measures refer to must exist (moves and icons may come after
    // the measures that use them).
    for (const SLine& line : measureLines) {
        int n = 0;
        // This cannot fail: parseMeasure accepted the same word against the same measure count, so
        // n is from 1 to out.measures.
        parseInt(line.words[1], 1, out.measures, n);
        const SSongDescMeasure& m = out.measureList[size_t(n - 1)];
        if (!m.move.empty() && findMove(out, m.move) < 0)
            return fail(error, line.number, "unknown move " + quoted(m.move));
        for (const HostString& icon : m.icons)
            if (!icon.empty() && findIcon(out, icon) < 0)
                return fail(error, line.number, "unknown icon " + quoted(icon));
    }
    return true;
}

// The vector is cleared before the letter is looked at, so '-' and unknown letters leave zeros and
// return false. Left and right are -x and +x, down and up -y and +y, forward and back -z and +z.
bool songDescDirection(char letter, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    switch (letter) {
    case 'L': out[0] = -1.0f; return true;
    case 'R': out[0] = 1.0f; return true;
    case 'U': out[1] = 1.0f; return true;
    case 'D': out[1] = -1.0f; return true;
    case 'F': out[2] = -1.0f; return true;
    case 'B': out[2] = 1.0f; return true;
    default: return false;
    }
}

// Leaves the declared counts at their defaults, so they equal the number of records written.
// Animation names, moves and icons keep the order of the description.
HostString songDescChartXml(const SSongDescription& song)
{
    SSongChartBuild chart;
    chart.baseAnimSpeed = song.animSpeed;
    chart.backgroundMovie = song.movie;
    chart.cameraZoom = song.camera;
    chart.animations = song.animations;
    for (size_t i = 0; i < song.facialNames.size(); ++i) {
        SChartFacialBuild facial;
        facial.baseName = song.facialNames[i];
        facial.variants = song.facialVariants[i];
        chart.facial.push_back(facial);
    }
    for (const SSongDescMove& move : song.moves) {
        SChartAssetBuild record;
        record.key = move.key;
        record.asset = move.asset;
        chart.inputMoves.push_back(record);
    }
    for (size_t i = 0; i < song.iconKeys.size(); ++i) {
        SChartAssetBuild record;
        record.key = song.iconKeys[i];
        record.asset = song.iconAssets[i];
        chart.icons.push_back(record);
    }
    // Records go out in their own order, not in the order the music uses them; the shift by one is
    // applied only where times are worked out.
    for (const SSongDescMeasure& m : song.measureList) {
        SChartMeasureBuild record;
        record.animation = m.anim;
        record.voCall = m.vo;
        record.event = m.event;
        record.facialAnimation = m.face;
        record.inputMove = m.move;
        for (int i = 0; i < 8; ++i)
            record.beatIcons[i] = m.icons[i];
        for (int i = 0; i < 4; ++i)
            record.lyrics[i] = m.lyrics[i];
        record.hasFlipBook = m.hasFlipBook;
        record.flipBook = m.flipBook;
        record.hasBPM = m.hasBPM;
        record.bpm = m.bpm;
        record.hasBlendTime = m.hasBlend;
        record.blendTime = m.blend;
        record.hasBaseAnimSpeed = m.hasSpeed;
        record.baseAnimSpeed = m.speed;
        chart.measures.push_back(record);
    }
    return buildSongChart(chart);
}

namespace {

// Tempo of the music's measure m: the metronome takes each record's tempo
// as the record's measure begins, so the last record up to m's that sets
// one, else the song's.
float measureTempo(const SSongDescription& song, int m)
{
    float tempo = song.tempo;
    // Starts from 0 each time because a tempo lasts until another record changes it. In a song of
    // four measures at tempo 120 with bpm=150 on measure 3, list index 2, music measure 0 runs at
    // 120 and music measure 1, which uses that record, and those after it at 150.
    for (int k = 0; k <= m; ++k) {
        const SSongDescMeasure& record = song.measureList[size_t(songDescRecordOfMusicMeasure(song, k))];
        if (record.hasBPM)
            tempo = record.bpm;
    }
    return tempo;
}

}  // namespace

// Music measure m, counted from 0, uses the record after its own: with four measures, 0, 1, 2 and
// 3 use records 1, 2, 3 and 0. So the first record serves the last measure. The test for zero
// measures avoids a division by zero.
int songDescRecordOfMusicMeasure(const SSongDescription& song, int measure)
{
    return song.measures > 0 ? (measure + 1) % song.measures : 0;
}

// Gives the start of a music measure in seconds; passing song.measures gives the end of the song,
// and larger numbers give the same. With four beats at tempo 120 each measure lasts 2 s, so
// measure 3 starts at 6 s.
double songDescMeasureTime(const SSongDescription& song, int measure)
{
    double t = 0.0;
    for (int m = 0; m < measure && m < song.measures; ++m)
        t += double(song.beats) * 60.0 / double(measureTempo(song, m));
    return t;
}

HostString songDescMarkers(const SSongDescription& song)
{
    HostVector<SSongMarkerBuild> markers;
    const char* measureLabel = song.beats == 4 ? "Measure" : (song.beats == 3 ? "Measure3/4" : "Measure2/4");
    for (int m = 0; m < song.measures; ++m) {
        double start = songDescMeasureTime(song, m);
        double beat = 60.0 / double(measureTempo(song, m));
        for (int b = 0; b < song.beats; ++b) {
            SSongMarkerBuild marker;
            // Each time is rounded from the exact start, so rounding errors do not add up. At
            // tempo 130 the beats of the first measure fall at 0, 462, 923 and 1385 ms, where
            // adding 462 each time would reach 1386.
            marker.milliseconds = int32_t(std::lround((start + b * beat) * 1000.0));
            marker.label = b == 0 ? measureLabel : "Beat";
            markers.push_back(marker);
        }
    }
    // The end marker sits where the measure after the last one would begin.
    SSongMarkerBuild end;
    end.milliseconds = int32_t(std::lround(songDescMeasureTime(song, song.measures) * 1000.0));
    end.label = "ThisIsTheEnd";
    markers.push_back(end);
    return buildSongMarkers(markers);
}

// Runs at the song's own tempo and ignores tempo changes in measures. An index outside the move
// list gives an empty text.
HostString songDescRecording(const SSongDescription& song, int moveIndex)
{
    SInputMoveBuild build;
    if (moveIndex < 0 || size_t(moveIndex) >= song.moves.size())
        return HostString();
    const SSongDescMove& move = song.moves[size_t(moveIndex)];
    const int beats = int(move.dirs.size());
    const double beatLength = 60.0 / double(song.tempo);
    build.songDifficulty = move.difficulty;
    build.recordBPM = song.tempo;
    for (int k = 0; k < beats; ++k) {
        SInputMoveBeatBuild beat;
        // A rest stays in the list of beats, so that later beats keep their places, but is not
        // scored.
        beat.scoreOnBeat = move.dirs[size_t(k)] != '-';
        build.beats.push_back(beat);
    }
    // One lead beat, then the move's beats.
    const double length = double(beats + 1) * beatLength;
    // With four directions at tempo 120 this is five beats of 0.5 s, so 2.5 s.
    build.recordTime = float(length);
    const int frames = int(std::lround(length * kSongDescFramesPerSecond));
    int lastBeat = -1;
    for (int f = 0; f < frames; ++f) {
        double t = double(f) / kSongDescFramesPerSecond;
        // The measure's beat k sits at recording beat k + 1.
        int k = int(std::floor(t / beatLength + 0.5)) - 1;
        // Rounding to the nearest beat gives -1 in the first half of the lead beat and can give
        // beats in the last half beat. Both are moved to the nearest real direction, so the first
        // direction already runs through the lead beat.
        if (k < 0) k = 0;
        if (k >= beats) k = beats - 1;
        float v[3] = {0.0f, 0.0f, 0.0f};
        // The result can be ignored: for a rest the vector is left at zero, which is the frame
        // wanted.
        songDescDirection(move.dirs[size_t(k)], v);
        SInputMoveFrameBuild frame;
        // The small addition keeps a frame that lies exactly on a beat from falling into the beat
        // before through rounding in the division.
        int whole = int(std::floor(t / beatLength + 1e-9));
        // Only the first frame of a beat carries its number, counted from 1; the others carry 0.
        // As lastBeat starts at -1, frame 0 gets number 1.
        frame.beatNumber = whole != lastBeat ? whole + 1 : 0;
        lastBeat = whole;
        frame.x = v[0];
        frame.y = v[1];
        frame.z = v[2];
        build.frames.push_back(frame);
    }
    return buildInputMove(build);
}

HostString songDescRemoteScript(const SSongDescription& song, ESongDescDance dance, int players, int startFrame,
                                float step)
{
    return songDescRemoteScript(song, dance, players, startFrame, step, HostVector<SSongDescPress>());
}

// Writes the connect lines first, then the samples in frame order. All players get the same
// motion, but only remote 0 gets the buttons. The player count is held to 1 to 4, and a negative
// start frame becomes 0.
HostString songDescRemoteScript(const SSongDescription& song, ESongDescDance dance, int players, int startFrame,
                                float step, const HostVector<SSongDescPress>& presses)
{
    if (players < 1) players = 1;
    if (players > 4) players = 4;
    if (startFrame < 0) startFrame = 0;
    HostString out = "WPADSCRIPT 1\n";
    for (int p = 0; p < players; ++p)
        out += "0 " + hostNumber(p) + " connect core\n";

    // The dance: one acceleration a frame from startFrame on (none when
    // keeping still).
    HostVector<float> dance3;
    if (dance != eSongDescDance_Still) {
        const double end = songDescMeasureTime(song, song.measures);
        // Rounded up, and the loop includes the last frame, so the samples reach at least the end
        // of the last measure.
        const int frames = int(std::ceil(end * kSongDescFramesPerSecond));
        float acc[3] = {0.0f, 0.0f, 0.0f};
        int measure = 0;
        for (int f = 0; f <= frames; ++f) {
            double t = double(f) / kSongDescFramesPerSecond;
            // The beat nearest to t and the measure it belongs to.
            while (measure + 1 < song.measures && songDescMeasureTime(song, measure + 1) <= t)
                ++measure;
            double beat = 60.0 / double(measureTempo(song, measure));
            double start = songDescMeasureTime(song, measure);
            int m = measure;
            int b = int(std::floor((t - start) / beat + 0.5));
            // Close to the end of a measure the nearest beat is the first of the next: with four
            // beats of 0.5 s, 1.8 s after the start gives b = 4, so beat 0 of the next measure.
            // Only m moves on, because measure must still follow the time t.
            if (b >= song.beats && m + 1 < song.measures) {
                ++m;
                b = 0;
            }
            // There is no next measure after the last one, so its final beat lasts until the end.
            if (b >= song.beats) b = song.beats - 1;
            float d[3] = {0.0f, 0.0f, 0.0f};
            const SSongDescMeasure& record = song.measureList[size_t(songDescRecordOfMusicMeasure(song, m))];
            int moveIndex = record.move.empty() ? -1 : findMove(song, record.move);
            bool moving = false;
            if (moveIndex >= 0) {
                const HostString& dirs = song.moves[size_t(moveIndex)].dirs;
                // A move shorter than the measure is repeated: "LR" over four beats gives L, R, L,
                // R. A rest returns false, and the acceleration then stays as it is.
                moving = songDescDirection(dirs[size_t(b) % dirs.size()], d);
            }
            if (moving) {
                // A wrong dance makes the opposite change on the same frames.
                float sign = dance == eSongDescDance_Wrong ? -1.0f : 1.0f;
                bool wrap = false;
                // The sum keeps growing while a direction lasts, since the motion is in the change
                // from frame to frame. With step 2 and R, x runs -2, -4 and so on to -64 on the
                // 32nd frame; the 33rd would be -66 and is written as 0.
                for (int i = 0; i < 3; ++i) {
                    // change = previous - new, so new = previous - change.
                    acc[i] -= sign * step * d[i];
                    wrap = wrap || std::fabs(acc[i]) > kMaxRemoteAcc;
                }
                // Resets all axes together when one passes the limit.
                if (wrap)
                    acc[0] = acc[1] = acc[2] = 0.0f;
            }
            for (int i = 0; i < 3; ++i)
                dance3.push_back(acc[i]);
        }
    }
    // The list holds three floats a frame. It is empty for a still dance, so the merge loop below
    // is skipped and only button samples are written.
    const int danceFrames = int(dance3.size() / 3);

    // Remote 1's presses: held kSongDescPressFrames frames, then let go (a
    // sample without buttons) unless another press holds that frame.
    struct SPressFrame {
        int frame;
        HostString buttons;  // empty: let go
    };
    HostVector<SPressFrame> pressFrames;
    for (const SSongDescPress& press : presses) {
        // Press frames count from the start of the script, not from startFrame, so a press may
        // come before the dance.
        if (press.frame < 0 || press.buttons.empty())
            continue;
        // Runs one step past the held frames, and that last step is the release. A press at frame
        // 100 is held up to 99 + kSongDescPressFrames and let go on the frame after.
        for (int k = 0; k <= kSongDescPressFrames; ++k) {
            const int frame = press.frame + k;
            const HostString buttons = k < kSongDescPressFrames ? press.buttons : HostString();
            bool found = false;
            for (SPressFrame& at : pressFrames) {
                if (at.frame == frame) {
                    // A press outweighs a release; the later press wins.
                    if (!buttons.empty())
                        at.buttons = buttons;
                    found = true;
                }
            }
            // Adding only frames not yet listed keeps one entry per frame, which the merge below
            // relies on as it takes a single entry for each dance frame.
            if (!found)
                pressFrames.push_back(SPressFrame{frame, buttons});
        }
    }
    // No two entries share a frame, so it does not matter that std::sort may reorder equal ones.
    std::sort(pressFrames.begin(), pressFrames.end(),
              [](const SPressFrame& a, const SPressFrame& b) { return a.frame < b.frame; });

    // Both merged in frame order; outside the dance a remote keeps the
    // acceleration it had.
    char line[200];
    size_t nextPress = 0;
    float held[3] = {0.0f, 0.0f, 0.0f};
    // Writes a button sample for a frame without a dance sample. It repeats the held acceleration,
    // so the press itself adds no motion; a still dance leaves the acceleration out.
    auto emitPress = [&](const SPressFrame& at) {
        const HostString keys = at.buttons.empty() ? HostString() : " buttons=" + at.buttons;
        if (dance == eSongDescDance_Still)
            std::snprintf(line, sizeof line, "%d 0 sample%s\n", at.frame, keys.c_str());
        else
            std::snprintf(line, sizeof line, "%d 0 sample%s acc=%.4f,%.4f,%.4f\n", at.frame, keys.c_str(),
                          double(held[0]), double(held[1]), double(held[2]));
        out += line;
    };
    for (int f = 0; f < danceFrames; ++f) {
        const int frame = startFrame + f;
        // Only entries before startFrame are written here, with the acceleration still 0, because
        // from then on each dance frame uses up its own entry.
        while (nextPress < pressFrames.size() && pressFrames[nextPress].frame < frame)
            emitPress(pressFrames[nextPress++]);
        HostString keys;
        // A press on a dance frame is added to remote 0's sample instead of getting a line of its
        // own. A release adds nothing, as a sample without buttons lets go, but its entry must
        // still be passed over.
        if (nextPress < pressFrames.size() && pressFrames[nextPress].frame == frame) {
            if (!pressFrames[nextPress].buttons.empty())
                keys = " buttons=" + pressFrames[nextPress].buttons;
            ++nextPress;
        }
        for (int i = 0; i < 3; ++i)
            held[i] = dance3[size_t(f) * 3 + size_t(i)];
        for (int p = 0; p < players; ++p) {
            std::snprintf(line, sizeof line, "%d %d sample%s acc=%.4f,%.4f,%.4f\n", frame, p,
                          p == 0 ? keys.c_str() : "", double(held[0]), double(held[1]), double(held[2]));
            out += line;
        }
    }
    // Writes the presses left after the dance, with its last acceleration, or all of them when
    // there is no dance.
    while (nextPress < pressFrames.size())
        emitPress(pressFrames[nextPress++]);
    return out;
}
