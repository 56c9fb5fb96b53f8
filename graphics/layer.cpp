/*
 * Puts each new layer into one set sorted by depth, and from that set offers the mouse to the
 * layers, draws them and drops references to dying images. Drawing reads a layer's four vertices,
 * visibility and first image, so Update has to run after a change of position, size, angle or
 * colour to carry it into the vertices. UpdateLayers walks from the smallest depth up and
 * DrawLayers from the largest down: the layer painted last is the first to get a press.
 */
#include "graphics/layer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "file/my_file.h"
#include "graphics/effect.h"
#include "graphics/image.h"
#include "graphics/input.h"
#include "graphics/texture.h"
#include "host/globals.h"
#include "host/qir.h"
#include "platform/cp932.h"
#include "script/section.h"
#include "script/var_factory.h"
#include "script/var_table.h"

// Holds plain pointers and owns none of them.
std::multiset<CLayer*, LayerLess> g_Layers;

namespace {

// Counts label calls, so that the hover pass knows when a called section may
// have changed the set under it.
unsigned g_LabelCalls = 0;

}  // namespace

// The address breaks ties in depth, so two different layers never compare equal and erase(this)
// removes exactly this layer.
bool LayerLess::operator()(const CLayer* a, const CLayer* b) const {
    if (a->m_Z != b->m_Z) return a->m_Z < b->m_Z;
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

CLayer::CLayer()
    : m_Clickable(0),
      m_Visible(true),
      m_X(0),
      m_Y(0),
      m_Z(0),
      m_Width(256),
      m_Height(256),
      m_Angle(0),
      m_Image{nullptr, nullptr},
      m_Color{0xFFFFFFFF, 0xFFFFFFFF},
      m_Label{} {
    for (LayerVertex& v : m_Vertex) v = LayerVertex{0.0f, 0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f};
    // Must come after m_Z has its value, because the set sorts by it on insertion.
    g_Layers.insert(this);
}

CLayer::~CLayer() {
    // Effects let go first, which also hides the working copies they made of this layer.
    ForgetEffectTarget(this);
    g_Layers.erase(this);
}

int CLayer::GetType() { return kTypeLayer; }

// Depth is the sort key: changed in place, it would break the set's order and later erases could
// miss the layer. A layer that was not in the set stays out.
void CLayer::SetZ(int z) {
    bool member = g_Layers.erase(this) != 0;
    m_Z = z;
    if (member) g_Layers.insert(this);
}

void CLayer::SetImage(int which, CImage* image) {
    m_Image[which & 1] = image;
    // Null only empties the slot; the size and texture coordinates stay as they were.
    if (!image) return;
    SetUV(image->m_PageX, image->m_PageY, image->m_Width, image->m_Height);
    m_Width = image->m_Width;
    m_Height = image->m_Height;
}

void CLayer::SetColor(int which, uint32_t rgb) {
    D3DCOLOR& c = m_Color[which & 1];
    c = (c & 0xFF000000u) | (rgb & 0x00FFFFFFu);
}

void CLayer::SetAlpha(int which, int alpha) {
    D3DCOLOR& c = m_Color[which & 1];
    // Only the low 8 bits count: 255 is opaque, 256 wraps to 0.
    c = (c & 0x00FFFFFFu) | ((uint32_t)(alpha & 0xFF) << 24);
}

void CLayer::SetLabel(const char* label) {
    size_t n = 0;
    while (label[n]) {
        // A two-byte character is kept or dropped whole at the cut. A lead byte right before the
        // terminator counts as one byte, so the scan cannot step over the zero.
        size_t len = IsCp932LeadByte((unsigned char)label[n]) && label[n + 1] ? 2 : 1;
        if (n + len > sizeof m_Label - 1) break;
        n += len;
    }
    std::memcpy(m_Label, label, n);
    m_Label[n] = '\0';
}

void CLayer::SetUV(int x, int y, int w, int h) {
    // Just under half a texel on the top and left edges only.
    const double offset = (double)0.000488281f;
    const float uL = (float)((double)x / 1024.0 + offset);
    const float vT = (float)((double)y / 1024.0 + offset);
    // Coordinates are fractions of a 1024-texel page: x 256 with w 256 gives a right edge of 0.5.
    const float uR = (float)((double)(x + w) / 1024.0);
    const float vB = (float)((double)(y + h) / 1024.0);
    m_Vertex[0].u = uL, m_Vertex[0].v = vT;
    m_Vertex[1].u = uR, m_Vertex[1].v = vT;
    m_Vertex[2].u = uR, m_Vertex[2].v = vB;
    m_Vertex[3].u = uL, m_Vertex[3].v = vB;
}

void CLayer::Update() {
    // The image's size replaces the layer's own, and must do so before the halves are taken.
    if (CImage* image = m_Image[0]) {
        SetUV(image->m_PageX, image->m_PageY, image->m_Width, image->m_Height);
        m_Width = image->m_Width;
        m_Height = image->m_Height;
    }
    // Halves round down: a width of 5 gives 2 on each side, so the quad is 4 wide.
    const int hw = m_Width / 2;
    const int hh = m_Height / 2;
    // 64 bits: a script may place a layer at any 32-bit position.
    const float left = (float)((int64_t)m_X - hw), right = (float)((int64_t)m_X + hw);
    const float top = (float)((int64_t)m_Y - hh), bottom = (float)((int64_t)m_Y + hh);
    m_Vertex[0].x = left, m_Vertex[0].y = top;
    m_Vertex[1].x = right, m_Vertex[1].y = top;
    m_Vertex[2].x = right, m_Vertex[2].y = bottom;
    m_Vertex[3].x = left, m_Vertex[3].y = bottom;
    if (m_Angle != 0) {
        // The remainder keeps its sign: -450 becomes -90.
        m_Angle %= 360;
        const float radians = (float)m_Angle * 0.0174532924f;
        const float s = (float)std::sin((double)radians);
        const float c = (float)std::cos((double)radians);
        // About the unrotated bottom-right corner.
        const float px = right, py = bottom;
        for (LayerVertex& v : m_Vertex) {
            const float dx = v.x - px, dy = v.y - py;
            v.x = c * dx - s * dy + px;
            // With y pointing down, a positive angle turns clockwise: at 90, the bottom-left
            // corner ends up above the pivot.
            v.y = s * dx + c * dy + py;
        }
    }
    for (LayerVertex& v : m_Vertex) v.diffuse = m_Color[0];
}

void CLayer::UpdateHover() {
    if (!m_Visible || m_Clickable == 0) return;
    const int hw = m_Width / 2, hh = m_Height / 2;
    const int64_t cx = g_Input.m_Cursor.x, cy = g_Input.m_Cursor.y, x = m_X, y = m_Y;
    // Tests the unrotated rectangle without its edges: x 100 and hw 50 accept 51 to 149.
    const bool inside = x - hw < cx && cx < x + hw && y - hh < cy && cy < y + hh;
    const D3DCOLOR colour = m_Color[inside ? 1 : 0];
    for (LayerVertex& v : m_Vertex) v.diffuse = colour;
    // State 1 is a press new in this frame; a held button, 3, calls nothing.
    if (!inside || g_Input.m_State[0] != 1 || m_Label[0] == '\0') return;
    // The called section may destroy this layer: nothing of it is used after.
    char label[sizeof m_Label];
    std::memcpy(label, m_Label, sizeof label);
    ++g_LabelCalls;
    CallSection(label, nullptr);
    // Spends the press, so the button reads as held, not newly pressed, until it is released.
    g_Input.ClearKey(0);
}

// Uses up the press on a hit, so a second call in the same frame returns false. Visibility and
// m_Clickable play no part.
bool CLayer::IsClicked() {
    if (g_Input.m_State[0] != 1) return false;
    const int hw = m_Width / 2, hh = m_Height / 2;
    if (std::abs((int64_t)g_Input.m_Cursor.x - m_X) < hw && std::abs((int64_t)g_Input.m_Cursor.y - m_Y) < hh) {
        g_Input.ClearKey(0);
        return true;
    }
    return false;
}

// The copy shares the source's images and takes its depth, hence the erase and reinsertion.
// Vertices come along, so it can be drawn without an Update.
void CLayer::CopyFrom(const CLayer& source) {
    bool member = g_Layers.erase(this) != 0;
    std::memcpy(m_Vertex, source.m_Vertex, sizeof m_Vertex);
    m_Clickable = source.m_Clickable;
    m_Visible = source.m_Visible;
    m_X = source.m_X;
    m_Y = source.m_Y;
    m_Z = source.m_Z;
    m_Width = source.m_Width;
    m_Height = source.m_Height;
    m_Angle = source.m_Angle;
    m_Image[0] = source.m_Image[0];
    m_Image[1] = source.m_Image[1];
    m_Color[0] = source.m_Color[0];
    m_Color[1] = source.m_Color[1];
    std::memcpy(m_Label, source.m_Label, sizeof m_Label);
    if (member) g_Layers.insert(this);
}

void CLayer::Save(CMyFile* file, std::vector<CVar*>& table) {
    file->WriteByte((unsigned char)(m_Clickable & 0xFF));
    for (CImage* image : m_Image) {
        // Images are stored as positions in the table, with 0xFFFF for none.
        int index = image ? IndexOfVar(table, image) : -1;
        file->WriteU16(index < 0 || index > 0xFFFF ? 0xFFFF : index);
    }
    file->WriteByte(m_Visible ? 1 : 0);
    // The low 16 bits are kept: -5 is written as 0xFFFB, which Load turns back into -5.
    file->WriteU16(m_X & 0xFFFF);
    file->WriteU16(m_Y & 0xFFFF);
    file->WriteU16(m_Z & 0xFFFF);
    file->WriteU16(m_Width & 0xFFFF);
    file->WriteU16(m_Height & 0xFFFF);
    file->WriteU16(m_Angle & 0xFFFF);
    file->WriteU32(m_Color[0]);
    file->WriteU32(m_Color[1]);
    file->WriteString(m_Label);
}

// Reads the fields in the order Save writes them; the table must already hold the images.
void CLayer::Load(CMyFile* file, std::vector<CVar*>& table) {
    m_Clickable = file->ReadByte() & 0xFF;
    for (int i = 0; i < 2; ++i) {
        unsigned index = file->ReadU16();
        // An index beyond the table names nothing, as 0xFFFF does.
        if (index == 0xFFFF || index >= table.size()) continue;
        m_Image[i] = AsImage(table[index]);
        if (CImage* image = m_Image[i]) {
            SetUV(image->m_PageX, image->m_PageY, image->m_Width, image->m_Height);
            m_Width = image->m_Width;
            m_Height = image->m_Height;
        }
    }
    m_Visible = file->ReadByte() > 0;
    // Positions, depth and angle come back signed, as they were saved.
    m_X = (int16_t)file->ReadU16();
    m_Y = (int16_t)file->ReadU16();
    // Goes through SetZ because the layer may already be in the set.
    SetZ((int16_t)file->ReadU16());
    m_Width = (int32_t)file->ReadU16();
    m_Height = (int32_t)file->ReadU16();
    m_Angle = (int16_t)file->ReadU16();
    m_Color[0] = file->ReadU32();
    m_Color[1] = file->ReadU32();
    char label[256];
    file->ReadString(label, sizeof label);
    SetLabel(label);
    // Vertices are not in the record and are rebuilt here.
    Update();
}

void UpdateLayers() {
    for (auto it = g_Layers.begin(); it != g_Layers.end();) {
        // Steps on before the call, since a called section may destroy this layer and invalidate
        // its iterator.
        CLayer* layer = *it++;
        const unsigned calls = g_LabelCalls;
        layer->UpdateHover();
        // The section just called may have made, destroyed or moved layers:
        // the pass ends here, and the press is used up anyway.
        if (g_LabelCalls != calls) return;
    }
}

void DrawLayers() {
    for (auto it = g_Layers.rbegin(); it != g_Layers.rend(); ++it) {
        CLayer* layer = *it;
        if (!layer->m_Visible) continue;
        CImage* image = layer->m_Image[0];
        // Without an image or page the quad is drawn untextured, as the fade layer is.
        IDirect3DTexture9* texture = image && image->m_Page ? image->m_Page->m_Texture : nullptr;
        g_Device->SetTexture(0, texture);
        // Two triangles fan out from vertex 0, which needs the corners in order around the quad.
        g_Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, layer->m_Vertex, sizeof(LayerVertex));
    }
}

// Changes texture coordinates and size only; the corners keep their places until the next Update.
void RefreshLayerUVs() {
    for (CLayer* layer : g_Layers) {
        CImage* image = layer->m_Image[0];
        if (!image) continue;
        layer->SetUV(image->m_PageX, image->m_PageY, image->m_Width, image->m_Height);
        layer->m_Width = image->m_Width;
        layer->m_Height = image->m_Height;
    }
}

// Destroys no layer. Those still alive stay outside the set, and their destructors then find
// nothing to erase.
void ClearLayers() { g_Layers.clear(); }

// Called from the image's destructor; clears both slots so that no layer in the set keeps a
// dangling pointer.
void ForgetLayerImage(CImage* image) {
    for (CLayer* layer : g_Layers)
        for (CImage*& shown : layer->m_Image)
            if (shown == image) shown = nullptr;
}
