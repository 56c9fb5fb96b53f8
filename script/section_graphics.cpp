// The commands and tests of the interpreter that act on layers, images and
// text images. Each reads its operands exactly; the actions come with the
// graphics classes.
#include <algorithm>
#include <string>

#include "graphics/effect.h"
#include "graphics/image.h"
#include "graphics/layer.h"
#include "graphics/text_image.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"

bool CSection::CheckChoice() {
    if (!m_ChoiceResult) return true;
    for (int i = 0; i < m_ChoiceCount && i < 8; ++i) {
        if (m_Choices[i] && m_Choices[i]->IsClicked()) {
            CVar* result = m_ChoiceResult;
            m_ChoiceResult = nullptr;
            m_ChoiceCount = 0;
            result->SetInt(i);
            return true;
        }
    }
    return false;
}

void CSection::SetLayerProperties(CVar* var, int n) {
    CLayer* layer = AsLayer(var);
    for (int i = 0; i < n; ++i) {
        int code = ReadByte();
        switch (code) {
            case 0: layer->m_Clickable = EvalInt(); break;
            case 1: layer->m_Visible = EvalFlg(); break;
            case 2: layer->m_X = EvalInt(); break;
            case 3: layer->m_Y = EvalInt(); break;
            case 4: layer->SetZ(EvalInt()); break;
            case 5: layer->m_Width = EvalInt(); break;
            case 6: layer->m_Height = EvalInt(); break;
            case 7: layer->m_Angle = EvalInt(); break;
            case 8: layer->SetImage(0, AsImage(ReadVarRef())); break;
            case 9: layer->SetColor(0, (uint32_t)EvalInt()); break;
            case 10: layer->SetAlpha(0, EvalInt()); break;
            case 12: layer->SetColor(1, (uint32_t)EvalInt()); break;
            case 13: layer->SetAlpha(1, EvalInt()); break;
            case 17: {
                char label[256];
                ReadString(label, sizeof label);
                layer->SetLabel(label);
                break;
            }
            default: break;  // takes no value
        }
    }
    layer->Update();
}

void CSection::CmdChoice() {
    CVar* result = ReadVarRef();
    int n = ReadByte();
    if (n < 0) n = 0;
    CLayer* layers[8] = {};
    for (int i = 0; i < n; ++i) {
        CLayer* layer = AsLayer(ReadVarRef());
        if (i < 8) layers[i] = layer;
    }
    if (n > 8) throw CExecException("選択肢が多すぎます %d", n);
    m_ChoiceResult = result;
    m_ChoiceCount = n;
    for (int i = 0; i < 8; ++i) m_Choices[i] = layers[i];
}

void CSection::CmdClearText() {
    if (ReadByte() != 0) {
        // An image or a text image; anything else has nothing to clear.
        if (CImage* image = AsImage(ReadVarRef())) image->Clear();
    } else if (g_Data.m_MsgText) {
        g_Data.m_MsgText->Clear();
    }
}

void CSection::CmdEffect() {
    int type = ReadByte();
    int32_t ms = EvalInt();
    // Each list keeps at most eight entries and ends at its first null; the
    // rest of a longer list is read and dropped.
    CLayer* layers[9] = {};
    CImage* images[9] = {};
    int n = ReadByte();
    for (int i = 0; i < n; ++i) {
        CVar* v = ReadVarRef();
        if (i < 8) layers[i] = AsLayer(v);
    }
    int m = ReadByte();
    for (int i = 0; i < m; ++i) {
        CVar* v = ReadVarRef();
        if (i < 8) images[i] = AsImage(v);
    }
    for (int i = 0; i < 8; ++i)
        if (!layers[i]) std::fill(layers + i, layers + 9, nullptr);
    StartEffect(type, ms, layers, images);
}

void CSection::CmdLoadFile() {
    CVar* v = ReadVarRef();
    std::string path = EvalStr();
    if (v && v->GetType() == kTypeImage) AsImage(v)->LoadFile(path.c_str());
    LoadSoundFile(v, path);
}

void CSection::CmdCreate() {
    CVar* v = ReadVarRef();
    int32_t w = EvalInt();
    int32_t h = EvalInt();
    if (CImage* image = AsImage(v)) image->Create(w, h);
}
