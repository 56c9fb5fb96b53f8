/*
 * Packs image rectangles into shared texture pages. AllocTexture asks the pages in list order and
 * adds one when none has room; a page cuts the request out of its first free rectangle that is
 * large enough, and Free hands it back and joins neighbours. The textures are in the default pool,
 * so they are released before a device reset and created again after it. The page objects and
 * their rectangle lists outlive that, which keeps every placement valid although the pixels are
 * gone.
 */
#include "graphics/texture.h"

#include "host/globals.h"
#include "platform/d3dx9.h"
#include "script/data.h"

std::vector<CManageTexture*> g_TexturePages;

namespace {

constexpr RECT kWholePage = {0, 0, CManageTexture::kSize, CManageTexture::kSize};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

CManageTexture::CManageTexture() : m_Texture(nullptr), m_Surface(nullptr) {
    CreateTexture();
    g_Device->ColorFill(m_Surface, nullptr, 0);
    m_FreeRects.push_back(kWholePage);
}

CManageTexture::~CManageTexture() { ReleaseTexture(); }

void CManageTexture::CreateTexture() {
    if (D3DXCreateTexture(g_Device, kSize, kSize, D3DX_DEFAULT, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                          &m_Texture) != D3D_OK ||
        !m_Texture) {
        m_Texture = nullptr;
        throw CExecException("テクスチャの作成に失敗しました");
    }
    if (m_Texture->GetSurfaceLevel(0, &m_Surface) != D3D_OK || !m_Surface) {
        m_Surface = nullptr;
        // When the constructor throws, the destructor does not run, so the texture must be
        // released here.
        ReleaseTexture();
        throw CExecException("テクスチャの作成に失敗しました");
    }
}

void CManageTexture::ReleaseTexture() {
    if (m_Surface) {
        m_Surface->Release();
        m_Surface = nullptr;
    }
    if (m_Texture) {
        m_Texture->Release();
        m_Texture = nullptr;
    }
}

bool CManageTexture::Alloc(int w, int h, int& x, int& y) {
    for (size_t i = 0; i < m_FreeRects.size(); ++i) {
        // A copy, because the erase and the push_backs below would leave a reference dangling.
        RECT f = m_FreeRects[i];
        if (f.right - f.left < w || f.bottom - f.top < h) continue;
        x = f.left;
        y = f.top;
        m_FreeRects.erase(m_FreeRects.begin() + (long)i);
        // The rest is split in two: a strip to the right with the full height, and a piece below
        // only as wide as the request. Taking 100 x 50 from an empty page leaves {100, 0, 1024,
        // 1024} and {0, 50, 100, 1024}. An exact fit in one direction adds no empty rectangle.
        if (w != f.right - f.left) m_FreeRects.push_back(RECT{x + w, y, f.right, f.bottom});
        if (h != f.bottom - f.top) m_FreeRects.push_back(RECT{x, y + h, x + w, f.bottom});
        m_UsedRects.push_back(RECT{x, y, x + w, y + h});
        return true;
    }
    return false;
}

void CManageTexture::Free(int x, int y, int w, int h) {
    const RECT r = {x, y, x + w, y + h};
    for (size_t i = 0; i < m_UsedRects.size(); ++i) {
        if (!SameRect(m_UsedRects[i], r)) continue;
        m_FreeRects.push_back(r);
        m_UsedRects.erase(m_UsedRects.begin() + (long)i);
        // Merging joins only edges that match exactly and can leave a page in pieces, so an empty
        // page starts again as one rectangle.
        if (m_UsedRects.empty()) m_FreeRects.assign(1, kWholePage);
        while (MergeFree()) {
        }
        return;
    }
}

bool CManageTexture::MergeFree() {
    for (size_t a = 0; a < m_FreeRects.size(); ++a) {
        for (size_t b = 0; b < m_FreeRects.size(); ++b) {
            if (a == b) continue;
            RECT& A = m_FreeRects[a];
            const RECT& B = m_FreeRects[b];
            // B must touch A on the right or below. Both orders of a pair are tried, so left and
            // upper neighbours are found too: {0, 0, 100, 50} and {100, 0, 300, 50} become {0, 0,
            // 300, 50}.
            if (A.top == B.top && A.bottom == B.bottom && A.right == B.left) {
                A.right = B.right;
            } else if (A.left == B.left && A.right == B.right && A.bottom == B.top) {
                A.bottom = B.bottom;
            } else {
                continue;
            }
            m_FreeRects.erase(m_FreeRects.begin() + (long)b);
            // The erase shifts the indices, so the caller starts a new search for the next pair.
            return true;
        }
    }
    return false;
}

CManageTexture* AllocTexture(int w, int h, int& x, int& y) {
    // No page could ever hold it: the search below would make pages forever.
    if (w < 1 || h < 1 || w > CManageTexture::kSize || h > CManageTexture::kSize)
        throw CExecException("テクスチャに収まらない大きさです %d x %d", w, h);
    if (g_TexturePages.empty()) g_TexturePages.push_back(new CManageTexture);
    while (true) {
        for (CManageTexture* page : g_TexturePages)
            if (page->Alloc(w, h, x, y)) return page;
        // The size check above ensures that a fresh page has room, so the next round returns.
        g_TexturePages.push_back(new CManageTexture);
    }
}

void ReleaseTexturePages() {
    for (CManageTexture* page : g_TexturePages) page->ReleaseTexture();
}

void RestoreTexturePages() {
    for (CManageTexture* page : g_TexturePages)
        if (!page->m_Texture) page->CreateTexture();
}

void DestroyTexturePages() {
    while (!g_TexturePages.empty()) {
        delete g_TexturePages.back();
        g_TexturePages.pop_back();
    }
}
