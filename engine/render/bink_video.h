// A video played by the video kit (sdk/video): opening by disc path, frames
// on time, looping, the exit input delay and the kit's frame planes.
#pragma once

#include "engine/render/video.h"
#include "sdk/video/bink.h"
#include "sdk/video/bink_textures.h"

class CBinkVideo : public CVideo {
public:
    CBinkVideo() {}
    ~CBinkVideo() override { close(false); }

    bool isOpen() override { return mBink != nullptr; }
    bool open(const char* name, String& error, CStrList& warnings) override;
    virtual bool openWII(const char* name, String& error, CStrList& warnings);
    void close(bool forget) override;
    unsigned getFrame() override { return mBink ? mBink->FrameNum : 0; }
    float getTime() override;
    unsigned getLengthInFrames() override { return mBink ? mBink->Frames : 0; }
    float getLengthInSeconds() override;
    bool setFrame(unsigned frame) override;
    bool setTime(float seconds) override;
    bool canSeek() override { return false; }
    bool isLooping() override { return mLooping; }
    bool setLooping(bool looping) override
    {
        mLooping = looping;
        return true;
    }
    float getFramesPerSecond() override;
    bool isPaused() override { return mPaused; }
    bool setPaused(bool paused) override;
    float getVolume() override { return mVolume; }
    bool setVolume(float volume) override;
    int process() override;
    void render() override;
    bool getVideoSize(int* width, int* height) override;
    bool selectMaterial() override;
    void selectTextures(int stageY, int stageCr, int stageCb) override;
    void doneUsingTextures(int, int, int) override {}
    bool isValid() override { return mBink != nullptr; }
    void setExitInputDelay(float seconds) override { mExitInputDelay = seconds; }

    // The frame's planes (null when not open).
    const BINKFRAMEBUFFERS* getFrameBuffers() const { return mTextures ? &mTextures->bink_buffers : nullptr; }

    // The frame's textures (null when not open).
    const BINKTEXTURESET* getTextureSet() const { return mTextures; }

    // The disc path a name opens: "/" + name without extension, "\" as "/", + ".bik".
    static void makeDiscPath(const char* name, char* path, int size);

private:
    // A read error on the handle closes the video and checks the disc; true
    // when the video is still open.
    bool checkReadError();

    bool mDelayStarted = false;
    float mExitInputDelay = -1.0f;
    float mRemainingDelay = -1.0f;
    bool mPaused = false;
    HBINK mBink = nullptr;
    BINKTEXTURESET* mTextures = nullptr;
    float mVolume = 1.0f;
    bool mLooping = false;
    bool mBackgroundReading = false;
};

// The handle of the video opened last, null after its close.
extern HBINK gBink;
