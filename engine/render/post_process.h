// Full-screen post-processing: one object holding every post-processing
// parameter, moving script-set values toward their targets over time, and
// drawing an HDR bloom and an optional film grain after the game views
// have rendered their scenes. The base view brackets each main scene with
// beginMainScene/endMainScene. Main thread only; one object, reached
// through gPostProcessFx.
#pragma once

// The depth-of-field planes (16 bytes, as scripts see them).
struct SDOFPlanes {
    float nearStartDepth;
    float nearEndDepth;
    float farStartDepth;
    float farEndDepth;
};

// A value moved toward a target: current, value at the start of the
// transition, target.
struct SPostLerp {
    float value;
    float last;
    float desired;
    void setAll(float v) { value = last = desired = v; }
};

// The second-generation depth-of-field record; streakAlpha and streakWeight
// shape the bloom's streak quads.
struct SPostGen2Settings {
    int streakAlpha;
    float streakWeight;
    int startDistance;
    int step;
    int opacity;
};

// The game views post-processing draws over: their count and each
// window (left, top, right, bottom). Filled by the game's start-up.
struct SPostProcessViewHooks {
    int (*count)();
    void (*window)(int view, float* window4);
};
extern SPostProcessViewHooks gPostProcessViewHooks;

// All post-processing on or off.
extern bool gRenderPostProcessFX;

class CPostProcessFx
{
public:
    CPostProcessFx();

    // Whole-screen window (0, 0, PIXX, PIXY) the bloom composites into.
    float screenWindow[4];
    // Seconds left of a depth-of-field plane transition; 0 means none.
    float dofPlanesTimer;

    static bool enableDOF, enableHDR, enableFilmGrain, fastFilmGrain;
    static bool enableColorCurves, enableColorCurvesHDR, enableDistortion, tearUseStencil;
    static bool blurUseStencil, filmGrainUseStencil, enableVignette, enableFilmScratch;

    static SPostLerp exposure, emissive, saturation[2], brightThreshold, bloomIntensity;
    static SPostLerp bloomMultiplier, bloomSize, contrast, brightness;
    static SPostLerp redMin, greenMin, blueMin, redScale, greenScale, blueScale;
    static SPostLerp redMax, greenMax, blueMax, distortionAmount;
    static SPostLerp tearMinHeight, tearMaxHeight, tearMaxOffset;
    // Remaining weight of the old values in the running transition.
    static float lerpTimer;

    static SDOFPlanes dofPlanes, desiredPlanes;
    static SPostGen2Settings gen2Settings;

    static float grainSize, grainValue;
    static float vignetteAlpha, vignettePulseRate, vignettePulseAmount, vignetteTextureOffset;
    static float splotchAlpha, splotchSize, hairDirtAlpha, hairDirtSize, largeScratchAlpha, largeScratchXPos;
    static int splotchFrequency, hairDirtFrequency, largeScratchFrequency;
    static float blurAmount;

    // Back to the level-start values (registers the tweakables first).
    void reset();
    // Advances the depth-of-field transition and the value lerp by dt.
    void process(float dt);
    // Draws the bloom and film grain for every game view.
    void render();
    // Starts the back end's oversize frame-buffer mode for the main scene.
    void beginMainScene();
    // Nothing to do after the main scene.
    void endMainScene();
    void setBlurAmount(float value) { blurAmount = value; }
    // Registers the "PostProcessFx" tweakables (a registered one stays as
    // it is, so every reset may ask).
    void initDebugInfo();
    // Script registration of CPostProcessFx and SDOFPlanes.
    static void initClass();

    // Setters scripts reach; "target" ones store the desired value and
    // restart the lerp at weight 1. Those that check their arguments return
    // false after raising the script's native error.
    static void setTarget(SPostLerp& v, float target);
    static void setSaturation(float v);
    static bool setSaturationView(float v, int view);
    static void setContrast(float v);
    static void setBrightness(float v);
    static bool setBrightThreshold(float v);
    static bool setDOFSettingsGen2(int startDistance, int step, int opacity);
    void setDOFPlanes(const SDOFPlanes* info);
    void setDOFSettings(bool enable, const SDOFPlanes* info, float transitionTime);
    static void resetFilmGrainValues();
    static void resetVignetteValues();
    static void resetFilmScratchValues();

    // The passes render draws.
    void renderHDRGen2();
    static void renderFilmGrain(int destBlend, int srcBlend);
};

extern CPostProcessFx* gPostProcessFx;

// Caches the film grain texture; called by the program's start-up.
void cachePostProcessTextures();
// Fills the framework's post-processing step; called by start-up.
void installPostProcessServices();
void uninstallPostProcessServices();
