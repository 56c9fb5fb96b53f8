// The expression evaluator: postfix code on a small stack of typed
// temporaries shared by every section.
#include <cstring>

#include "script/byte_code.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"

namespace {

constexpr int kTemps = 4;

// Four temporaries of each of four types: the stack never holds more than 16.
// Each value's type is kept beside it: a temporary never changes its type.
struct {
    CVar* values[16];
    int types[16];
    size_t size;
    bool empty() const { return size == 0; }
    CVar* back() const { return values[size - 1]; }
    void push_back(CVar* v, int type) {
        types[size] = type;
        values[size++] = v;
    }
    void clear() { size = 0; }
    CVar* operator[](size_t i) const { return values[i]; }
} g_EvalStack;
CVarFlg g_FlgTemps[kTemps];
CVarInt g_IntTemps[kTemps];
CVarFlo g_FloTemps[kTemps];
CVarStr g_StrTemps[kTemps];
int g_TempCount[4];

[[noreturn]] void EndedInside() { throw CExecException("式の途中でスクリプトファイルが終わっています"); }

template <class T>
T& PushTemp(T* temps, int type) {
    if (g_TempCount[type] >= kTemps) throw CExecException("式が複雑すぎます");
    T& t = temps[g_TempCount[type]++];
    g_EvalStack.push_back(&t, type);
    return t;
}

void Pop() {
    --g_EvalStack.size;
    --g_TempCount[g_EvalStack.types[g_EvalStack.size]];
}

void Need(size_t values) {
    if (g_EvalStack.size < values) throw CExecException("式の値が足りません");
}

}  // namespace

CVar* CSection::EvaluateBytes(CVar* dest, int mode) {
    g_EvalStack.clear();
    std::memset(g_TempCount, 0, sizeof g_TempCount);
    while (true) {
        int code = ReadByte();
        if (code < 0) EndedInside();
        if (code == OpEnd) break;
        switch (code) {
            case OpNeg: {
                Need(1);
                CVar* right = g_EvalStack.back();
                right->Assign(*right->Neg());
                break;
            }
            case OpMul:
            case OpDiv:
            case OpMod:
            case OpAdd:
            case OpSub: {
                Need(2);
                CVar* right = g_EvalStack.back();
                CVar* left = g_EvalStack[g_EvalStack.size - 2];
                switch (code) {
                    case OpMul: left->Mul(*right); break;
                    case OpDiv: left->Div(*right); break;
                    case OpMod: left->Mod(*right); break;
                    case OpAdd: left->Add(*right); break;
                    default: left->Sub(*right); break;
                }
                Pop();
                break;
            }
            case OpEq:
            case OpNe:
            case OpLe:
            case OpLt:
            case OpGe:
            case OpGt:
            case OpAnd:
            case OpOr: {
                Need(2);
                CVar* right = g_EvalStack.back();
                CVar* left = g_EvalStack[g_EvalStack.size - 2];
                bool r;
                switch (code) {
                    case OpEq: r = left->Equal(*right); break;
                    case OpNe: r = left->NotEqual(*right); break;
                    case OpLe: r = left->LessEqual(*right); break;
                    case OpLt: r = left->Less(*right); break;
                    case OpGe: r = left->GreaterEqual(*right); break;
                    case OpGt: r = left->Greater(*right); break;
                    case OpAnd: r = left->GetFlg() && right->GetFlg(); break;
                    default: r = left->GetFlg() || right->GetFlg(); break;
                }
                Pop();
                Pop();
                PushTemp(g_FlgTemps, kTypeFlg).SetFlg(r);
                break;
            }
            case OpVar: {
                CVar* v = ReadVarRef();
                if (!v) throw CExecException("式の変数が指定されていません");
                switch (v->GetType()) {
                    case kTypeFlg: PushTemp(g_FlgTemps, kTypeFlg).Assign(*v); break;
                    case kTypeInt: PushTemp(g_IntTemps, kTypeInt).Assign(*v); break;
                    case kTypeFlo: PushTemp(g_FloTemps, kTypeFlo).Assign(*v); break;
                    case kTypeStr: PushTemp(g_StrTemps, kTypeStr).Assign(*v); break;
                    default: throw CExecException("変数の型が異常です");
                }
                break;
            }
            case OpByte: {
                int b = ReadByte();
                if (b < 0) EndedInside();
                PushTemp(g_IntTemps, kTypeInt).SetInt(b);
                break;
            }
            case OpWord: PushTemp(g_IntTemps, kTypeInt).SetInt((int32_t)ReadU16()); break;
            case OpDword: PushTemp(g_IntTemps, kTypeInt).SetInt((int32_t)ReadU32()); break;
            case OpFlo: PushTemp(g_FloTemps, kTypeFlo).SetFlo(ReadFloat()); break;
            case OpStr: {
                char buffer[kMaxExprString + 1];
                unsigned n = 0;
                while (true) {
                    int c = ReadByte();
                    if (c < 0) EndedInside();
                    if (c == 0) break;
                    if (n == kMaxExprString) throw CExecException("式の文字列が長すぎます");
                    buffer[n++] = (char)c;
                }
                buffer[n] = 0;
                PushTemp(g_StrTemps, kTypeStr).SetStr(buffer);
                break;
            }
            default: break;  // unknown codes are skipped
        }
    }
    if (g_EvalStack.empty()) return dest;
    CVar* result = g_EvalStack.back();
    if (mode < AssignMode::Set || mode > AssignMode::Mod) throw CExecException("無効な演算子が使われました");
    if (!dest) throw CExecException("代入先の変数が指定されていません");
    switch (mode) {
        case AssignMode::Set: dest->Assign(*result); break;
        case AssignMode::Add: dest->Add(*result); break;
        case AssignMode::Sub: dest->Sub(*result); break;
        case AssignMode::Mul: dest->Mul(*result); break;
        case AssignMode::Div: dest->Div(*result); break;
        default: dest->Mod(*result); break;
    }
    return dest;
}

