// Song descriptions: a readable text from which the song tool writes a
// song's chart XML, its marker file, the recordings of its moves and remote
// scripts that dance it. Shared by tools/songtool, the tests and the fuzz
// harness.
//
// Format (UTF-8/ASCII text; lines end with LF or CR LF; at most
// kSongDescMaxLine characters a line; '#' starts a comment to the line's
// end; words are separated by blanks):
//
//     SONGDESC 1
//     name Demo                  # chart "Demo.xml", markers "Demo.txt"
//     tempo 120                  # beats a minute (20..400)
//     measures 16                # 1..2000
//     beats 4                    # beats a measure: 2, 3 or 4 (default 4)
//     animspeed 120              # BaseAnimSpeed: the tempo the dancers'
//                                # animations were made at (0..400, default 1)
//     movie movies\Demo.bik      # BackgroundMovie
//     camera 2 3 14 15           # CameraZoom, 1-based measures
//     animation Dance_A          # one Animations entry (repeatable)
//     facial Smile 3             # FacialAnimation BASE VARIANTS (1..99,
//                                # repeatable)
//     icon Clap ui\hud\Clap.fla  # Icons entry KEY ASSET (repeatable)
//     move Clap Clap.xml 1.0 R L R L
//                                # input move KEY ASSET DIFFICULTY DIRS...
//     measure 3 anim=Dance_A move=Clap icon1=Clap lyrics1=hands-up
//
// - The header "SONGDESC 1" comes first; name, tempo and measures are
//   required; each of the single keywords at most once.
// - A move's ASSET is a plain file name (no / \ : and no leading dot): the
//   tool writes the recording under it.
// - DIRS, one per beat of the move (1..32): L R U D F B (left, right, up,
//   down, forward, back: the remote's motion) or - (no motion; that beat is
//   graded on shaking).
// - measure N (1-based, at most once per N) takes KEY=VALUE options: anim,
//   vo, event, face, move (a move key), icon1, icon1half ... icon4half (icon
//   keys), lyrics1..lyrics4, flipbook (0..99), bpm (20..400: the song's
//   tempo from this record's measure on), blend, speed (floats).
// - Names and values are 1..63 characters without < > & " or blanks.
// Errors name the line: "line 7: unknown keyword 'tempi'".
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

const int kSongDescMaxLine = 1023;
const int kSongDescMaxMeasures = 2000;
const int kSongDescMaxMoveBeats = 32;
const int kSongDescMaxMoves = 64;
const int kSongDescMaxIcons = 256;
const int kSongDescMaxAnimations = 256;
const int kSongDescMaxFacialVariants = 99;
const int kSongDescMaxName = 63;
// Remote scripts and recordings sample 60 times a second.
const int kSongDescFramesPerSecond = 60;

struct SSongDescMove {
    HostString key, asset;
    float difficulty = 1.0f;
    HostString dirs;  // one of "LRUDFB-" per beat
};

struct SSongDescMeasure {
    bool given = false;
    HostString anim, vo, event, face, move;
    HostString icons[8];
    HostString lyrics[4];
    bool hasFlipBook = false, hasBPM = false, hasBlend = false, hasSpeed = false;
    int flipBook = 0;
    float bpm = 0.0f, blend = 0.0f, speed = 0.0f;
};

struct SSongDescription {
    HostString name;
    float tempo = 0.0f;
    int measures = 0;
    int beats = 4;
    float animSpeed = 1.0f;
    HostString movie, camera;
    HostVector<HostString> animations;
    // Facial animation assets: base names and their variant counts.
    HostVector<HostString> facialNames;
    HostVector<int> facialVariants;
    HostVector<SSongDescMove> moves;
    HostVector<HostString> iconKeys, iconAssets;
    HostVector<SSongDescMeasure> measureList;  // `measures` entries
};

// Reads a description; false with "line N: ..." in error.
bool parseSongDescription(const char* text, size_t length, SSongDescription& out, HostString& error);

// The chart XML of the description.
HostString songDescChartXml(const SSongDescription& song);
// The marker file: "Measure" at each measure's first beat ("Measure3/4",
// "Measure2/4" for shorter measures), "Beat" at the others, then
// "ThisIsTheEnd" where the next measure would begin.
HostString songDescMarkers(const SSongDescription& song);
// The music has one measure for each chart record. The game dances chart
// record r in the music's measure r - 1 (0-based): the metronome counts the
// first measure marker as measure 1 and takes the record of its count, so
// record 0 comes after the last measure (the count wraps). Markers and
// remote scripts follow that; a record's bpm is the tempo of its measure.
int songDescRecordOfMusicMeasure(const SSongDescription& song, int measure);
// Song time in seconds at which the music's measure m (0-based; m ==
// measures is the end) begins.
double songDescMeasureTime(const SSongDescription& song, int measure);
// The unit vector of a direction letter; false for '-' or an unknown one.
bool songDescDirection(char letter, float out[3]);
// The recording of move index i: the move danced at the description's
// tempo, 60 samples a second over its beats plus one lead beat (the grading
// plays a recording one beat ahead: the measure's beat k is compared with
// the recording's beat k + 1). Samples are unit vectors of the beat's
// direction, zero for '-'.
HostString songDescRecording(const SSongDescription& song, int move);

enum ESongDescDance {
    eSongDescDance_Well = 0,   // moves in each beat's direction
    eSongDescDance_Wrong = 1,  // moves against it
    eSongDescDance_Still = 2,  // connects and never moves
};

// A remote script (sdk/wpad's format) for players remotes on channels
// 0..players-1 dancing the song: song time 0 falls on script frame
// startFrame; during measures with a move each frame's acceleration change
// (previous minus new) points along the nearest beat's direction (or
// against it) with length `step` g (the grading takes less than 0.6 g for
// no motion); elsewhere the remote keeps still. The acceleration starts
// again from 0 when it would pass 64 g (one frame of opposite change).
HostString songDescRemoteScript(const SSongDescription& song, ESongDescDance dance, int players, int startFrame,
                                float step);

// A button press of remote 1 (channel 0) in a remote script: the buttons
// (sdk/wpad's names joined by '+') are held from script frame `frame` for
// kSongDescPressFrames frames and then let go. The menus before and after
// a song are walked with presses.
struct SSongDescPress {
    int frame = 0;
    HostString buttons;
};
// Frames a press is held: three menu frames at two script frames each, so
// that a menu reading the remote every other frame still sees it.
const int kSongDescPressFrames = 6;

// The same with remote 1's presses merged in frame order. Outside the
// dance a pressing remote keeps the acceleration it last had; where a press
// and a press overlap the later one's buttons are held.
HostString songDescRemoteScript(const SSongDescription& song, ESongDescDance dance, int players, int startFrame,
                                float step, const HostVector<SSongDescPress>& presses);
