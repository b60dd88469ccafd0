// The demo scene the rasteriser's golden picture and benchmark draw: the
// demo disc's placeholder model lit in perspective and a line of text in
// the disc's title font, over a cleared screen. The disc must be the DVD
// root, the texture table and scratch memory up. The sky and the water join
// this scene when they are built.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/bitfont.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_rigid.h"
#include "engine/render/render_context.h"
#include "engine/render/wiirend.h"
#include "engine/render/wiirend_internal.h"
#include "tests/support/host_file.h"

struct SDemoScene {
    CModel model;
    CBitFont font;

    // Loads the model and the font from the disc folder; false with the
    // reason.
    bool load(const HostString& disc, HostString& error)
    {
        HostBytes bytes;
        if (!readHostFile((disc + "/models/placeholder.smb").c_str(), bytes, error))
            return false;
        CInStreamMemory modelStream(bytes.data(), (int)bytes.size());
        FastString failure;
        if (!model.loadHeader(modelStream, failure) || !model.loadMeshData(modelStream, failure))
            return error = (const char*)failure, false;
        HostBytes fnt;
        if (!readHostFile((disc + "/data/title.fnt").c_str(), fnt, error))
            return false;
        CInStreamMemory fontStream(fnt.data(), (int)fnt.size());
        CStrList warnings;
        if (!font.loadFnt(fontStream, "title.fnt", failure, warnings) || !font.cache(failure, warnings))
            return error = (const char*)failure, false;
        return true;
    }
    void free() { model.freeMemory(); }

    // Draws one frame (not presented).
    void draw()
    {
        APIDLLclear(3, 0xFF203050u);
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setZoom(1.0f);
        CMini3D::setProjectionMode(0);
        CMini3D::setNearFarClippingPlane(0.5f, 100.0f);
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        CMini3D::setAmbientLight(0.25f, 0.25f, 0.3f);
        CMini3D::setLightVector(CVector(-0.5f, -0.7f, 0.5f), 0);
        CMini3D::setLightColor(1.0f, 0.9f, 0.7f, 0);
        CMini3D::setLightEnable(1);
        CMini3D::instance(CEulerAngles(0, 0.6f, 0), CVector(0, -0.5f, 2.5f));
        SRenderContext context;
        context.reset();
        model.render(nullptr, nullptr, context, SModelRenderOptions(), nullptr, 0);
        CMini3D::instanceRestore();
        font.drawText("VADIV DEMO", 40, 400, 0xFFFFE080u, 0xFF000000u);
        font.flush();
    }
};