namespace {

// VarOfRef, inline for a value variable named directly; anything else goes
// the long way.
inline CVar* ValueOfRef(CSection& section, unsigned ref, int& type) {
    if (ref != kRefNone) {
        const std::vector<CVar*>& vars = ref < kRefGlobal ? section.m_Locals : g_Data.m_Globals;
        const unsigned i = ref < kRefGlobal ? ref : ref - kRefGlobal;
        if (i < vars.size()) {
            CVar* v = vars[i];
            if (v && (type = v->ValueType()) >= 0) return v;
        }
    }
    return section.VarOfRef(ref, type);
}

// Decodes the expression at pos into e; e stays undecoded when the
// expression has to be read from its bytes (see CExprEntry).
void Decode(const CScriptImage& image, uint32_t pos, CExprEntry& e) {
    const uint8_t* b = image.m_Bytes.get();
    const uint32_t size = image.m_Size;
    e.m_Start = pos;
    e.m_Decoded = false;
    e.m_Count = 0;
    int depth = 0;
    while (true) {
        if (pos >= size) return;
        uint8_t code = b[pos++];
        if (code == OpEnd) break;
        CExprOp op{code, 0, 0};
        uint32_t operand = 0;
        switch (code) {
            case OpNeg:
                if (depth < 1) return;
                break;
            case OpMul:
            case OpDiv:
            case OpMod:
            case OpAdd:
            case OpSub:
            case OpEq:
            case OpNe:
            case OpLe:
            case OpLt:
            case OpGe:
            case OpGt:
            case OpAnd:
            case OpOr:
                if (depth < 2) return;
                --depth;
                break;
            case OpVar:
            case OpWord: operand = 2; break;
            case OpByte: operand = 1; break;
            case OpDword:
            case OpFlo: operand = 4; break;
            case OpStr: {
                uint32_t text = pos;
                while (pos < size && b[pos] != 0) ++pos;
                if (pos >= size || pos - text > kMaxExprString) return;
                op.value = text;
                op.ref = (uint16_t)(pos - text);
                ++pos;
                ++depth;
                break;
            }
            default: continue;  // skipped, as the bytes are
        }
        if (operand) {
            if (size - pos < operand) return;
            uint32_t v = 0;
            for (uint32_t i = 0; i < operand; ++i) v |= (uint32_t)b[pos + i] << (8 * i);
            pos += operand;
            if (code == OpVar)
                op.ref = (uint16_t)v;
            else
                op.value = v;
            ++depth;
        }
        if (depth > CExprEntry::kMaxDepth || e.m_Count == CExprEntry::kMaxOps) return;
        e.m_Ops[e.m_Count++] = op;
    }
    e.m_End = pos;
    e.m_Decoded = true;
}

// A temporary of the type, pushed: a decoded expression never needs more
// than there are.
template <class T>
T& Push(T* temps, int type) {
    T& t = temps[g_TempCount[type]++];
    g_EvalStack.push_back(&t, type);
    return t;
}

int32_t& IntAt(size_t i) { return static_cast<CVarInt*>(g_EvalStack[i])->m_Value; }
bool BothInt(size_t left) { return g_EvalStack.types[left] == kTypeInt && g_EvalStack.types[left + 1] == kTypeInt; }

// Whatever this path does not take on itself (a run-time error, above all)
// goes to the bytes, which tell the error and where the stream stands.
struct Unsure {};

// The common case first: every value an int, or a flg that a comparison
// made. On plain numbers, with no temporary; false (nothing done) as soon as
// anything else turns up.
bool EvaluateInts(CSection& section, const CExprEntry& e, CVar* dest, int destType, int mode) {
    int32_t v[CExprEntry::kMaxDepth];
    bool flg[CExprEntry::kMaxDepth];
    int n = 0;
    for (int i = 0; i < e.m_Count; ++i) {
        const CExprOp& op = e.m_Ops[i];
        switch (op.code) {
            case OpVar: {
                int type;
                CVar* var = ValueOfRef(section, op.ref, type);
                if (type != kTypeInt) return false;
                flg[n] = false;
                v[n++] = static_cast<CVarInt*>(var)->m_Value;
                break;
            }
            case OpByte:
            case OpWord:
            case OpDword:
                flg[n] = false;
                v[n++] = (int32_t)op.value;
                break;
            case OpNeg:
                if (flg[n - 1]) return false;
                v[n - 1] = IntSub(0, v[n - 1]);
                break;
            case OpAnd:
            case OpOr: {
                // A flg's value and an int's flag are both "not 0".
                bool a = v[n - 2] != 0, b = v[n - 1] != 0;
                --n;
                flg[n - 1] = true;
                v[n - 1] = op.code == OpAnd ? a && b : a || b;
                break;
            }
            case OpFlo:
            case OpStr: return false;
            default: {
                if (flg[n - 2] || flg[n - 1]) return false;
                int32_t& a = v[n - 2];
                const int32_t b = v[n - 1];
                bool compared = true;
                switch (op.code) {
                    case OpMul: a = IntMul(a, b), compared = false; break;
                    case OpAdd: a = IntAdd(a, b), compared = false; break;
                    case OpSub: a = IntSub(a, b), compared = false; break;
                    case OpDiv:
                    case OpMod:
                        if (!IntDivides(a, b)) return false;
                        a = op.code == OpDiv ? a / b : a % b;
                        compared = false;
                        break;
                    case OpEq: a = a == b; break;
                    case OpNe: a = a != b; break;
                    case OpLe: a = a <= b; break;
                    case OpLt: a = a < b; break;
                    case OpGe: a = a >= b; break;
                    default: a = a > b; break;
                }
                --n;
                flg[n - 1] = compared;
                break;
            }
        }
    }
    if (n == 0) return true;
    if (!dest) return false;
    const int32_t r = v[n - 1];
    if (destType == kTypeFlg && mode == AssignMode::Set) {
        static_cast<CVarFlg*>(dest)->m_Value = r != 0;
        return true;
    }
    if (destType != kTypeInt || flg[n - 1]) return false;
    int32_t& d = static_cast<CVarInt*>(dest)->m_Value;
    switch (mode) {
        case AssignMode::Set: d = r; return true;
        case AssignMode::Add: d = IntAdd(d, r); return true;
        case AssignMode::Sub: d = IntSub(d, r); return true;
        case AssignMode::Mul: d = IntMul(d, r); return true;
        case AssignMode::Div:
        case AssignMode::Mod:
            if (!IntDivides(d, r)) return false;
            d = mode == AssignMode::Div ? d / r : d % r;
            return true;
        default: return false;
    }
}

// As EvaluateBytes does it, on the decoded operations; an int, flg or str
// value is copied, combined and compared directly (each value class's type
// code names exactly that class), the rest through the value operations.
CVar* EvaluateDecoded(CSection& section, const CExprEntry& e, const uint8_t* bytes, CVar* dest, int destType,
                      int mode) {
    g_EvalStack.clear();
    std::memset(g_TempCount, 0, sizeof g_TempCount);
    for (int i = 0; i < e.m_Count; ++i) {
        const CExprOp& op = e.m_Ops[i];
        const size_t top = g_EvalStack.size - 1;
        switch (op.code) {
            case OpNeg: {
                CVar* right = g_EvalStack.back();
                if (g_EvalStack.types[top] == kTypeInt)
                    IntAt(top) = IntSub(0, IntAt(top));
                else
                    right->Assign(*right->Neg());
                break;
            }
            case OpMul:
            case OpDiv:
            case OpMod:
            case OpAdd:
            case OpSub: {
                CVar* right = g_EvalStack.back();
                CVar* left = g_EvalStack[top - 1];
                if (BothInt(top - 1) &&
                    ((op.code != OpDiv && op.code != OpMod) || IntDivides(IntAt(top - 1), IntAt(top)))) {
                    int32_t& l = IntAt(top - 1);
                    int32_t r = IntAt(top);
                    switch (op.code) {
                        case OpMul: l = IntMul(l, r); break;
                        case OpDiv: l /= r; break;
                        case OpMod: l %= r; break;
                        case OpAdd: l = IntAdd(l, r); break;
                        default: l = IntSub(l, r); break;
                    }
                } else if (op.code == OpAdd && g_EvalStack.types[top - 1] == kTypeStr &&
                           g_EvalStack.types[top] == kTypeStr) {
                    static_cast<CVarStr*>(left)->m_Value += static_cast<CVarStr*>(right)->m_Value;
                } else {
                    switch (op.code) {
                        case OpMul: left->Mul(*right); break;
                        case OpDiv: left->Div(*right); break;
                        case OpMod: left->Mod(*right); break;
                        case OpAdd: left->Add(*right); break;
                        default: left->Sub(*right); break;
                    }
                }
                Pop();
                break;
            }
            case OpEq:
            case OpNe:
            case OpLe:
            case OpLt:
            case OpGe:
            case OpGt:
            case OpAnd:
            case OpOr: {
                CVar* right = g_EvalStack.back();
                CVar* left = g_EvalStack[top - 1];
                bool r;
                if (BothInt(top - 1)) {
                    int32_t a = IntAt(top - 1), b = IntAt(top);
                    switch (op.code) {
                        case OpEq: r = a == b; break;
                        case OpNe: r = a != b; break;
                        case OpLe: r = a <= b; break;
                        case OpLt: r = a < b; break;
                        case OpGe: r = a >= b; break;
                        case OpGt: r = a > b; break;
                        case OpAnd: r = a != 0 && b != 0; break;
                        default: r = a != 0 || b != 0; break;
                    }
                } else {
                    switch (op.code) {
                        case OpEq: r = left->Equal(*right); break;
                        case OpNe: r = left->NotEqual(*right); break;
                        case OpLe: r = left->LessEqual(*right); break;
                        case OpLt: r = left->Less(*right); break;
                        case OpGe: r = left->GreaterEqual(*right); break;
                        case OpGt: r = left->Greater(*right); break;
                        case OpAnd: r = left->GetFlg() && right->GetFlg(); break;
                        default: r = left->GetFlg() || right->GetFlg(); break;
                    }
                }
                Pop();
                Pop();
                Push(g_FlgTemps, kTypeFlg).m_Value = r;
                break;
            }
            case OpVar: {
                int type;
                CVar* v = ValueOfRef(section, op.ref, type);
                switch (type) {
                    case kTypeFlg: Push(g_FlgTemps, kTypeFlg).m_Value = static_cast<CVarFlg*>(v)->m_Value; break;
                    case kTypeInt: Push(g_IntTemps, kTypeInt).m_Value = static_cast<CVarInt*>(v)->m_Value; break;
                    case kTypeFlo: Push(g_FloTemps, kTypeFlo).m_Value = static_cast<CVarFlo*>(v)->m_Value; break;
                    case kTypeStr: Push(g_StrTemps, kTypeStr).m_Value = static_cast<CVarStr*>(v)->m_Value; break;
                    default: throw Unsure();
                }
                break;
            }
            case OpByte:
            case OpWord:
            case OpDword: Push(g_IntTemps, kTypeInt).m_Value = (int32_t)op.value; break;
            case OpFlo: std::memcpy(&Push(g_FloTemps, kTypeFlo).m_Value, &op.value, sizeof(float)); break;
            default: Push(g_StrTemps, kTypeStr).m_Value.assign((const char*)bytes + op.value, op.ref); break;
        }
    }
    if (g_EvalStack.empty()) return dest;
    if (mode < AssignMode::Set || mode > AssignMode::Mod || !dest) throw Unsure();
    CVar* result = g_EvalStack.back();
    const int type = g_EvalStack.types[g_EvalStack.size - 1];
    if (destType == kTypeInt && type == kTypeInt) {
        int32_t& d = static_cast<CVarInt*>(dest)->m_Value;
        int32_t r = static_cast<CVarInt*>(result)->m_Value;
        switch (mode) {
            case AssignMode::Set: d = r; return dest;
            case AssignMode::Add: d = IntAdd(d, r); return dest;
            case AssignMode::Sub: d = IntSub(d, r); return dest;
            case AssignMode::Mul: d = IntMul(d, r); return dest;
            default: break;
        }
    } else if (destType == kTypeFlg && type == kTypeFlg && mode == AssignMode::Set) {
        static_cast<CVarFlg*>(dest)->m_Value = static_cast<CVarFlg*>(result)->m_Value;
        return dest;
    } else if (destType == kTypeStr && type == kTypeStr && mode <= AssignMode::Add) {
        std::string& d = static_cast<CVarStr*>(dest)->m_Value;
        if (mode == AssignMode::Set)
            d = static_cast<CVarStr*>(result)->m_Value;
        else
            d += static_cast<CVarStr*>(result)->m_Value;
        return dest;
    }
    switch (mode) {
        case AssignMode::Set: dest->Assign(*result); break;
        case AssignMode::Add: dest->Add(*result); break;
        case AssignMode::Sub: dest->Sub(*result); break;
        case AssignMode::Mul: dest->Mul(*result); break;
        case AssignMode::Div: dest->Div(*result); break;
        default: dest->Mod(*result); break;
    }
    return dest;
}

}  // namespace

