// The video player: picks the video implementation by file extension,
// remembers the name, sound tracks and exit delay so a video can be opened
// again after a disc error. Main thread only.
#pragma once

#include "engine/render/video.h"

// Forwards most CVideo calls to the implementation in mVideo and answers for it when there is
// none: false, zero or, from process(), -1. Callers can therefore use a player before anything is
// opened or after an open has failed. The file name, exit delay and sound tracks are kept here
// rather than in mVideo, so they do not depend on an implementation being present.
class CVideoPlayer : public CVideo {
public:
    static constexpr int kMaxSoundTracks = 16;

    CVideoPlayer() {}
    // A virtual call in a destructor runs this class's own close(), so a derived player that
    // overrides it must do its own clean-up first.
    ~CVideoPlayer() override { close(true); }

    static void initPlatformVideoFileExtensions();
    // Shared by all players; holds at most 15 characters and the terminator.
    static char defaultFileExt[16];

    bool isOpen() override { return mVideo && mVideo->isOpen(); }
    bool open(const char* name, String& error, CStrList& warnings) override;
    virtual bool open(const char* name);
    virtual bool bReOpen();
    void close(bool forget) override;
    // Zero means either the first frame or no video; ask isOpen() to tell them apart.
    unsigned getFrame() override { return mVideo ? mVideo->getFrame() : 0; }
    float getTime() override { return mVideo ? mVideo->getTime() : 0.0f; }
    unsigned getLengthInFrames() override { return mVideo ? mVideo->getLengthInFrames() : 0; }
    float getLengthInSeconds() override { return mVideo ? mVideo->getLengthInSeconds() : 0.0f; }
    bool setFrame(unsigned frame) override { return mVideo && mVideo->setFrame(frame); }
    bool setTime(float seconds) override { return mVideo && mVideo->setTime(seconds); }
    bool canSeek() override { return mVideo && mVideo->canSeek(); }
    bool isLooping() override { return mVideo && mVideo->isLooping(); }
    bool setLooping(bool looping) override { return mVideo && mVideo->setLooping(looping); }
    float getFramesPerSecond() override { return mVideo ? mVideo->getFramesPerSecond() : 0.0f; }
    bool isPaused() override { return mVideo && mVideo->isPaused(); }
    bool setPaused(bool paused) override { return mVideo && mVideo->setPaused(paused); }
    float getVolume() override { return mVideo ? mVideo->getVolume() : 0.0f; }
    bool setVolume(float volume) override { return mVideo && mVideo->setVolume(volume); }
    // No video gives -1, not 0, because the gizmo's process() takes 0 as finished and closes the
    // player.
    int process() override { return mVideo ? mVideo->process() : -1; }
    void render() override
    {
        if (mVideo)
            mVideo->render();
    }
    // Without a video, width and height are left unwritten, so callers must initialise them first.
    bool getVideoSize(int* width, int* height) override { return mVideo && mVideo->getVideoSize(width, height); }
    bool selectMaterial() override { return mVideo && mVideo->selectMaterial(); }
    void selectTextures(int y, int cr, int cb) override
    {
        if (mVideo)
            mVideo->selectTextures(y, cr, cb);
    }
    void doneUsingTextures(int y, int cr, int cb) override
    {
        if (mVideo)
            mVideo->doneUsingTextures(y, cr, cb);
    }
    bool isValid() override { return mVideo && mVideo->isValid(); }
    void setExitInputDelay(float seconds) override;
    virtual void setSoundTrack(unsigned count, const unsigned* ids);
    // Draws the current frame into special render texture n, cleared to
    // transparent black first; colour and window are kept.
    virtual void renderToTexture(int n);

    // Null while there is no implementation.
    CVideo* getVideo() const { return mVideo; }
    const char* getFileName() const { return mFileName; }

private:
    CVideo* mVideo = nullptr;
    // Room for 63 characters and the terminator; CVideoToTextureGizmo::OpenVideo() compares
    // against this name.
    char mFileName[64] = "";
    float mExitInputDelay = -1.0f;
    // With the zeroed ids below, the default is one track with id 0, not an empty list.
    unsigned mSoundTrackCount = 1;
    unsigned mSoundTracks[kMaxSoundTracks] = {};
};

extern const char kVideoFileExt_Bink[];
// The program's full-screen video player.
extern CVideoPlayer vidPlayer;
