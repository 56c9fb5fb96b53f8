/*
 * A reference variable that hands its operations to the variable it points at. Each call goes
 * through Target, which raises when nothing is referred to, and returns what the target returns.
 * The right operand is passed on untouched; if it is a reference too, it resolves itself when the
 * target asks for its value.
 */
#include "script/var_ptr.h"

#include "file/my_file.h"
#include "script/data.h"
#include "script/var_table.h"

// The pointer is stored as a 16-bit index, so loading needs a table with the same order as when
// saving.
void CVarPtr::Load(CMyFile* file, std::vector<CVar*>& table) { m_Target = VarAtIndex(table, file->ReadU16()); }

void CVarPtr::Save(CMyFile* file, std::vector<CVar*>& table) { file->WriteU16(IndexOfVar(table, m_Target)); }

CVar& CVarPtr::Target() {
    if (!m_Target) throw CExecException("参照先の変数がありません");
    return *m_Target;
}

bool CVarPtr::GetFlg() { return Target().GetFlg(); }
int32_t CVarPtr::GetInt() { return Target().GetInt(); }
float CVarPtr::GetFlo() { return Target().GetFlo(); }
std::string CVarPtr::GetStr() { return Target().GetStr(); }
// Follows references to the end: from a reference to a reference to an int, the int is returned.
CVar* CVarPtr::Deref() { return Target().Deref(); }
CVar* CVarPtr::SetStr(const std::string& value) { return Target().SetStr(value); }
CVar* CVarPtr::SetStr(const char* value) { return Target().SetStr(value); }
CVar* CVarPtr::SetFlo(float value) { return Target().SetFlo(value); }
CVar* CVarPtr::SetInt(int32_t value) { return Target().SetInt(value); }
CVar* CVarPtr::SetFlg(bool value) { return Target().SetFlg(value); }
// Writes into the target; the reference itself keeps pointing at the same variable.
CVar* CVarPtr::Assign(CVar& other) { return Target().Assign(other); }
CVar* CVarPtr::Sub(CVar& other) { return Target().Sub(other); }
CVar* CVarPtr::Neg() { return Target().Neg(); }
CVar* CVarPtr::Not() { return Target().Not(); }
CVar* CVarPtr::BitNot() { return Target().BitNot(); }
CVar* CVarPtr::Add(CVar& other) { return Target().Add(other); }
CVar* CVarPtr::Mul(CVar& other) { return Target().Mul(other); }
CVar* CVarPtr::Div(CVar& other) { return Target().Div(other); }
CVar* CVarPtr::Mod(CVar& other) { return Target().Mod(other); }
bool CVarPtr::Equal(CVar& other) { return Target().Equal(other); }
bool CVarPtr::NotEqual(CVar& other) { return Target().NotEqual(other); }
bool CVarPtr::LessEqual(CVar& other) { return Target().LessEqual(other); }
bool CVarPtr::Less(CVar& other) { return Target().Less(other); }
bool CVarPtr::GreaterEqual(CVar& other) { return Target().GreaterEqual(other); }
bool CVarPtr::Greater(CVar& other) { return Target().Greater(other); }