CVar* CSection::Evaluate(CVar* dest, int mode) { return EvaluateInto(dest, dest ? dest->ValueType() : -1, mode); }

CVar* CSection::EvaluateInto(CVar* dest, int destType, int mode) {
    const uint32_t start = (uint32_t)m_Pos;
    if (start < m_Size) {
        CExprEntry& e = m_Exprs->Slot(start);
        if (e.m_Start != start) Decode(*m_Image, start, e);
        if (e.m_Decoded) {
            try {
                if (!EvaluateInts(*this, e, dest, destType, mode))
                    EvaluateDecoded(*this, e, m_Bytes, dest, destType, mode);
                m_Pos = (int32_t)e.m_End;
                return dest;
            } catch (...) {
                // Nothing was stored: the operation that raised stored nothing,
                // and the values before it were copies.
            }
        }
    }
    return EvaluateBytes(dest, mode);
}

void CSection::ExecAssign() {
    int type;
    CVar* v = ValueOfRef(*this, ReadU16(), type);
    int mode = ReadByte();
    EvaluateInto(v, type, mode);
}

bool CSection::EvalFlg() {
    CVarFlg v;
    Evaluate(&v, AssignMode::Set);
    return v.GetFlg();
}

int32_t CSection::EvalInt() {
    CVarInt v;
    Evaluate(&v, AssignMode::Set);
    return v.GetInt();
}

