#include "script/var_data.h"

#include <string>
#include <vector>

#include "file/my_file.h"
#include "platform/win32.h"
#include "script/var.h"

namespace {
constexpr int kDataTable = 3;
}

void WriteVarData(const char* path, int n, CVar** vars) {
    // Written beside the old file and put in its place only when complete,
    // so that a failure never loses the block that was there.
    std::string temp = std::string(path) + ".tmp";
    {
        CMyFile file;
        if (!file.Open(temp.c_str(), "wb+")) return;
        file.Write("QDAT", 4);
        file.SelectTable(kDataTable);
        file.WriteU16(0);
        std::vector<CVar*> table;
        for (int i = 0; i < n; ++i)
            if (vars[i]) vars[i]->Save(&file, table);
        file.Seek(4, 0);
        file.WriteChecksum();
        bool ok = file.Flush() == 0;
        file.Close();
        if (!ok) {
            DeleteFileA(temp.c_str());
            return;
        }
    }
    if (!MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) DeleteFileA(temp.c_str());
}

void ReadVarData(const char* path, int n, CVar** vars) {
    CMyFile file;
    if (!file.Open(path, "rb")) return;
    if (!file.CheckMagic("QDAT")) return;
    file.SelectTable(kDataTable);
    if (!file.VerifyChecksum()) return;
    std::vector<CVar*> table;
    for (int i = 0; i < n; ++i)
        if (vars[i]) vars[i]->Load(&file, table);
}
