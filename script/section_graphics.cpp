// The commands and tests of the interpreter that act on layers, images and
// text images. Each reads its operands exactly; the actions come with the
// graphics classes.
#include <algorithm>
#include <string>

#include "graphics/effect.h"
#include "graphics/image.h"
#include "graphics/layer.h"
#include "graphics/text_image.h"
#include "script/byte_code.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"

// The lowest clicked index wins and becomes the result, counted from 0: a click on the third layer
// stores 2. Null entries are passed over but keep their index.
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

// Reads n property codes with their values and applies each as it is read, so a repeated property
// keeps its last value. var has to be a layer.
void CSection::SetLayerProperties(CVar* var, int n) {
    CLayer* layer = AsLayer(var);
    for (int i = 0; i < n; ++i) {
        int code = ReadByte();
        switch (code) {
            case LayerProp::Clickable: layer->m_Clickable = EvalInt(); break;
            case LayerProp::Visible: layer->m_Visible = EvalFlg(); break;
            case LayerProp::X: layer->m_X = EvalInt(); break;
            case LayerProp::Y: layer->m_Y = EvalInt(); break;
            case LayerProp::Z: layer->SetZ(EvalInt()); break;
            case LayerProp::Width: layer->m_Width = EvalInt(); break;
            case LayerProp::Height: layer->m_Height = EvalInt(); break;
            case LayerProp::Angle: layer->m_Angle = EvalInt(); break;
            case LayerProp::Image: layer->SetImage(0, AsImage(ReadVarRef())); break;
            case LayerProp::Color: layer->SetColor(0, (uint32_t)EvalInt()); break;
            case LayerProp::Alpha: layer->SetAlpha(0, EvalInt()); break;
            // Slot 1 takes the hover colour and alpha, slot 0 the normal ones.
            case LayerProp::HoverColor: layer->SetColor(1, (uint32_t)EvalInt()); break;
            case LayerProp::HoverAlpha: layer->SetAlpha(1, EvalInt()); break;
            case LayerProp::Label: {
                char label[256];
                // A label keeps at most 255 bytes; ReadString reads past the rest, so the next
                // property code is found.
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
    // Checked once all references are read and before any member is set, so a refused choice
    // leaves the former choice state in place.
    if (n > 8) throw CExecException("選択肢が多すぎます %d", n);
    m_ChoiceResult = result;
    m_ChoiceCount = n;
    for (int i = 0; i < 8; ++i) m_Choices[i] = layers[i];
}

void CSection::CmdClearText() {
    // The target byte decides whether a reference follows: MsgText has none to read.
    if (ReadByte() != ClearTarget::MsgText) {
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
    // In both arrays the ninth slot stays null, so a full list of eight still ends in one.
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
    // A gap ends the list: layers A, null, B are passed on as A alone.
    for (int i = 0; i < 8; ++i)
        if (!layers[i]) std::fill(layers + i, layers + 9, nullptr);
    StartEffect(type, ms, layers, images);
}

void CSection::CmdLoadFile() {
    CVar* v = ReadVarRef();
    std::string path = EvalStr();
    // The exact type is tested, so a text image, which AsImage takes too, loads no picture here.
    if (v && v->GetType() == kTypeImage) AsImage(v)->LoadFile(path.c_str());
    LoadSoundFile(v, path);
}

void CSection::CmdCreate() {
    CVar* v = ReadVarRef();
    int32_t w = EvalInt();
    int32_t h = EvalInt();
    // Both sizes are read before this test, so a variable that holds no image still leaves the
    // position after the operands.
    if (CImage* image = AsImage(v)) image->Create(w, h);
}
