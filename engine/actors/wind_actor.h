// CWindActor: wind that blows along a heading and pitch with a strength
// between a least and a greatest magnitude. The level's global wind
// (gWind) is one; the level set lets it process every frame and scripts
// steer it. What actors feel of it comes from getWindVel.
//
// The global wind is created by installWindServices at start-up and lives
// as long as the program. Main thread only.
#pragma once

#include "engine/entity/actor.h"

class CWindActor : public CActor
{
public:
    // Angles in radians (heading about the vertical axis from +z toward
    // +x, pitch up from the horizontal plane); magnitudes in feet per
    // second.
    void setHeading(float angle) { heading = angle; }
    void setPitch(float angle) { pitch = angle; }
    void setMagnitudeMax(float magnitude) { magnitudeMax = magnitude; }
    void setMagnitudeMin(float magnitude) { magnitudeMin = magnitude; }

    // Moves the strength toward the next gust: it swings between the least
    // and greatest magnitude over kGustPeriod seconds.
    void process(float dt) override;
    // The wind's velocity (the same everywhere); true.
    bool getWindVel(const CVector& point, CVector* velocity) const;

    float heading = 0;
    float pitch = 0;
    float magnitudeMin = 0;
    float magnitudeMax = 0;
    // Seconds into the gust cycle.
    float gustTime = 0;

    static constexpr float kGustPeriod = 4.0f;
};

extern CWindActor* gWind;

// Creates the global wind (once) and fills the game loop's wind entries.
void installWindServices();
