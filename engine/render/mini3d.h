// CMini3D: the renderer's immediate-mode front end.
//
// Every member is static: the class is a namespace of state (camera, window,
// view stack, render states, lights, fog) and operations. It reaches the
// hardware only through the render API table (renderapi.h): setters store
// their value and forward it through the table; with no active back end
// (APImode 0) most forwards are skipped and only the state is kept.
//
// Thread rule: drawing belongs to the graphics owner (currentOwnerThread).
// Outside thread-safe mode ownership is set by acquireThreadOwnership and
// released by releaseThreadOwnership; in thread-safe mode lockMutex makes
// its caller the owner until the matching unlockMutex.
//
// The view stack holds the camera (entry 0) and at most four nested
// instances above it; pushes and pops must balance. gFrameNumber counts
// completed frames; code that must work once per frame reads it.
#pragma once

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/render/vertex_desc.h"
#include "sdk/os/os.h"

class CActor;
class CMatrix;
class CXForm;
class CStrList;
class String;
struct SAPITexture;
struct SAPITextureFormat;
struct SRenderStats;
struct textureStruct;

extern int gFrameNumber;
extern int gTextureFrame;
// The combined polygon flags of the last primitive.
extern int gPolyFlag;
// The alpha byte of the constant colour.
extern int gOpacity;
// The fog colour as 0x00RRGGBB.
extern unsigned int theFogColor32;
// Set while mirrored geometry is drawn: cull modes 0 and 1 swap.
extern bool g_bInvertCullMode;
// Inclusive integer window bounds (right and bottom one less than the float
// corners).
extern int winX1, winY1, winX2, winY2;

// One level of the view stack: the camera seen from an instance's frame.
struct SViewStack {
    // World-to-camera, row-vector: rotation rows 0-2 with column 0 times
    // zoomX and column 1 times zoomY, translation in row 3.
    float matrix[4][4];
    // The camera position in this level's frame.
    CVector position;
    // The same transform without the zoom (what the back end gets).
    float scaled[4][4];
};

// A frustum side plane in camera space: unit normal into the frustum, and
// its distance.
struct SClipPlane {
    float x, y, z, d;
};

// Bone palette of a skinned mesh: a count and that many bone indices.
struct SBonePalette {
    int count;
    int indices[1];
};

enum EZoomMethod { eZoom_Default = 0, eZoom_Horizontal = 1, eZoom_Vertical = 2 };

// Clip code bits.
enum EClipCode {
    eClip_Right = 1,
    eClip_Left = 2,
    eClip_Top = 4,
    eClip_Bottom = 8,
    eClip_Near = 0x10,
    eClip_Far = 0x20,
};

// Polygon flag bits the back end reads.
enum EPolyFlag {
    ePoly_Fog = 0x08,
    ePoly_Blend = 0x20,
    ePoly_DepthTest = 0x40,
    ePoly_DepthWrite = 0x80,
    ePoly_BlendOn = 0x122,  // what blendFlag adds
};

class CMini3D
{
public:
    static constexpr int kViewStackSize = 10;
    static constexpr int kMaxInstances = 4;
    static constexpr int kMaxLights = 8;
    static constexpr int kMaxBones = 55;
    static constexpr int kTempVertexBufferSize = 131072;
    static constexpr int kSoftwareVertices = 10;

    // ---- Frame, start-up and ownership ----
    static bool init();
    static void kill();
    static bool setAcceleration(String& error);
    static void restoreVideoMode();
    static void setValidStates();
    static void beginScene();
    static void endScene();
    static void finishDMA();
    static void toggle();
    static void clear(int flags);
    static bool isOkToRender();
    static void acquireThreadOwnership();
    static void releaseThreadOwnership();
    static void beginThreadsafe();
    static void endThreadsafe();
    static bool lockMutex();
    static void unlockMutex();
    static void* alloc32(int blocks);
    static void free32(void* block);

    static OSMutex mutex;
    static bool threadSafeMode;
    static OSThread* currentOwnerThread;
    static OSThread* defaultOwnerThread;
    static SRenderStats stats;
    static void* tempVertexBuffer;
    static void* vertexListAlloc;
    static STLVertex* vertexList;

