// Script values: the interface every script variable and object implements,
// and the four value classes flg, int, flo and str (type codes 0 to 3).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/byte_code.h"

class CMyFile;

// Every operation a class does not support raises CExecException with the
// base form's message and changes nothing. Objects (layers, images, text
// images, sounds) override only the destructor, Load, Save and GetType.
class CVar {
public:
    virtual ~CVar();
    // table: the table of variables of the file being read or written, used
    // to turn references to other variables into indices and back.
    virtual void Load(CMyFile* file, std::vector<CVar*>& table) = 0;
    virtual void Save(CMyFile* file, std::vector<CVar*>& table) = 0;
    virtual int GetType() = 0;
    virtual bool GetFlg();
    virtual int32_t GetInt();
    virtual float GetFlo();
    virtual std::string GetStr();
    virtual CVar* Deref();
    virtual CVar* SetStr(const std::string& value);
    virtual CVar* SetStr(const char* value);
    virtual CVar* SetFlo(float value);
    virtual CVar* SetInt(int32_t value);
    virtual CVar* SetFlg(bool value);
    virtual CVar* Assign(CVar& other);
    virtual CVar* Sub(CVar& other);
    virtual CVar* Neg();
    virtual CVar* Not();
    virtual CVar* BitNot();
    virtual CVar* Add(CVar& other);
    virtual CVar* Mul(CVar& other);
    virtual CVar* Div(CVar& other);
    virtual CVar* Mod(CVar& other);
    virtual bool Equal(CVar& other);
    virtual bool NotEqual(CVar& other);
    virtual bool LessEqual(CVar& other);
    virtual bool Less(CVar& other);
    virtual bool GreaterEqual(CVar& other);
    virtual bool Greater(CVar& other);

    // The type of the four value classes, known without a call (the
    // evaluator asks it for every variable it reads); -1 for every other
    // class, whose type GetType gives.
    int ValueType() const { return m_ValueType; }

protected:
    CVar() = default;
    explicit CVar(int valueType) : m_ValueType((int8_t)valueType) {}

private:
    int8_t m_ValueType = -1;
};

class CVarFlg final : public CVar {
public:
    CVarFlg() : CVar(kTypeFlg), m_Value(false) {}
    void Load(CMyFile* file, std::vector<CVar*>& table) override;
    void Save(CMyFile* file, std::vector<CVar*>& table) override;
    int GetType() override { return kTypeFlg; }
    bool GetFlg() override { return m_Value; }
    int32_t GetInt() override;
    float GetFlo() override;
    std::string GetStr() override;
    CVar* SetStr(const std::string& value) override;
    CVar* SetStr(const char* value) override;
    CVar* SetFlo(float value) override;
    CVar* SetInt(int32_t value) override;
    CVar* SetFlg(bool value) override;
    CVar* Assign(CVar& other) override;
    bool Equal(CVar& other) override;
    bool NotEqual(CVar& other) override;
    bool LessEqual(CVar& other) override;
    bool Less(CVar& other) override;
    bool GreaterEqual(CVar& other) override;
    bool Greater(CVar& other) override;

    bool m_Value;
};

class CVarInt final : public CVar {
public:
    CVarInt() : CVar(kTypeInt), m_Value(0) {}
    void Load(CMyFile* file, std::vector<CVar*>& table) override;
    void Save(CMyFile* file, std::vector<CVar*>& table) override;
    int GetType() override { return kTypeInt; }
    bool GetFlg() override { return m_Value != 0; }
    int32_t GetInt() override { return m_Value; }
    float GetFlo() override;
    std::string GetStr() override;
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

    int32_t m_Value;
};

class CVarFlo final : public CVar {
public:
    CVarFlo() : CVar(kTypeFlo), m_Value(0.0f) {}
    void Load(CMyFile* file, std::vector<CVar*>& table) override;
    void Save(CMyFile* file, std::vector<CVar*>& table) override;
    int GetType() override { return kTypeFlo; }
    bool GetFlg() override;
    int32_t GetInt() override;
    float GetFlo() override { return m_Value; }
    std::string GetStr() override;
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

    float m_Value;
};

class CVarStr final : public CVar {
public:
    CVarStr() : CVar(kTypeStr) {}
    explicit CVarStr(const char* text);
    void Load(CMyFile* file, std::vector<CVar*>& table) override;
    void Save(CMyFile* file, std::vector<CVar*>& table) override;
    int GetType() override { return kTypeStr; }
    bool GetFlg() override { return !m_Value.empty(); }
    int32_t GetInt() override;
    float GetFlo() override;
    std::string GetStr() override { return m_Value; }
    CVar* SetStr(const std::string& value) override;
    CVar* SetStr(const char* value) override;
    CVar* SetFlo(float value) override;
    CVar* SetInt(int32_t value) override;
    CVar* SetFlg(bool value) override;
    CVar* Assign(CVar& other) override;
    CVar* Add(CVar& other) override;
    bool Equal(CVar& other) override;
    bool NotEqual(CVar& other) override;
    bool LessEqual(CVar& other) override;
    bool Less(CVar& other) override;
    bool GreaterEqual(CVar& other) override;
    bool Greater(CVar& other) override;

    std::string m_Value;  // Shift-JIS text without zero bytes
};

// Integer arithmetic as int values do it: wrapping, done unsigned so that
// overflow is defined. Division and remainder have a result only where
// IntDivides holds; elsewhere the operation raises.
inline int32_t IntAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t IntSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t IntMul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
inline bool IntDivides(int32_t a, int32_t b) { return b != 0 && !(b == -1 && a == INT32_MIN); }

// The conversion rules shared by the value classes.
int32_t TextToInt(const char* text);
float TextToFlo(const char* text);
int32_t FloToInt(float value);
std::string IntToText(int32_t value);
std::string FloToText(float value);
