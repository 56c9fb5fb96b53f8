// A reference: the local that an argument passed by reference becomes. It
// hands every operation to its target; without a target every operation is
// a run-time error.
#pragma once

#include "script/var.h"

class CVarPtr : public CVar {
public:
    explicit CVarPtr(CVar* target = nullptr) : m_Target(target) {}
    void Load(CMyFile* file, std::vector<CVar*>& table) override;
    void Save(CMyFile* file, std::vector<CVar*>& table) override;
    int GetType() override { return kTypeRef; }
    bool GetFlg() override;
    int32_t GetInt() override;
    float GetFlo() override;
    std::string GetStr() override;
    CVar* Deref() override;
    CVar* SetStr(const std::string& value) override;
    CVar* SetStr(const char* value) override;
    CVar* SetFlo(float value) override;
    CVar* SetInt(int32_t value) override;
    CVar* SetFlg(bool value) override;
    CVar* Assign(CVar& other) override;
    CVar* Sub(CVar& other) override;
    CVar* Neg() override;
    CVar* Not() override;
    CVar* BitNot() override;
    CVar* Add(CVar& other) override;
    CVar* Mul(CVar& other) override;
    CVar* Div(CVar& other) override;
    CVar* Mod(CVar& other) override;
    bool Equal(CVar& other) override;
    bool NotEqual(CVar& other) override;
    bool LessEqual(CVar& other) override;
    bool Less(CVar& other) override;
    bool GreaterEqual(CVar& other) override;
    bool Greater(CVar& other) override;

    CVar* m_Target;  // not owned

private:
    CVar& Target();
};
