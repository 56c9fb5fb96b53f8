// The table of variables of one save or load: references between variables
// are stored as u16 positions in it, 0xFFFF for none.
#pragma once

#include <vector>

class CVar;

// Position of the first element equal to var, -1 when the table lacks it
// (null included); written as u16, so -1 becomes 0xFFFF.
int IndexOfVar(const std::vector<CVar*>& table, CVar* var);
// The variable at a stored index; null for 0xFFFF or an index beyond the table.
CVar* VarAtIndex(const std::vector<CVar*>& table, unsigned index);