    // ---- Camera, window and view stack ----
    static void setViewPosition(const CVector& position);
    static void setViewOrientation(const CEulerAngles& angles);
    static void setViewOrientation(const CMatrix& m);
    static CEulerAngles getViewOrientation();
    static void getViewOrientation(CMatrix* out);
    static CVector getViewVector();
    static void setZoom(float zoom, EZoomMethod method = eZoom_Default);
    static void setFocalLength(float focalLength, EZoomMethod method = eZoom_Default);
    static void setZoomValues(float zx, float zy);
    static float getPixelAspectRatio();
    static void setNearFarClippingPlane(float nearZ, float farZ);
    static void setProjectionMode(int mode);
    static void setWindow(float x1, float y1, float x2, float y2);
    static void getWindow(float* x1, float* y1, float* x2, float* y2);
    static void getExternalFrameBufferSize(float* x, float* y);
    static void setCustomClipPlaneEnable(int plane, bool enable);
    static void setCustomClipPlane(int plane, const CVector& normal, float distance);

    static void instance(const CMatrix& m, const CVector& pos, bool invert);
    static void instance(const CEulerAngles& angles, const CVector& pos);
    static void instance(const CXForm& xform);
    static void translate(const CVector& v);
    static void setOriginAndInstance(const CVector& origin, const CMatrix& m);
    static void instanceRestore();
    static void setOrigin(const CVector& origin);
    static CVector getOrigin();
    static void loadMatrix();
    static void gen4x4(SViewStack* entry);

    static void rotatePoint(const float* point, STVertex* out);
    static unsigned char returnCode(const float* point);
    static float rotateZ(const float* point);
    static float getPixelHeight(float size, const float* point);
    static float getScreenHeightPercent(CActor* actor);
    static bool checkSphereVis(const float* centre, float radius);
    static const float* getObjectToWorldMatrix();
    static const float* getWorldToObjectMatrix();
    static void setWorldToLightMatrix(const float* worldToLight, const float* projection, float nearZ, float farZ);
    static const float* getObjectToLightMatrixWithProjection();
    static void getOrientationForCubeMapFace(int face, CMatrix* out);

    static SViewStack viewStack[kViewStackSize];
    static SViewStack* vptr;
    static int iptr;
    static float vx, vy, vz;
    static float vp, vh, vb;
    static float vm1, vm2, vm3, vm4, vm5, vm6, vm7, vm8, vm9;
    static float im1, im2, im3, im4, im5, im6, im7, im8, im9;
    static float zoomX, zoomY, invAspect1, invAspect2;
    static float nearClip, farClip;
    static int projectionMode;
    static SClipPlane rightClipPlane, leftClipPlane, topClipPlane, botClipPlane;
    static float winX1, winY1, winX2, winY2;
    static float screenSizeX, screenSizeY, screenCenterX, screenCenterY;
    static int wideScreenFlag;
    static int inCubeMapRender, renderToTextureFlag, inShadowMapRender;
    static int matricesValid;
    static float objectToWorld4x4[16];
    static float worldToObject4x4[16];
    static float objectToLightWithProjection4x4[16];
    static float worldToLightWithProjection4x4[16];
    static const CVector cubeFaceDirectionTable[6];
    static int newMatrixFlag;
    static bool textureTransformActive;
    static float depthBias;
    static int customClipPlaneMask;

    // ---- Render states, colour, lights and clipping ----
    static void setSrcBlend(int blend);
    static void setDestBlend(int blend);
    static void setAlphaRef(int ref);
    static void setAlphaCompareFunc(int func);
    static void setZCmpFunc(int func);
    static void setDepthBias(float bias);
    static void setFillMode(int mode);
    static void setCullMode(int mode);
    static void setMaxSpecularPower(float power);
    static void setShaderGPRAllocation(int split);
    static void setOpacity(float opacity);
    static void setFog(int r, int g, int b, float start, float end, float maxValue);
    static unsigned int getFogColor();
    static void setupFlags();

    static void setRGB(float r, float g, float b);
    static void setARGB(float a, float r, float g, float b);
    static void setRGB(unsigned int rgb);
    static void setARGB(unsigned int argb);
    static void getARGB(float* a, float* r, float* g, float* b);

    static void setAmbientLight(float r, float g, float b);
    static void getAmbientLight(float* r, float* g, float* b);
    static void setLightVector(const CVector& direction, int index);
    static CVector getLightVector(int index);
    static void setLightColor(float r, float g, float b, int index);
    static void getLightColor(float* r, float* g, float* b, int index);
    static bool isLightActive(int index);
    static void setLightEnable(int enable);
    static void setSelfIlluminationColor(float r, float g, float b);
    static void setOmniLight(const CVector& position, float radius, float r, float g, float b);
    static void setOmniLight(const CVector& position, float radius, unsigned int rgb);
    static CVector getOmniPosObjectSpace();
    static void lightPoint(const SVertex* v, float* colour);

