// Post-processing of the main scene: the brackets the base view puts
// around a main scene while the render options' post-processing byte is
// set, and the depth-of-field switch the depth scene reads.
//
// Only the brackets exist so far: the effects themselves (bloom, film
// grain, depth of field) are not built, so the object holds its switches
// and opens the oversize frame-buffer mode around the main scene. One
// object, reached through gPostProcessFx. Main thread only.
#pragma once

class CPostProcessFx
{
public:
    // Depth of field is drawn; the depth scene then draws its nodes.
    bool enableDOF = false;

    // Starts the back end's oversize frame-buffer mode for the main scene.
    void beginMainScene();
    // Nothing to do after the main scene.
    void endMainScene();
};

extern CPostProcessFx* gPostProcessFx;
