/*
 * Implements the values a script computes with and the rules that convert them between flag,
 * integer, float and text. The base class raises for an operation, and the four value classes
 * replace those forms they support. A binary operation asks the right operand for its value in the
 * left operand's type, then changes the left operand in place and returns it; comparisons convert
 * the same way but change nothing. The left operand's type therefore decides the result.
 * Conversions go through the shared functions at the top, so that assigning, reading and
 * calculating agree on odd input.
 */
#include "script/var.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file/my_file.h"
#include "script/data.h"

namespace {

// The messages carry no argument; "%s" keeps a leading percent sign literal.
[[noreturn]] void Raise(const char* message) { throw CExecException("%s", message); }

// Space and the codes 9 to 13, independent of the C locale.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Gives -1, 0 or 1. The common length is compared first and the shorter text comes first on a tie,
// so "ab" is less than "abc".
int CompareText(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    int c = std::memcmp(a.data(), b.data(), n);  // memcmp compares unsigned bytes
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Cuts at the first zero byte. Text values must hold none, because they are saved and converted
// through c_str, which would lose whatever follows.
std::string UntilZero(const std::string& s) {
    size_t z = s.find('\0');
    return z == std::string::npos ? s : s.substr(0, z);
}

}  // namespace

// Reads the number at the start and ignores what follows: " -12abc" gives -12. Null or text
// without a leading number gives 0.
int32_t TextToInt(const char* text) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    while (IsDigit(*p)) {
        v = v * 10 + (*p++ - '0');
        // The cap is 2147483648, one above INT32_MAX, so that a negative number can still reach
        // INT32_MIN exactly. Capping after each digit also keeps v * 10 far from overflowing 64
        // bits, however long the text.
        if (v > (int64_t)INT32_MAX + 1) v = (int64_t)INT32_MAX + 1;  // saturated either way
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// Scans first to find where the number ends, then lets strtod convert just that part: "1.5e3x"
// gives 1500. Null or text without a number gives 0.
float TextToFlo(const char* text) {
    if (!text) return 0.0f;
    // Only a decimal number counts: strtod alone would also take hex, inf and nan.
    const char* p = text;
    while (IsSpace((unsigned char)*p)) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    // One digit on either side of the point is enough: "5." and ".5" are numbers, "." is not.
    bool digits = false;
    while (IsDigit((unsigned char)*p)) ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (IsDigit((unsigned char)*p)) ++p, digits = true;
    }
    if (!digits) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        // The exponent is looked at through a second pointer and accepted only with a digit in it.
        // For "2e+" p stays on the e and the result is 2.
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (IsDigit((unsigned char)*e)) {
            while (IsDigit((unsigned char)*e)) ++e;
            p = e;
        }
    }
    // The copy stops strtod from reading past the scanned end: of "0x10" it gets only "0".
    std::string number(start, p);
    return (float)std::strtod(number.c_str(), nullptr);
}

// Drops the fraction towards zero, so -2.7 gives -2. The range is tested first because casting a
// float that does not fit is undefined; NaN and values too large on either side all give
// INT32_MIN. The upper bound is 2 to the power 31 because a float cannot hold INT32_MAX exactly.
int32_t FloToInt(float value) {
    if (std::isnan(value) || value >= 2147483648.0f || value < -2147483648.0f) return INT32_MIN;
    return (int32_t)value;
}

