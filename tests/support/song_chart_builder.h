// Builds song charts (the XML files under "data\songs\") and song marker
// files as text, for the tests, the fuzz seeds and the song tool.
//
// Chart layout (element names case-sensitive, numbers as decimal text):
//   <Root>
//     <SongInfo> BaseAnimSpeed, NumberMeasures, BackgroundMovie, CameraZoom
//                ("a b c d", 1-based measures), ScriptedEnd </SongInfo>
//     <Animations> <Animation>name</Animation>... </Animations>
//     <FacialAnimationAssets> NumFacialAnimationsTotal,
//        <FacialAnimation BaseName="" NumVariants=""/>... </FacialAnimationAssets>
//     <InputDetection> NumberInputMoves, InputMoveFolder,
//        <InputMove Key="" Asset=""/>... </InputDetection>
//     <Icons> NumberIcons, <Icon Key="" Asset=""/>... </Icons>
//     <Measures> <Measure> Animation, VOCall, Event, FacialAnimation,
//        AnimationBlendTime, BaseAnimSpeed, InputMove, BeatIcon1,
//        BeatIcon1Half ... BeatIcon4Half, FlipBookImages, Lyrics1..4, BPM,
//        StopTime </Measure>... </Measures>
//   </Root>
// Optional parts are written only when set; counts are written as given
// (a test may declare a count that differs from the elements). One element
// a line, indented by tabs.
//
// Marker file: one marker a line, "HH:MM:SS.fff Label" and a line feed
// (the loader ignores a last line without one).
#pragma once

#include "sdk/os/hostmem.h"

#include <climits>
#include <cstdint>

// A declared count that is the number of records given.
constexpr int kChartCountOfGiven = INT_MIN;

struct SChartMeasureBuild {
    // Each text element is written when not empty; numbers when "has" is set.
    HostString animation, voCall, event, facialAnimation, inputMove;
    HostString beatIcons[8];  // BeatIcon1, BeatIcon1Half, ... BeatIcon4Half
    HostString lyrics[4];
    bool emptyLyric[4] = {false, false, false, false};  // write <LyricsN/> without text
    bool hasBlendTime = false, hasBaseAnimSpeed = false, hasFlipBook = false, hasBPM = false, hasStopTime = false;
    float blendTime = 0, baseAnimSpeed = 0, bpm = 0, stopTime = 0;
    int flipBook = 0;
};

struct SChartAssetBuild {
    HostString key, asset;
};

struct SChartFacialBuild {
    HostString baseName;
    int variants = 0;
};

struct SSongChartBuild {
    bool hasSongInfo = true;
    float baseAnimSpeed = 1.0f;
    int numberMeasures = kChartCountOfGiven;  // the measures given
    HostString backgroundMovie;  // written when not empty
    HostString cameraZoom;       // written when not empty
    HostString scriptedEnd;      // written when not empty
    bool hasAnimations = true;
    HostVector<HostString> animations;
    bool hasFacial = true;
    int numFacial = kChartCountOfGiven;  // the records given
    HostVector<SChartFacialBuild> facial;
    bool hasInputDetection = true;
    int numberInputMoves = kChartCountOfGiven;  // the records given
    HostString inputMoveFolder = "data\\inputmoves";
    HostVector<SChartAssetBuild> inputMoves;
    bool hasIcons = true;
    int numberIcons = kChartCountOfGiven;  // the records given
    HostVector<SChartAssetBuild> icons;
    bool hasMeasures = true;
    HostVector<SChartMeasureBuild> measures;
};

HostString buildSongChart(const SSongChartBuild& chart);

struct SSongMarkerBuild {
    int32_t milliseconds = 0;
    HostString label;
};

// "HH:MM:SS.fff Label\n" per marker.
HostString buildSongMarkers(const HostVector<SSongMarkerBuild>& markers);
// One marker line's time text "HH:MM:SS.fff".
HostString songMarkerTime(int32_t milliseconds);
