// The inputs of RIFX media as the data tools take them: samples from a WAV
// file (any format libsndfile reads, as 16-bit) and a marker text, one item
// a line ('#' starts a comment):
//   cue ID POSITION     a cue point (sample frames from the data start)
//   label ID TEXT...    the label of cue ID, given before (the rest of
//                       the line); one label a cue
//   loop START END      the loop, in sample frames, END inclusive
// Numbers are decimal or 0x hex. rifxtool's dump prints the same lines.
#pragma once

#include "tests/support/rifx_writer.h"

// Fills the media's rate, channels (1 or 2) and samples; false with a
// message naming the file when it cannot.
bool rifxReadWav(const HostString& path, SRifxMedia& media, HostString& error);
// Adds the text's cues, labels and loop to the media; false with
// "LINE: message" at the first bad line.
bool rifxParseMarkers(const HostVector<HostString>& lines, SRifxMedia& media, HostString& error);
// The marker text of cues, labels and a loop, in that order.
HostString rifxMarkerText(const HostVector<SRifxCue>& cues, const HostVector<SRifxLabel>& labels, bool loop,
                          uint32_t loopStart, uint32_t loopEnd);
