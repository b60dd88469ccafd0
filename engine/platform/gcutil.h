// Text layout for the console screens drawn with the ROM font: the word
// wrapper and CMessage, a text measured at font scale 1.
//
// wrapText breaks a text into lines no wider than a width and then tries
// narrower widths so that the last line does not hold a lone short word.
// A CMessage owns one private MEM2 copy of its text, or none. Main thread
// only (both use the one ROM font).
#pragma once

class CStrList;

// Passes of wrapText at most, and how each retry narrows the width.
const int kWrapTextMaxPasses = 5;
const float kWrapTextNarrowing = 0.9f;
// A retry is made while the narrowest line is narrower than this share of
// the next width.
const float kWrapTextShortLine = 0.2f;

// Breaks text into lines for the ROM font at its current scale (see the
// .cpp for the rules). Empty or null text gives no lines. A word wider than
// width on its own is fatal ("wrapText message string too long: ").
void wrapText(const char* text, CStrList& lines, float width);

class CMessage {
public:
    CMessage();
    ~CMessage();

    // Takes a copy of text and measures it; null or "" empties the record.
    // The same text again changes nothing.
    void setText(const char* text);

    float width;     // widest line in pixels at font scale 1
    float height;    // lines times the font's line spacing at scale 1
    char* text;      // private copy (MEM2), or null
    unsigned flags;  // drawing flags of the record's user; 0 at construction

private:
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;
};
