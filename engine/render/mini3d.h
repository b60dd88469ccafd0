// The renderer's immediate-mode front end (the least version: the frame
// end). CMini3D is a class of static members used as a namespace.
// gFrameNumber counts completed frames; code that must work once per frame
// reads it.
#pragma once

extern int gFrameNumber;

class CMini3D {
public:
    // Ends the frame and presents it: the idle work (controller poll,
    // asynchronous loads, thread reclaiming), then the back end's buffer
    // swap through the render API table (which polls the reset button).
    static void toggle();
};
