// Builds move recordings (the XML files under "data\inputmoves\") as text,
// for the tests, the fuzz seeds and the song tool.
//
// Layout (element names case-sensitive, one element a line, tab-indented):
//   <Root>
//     <InputMoveInfo> <SongDifficulty>f</SongDifficulty>
//                     <NumberBeats>n</NumberBeats> </InputMoveInfo>
//     <BeatInfo> <Beat> <LimbScore>a b c d</LimbScore>
//                       <ScoreOnBeat>True|False</ScoreOnBeat> </Beat>... </BeatInfo>
//     <WiiAccelData>
//       <WiiAccelDataHeader> <WiiRecordDataBPM>f</WiiRecordDataBPM>
//          <WiiRecordDataTime>f</WiiRecordDataTime>
//          <WiiRecordDataSize>n</WiiRecordDataSize> </WiiAccelDataHeader>
//       <WiiAccelDataFrames> <WiiAccelDataFrame> <BeatNumber>n</BeatNumber>
//          <AccelData>x y z</AccelData> </WiiAccelDataFrame>... </WiiAccelDataFrames>
//     </WiiAccelData>
//   </Root>
// Floats are written with "%g" of six significant digits. Counts are
// written as given, so a test may declare more or fewer than it lists.
#pragma once

#include "sdk/os/hostmem.h"

#include <climits>
#include <cstdint>

// A declared count that is the number of records given.
constexpr int kInputMoveCountOfGiven = INT_MIN;

struct SInputMoveBeatBuild {
    float limbScores[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool scoreOnBeat = true;
    bool hasScoreOnBeat = true;
};

struct SInputMoveFrameBuild {
    int32_t beatNumber = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct SInputMoveBuild {
    float songDifficulty = 1.0f;
    int numberBeats = kInputMoveCountOfGiven;  // the beats given
    bool hasBeatInfo = true;
    HostVector<SInputMoveBeatBuild> beats;
    bool hasAccelData = true;
    bool hasHeader = true;
    float recordBPM = 120.0f;
    float recordTime = 0.0f;
    bool hasDataSize = true;
    int dataSize = kInputMoveCountOfGiven;  // the frames given
    HostVector<SInputMoveFrameBuild> frames;
};

HostString buildInputMove(const SInputMoveBuild& move);
