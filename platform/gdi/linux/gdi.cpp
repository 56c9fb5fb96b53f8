// GDI's object handles: memory device contexts and fonts. Handles are
// numbers looked up in one table, so a stale or foreign handle is refused
// instead of being followed.
#include "platform/gdi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/linux/font.h"

namespace {

using qirplat::gdi::Font;

enum class Kind { Dc, Font };

struct Object {
    Kind kind;
    std::shared_ptr<Font> font;  // Kind::Font
    uintptr_t selected = 0;      // Kind::Dc: the font handle selected into it
    int selectCount = 0;         // Kind::Font: DCs it is selected into
    bool deletePending = false;  // Kind::Font: deleted while selected
    bool stock = false;          // never deleted
};

std::mutex g_Mutex;
std::unordered_map<uintptr_t, Object> g_Objects;
uintptr_t g_NextHandle = 0x1000;
uintptr_t g_StockFont = 0;

uintptr_t Add(Object obj) {
    uintptr_t h = g_NextHandle;
    g_NextHandle += 4;
    g_Objects.emplace(h, std::move(obj));
    return h;
}

Object* Find(uintptr_t h, Kind kind) {
    auto it = g_Objects.find(h);
    return it != g_Objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

// The font a new DC starts with, as GDI's stock system font.
uintptr_t StockFont() {
    if (g_StockFont) return g_StockFont;
    LOGFONTA lf{};
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::shared_ptr<Font> font = Font::Create(lf);
    if (!font) return 0;
    Object obj{Kind::Font, std::move(font)};
    obj.stock = true;
    g_StockFont = Add(std::move(obj));
    return g_StockFont;
}

void Deselect(Object& dc) {
    auto it = g_Objects.find(dc.selected);
    dc.selected = 0;
    if (it == g_Objects.end() || it->second.kind != Kind::Font) return;
    if (--it->second.selectCount == 0 && it->second.deletePending) g_Objects.erase(it);
}

std::shared_ptr<Font> SelectedFont(HDC hdc) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    Object* dc = Find(reinterpret_cast<uintptr_t>(hdc), Kind::Dc);
    if (!dc) return nullptr;
    Object* font = Find(dc->selected, Kind::Font);
    return font ? font->font : nullptr;
}

}  // namespace

HDC WINAPI CreateCompatibleDC(HDC hdc) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (hdc && !Find(reinterpret_cast<uintptr_t>(hdc), Kind::Dc)) return nullptr;
    uintptr_t stock = StockFont();
    Object dc{Kind::Dc, nullptr};
    if (Object* font = Find(stock, Kind::Font)) {
        dc.selected = stock;
        ++font->selectCount;
    }
    return reinterpret_cast<HDC>(Add(std::move(dc)));
}

BOOL WINAPI DeleteDC(HDC hdc) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    Object* dc = Find(reinterpret_cast<uintptr_t>(hdc), Kind::Dc);
    if (!dc) return FALSE;
    Deselect(*dc);
    g_Objects.erase(reinterpret_cast<uintptr_t>(hdc));
    return TRUE;
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf) {
    if (!lplf) return nullptr;
    // The mapping and the face are made outside the table's lock.
    std::shared_ptr<Font> font = Font::Create(*lplf);
    if (!font) return nullptr;
    std::lock_guard<std::mutex> lock(g_Mutex);
    return reinterpret_cast<HFONT>(Add(Object{Kind::Font, std::move(font)}));
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    Object* dc = Find(reinterpret_cast<uintptr_t>(hdc), Kind::Dc);
    uintptr_t handle = reinterpret_cast<uintptr_t>(h);
    Object* font = Find(handle, Kind::Font);
    if (!dc || !font || font->deletePending) return nullptr;
    uintptr_t previous = dc->selected;
    if (previous == handle) return h;
    ++font->selectCount;
    Deselect(*dc);
    dc->selected = handle;
    return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    uintptr_t handle = reinterpret_cast<uintptr_t>(ho);
    Object* font = Find(handle, Kind::Font);
    if (!font) return FALSE;
    if (font->stock) return TRUE;
    // Still selected: it goes when the last DC lets go of it.
    if (font->selectCount > 0) {
        font->deletePending = true;
        return TRUE;
    }
    g_Objects.erase(handle);
    return TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
    if (!lptm) return FALSE;
    std::shared_ptr<Font> font = SelectedFont(hdc);
    if (!font) return FALSE;
    *lptm = font->Metrics();
    return TRUE;
}

DWORD WINAPI GetGlyphOutlineA(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm, DWORD cjBuffer, LPVOID pvBuffer,
                              const MAT2* lpmat2) {
    std::shared_ptr<Font> font = SelectedFont(hdc);
    if (!font) return GDI_ERROR;
    return font->GetGlyphOutline(uChar, fuFormat, lpgm, cjBuffer, pvBuffer, lpmat2);
}