std::string CSection::EvalStr() {
    CVarStr v;
    Evaluate(&v, AssignMode::Set);
    return v.GetStr();
}

CVar* CSection::ReadVarRef() {
    int type;
    return VarOfRef(ReadU16(), type);
}

CVar* CSection::VarOfRef(unsigned ref, int& type) {
    type = -1;
    if (ref == kRefNone) return nullptr;
    CVar* var;
    if (ref < kRefGlobal) {
        if (ref >= m_Locals.size()) throw CExecException("ローカル変数%uがありません", ref);
        var = m_Locals[ref];
    } else {
        unsigned i = ref - kRefGlobal;
        if (i >= g_Data.m_Globals.size()) throw CExecException("グローバル変数%uがありません", i);
        var = g_Data.m_Globals[i];
    }
    if (!var) throw CExecException("削除された変数が使われました");
    // Only a reference leads elsewhere.
    type = var->ValueType();
    if (type >= 0) return var;
    type = var->GetType();
    if (type == kTypeRef) {
        var = var->Deref();
        type = var->GetType();
    }
    return var;
}

void CSection::SkipExpression() {
    while (true) {
        int code = ReadByte();
        if (code < 0) EndedInside();
        switch (code) {
            case OpEnd: return;
            case OpVar:
            case OpWord: Seek(2, 1); break;
            case OpByte: Seek(1, 1); break;
            case OpDword:
            case OpFlo: Seek(4, 1); break;
            case OpStr: {
                int c;
                do {
                    c = ReadByte();
                    if (c < 0) EndedInside();
                } while (c != 0);
                break;
            }
            default: break;
        }
    }
}

void CSection::SkipCallArgs() {
    int count = ReadByte();
    for (int i = 0; i < count; ++i) {
        int kind = ReadByte();
        if (kind < 0) EndedInside();
        if (kind == CallArg::Ref)
            Seek(2, 1);
        else
            SkipExpression();
    }
}
