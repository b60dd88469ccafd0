// Tests of actors that draw through display-list callbacks: the texture
// test disc, a display list whose clip volumes see a large box around the
// origin, a camera at the origin looking down +z, a game object (so that
// actors can switch themselves off) and helpers that run a node's callback
// and read what it drew from the GX record.
#pragma once

#include "engine/game/gamebase.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "tests/engine/render/material_fixture.h"
#include "tests/engine/render/render_fixture.h"

#include <memory>
#include <vector>

class CDrawTestGame : public CGameBase {
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
};

class ActorDrawTest : public RenderMaterialTest {
protected:
    void SetUp() override
    {
        RenderMaterialTest::SetUp();
        cacheTwoDTexturesForTest();
        savedGame = gGameBase;
        game.reset(new CDrawTestGame);
        list.reset(new CDisplayList);
        resetList();
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        CMini3D::beginScene();
        GXControlClearLog();
    }
    void TearDown() override
    {
        CMini3D::endScene();
        list.reset();
        game.reset();
        gGameBase = savedGame;
        RenderMaterialTest::TearDown();
    }

    // A new frame's list; it sees the box from -500 to 500 on each axis.
    void resetList()
    {
        list->reset();
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
        list->masterClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    }
    // Runs the node's callback in the main pass of a scene of the kind,
    // in the node's frame as the views draw it.
    void drawNode(CDisplayListNode* node, int sceneKind = kSceneMain)
    {
        // As the views do: a node with its own transform sets it itself.
        const bool own = (node->flags & kNodeOwnTransform) != 0;
        const bool identity = (node->flags & kNodeIdentityTransform) != 0;
        if (!own && identity)
            CMini3D::setOrigin(CVector(0, 0, 0));
        else if (!own)
            CMini3D::setOriginAndInstance(node->position, node->orientation);
        CDisplayListScene scene;
        scene.kind = sceneKind;
        SDisplayListCallbackInfo info{};
        info.context.reset();
        info.context.renderMode = eRenderMode_Main;
        info.node = node;
        info.list = list.get();
        info.scene = &scene;
        GXControlClearLog();
        node->callback(&info);
        if (!own && !identity)
            CMini3D::instanceRestore();
    }
    // Every vertex drawn since the last clear, in order.
    static std::vector<GXControlVertex> drawnVertices()
    {
        std::vector<GXControlVertex> out;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i) {
            const GXControlDraw* d = GXControlGetDraw(i);
            for (u32 k = 0; k < d->storedVertices; ++k)
                out.push_back(d->vertices[k]);
        }
        return out;
    }
    static u32 drawnVertexCount()
    {
        u32 n = 0;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
            n += GXControlGetDraw(i)->vertexCount;
        return n;
    }

    // The program's own game object, if any, is put back afterwards.
    CGameBase* savedGame = nullptr;
    std::unique_ptr<CDrawTestGame> game;
    std::unique_ptr<CDisplayList> list;
    FastString error;
    CStrList warnings;
};
