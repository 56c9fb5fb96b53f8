/*
 * Turns variable pointers into table positions for saving, by linear search, and positions back
 * into pointers for loading.
 */
#include "script/var_table.h"

#include <cstddef>

int IndexOfVar(const std::vector<CVar*>& table, CVar* var) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == var) return (int)i;
    return -1;
}

CVar* VarAtIndex(const std::vector<CVar*>& table, unsigned index) {
    return index != 0xFFFF && index < table.size() ? table[index] : nullptr;
}
