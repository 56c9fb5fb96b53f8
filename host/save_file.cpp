// Save files (QSAV): the whole state of a running game.
#include "host/save_file.h"

#include <cstring>
#include <vector>

#include "file/my_file.h"
#include "file/pack_file.h"
#include "file/replace_file.h"
#include "graphics/effect.h"
#include "graphics/input.h"
#include "graphics/layer.h"
#include "graphics/text_image.h"
#include "graphics/text_thread.h"
#include "graphics/texture.h"
#include "host/boundary.h"
#include "host/globals.h"
#include "host/lifecycle.h"
#include "host/qir.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"
#include "script/var_table.h"

namespace {

constexpr int kSaveTable = 2;
constexpr unsigned kMaxPackPath = 255;

void Refuse(const char* text) { MessageBoxA(g_hWnd, text, "エラー", MB_OK); }

void Damaged() { Refuse("セーブファイルが破損しています"); }

void Foreign() { Refuse("このセーブファイルは現在のデータに合いません"); }

void WriteIndex(CMyFile& file, const std::vector<CVar*>& table, CVar* var) {
    int index = IndexOfVar(table, var);
    file.WriteU16(index < 0 || index > 0xFFFF ? 0xFFFF : index);
}

// Reads the rest of the file, from the section part on, as the load will,
// without touching the game: false when the load would fail on it.
bool WouldLoad(CMyFile& file) {
    try {
        if (!CheckSectionStack(&file)) return false;
        for (CVar* v : g_Data.m_Globals)
            if (v) SkipVarRecord(v->GetType(), &file);
        file.ReadU16();                    // the message window
        file.ReadU16();                    // the message text
        SkipVarRecord(kTypeLayer, &file);  // the fade layer
    } catch (CExecException&) {
        return false;
    }
    return !file.IsEof();
}

// Everything of the game goes; the script comes back and runs "_init".
void ResetEngine() {
    DestroyGame();
    StartTextThread();
    InitEffects();
    g_Data.LoadScript(nullptr);
}

}  // namespace

void SaveGame(const char* path) {
    const char* pack = GetPackPath();
    size_t packLength = std::strlen(pack);
    bool saved = packLength <= kMaxPackPath && WriteFileReplacing(path, [&](CMyFile& file) {
                     file.Write("QSAV", 4);
                     file.SelectTable(kSaveTable);
                     file.WriteU16(0);
                     file.WriteU32(g_Data.m_DataId);
                     file.WriteString(pack);
                     std::vector<CVar*> table(g_Data.m_Globals);
                     SaveSectionStack(&file, table);
                     for (CVar* v : g_Data.m_Globals) v->Save(&file, table);
                     WriteIndex(file, table, g_Data.m_MsgWindow);
                     WriteIndex(file, table, g_Data.m_MsgText);
                     SaveFadeLayer(&file, table);
                     file.Seek(4, 0);
                     file.WriteChecksum();
                     return true;
                 });
    if (!saved) throw CExecException("%sにセーブ失敗しました", path);
    g_Input.ClearKey(0);
}

void LoadGame(const char* path) {
    CMyFile file;
    if (!file.Open(path, "rb")) return;
    // The whole file is tested before the game is touched: a file that will
    // not load leaves the game in progress as it was.
    if (!file.CheckMagic("QSAV")) return Damaged();
    file.SelectTable(kSaveTable);
    if (!file.VerifyChecksum()) return Damaged();
    uint32_t dataId = file.ReadU32();
    if (file.IsEof()) return Damaged();
    if (dataId != g_Data.m_DataId) return Foreign();
    char pack[kMaxPackPath + 2];
    file.ReadString(pack, sizeof pack);
    if (file.IsEof() || std::strlen(pack) > kMaxPackPath) return Damaged();
    const int32_t sections = file.Tell();
    if (!WouldLoad(file)) return Damaged();
    file.Seek(sections, 0);

    ResetEngine();
    // The script may have changed on disk since it was loaded.
    if (dataId != g_Data.m_DataId) return Foreign();
    OpenPack(pack);
    std::vector<CVar*> table(g_Data.m_Globals);
    if (!LoadSectionStack(&file, table)) return Damaged();
    for (CVar* v : g_Data.m_Globals) v->Load(&file, table);
    g_Data.m_MsgWindow = AsLayer(VarAtIndex(table, file.ReadU16()));
    g_Data.m_MsgText = AsTextImage(VarAtIndex(table, file.ReadU16()));
    LoadFadeLayer(&file, table);
    // A layer read before its image took the size of an image not yet loaded.
    for (CLayer* layer : g_Layers)
        if (layer->m_Image[0]) layer->Update();
    if (file.IsEof()) return Damaged();
    file.Close();
    g_Input.ClearKey(0);
}

void QIR_CALL qirSave(const char* path) {
    AtExportBoundary([&] { SaveGame(path); });
}

void QIR_CALL qirLoad(const char* path) {
    AtExportBoundary([&] { LoadGame(path); });
}