std::string IntToText(int32_t value) {
    // The longest result, "-2147483648", needs 12 bytes with its terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

std::string FloToText(float value) {
    // The C runtimes disagree on infinities and NaNs; these forms are ours.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // "%f" writes every digit before the point and six after it: 0.5 gives "0.500000". The largest
    // float has 39 digits before the point, which with sign, point, decimals and terminator stays
    // below 64 bytes.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", (double)value);
    return buffer;
}

// ---- CVar: the base forms ------------------------------------------------

CVar::~CVar() {}
bool CVar::GetFlg() { Raise("flg型に変換できません"); }
int32_t CVar::GetInt() { Raise("int型に変換できません"); }
float CVar::GetFlo() { Raise("flo型に変換できません"); }
std::string CVar::GetStr() { Raise("str型に変換できません"); }
// A plain variable is where a chain of references ends; CVarPtr overrides this to pass the call
// on.
CVar* CVar::Deref() { return this; }
CVar* CVar::SetStr(const std::string&) { Raise("str型の代入ができません"); }
CVar* CVar::SetStr(const char*) { Raise("str型の代入ができません"); }
CVar* CVar::SetFlo(float) { Raise("flo型の代入ができません"); }
CVar* CVar::SetInt(int32_t) { Raise("int型の代入ができません"); }
CVar* CVar::SetFlg(bool) { Raise("flg型の代入ができません"); }
CVar* CVar::Assign(CVar&) { Raise("データの代入ができません"); }
CVar* CVar::Sub(CVar&) { Raise("-演算ができません"); }
CVar* CVar::Neg() { Raise("-演算ができません"); }
CVar* CVar::Not() { Raise("!演算ができません"); }
CVar* CVar::BitNot() { Raise("~演算ができません"); }
CVar* CVar::Add(CVar&) { Raise("+演算ができません"); }
CVar* CVar::Mul(CVar&) { Raise("*演算ができません"); }
CVar* CVar::Div(CVar&) { Raise("/演算ができません"); }
CVar* CVar::Mod(CVar&) { Raise("%演算ができません"); }
bool CVar::Equal(CVar&) { Raise("==比較ができません"); }
bool CVar::NotEqual(CVar&) { Raise("!=比較ができません"); }
bool CVar::LessEqual(CVar&) { Raise("<=比較ができません"); }
bool CVar::Less(CVar&) { Raise("<比較ができません"); }
bool CVar::GreaterEqual(CVar&) { Raise(">=比較ができません"); }
bool CVar::Greater(CVar&) { Raise(">比較ができません"); }

// ---- flg -------------------------------------------------------------------

void CVarFlg::Load(CMyFile* file, std::vector<CVar*>&) { m_Value = file->ReadByte() != 0; }
void CVarFlg::Save(CMyFile* file, std::vector<CVar*>&) { file->WriteByte(m_Value ? 1 : 0); }
int32_t CVarFlg::GetInt() { return m_Value ? 1 : 0; }
float CVarFlg::GetFlo() { return m_Value ? 1.0f : 0.0f; }
std::string CVarFlg::GetStr() { return m_Value ? "ON" : "OFF"; }
// Tests the first byte so that both overloads agree on text starting with a zero byte. Other
// non-empty text sets true, "0" and "OFF" included.
CVar* CVarFlg::SetStr(const std::string& value) {
    m_Value = !value.empty() && value[0] != '\0';
    return this;
}
CVar* CVarFlg::SetStr(const char* value) {
    m_Value = value && *value;
    return this;
}
CVar* CVarFlg::SetFlo(float value) {
    m_Value = value != 0.0f;
    return this;
}  // NaN != 0
CVar* CVarFlg::SetInt(int32_t value) {
    m_Value = value != 0;
    return this;
}
CVar* CVarFlg::SetFlg(bool value) {
    m_Value = value;
    return this;
}
CVar* CVarFlg::Assign(CVar& other) {
    m_Value = other.GetFlg();
    return this;
}
bool CVarFlg::Equal(CVar& other) { return m_Value == other.GetFlg(); }
bool CVarFlg::NotEqual(CVar& other) { return m_Value != other.GetFlg(); }
// Ordered as numbers, with false below true.
bool CVarFlg::LessEqual(CVar& other) { return (int)m_Value <= (int)other.GetFlg(); }
bool CVarFlg::Less(CVar& other) { return (int)m_Value < (int)other.GetFlg(); }
bool CVarFlg::GreaterEqual(CVar& other) { return (int)m_Value >= (int)other.GetFlg(); }
bool CVarFlg::Greater(CVar& other) { return (int)m_Value > (int)other.GetFlg(); }

// ---- int -------------------------------------------------------------------

void CVarInt::Load(CMyFile* file, std::vector<CVar*>&) { m_Value = (int32_t)file->ReadU32(); }
void CVarInt::Save(CMyFile* file, std::vector<CVar*>&) { file->WriteU32((uint32_t)m_Value); }
// Above 16777216 a float cannot hold every integer: 16777217 becomes 16777216.
float CVarInt::GetFlo() { return (float)m_Value; }
std::string CVarInt::GetStr() { return IntToText(m_Value); }
CVar* CVarInt::SetStr(const std::string& value) {
    m_Value = TextToInt(value.c_str());
    return this;
}
CVar* CVarInt::SetStr(const char* value) {
    m_Value = TextToInt(value);
    return this;
}
CVar* CVarInt::SetFlo(float value) {
    m_Value = FloToInt(value);
    return this;
}
CVar* CVarInt::SetInt(int32_t value) {
    m_Value = value;
    return this;
}
CVar* CVarInt::SetFlg(bool value) {
    m_Value = value ? 1 : 0;
    return this;
}
CVar* CVarInt::Assign(CVar& other) {
    m_Value = other.GetInt();
    return this;
}
// Wraps on overflow: INT32_MIN minus 1 gives INT32_MAX.
CVar* CVarInt::Sub(CVar& other) {
    m_Value = IntSub(m_Value, other.GetInt());
    return this;
}
// INT32_MIN has no positive counterpart and stays itself.
CVar* CVarInt::Neg() {
    m_Value = IntSub(0, m_Value);
    return this;
}
CVar* CVarInt::Not() {
    m_Value = m_Value == 0 ? 1 : 0;
    return this;
}
CVar* CVarInt::BitNot() {
    m_Value = ~m_Value;
    return this;
}
CVar* CVarInt::Add(CVar& other) {
    m_Value = IntAdd(m_Value, other.GetInt());
    return this;
}
CVar* CVarInt::Mul(CVar& other) {
    m_Value = IntMul(m_Value, other.GetInt());
    return this;
}
// Both cases without a result raise before m_Value is touched. The quotient is cut towards zero:
// -7 / 2 gives -3.
CVar* CVarInt::Div(CVar& other) {
    int32_t r = other.GetInt();
    if (r == 0) Raise("/演算で0による除算が行われました");
    if (r == -1 && m_Value == INT32_MIN) Raise("/演算の結果がint型の範囲を超えました");
    m_Value /= r;
    return this;
}
// The remainder takes the sign of the left operand: -7 % 3 gives -1.
CVar* CVarInt::Mod(CVar& other) {
    int32_t r = other.GetInt();
    if (r == 0) Raise("%演算で0による除算が行われました");
    if (r == -1 && m_Value == INT32_MIN) Raise("%演算の結果がint型の範囲を超えました");
    m_Value %= r;
    return this;
}
// The right side is cut to an integer first, so int 1 equals flo 1.5, while flo 1.5 does not equal
// int 1.
bool CVarInt::Equal(CVar& other) { return m_Value == other.GetInt(); }
bool CVarInt::NotEqual(CVar& other) { return m_Value != other.GetInt(); }
bool CVarInt::LessEqual(CVar& other) { return m_Value <= other.GetInt(); }
bool CVarInt::Less(CVar& other) { return m_Value < other.GetInt(); }
bool CVarInt::GreaterEqual(CVar& other) { return m_Value >= other.GetInt(); }
bool CVarInt::Greater(CVar& other) { return m_Value > other.GetInt(); }

// ---- flo -------------------------------------------------------------------

void CVarFlo::Load(CMyFile* file, std::vector<CVar*>&) { m_Value = file->ReadFloat(); }
// Stores the bit pattern, not a converted number, so the fraction is kept.
void CVarFlo::Save(CMyFile* file, std::vector<CVar*>&) {
    uint32_t bits;
    std::memcpy(&bits, &m_Value, sizeof bits);
    file->WriteU32(bits);
}
// Both zeros are false; NaN is true, as it differs from 0.
bool CVarFlo::GetFlg() { return m_Value != 0.0f; }
int32_t CVarFlo::GetInt() { return FloToInt(m_Value); }
std::string CVarFlo::GetStr() { return FloToText(m_Value); }
CVar* CVarFlo::SetStr(const std::string& value) {
    m_Value = TextToFlo(value.c_str());
    return this;
}
CVar* CVarFlo::SetStr(const char* value) {
    m_Value = TextToFlo(value);
    return this;
}
CVar* CVarFlo::SetFlo(float value) {
    m_Value = value;
    return this;
}
CVar* CVarFlo::SetInt(int32_t value) {
    m_Value = (float)value;
    return this;
}
CVar* CVarFlo::SetFlg(bool value) {
    m_Value = value ? 1.0f : 0.0f;
    return this;
}
CVar* CVarFlo::Assign(CVar& other) {
    m_Value = other.GetFlo();
    return this;
}
CVar* CVarFlo::Sub(CVar& other) {
    m_Value -= other.GetFlo();
    return this;
}
CVar* CVarFlo::Neg() {
    m_Value = -m_Value;
    return this;
}
// Not and BitNot leave the value as it is instead of raising like the base forms.
CVar* CVarFlo::Not() { return this; }
CVar* CVarFlo::BitNot() { return this; }
CVar* CVarFlo::Add(CVar& other) {
    m_Value += other.GetFlo();
    return this;
}
CVar* CVarFlo::Mul(CVar& other) {
    m_Value *= other.GetFlo();
    return this;
}
// No test for zero as with int: floating division yields an infinity or NaN instead of raising.
CVar* CVarFlo::Div(CVar& other) {
    m_Value /= other.GetFlo();
    return this;
}
// The sign follows the left operand: -7.5 and 2 give -1.5. A zero divisor gives NaN.
CVar* CVarFlo::Mod(CVar& other) {
    m_Value = std::fmod(m_Value, other.GetFlo());
    return this;
}
// With NaN on either side NotEqual is true and the other five comparisons are false.
bool CVarFlo::Equal(CVar& other) { return m_Value == other.GetFlo(); }
bool CVarFlo::NotEqual(CVar& other) { return m_Value != other.GetFlo(); }
bool CVarFlo::LessEqual(CVar& other) { return m_Value <= other.GetFlo(); }
bool CVarFlo::Less(CVar& other) { return m_Value < other.GetFlo(); }
bool CVarFlo::GreaterEqual(CVar& other) { return m_Value >= other.GetFlo(); }
bool CVarFlo::Greater(CVar& other) { return m_Value > other.GetFlo(); }

// ---- str -------------------------------------------------------------------

CVarStr::CVarStr(const char* text) : CVar(kTypeStr), m_Value(text ? text : "") {}
void CVarStr::Load(CMyFile* file, std::vector<CVar*>&) {
    // Read whole, however long: a cut would leave the rest as the next field.
    std::string text;
    // Must be wider than char: as a signed char, a Shift-JIS byte of 0x80 or more would be
    // negative and end the loop.
    int c;
    while ((c = file->ReadByte()) > 0) text.push_back((char)c);
    m_Value = std::move(text);
}
void CVarStr::Save(CMyFile* file, std::vector<CVar*>&) { file->WriteString(m_Value.c_str()); }
int32_t CVarStr::GetInt() { return TextToInt(m_Value.c_str()); }
float CVarStr::GetFlo() { return TextToFlo(m_Value.c_str()); }
CVar* CVarStr::SetStr(const std::string& value) {
    m_Value = UntilZero(value);
    return this;
}
CVar* CVarStr::SetStr(const char* value) {
    m_Value = value ? value : "";
    return this;
}
CVar* CVarStr::SetFlo(float value) {
    m_Value = FloToText(value);
    return this;
}
CVar* CVarStr::SetInt(int32_t value) {
    m_Value = IntToText(value);
    return this;
}
CVar* CVarStr::SetFlg(bool value) {
    m_Value = value ? "ON" : "OFF";
    return this;
}
// Assigning a value to itself would change nothing, so the copying is skipped. Through a reference
// to itself the test does not match, but GetStr returns a copy, so the result is the same.
CVar* CVarStr::Assign(CVar& other) {
    if (&other != this) m_Value = UntilZero(other.GetStr());
    return this;
}
// The right side is turned into text: "a" plus int 5 gives "a5".
CVar* CVarStr::Add(CVar& other) {
    m_Value += UntilZero(other.GetStr());
    return this;
}
// The right side is compared as text, byte by byte, so "10" is less than int 9.
bool CVarStr::Equal(CVar& other) { return CompareText(m_Value, other.GetStr()) == 0; }
bool CVarStr::NotEqual(CVar& other) { return CompareText(m_Value, other.GetStr()) != 0; }
bool CVarStr::LessEqual(CVar& other) { return CompareText(m_Value, other.GetStr()) <= 0; }
bool CVarStr::Less(CVar& other) { return CompareText(m_Value, other.GetStr()) < 0; }
bool CVarStr::GreaterEqual(CVar& other) { return CompareText(m_Value, other.GetStr()) >= 0; }
bool CVarStr::Greater(CVar& other) { return CompareText(m_Value, other.GetStr()) > 0; }