    static void enableClipping();
    static void disableClipping();
    static int getClipEnable();
    static bool setClipping(const CVector& min, const CVector& max);
    static bool setClippingWithFog(const CVector& min, const CVector& max);

    static int srcBlend, destBlendFlag, blendFlag, fogFlag;
    static int polyFlag, basePolyFlag;
    static int alphaRef, alphaCmpFunc, zCmpFunc, fillMode, cullMode;
    static int mtb;
    static float constantColorA, constantColorR, constantColorG, constantColorB;
    static unsigned int constantColorARGB;
    static float fogMin, fogMax, fogMaxValue, fogRed, fogGreen, fogBlue;
    static float ambientRed, ambientGreen, ambientBlue;
    static CVector iLightDir[kMaxLights];
    static float lightRed[kMaxLights], lightGreen[kMaxLights], lightBlue[kMaxLights];
    static int useLighting;
    static CVector wOmniPos, bOmniPos;
    static int clipFlag;
    static int saveCullMode, saveSrcBlend, saveDestBlend, saveAlphaCompareFunc;
    static float saveFogMin, saveFogMax, saveFogMaxValue;
    static unsigned int saveFogColor;
    static int saveLightEnable, savePolyType;
    static bool allowMaterialRenderStateChanges;

    // ---- Primitives and 2D ----
    static void polyList(const SVertex* v, int count, const unsigned short* indices, int tris);
    static void polyList(const SD3DLVertex* v, int count, const unsigned short* indices, int tris);
    static void polyList(const SD3DTLVertex* v, int count, const unsigned short* indices, int tris);
    static void polyList(const SVertexBasis* v, int count, const unsigned short* indices, int tris);
    static void quadList(const CVertexDesc* desc, const void* vertices, int count);
    static void lineList(const SD3DLVertex* v, int count, bool strip);
    static void lineList(const SD3DTLVertex* v, int count, bool strip);
    static void line(const CVector& a, const CVector& b);
    static void line(int x1, int y1, int x2, int y2);
    static void boxFill(int x1, int y1, int x2, int y2);
    static void boxOutline(int x1, int y1, int x2, int y2);
    static void drawSprite(const int* source, const int* destination, int flags);
    static float getNext2DZ();
    static void setBoneMatrixPalette(const CXForm* bones, int boneCount, const SBonePalette* palette,
                                     const CVector* boneOrigins);
    static void setLastBoneMatrixPalette(const CXForm* bones, int boneCount, const SBonePalette* palette,
                                         const CVector* boneOrigins);

    static float z2d;
    static float theBoneList[kMaxBones][3][4];
    static int boneCount;
    static int boneCacheID;

    // ---- Texture stages and render targets (mini3d_targets.cpp) ----
    // Each forwards to its render API entry (skipped when the entry is
    // empty). The stage cache (currentSlot, texture.h) spares the back end
    // repeated selections; every texture-table or render-target change
    // empties it, so the next selection always reaches the back end.
    static constexpr int kRenderTextureHandles = 64;
    static constexpr int kRenderCubeMapHandles = 16;

    // Selects a cached texture into a stage (fatal when it is not cached).
    static void texture(textureStruct* texture, int stage);
    static void disableTextureStage(int stage);
    static void invalidateTextureStage(int stage);
    static void invalidateAllTextureStages();
    static void selectWhiteTexture(int stage);
    static void selectWhiteTexture() { selectWhiteTexture(0); }
    static void selectBlackTexture(int stage);
    static void selectBlackCubeTexture(int stage);
    static void getWhiteTexture(textureStruct* out);
    static void cache2DTextures();
    static void resetTextureCache();
    static void initTextureHeap();
    static void createSpecialTextures();
    static void freeSpecialTextures();
    static void setDefaultMaterialStates();
    // Select stock material 0 ("stock\white_diffuse") or 1
    // ("stock\white_self_illuminated") (material.cpp).
    static void selectWhiteDiffuseMaterial();
    static void selectWhiteSelfIlluminatedMaterial();
    static void setMultiTextureBlend(int blend);
    static void setTextureClamp(int mode, int stage);
    static void setTextureFilterMode(int mode, int stage);
    // No matrix and a negative index clear every transform.
    static void setTextureTransform(const float* matrix, int index);
    static int selectDynamicTexture(int number, int stage);
    // One bracket at a time: fatal when already open (begin) or not open
    // (end).
    static void beginRenderToTexture(int number, int arg);
    static void endRenderToTexture();
    static void selectRenderTexture(int number, int stage);
    // All four coordinates 0: the current window.
    static void copyBackBufferToRenderTexture(int number, float x1, float y1, float x2, float y2, int blend);
    // Debugging view: the render texture as a 256 x 256 square at the
    // window's top left.
    static void renderRenderTextureToScreen(int number);
    static void endCubeMapRender();
    static void endShadowMapRender();
    static void endShadowCubeRender();

