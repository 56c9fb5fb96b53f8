// The message road in the interpreter: the click and backlog keys, the text
// wait, the text commands and the properties of text images.
#include <algorithm>
#include <string>

#include "graphics/input.h"
#include "graphics/text_image.h"
#include "script/byte_code.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"

namespace {

constexpr size_t kBacklogSize = 99;

void ShowBacklogEntry(int index) {
    CTextImage* text = g_Data.m_MsgText;
    text->Clear();
    text->SetText(g_Data.m_Backlog[(size_t)index].c_str());
    text->Flush();
}

}  // namespace

void CSection::CheckKeys() {
    const int* state = g_Input.m_State;
    // Left Ctrl counts from the update after the one in which it went down.
    if (state[0] == 1 || state[2] == 1 || state[4] == 3) {
        if (g_Data.m_MsgWindow && g_Data.m_MsgText && g_Data.m_MsgText->Flush() && m_Skippable)
            m_WaitUntil = timeGetTime();
        g_Data.m_BacklogIndex = 0;
        return;
    }
    const int count = (int)g_Data.m_Backlog.size();
    if (count == 0 || !g_Data.m_MsgText) return;
    int index = g_Data.m_BacklogIndex;
    if (state[6] == 1)
        ++index;
    else if (state[7] == 1)
        --index;
    else
        return;
    g_Data.m_BacklogIndex = std::clamp(index, 0, count - 1);
    ShowBacklogEntry(g_Data.m_BacklogIndex);
}

bool CSection::IsMsgTextBusy() { return g_Data.m_MsgText && g_Data.m_MsgText->IsBusy(); }

void CSection::SetTextProperties(CVar* var, int n) {
    CTextImage* t = AsTextImage(var);
    for (int i = 0; i < n; ++i) {
        int code = ReadByte();
        if (code == TextProp::Font) {
            std::string face = EvalStr();
            CLockGuard lock(g_Data.m_Lock);
            t->SetFontName(face.c_str());
            continue;
        }
        if (code < TextProp::Size || code > TextProp::Speed) continue;  // takes no value
        const int32_t value = EvalInt();
        // The worker reads these while it draws.
        CLockGuard lock(g_Data.m_Lock);
        switch (code) {
            case TextProp::Size: t->m_LogFont.lfHeight = value; break;
            case TextProp::Color:
                t->m_TextColor = (t->m_TextColor & 0xFF000000u) | ((uint32_t)value & 0xFFFFFFu);
                break;
            case TextProp::Alpha: t->m_TextColor = (t->m_TextColor & 0xFFFFFFu) | ((uint32_t)value << 24); break;
            case TextProp::Edge: t->m_EdgeMode = value; break;
            case TextProp::EdgeColor:
                t->m_EdgeColor = (t->m_EdgeColor & 0xFF000000u) | ((uint32_t)value & 0xFFFFFFu);
                break;
            case TextProp::EdgeAlpha: t->m_EdgeColor = (t->m_EdgeColor & 0xFFFFFFu) | ((uint32_t)value << 24); break;
            case TextProp::Align: t->m_Align = value; break;
            case TextProp::SpaceX: t->m_SpaceX = value; break;
            case TextProp::SpaceY: t->m_SpaceY = value; break;
            case TextProp::Speed: t->m_Speed = value; break;
        }
    }
    t->UpdateFont();
}

// Without a variable both go to the message text image; a variable of
// another type, or no message text image, receives nothing.
void CSection::CmdText() {
    CVar* v = ReadVarRef();
    CTextImage* target = v ? AsTextImage(v) : g_Data.m_MsgText;
    if (target) target->Clear();
    std::string text = EvalStr();
    if (target) target->SetText(text.c_str());
}

void CSection::CmdTextAdd() {
    CVar* v = ReadVarRef();
    std::string text = EvalStr();
    CTextImage* target = v ? AsTextImage(v) : g_Data.m_MsgText;
    if (target) target->SetText(text.c_str());
    if (!v) {
        g_Data.m_Backlog.push_front(text);
        while (g_Data.m_Backlog.size() > kBacklogSize) g_Data.m_Backlog.pop_back();
    }
}
