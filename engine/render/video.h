// A playing video: the interface the video player and the video screens use.
// Main thread only.
#pragma once

#include "engine/core/qmstring.h"

class CStrList;

class CVideo {
public:
    virtual ~CVideo() {}
    virtual bool isOpen() = 0;
    virtual bool open(const char* name, String& error, CStrList& warnings) = 0;
    virtual void close(bool forget) = 0;
    virtual unsigned getFrame() = 0;
    virtual float getTime() = 0;
    virtual unsigned getLengthInFrames() = 0;
    virtual float getLengthInSeconds() = 0;
    virtual bool setFrame(unsigned frame) = 0;
    virtual bool setTime(float seconds) = 0;
    virtual bool canSeek() = 0;
    virtual bool isLooping() = 0;
    virtual bool setLooping(bool looping) = 0;
    virtual float getFramesPerSecond() = 0;
    virtual bool isPaused() = 0;
    virtual bool setPaused(bool paused) = 0;
    virtual float getVolume() = 0;
    virtual bool setVolume(float volume) = 0;
    // -1 not open, 0 ended, 1 a new frame is ready, 2 waiting for the next.
    virtual int process() = 0;
    virtual void render() = 0;
    virtual bool getVideoSize(int* width, int* height) = 0;
    virtual bool selectMaterial() = 0;
    virtual void selectTextures(int stageY, int stageCr, int stageCb) = 0;
    virtual void doneUsingTextures(int stageY, int stageCr, int stageCb) = 0;
    virtual bool isValid() = 0;
    virtual void setExitInputDelay(float) {}
};
