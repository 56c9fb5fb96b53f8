// Text images on a software device and the manual clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "graphics/text_image.h"
#include "graphics/texture.h"
#include "platform/d3d9/host_d3d9.h"
#include "platform/host.h"
#include "script/data.h"
#include "tests/support/test_device.h"

namespace qirtest {

class TextTest : public ::testing::Test {
protected:
    void SetUp() override { qirplat::UseManualClock(1000); }
    void TearDown() override {
        m_Images.clear();
        m_Device.reset();
        qirplat::UseRealClock();
    }

    CTextImage* Make(int w, int h) {
        m_Images.push_back(std::make_unique<CTextImage>());
        m_Images.back()->Create(w, h);
        return m_Images.back().get();
    }
    // Draws as the worker would: true when a character was drawn.
    static bool Render(CTextImage* t) {
        CLockGuard lock(g_Data.m_Lock);
        return t->RenderNextChar();
    }
    static int RenderAll(CTextImage* t) {
        int n = 0;
        while (Render(t)) ++n;
        return n;
    }
    static qirplat::Pixels Surface(CTextImage* t) {
        qirplat::Pixels p;
        EXPECT_TRUE(qirplat::ReadSurface(t->m_Surface, p));
        return p;
    }
    // The image's rectangle of its page.
    static qirplat::Pixels Page(CTextImage* t) {
        qirplat::Pixels page, out;
        EXPECT_TRUE(qirplat::ReadSurface(t->m_Page->m_Surface, page));
        out.width = t->m_Width;
        out.height = t->m_Height;
        for (int y = 0; y < t->m_Height; ++y)
            for (int x = 0; x < t->m_Width; ++x) out.argb.push_back(page.At(t->m_PageX + x, t->m_PageY + y));
        return out;
    }
    // Whether any pixel of the box [x0, x1) x [y0, y1) has alpha.
    static bool Ink(const qirplat::Pixels& p, int x0, int y0, int x1, int y1) {
        for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x)
                if (p.At(x, y) >> 24) return true;
        return false;
    }
    // The advance of one character of the image's font, spacing included.
    static int Advance(CTextImage* t, const char* ch) {
        GLYPHMETRICS gm{};
        UINT code = (unsigned char)ch[0];
        if (ch[1]) code = code * 256 + (unsigned char)ch[1];
        EXPECT_NE(GetGlyphOutlineA(t->m_hDC, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &g_IdentityMat2), GDI_ERROR);
        return gm.gmCellIncX + (t->m_SpaceX > 0 ? t->m_SpaceX : 1);
    }
    static int LineHeight(CTextImage* t) { return t->GetLineHeight(); }

    std::unique_ptr<TestDevice> m_Device = std::make_unique<TestDevice>();
    std::vector<std::unique_ptr<CTextImage>> m_Images;
};

}  // namespace qirtest
