// The commands and tests of the interpreter that act on layers, images and
// text images. Each reads its operands exactly; the actions come with the
// graphics classes.
#include <string>

#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"

void CSection::CheckKeys() {}

bool CSection::IsMsgTextBusy() { return false; }

bool CSection::CheckChoice() { return m_ChoiceResult == nullptr; }

void CSection::SetLayerProperties(CVar* layer, int n) {
    (void)layer;
    for (int i = 0; i < n; ++i) {
        int code = ReadByte();
        switch (code) {
        case 0: {
            [[maybe_unused]] int32_t clickable = EvalInt();
            break;
        }
        case 1: {
            [[maybe_unused]] bool visible = EvalFlg();
            break;
        }
        case 2: {
            [[maybe_unused]] int32_t x = EvalInt();
            break;
        }
        case 3: {
            [[maybe_unused]] int32_t y = EvalInt();
            break;
        }
        case 4: {
            [[maybe_unused]] int32_t z = EvalInt();
            break;
        }
        case 5: {
            [[maybe_unused]] int32_t width = EvalInt();
            break;
        }
        case 6: {
            [[maybe_unused]] int32_t height = EvalInt();
            break;
        }
        case 7: {
            [[maybe_unused]] int32_t angle = EvalInt();
            break;
        }
        case 8: {
            [[maybe_unused]] CVar* image = ReadVarRef();
            break;
        }
        case 9: {
            [[maybe_unused]] int32_t color = EvalInt();
            break;
        }
        case 10: {
            [[maybe_unused]] int32_t alpha = EvalInt();
            break;
        }
        case 12: {
            [[maybe_unused]] int32_t hoverColor = EvalInt();
            break;
        }
        case 13: {
            [[maybe_unused]] int32_t hoverAlpha = EvalInt();
            break;
        }
        case 17: {
            char label[256];
            ReadString(label, sizeof label);
            break;
        }
        default: break;  // takes no value
        }
    }
}

void CSection::SetTextProperties(CVar* text, int n) {
    (void)text;
    for (int i = 0; i < n; ++i) {
        int code = ReadByte();
        switch (code) {
        case 0: {
            [[maybe_unused]] std::string face = EvalStr();
            break;
        }
        case 1:   // height
        case 2:   // colour
        case 3:   // alpha
        case 4:   // edge mode
        case 5:   // edge colour
        case 6:   // edge alpha
        case 7:   // alignment
        case 8:   // x spacing
        case 9:   // y spacing
        case 10: {  // speed
            [[maybe_unused]] int32_t value = EvalInt();
            break;
        }
        default: break;
        }
    }
}

void CSection::CmdChoice() {
    [[maybe_unused]] CVar* result = ReadVarRef();
    int n = ReadByte();
    for (int i = 0; i < n; ++i) [[maybe_unused]] CVar* layer = ReadVarRef();
}

void CSection::CmdClearText() {
    if (ReadByte() != 0) [[maybe_unused]] CVar* v = ReadVarRef();
}

void CSection::CmdEffect() {
    [[maybe_unused]] int type = ReadByte();
    [[maybe_unused]] int32_t ms = EvalInt();
    int n = ReadByte();
    for (int i = 0; i < n; ++i) [[maybe_unused]] CVar* layer = ReadVarRef();
    int m = ReadByte();
    for (int i = 0; i < m; ++i) [[maybe_unused]] CVar* image = ReadVarRef();
}

void CSection::CmdLoadFile() {
    CVar* v = ReadVarRef();
    std::string path = EvalStr();
    LoadSoundFile(v, path);
}

void CSection::CmdCreate() {
    [[maybe_unused]] CVar* v = ReadVarRef();
    [[maybe_unused]] int32_t w = EvalInt();
    [[maybe_unused]] int32_t h = EvalInt();
}

void CSection::CmdText() {
    [[maybe_unused]] CVar* v = ReadVarRef();
    [[maybe_unused]] std::string text = EvalStr();
}

void CSection::CmdTextAdd() {
    [[maybe_unused]] CVar* v = ReadVarRef();
    [[maybe_unused]] std::string text = EvalStr();
}
