/*
 * Saves a list of variables behind a checksum and loads them back by position; no count or type is
 * written here, so reading needs matching variables in the same order.
 */
#include "script/var_data.h"

#include <vector>

#include "file/my_file.h"
#include "file/replace_file.h"
#include "script/var.h"

namespace {
constexpr int kDataTable = 3;
}

void WriteVarData(const char* path, int n, CVar** vars) {
    WriteFileReplacing(path, [&](CMyFile& file) {
        file.Write("QDAT", 4);
        file.SelectTable(kDataTable);
        file.WriteU16(0);
        std::vector<CVar*> table;
        for (int i = 0; i < n; ++i)
            if (vars[i]) vars[i]->Save(&file, table);
        // Returns to the two bytes reserved after the magic, once all records are written.
        file.Seek(4, 0);
        file.WriteChecksum();
        return true;
    });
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
