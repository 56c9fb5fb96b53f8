// Internal to the software Direct3D 9 device: the rasteriser. Pixel centres
// lie at integer coordinates, edges follow the top-left rule, colours and
// texture coordinates are interpolated (perspective-correct by rhw), texel
// centres sit at (i + 0.5) / size. Stage 0 and sampler 0 of the fixed-function
// pipeline, then the blend.
#pragma once

#include <cstdint>

#include "platform/d3d9.h"
#include "platform/d3d9/linux/device.h"

namespace qirplat::d3d {

struct Pipeline {
    // Texture of stage 0 (null: the stage reads opaque white).
    const uint8_t* texBits = nullptr;
    int texWidth = 0;
    int texHeight = 0;
    int texPitch = 0;
    bool texOpaque = false;  // X8R8G8B8: alpha reads 255
    DWORD magFilter = D3DTEXF_POINT;
    DWORD minFilter = D3DTEXF_POINT;
    DWORD addressU = D3DTADDRESS_WRAP;
    DWORD addressV = D3DTADDRESS_WRAP;
    uint32_t borderColor = 0;

    DWORD colorOp = D3DTOP_MODULATE;
    DWORD colorArg1 = D3DTA_TEXTURE;
    DWORD colorArg2 = D3DTA_CURRENT;
    DWORD alphaOp = D3DTOP_SELECTARG1;
    DWORD alphaArg1 = D3DTA_TEXTURE;
    DWORD alphaArg2 = D3DTA_CURRENT;
    uint32_t textureFactor = 0xFFFFFFFF;

    bool blend = false;
    DWORD srcBlend = D3DBLEND_ONE;
    DWORD destBlend = D3DBLEND_ZERO;
    DWORD blendOp = D3DBLENDOP_ADD;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    uint32_t alphaRef = 0;
    bool flat = false;
    DWORD cull = D3DCULL_CCW;

    // Pixels that may be written: [clipX0, clipX1) x [clipY0, clipY1).
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
};

struct RVertex {
    float x, y, rhw;
    uint32_t diffuse;
    float u, v;
};

void DrawTriangle(const Pipeline& p, PixelStore& target, const RVertex& a, const RVertex& b, const RVertex& c);
// An axis-aligned quad drawn as a fan (v0..v3); false when it is not one
// the fast path takes, and nothing was drawn.
bool DrawQuadFast(const Pipeline& p, PixelStore& target, const RVertex* v);

void FillRect(PixelStore& target, int x0, int y0, int x1, int y1, uint32_t color);

}  // namespace qirplat::d3d
