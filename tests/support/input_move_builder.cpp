// Move recording text (see input_move_builder.h).
#include "tests/support/input_move_builder.h"

#include <cstdio>

namespace {

// 120.0f becomes "120" and 1234567.0f becomes "1.23457e+06", so text of this form stays well
// inside the 32 characters.
HostString number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// The text goes in without escaping, which is enough for the numbers and the True or False that
// buildInputMove passes.
void element(HostString& out, int depth, const char* name, const HostString& text)
{
    out.append(size_t(depth), '\t');
    out += "<";
    out += name;
    out += ">";
    out += text;
    out += "</";
    out += name;
    out += ">\n";
}

// Needs a later close with the same depth and name. Nothing checks the pairing, so the order of
// calls in buildInputMove is what keeps the XML nested.
void open(HostString& out, int depth, const char* name)
{
    out.append(size_t(depth), '\t');
    out += "<";
    out += name;
    out += ">\n";
}

void close(HostString& out, int depth, const char* name)
{
    out.append(size_t(depth), '\t');
    out += "</";
    out += name;
    out += ">\n";
}

}  // namespace

HostString buildInputMove(const SInputMoveBuild& move)
{
    HostString out;
    open(out, 0, "Root");
    open(out, 1, "InputMoveInfo");
    element(out, 2, "SongDifficulty", number(move.songDifficulty));
    // The marker is INT_MIN, so a test can still declare 0 or -1 and have it written as given. The
    // count does not depend on hasBeatInfo: three beats with the block left out still declare 3.
    int beats = move.numberBeats == kInputMoveCountOfGiven ? int(move.beats.size()) : move.numberBeats;
    element(out, 2, "NumberBeats", hostNumber(beats));
    close(out, 1, "InputMoveInfo");
    if (move.hasBeatInfo) {
        open(out, 1, "BeatInfo");
        for (const SInputMoveBeatBuild& beat : move.beats) {
            open(out, 2, "Beat");
            // The first score stands outside the loop so that spaces fall only between scores, as
            // in "0 0 0 0".
            HostString scores = number(beat.limbScores[0]);
            for (int i = 1; i < 4; ++i)
                scores += " " + number(beat.limbScores[i]);
            element(out, 3, "LimbScore", scores);
            if (beat.hasScoreOnBeat)
                element(out, 3, "ScoreOnBeat", beat.scoreOnBeat ? "True" : "False");
            close(out, 2, "Beat");
        }
        close(out, 1, "BeatInfo");
    }
    // Without this block the header and the frames are both left out, whatever hasHeader says.
    if (move.hasAccelData) {
        open(out, 1, "WiiAccelData");
        if (move.hasHeader) {
            open(out, 2, "WiiAccelDataHeader");
            element(out, 3, "WiiRecordDataBPM", number(move.recordBPM));
            element(out, 3, "WiiRecordDataTime", number(move.recordTime));
            if (move.hasDataSize) {
                int size = move.dataSize == kInputMoveCountOfGiven ? int(move.frames.size()) : move.dataSize;
                element(out, 3, "WiiRecordDataSize", hostNumber(size));
            }
            close(out, 2, "WiiAccelDataHeader");
        }
        open(out, 2, "WiiAccelDataFrames");
        // Frames do not depend on the header. With no frames the enclosing element is still
        // written, empty.
        for (const SInputMoveFrameBuild& frame : move.frames) {
            open(out, 3, "WiiAccelDataFrame");
            element(out, 4, "BeatNumber", hostNumber(frame.beatNumber));
            element(out, 4, "AccelData", number(frame.x) + " " + number(frame.y) + " " + number(frame.z));
            close(out, 3, "WiiAccelDataFrame");
        }
        close(out, 2, "WiiAccelDataFrames");
        close(out, 1, "WiiAccelData");
    }
    close(out, 0, "Root");
    return out;
}
