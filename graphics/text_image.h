// Text images: message text drawn glyph by glyph into the system-memory
// surface by the text worker, and revealed onto the texture page by the
// host's frame at a set speed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "platform/gdi.h"

class CTextImage : public CImage {
public:
    CTextImage();
    ~CTextImage() override;

    void Load(CMyFile* file, std::vector<CVar*>& table) override;
    void Save(CMyFile* file, std::vector<CVar*>& table) override;
    int GetType() override;
    // Resets every property, makes surface, rectangle, device context and
    // font, and clears. Raises CExecException as CImage::Create does.
    void Create(int width, int height) override;
    // Transparent, pen and reveal point at the top-left margins, no text.
    void Clear() override;
    // One reveal step; called every frame.
    void Upload() override;
    // Reads past a save record as Load reads it, changing nothing.
    static void SkipRecord(CMyFile* file);

    // Replaces the text still to be drawn, keeping the byte index.
    void SetText(const char* text);
    // Read without the engine lock, against the worker.
    bool IsBusy();
    // Completes busy text at once and returns false; true when idle.
    bool Flush();
    // Draws the next character: false when there was none. The caller holds
    // the engine lock.
    bool RenderNextChar();
    void SetFontName(const char* face);
    void UpdateFont();

    int GetCharAdvance();
    int GetLineHeight();
    int MeasureLine();
    void NewLine();
    // Blends stamp s into surface pixel d, both blue, green, red, alpha.
    static void BlendPixel(uint8_t* d, const uint8_t* s);
    // The edge stamps of the glyph in g_GlyphBuffer at (x0, y0): count
    // offsets dx, dy, each in the edge colour. lanes caps the pixels taken
    // at a time (16, 8 or 1), so that tests reach each path the processor has.
    void EdgePass(uint8_t* bits, int pitch, int x0, int y0, int bw, int bh, int stride, D3DCOLOR color, int count,
                  const int* dx, const int* dy, int lanes = 16);

    HDC m_hDC;
    // The pen and the text length are read by IsBusy and Upload on the
    // host's thread while the worker moves them.
    std::atomic<int32_t> m_PenX;
    std::atomic<int32_t> m_PenY;
    int32_t m_RevealX;
    int32_t m_RevealY;
    TEXTMETRICA m_TextMetric;
    GLYPHMETRICS m_GlyphMetrics;
    std::string m_Text;
    int32_t m_Index;
    DWORD m_LastReveal;
    LOGFONTA m_LogFont;
    D3DCOLOR m_TextColor;
    int32_t m_EdgeMode;
    D3DCOLOR m_EdgeColor;
    int32_t m_Align;
    int32_t m_SpaceX;
    int32_t m_SpaceY;
    int32_t m_Speed;

private:
    // Far beyond a page either way, so that the pen's sums stay in range.
    static constexpr int32_t kMaxSpace = 1 << 16;
    int SpaceX() const { return m_SpaceX > 0 ? std::min(m_SpaceX, kMaxSpace) : 1; }
    int SpaceY() const { return m_SpaceY > 0 ? std::min(m_SpaceY, kMaxSpace) : 1; }
    void SetDefaultFont();
    void DropText();
    void SetTextBytes(std::string text);
    // The glyph of code into g_GlyphBuffer and its metrics into gm; the
    // bitmap size, 0 when there is nothing to draw.
    DWORD FetchGlyph(UINT code, GLYPHMETRICS& gm, bool bitmap);
    void DrawGlyph(uint8_t* bits, int pitch, int x0, int y0, DWORD size);
    void CopyToPage(int left, int top, int right, int bottom);

    HFONT m_Font;
    HGDIOBJ m_FirstFont;  // the DC's own font, selected back before deletion
    std::atomic<size_t> m_TextSize;
};

// The gray bitmap of the glyph being drawn; used only under the engine lock.
extern uint8_t g_GlyphBuffer[16384];
extern const MAT2 g_IdentityMat2;
extern const int g_EdgeCount[4];
extern const int g_EdgeDX[4][8];
extern const int g_EdgeDY[4][8];