    static int renderToTextureNumber;
    static int inShadowCubeRender;
    // The special-texture record's render targets as texture-table handles.
    static textureStruct renderTextureList[kRenderTextureHandles];
    static textureStruct cubeMapList[kRenderCubeMapHandles];

    // ---- Texture table (texture.h) ----
    static bool cacheTexture(textureStruct* texture, String& error, CStrList& warnings);
    static void cacheTextureUngracefully(textureStruct* texture);
    static void releaseTexture(textureStruct* texture);
    static void removeTextureFromCache(textureStruct* texture);
    static bool isTextureInCache(textureStruct* texture);
    static bool isTextureLoaded(textureStruct* texture);
    static bool getTextureFormat(textureStruct* texture, SAPITextureFormat* out);
    static bool cacheTextureHeader(SAPITextureFormat* format, textureStruct* texture, String& error,
                                   CStrList& warnings);
    static bool cacheTextureHeader(textureStruct* texture);
    static void loadStreamingTexture(textureStruct* texture, unsigned char* data);
    static void freeStreamingTexture(textureStruct* texture);
    static void memoryTexture(textureStruct* texture, const SAPITexture& data);
    static void suspendManagedTextureCacheIO(bool suspend);

private:
    static void pushInstance(const float m[3][3], const CVector& position);
    static void primitiveStart(int vertices, int polygons);
    static void sendConstantColor();
};

// Saves the camera on construction and puts it back on destruction.
class CSaveMini3DCamera
{
public:
    CSaveMini3DCamera();
    ~CSaveMini3DCamera();

private:
    float vx, vy, vz;
    float vm[9];
    int projectionMode;
    float zoomX, zoomY, nearClip, farClip;
};

// Holds the renderer's mutex for a scope. In thread-safe mode a loading
// thread may draw at the same time: changes the main thread makes to state
// that drawing reads (the texture table, a font) go under this lock. Outside
// that mode it does nothing, as lockMutex.
class CMini3DLock
{
public:
    CMini3DLock() : locked(CMini3D::lockMutex()) {}
    ~CMini3DLock()
    {
        if (locked)
            CMini3D::unlockMutex();
    }
    CMini3DLock(const CMini3DLock&) = delete;
    CMini3DLock& operator=(const CMini3DLock&) = delete;

private:
    bool locked;
};

// Single-member state savers.
class CSavePolyType
{
public:
    CSavePolyType() : saved(CMini3D::polyFlag) {}
    ~CSavePolyType() { CMini3D::polyFlag = saved; }

private:
    int saved;
};

class CSaveFogEnable
{
public:
    CSaveFogEnable() : saved(CMini3D::fogFlag) {}
    ~CSaveFogEnable() { CMini3D::fogFlag = saved; }

private:
    int saved;
};

class CSaveDestBlend
{
public:
    CSaveDestBlend() : saved(CMini3D::destBlendFlag) {}
    ~CSaveDestBlend() { CMini3D::setDestBlend(saved); }

private:
    int saved;
};

// The cull mode (CMini3D's, not the editor renderer's CSaveCullMode).
class CSaveMini3DCullMode
{
public:
    CSaveMini3DCullMode() : saved(CMini3D::cullMode) {}
    // setCullMode swaps 0 and 1 while mirrored geometry is drawn: hand it
    // the value that comes out as the saved one.
    ~CSaveMini3DCullMode() { CMini3D::setCullMode(g_bInvertCullMode && (saved == 0 || saved == 1) ? 1 - saved : saved); }

private:
    int saved;
};

class CSaveMultiTextureBlend
{
public:
    CSaveMultiTextureBlend() : saved(CMini3D::mtb) {}
    ~CSaveMultiTextureBlend() { CMini3D::setMultiTextureBlend(saved); }

private:
    int saved;
};

// The 2D layer and the system font of the immediate layer: nothing to do.
void init2d();
void kill2d();
