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

// A copy of a value variable pushed (the type code of each value class
// names exactly that class); false when v is no value.
bool PushCopy(CVar* v, int type) {
    switch (type) {
        case kTypeFlg: PushTemp(g_FlgTemps, kTypeFlg).m_Value = static_cast<CVarFlg*>(v)->m_Value; return true;
        case kTypeInt: PushTemp(g_IntTemps, kTypeInt).m_Value = static_cast<CVarInt*>(v)->m_Value; return true;
        case kTypeFlo: PushTemp(g_FloTemps, kTypeFlo).m_Value = static_cast<CVarFlo*>(v)->m_Value; return true;
        case kTypeStr: PushTemp(g_StrTemps, kTypeStr).m_Value = static_cast<CVarStr*>(v)->m_Value; return true;
        default: return false;
    }
}

void Negate(CVar* value) { value->Assign(*value->Neg()); }

// The arithmetic codes on the two values on top: the left one takes the result.
void Arithmetic(int code, CVar* left, CVar* right) {
    switch (code) {
        case OpMul: left->Mul(*right); break;
        case OpDiv: left->Div(*right); break;
        case OpMod: left->Mod(*right); break;
        case OpAdd: left->Add(*right); break;
        default: left->Sub(*right); break;
    }
}

bool Comparison(int code, CVar* left, CVar* right) {
    switch (code) {
        case OpEq: return left->Equal(*right);
        case OpNe: return left->NotEqual(*right);
        case OpLe: return left->LessEqual(*right);
        case OpLt: return left->Less(*right);
        case OpGe: return left->GreaterEqual(*right);
        case OpGt: return left->Greater(*right);
        case OpAnd: return left->GetFlg() && right->GetFlg();
        default: return left->GetFlg() || right->GetFlg();
    }
}

// The value left by the expression combined into dest by the mode.
void Combine(CVar* dest, int mode, CVar* result) {
    switch (mode) {
        case AssignMode::Set: dest->Assign(*result); break;
        case AssignMode::Add: dest->Add(*result); break;
        case AssignMode::Sub: dest->Sub(*result); break;
        case AssignMode::Mul: dest->Mul(*result); break;
        case AssignMode::Div: dest->Div(*result); break;
        default: dest->Mod(*result); break;
    }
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
            case OpNeg:
                Need(1);
                Negate(g_EvalStack.back());
                break;
            case OpMul:
            case OpDiv:
            case OpMod:
            case OpAdd:
            case OpSub: {
                Need(2);
                Arithmetic(code, g_EvalStack[g_EvalStack.size - 2], g_EvalStack.back());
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
                bool r = Comparison(code, g_EvalStack[g_EvalStack.size - 2], g_EvalStack.back());
                Pop();
                Pop();
                PushTemp(g_FlgTemps, kTypeFlg).SetFlg(r);
                break;
            }
            case OpVar: {
                int type;
                CVar* v = VarOfRef(ReadU16(), type);
                if (!v) throw CExecException("式の変数が指定されていません");
                if (!PushCopy(v, type)) throw CExecException("変数の型が異常です");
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
    Combine(dest, mode, result);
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

// The value variable that ref names directly, or null (also for a
// reference, which VarOfRef follows). Raises nothing.
[[gnu::always_inline]] inline CVar* NamedValue(const CSection& section, unsigned ref) {
    if (ref == kRefNone) return nullptr;
    const std::vector<CVar*>& vars = ref < kRefGlobal ? section.m_Locals : g_Data.m_Globals;
    const unsigned i = ref < kRefGlobal ? ref : ref - kRefGlobal;
    if (i >= vars.size()) return nullptr;
    CVar* v = vars[i];
    return v && v->ValueType() >= 0 ? v : nullptr;
}

// What e leaves on int variables, found by following which values on the
// stack are flgs (what a comparison leaves): the same for every int they hold.
CExprEntry::Ints IntsOf(const CExprEntry& e) {
    bool flg[CExprEntry::kMaxDepth];
    int n = 0;
    for (int i = 0; i < e.m_Count; ++i) {
        const CExprOp& op = e.m_Ops[i];
        switch (op.code) {
            case OpVar:
                if (op.ref == kRefNone) return CExprEntry::kMixed;
                [[fallthrough]];
            case OpByte:
            case OpWord:
            case OpDword: flg[n++] = false; break;
            case OpNeg:
                if (flg[n - 1]) return CExprEntry::kMixed;
                break;
            case OpFlo:
            case OpStr: return CExprEntry::kMixed;
            case OpAnd:
            case OpOr:
                --n;
                flg[n - 1] = true;
                break;
            default:
                // A flg's value and an int's flag are both "not 0".
                if (flg[n - 2] || flg[n - 1]) return CExprEntry::kMixed;
                --n;
                flg[n - 1] = op.code >= OpEq;
                break;
        }
    }
    if (n == 0) return CExprEntry::kNothing;
    return flg[n - 1] ? CExprEntry::kFlg : CExprEntry::kInt;
}

// Decodes what is of that kind at pos into e; e stays undecoded when it has
// to be read from its bytes (see CExprEntry).
void Decode(const CScriptImage& image, uint32_t pos, CExprEntry::Kind kind, CExprEntry& e) {
    const uint8_t* b = image.m_Bytes.get();
    const uint32_t size = image.m_Size;
    e.m_Start = pos;
    e.m_Kind = kind;
    e.m_Decoded = false;
    e.m_Count = 0;
    if (kind == CExprEntry::kAssign) {
        if (size - pos < 3) return;
        e.m_Ref = (uint16_t)(b[pos] | b[pos + 1] << 8);
        e.m_Mode = b[pos + 2];
        pos += 3;
    }
    int depth = 0;
    while (true) {
        if (pos >= size) return;
        uint8_t code = b[pos++];
        if (code == OpEnd) break;
        CExprOp op{code, kNoSource, 0, 0};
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
            if (code == OpVar) {
                op.ref = (uint16_t)v;
                op.source = v < kRefGlobal ? kFromLocal : kFromGlobal;
                op.value = v < kRefGlobal ? v : v - kRefGlobal;
            } else {
                op.value = v;
                if (code != OpFlo) op.source = kFromLiteral;
            }
            ++depth;
        }
        if (depth > CExprEntry::kMaxDepth || e.m_Count == CExprEntry::kMaxOps) return;
        e.m_Ops[e.m_Count++] = op;
    }
    if (kind == CExprEntry::kIf) {
        if (size - pos < 8) return;
        for (uint32_t& target : e.m_Targets) {
            target =
                (uint32_t)b[pos] | (uint32_t)b[pos + 1] << 8 | (uint32_t)b[pos + 2] << 16 | (uint32_t)b[pos + 3] << 24;
            pos += 4;
        }
    }
    e.m_End = pos;
    e.m_Decoded = true;
    auto isOperand = [](const CExprOp& op) { return op.source != kNoSource; };
    auto isBinary = [](const CExprOp& op) { return op.code >= OpMul && op.code <= OpOr; };
    e.m_Ints = IntsOf(e);
    e.m_Form = CExprEntry::kStack;
    if (e.m_Count == 0 || e.m_Count % 2 == 0 || !isOperand(e.m_Ops[0])) return;
    for (int i = 1; i < e.m_Count; i += 2)
        if (!isOperand(e.m_Ops[i]) || !isBinary(e.m_Ops[i + 1])) return;
    e.m_Form = e.m_Count == 1 ? CExprEntry::kOperand : CExprEntry::kChain;
}

// Whatever this path does not take on itself (a run-time error, above all)
// goes to the bytes, which tell the error and where the stream stands.
struct Unsure {};

// An operation other than a negation on two ints (a flg's being 0 or 1):
// false when it has no int result (a division by 0, or one that overflows).
inline bool IntBinary(uint8_t code, int32_t& a, int32_t b) {
    switch (code) {
        case OpMul: a = IntMul(a, b); return true;
        case OpAdd: a = IntAdd(a, b); return true;
        case OpSub: a = IntSub(a, b); return true;
        case OpDiv:
        case OpMod:
            if (!IntDivides(a, b)) return false;
            a = code == OpDiv ? a / b : a % b;
            return true;
        case OpEq: a = a == b; return true;
        case OpNe: a = a != b; return true;
        case OpLe: a = a <= b; return true;
        case OpLt: a = a < b; return true;
        case OpGe: a = a >= b; return true;
        case OpGt: a = a > b; return true;
        case OpAnd: a = a != 0 && b != 0; return true;
        default: a = a != 0 || b != 0; return true;
    }
}

// The int that an operand op pushes, when it is a literal or an int named
// directly; anything else (a reference above all) is for the stack of
// temporaries, which raises what there is to raise.
[[gnu::always_inline]] inline bool IntOperand(const CSection& section, const CExprOp& op, int32_t& v) {
    if (op.source == kFromLiteral) {
        v = (int32_t)op.value;
        return true;
    }
    const std::vector<CVar*>& vars = op.source == kFromLocal ? section.m_Locals : g_Data.m_Globals;
    if (op.value >= vars.size()) return false;
    const CVar* var = vars[op.value];
    if (!var || var->ValueType() != kTypeInt) return false;
    v = static_cast<const CVarInt*>(var)->m_Value;
    return true;
}

// The operations on the stack, one after another: r is the value left on
// top. Only for an expression whose values are all ints or flgs.
bool IntStack(const CSection& section, const CExprEntry& e, int32_t& r) {
    int32_t v[CExprEntry::kMaxDepth];
    int n = 0;
    for (int i = 0; i < e.m_Count; ++i) {
        const CExprOp& op = e.m_Ops[i];
        if (op.source != kNoSource) {
            if (!IntOperand(section, op, v[n])) return false;
            ++n;
        } else if (op.code == OpNeg) {
            v[n - 1] = IntSub(0, v[n - 1]);
        } else {
            --n;
            if (!IntBinary(op.code, v[n - 1], v[n])) return false;
        }
    }
    r = v[n - 1];
    return true;
}

// The int or flg that an expression of ints leaves (one that leaves
// something); false when a variable is no int or an operation has no result.
// Raises nothing.
[[gnu::always_inline]] inline bool IntValue(const CSection& section, const CExprEntry& e, int32_t& r) {
    if (e.m_Form == CExprEntry::kStack) return IntStack(section, e, r);
    if (!IntOperand(section, e.m_Ops[0], r)) return false;
    for (int i = 1; i < e.m_Count; i += 2) {
        int32_t b;
        if (!IntOperand(section, e.m_Ops[i], b) || !IntBinary(e.m_Ops[i + 1].code, r, b)) return false;
    }
    return true;
}

// The common case first: every value an int, or a flg that a comparison
// made. On plain numbers, with no temporary; false (nothing done) as soon as
// anything else turns up.
[[gnu::always_inline]] inline bool EvaluateInts(CSection& section, const CExprEntry& e, CVar* dest, int destType,
                                                int mode) {
    int32_t r = 0;
    switch (e.m_Ints) {
        case CExprEntry::kMixed: return false;
        case CExprEntry::kNothing: return true;
        default: break;
    }
    if (!IntValue(section, e, r)) return false;
    const bool compared = e.m_Ints == CExprEntry::kFlg;
    if (!dest) return false;
    if (destType == kTypeFlg && mode == AssignMode::Set) {
        static_cast<CVarFlg*>(dest)->m_Value = r != 0;
        return true;
    }
    if (destType != kTypeInt || compared) return false;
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

// As EvaluateBytes does it, on the decoded operations: what EvaluateInts
// leaves, strings above all, which are copied and joined in place.
void EvaluateDecoded(CSection& section, const CExprEntry& e, const uint8_t* bytes, CVar* dest, int destType, int mode) {
    g_EvalStack.clear();
    std::memset(g_TempCount, 0, sizeof g_TempCount);
    for (int i = 0; i < e.m_Count; ++i) {
        const CExprOp& op = e.m_Ops[i];
        const size_t top = g_EvalStack.size - 1;
        switch (op.code) {
            case OpNeg: Negate(g_EvalStack.back()); break;
            case OpMul:
            case OpDiv:
            case OpMod:
            case OpAdd:
            case OpSub:
                if (op.code == OpAdd && g_EvalStack.types[top - 1] == kTypeStr && g_EvalStack.types[top] == kTypeStr)
                    static_cast<CVarStr*>(g_EvalStack[top - 1])->m_Value +=
                        static_cast<CVarStr*>(g_EvalStack[top])->m_Value;
                else
                    Arithmetic(op.code, g_EvalStack[top - 1], g_EvalStack[top]);
                Pop();
                break;
            case OpVar: {
                int type;
                CVar* v = ValueOfRef(section, op.ref, type);
                if (!PushCopy(v, type)) throw Unsure();
                break;
            }
            case OpByte:
            case OpWord:
            case OpDword: PushTemp(g_IntTemps, kTypeInt).m_Value = (int32_t)op.value; break;
            case OpFlo: std::memcpy(&PushTemp(g_FloTemps, kTypeFlo).m_Value, &op.value, sizeof(float)); break;
            case OpStr: PushTemp(g_StrTemps, kTypeStr).m_Value.assign((const char*)bytes + op.value, op.ref); break;
            default: {
                bool r = Comparison(op.code, g_EvalStack[top - 1], g_EvalStack[top]);
                Pop();
                Pop();
                PushTemp(g_FlgTemps, kTypeFlg).m_Value = r;
                break;
            }
        }
    }
    if (g_EvalStack.empty()) return;
    if (mode < AssignMode::Set || mode > AssignMode::Mod || !dest) throw Unsure();
    CVar* result = g_EvalStack.back();
    if (destType == kTypeStr && g_EvalStack.types[g_EvalStack.size - 1] == kTypeStr && mode <= AssignMode::Add) {
        std::string& d = static_cast<CVarStr*>(dest)->m_Value;
        const std::string& r = static_cast<CVarStr*>(result)->m_Value;
        if (mode == AssignMode::Set)
            d = r;
        else
            d += r;
        return;
    }
    Combine(dest, mode, result);
}

}  // namespace

CVar* CSection::Evaluate(CVar* dest, int mode) { return EvaluateInto(dest, dest ? dest->ValueType() : -1, mode); }

template <CExprEntry::Kind kind>
[[gnu::always_inline]] inline CExprEntry* CSection::DecodedHere() {
    const uint32_t start = (uint32_t)m_Pos;
    if (start >= m_Size) return nullptr;
    CExprEntry& e = m_Exprs->Slot(start);
    if (e.m_Start != start || e.m_Kind != kind) Decode(*m_Image, start, kind, e);
    return e.m_Decoded ? &e : nullptr;
}

CVar* CSection::EvaluateInto(CVar* dest, int destType, int mode) {
    if (CExprEntry* e = DecodedHere<CExprEntry::kExpression>()) {
        try {
            if (!EvaluateInts(*this, *e, dest, destType, mode))
                EvaluateDecoded(*this, *e, m_Bytes, dest, destType, mode);
            m_Pos = (int32_t)e->m_End;
            return dest;
        } catch (...) {
            // Nothing was stored: the operation that raised stored nothing,
            // and the values before it were copies.
        }
    }
    return EvaluateBytes(dest, mode);
}

void CSection::ExecAssign() {
    CExprEntry* e = DecodedHere<CExprEntry::kAssign>();
    CVar* dest = nullptr;
    if (e) {
        dest = NamedValue(*this, e->m_Ref);
        if (dest && EvaluateInts(*this, *e, dest, dest->ValueType(), e->m_Mode)) {
            m_Pos = (int32_t)e->m_End;
            return;
        }
    }
    ExecAssignSlowly(e, dest);
}

void CSection::ExecAssignSlowly(CExprEntry* e, CVar* dest) {
    if (e) {
        try {
            int type = dest ? dest->ValueType() : -1;
            if (!dest) {
                dest = VarOfRef(e->m_Ref, type);
                if (EvaluateInts(*this, *e, dest, type, e->m_Mode)) {
                    m_Pos = (int32_t)e->m_End;
                    return;
                }
            }
            EvaluateDecoded(*this, *e, m_Bytes, dest, type, e->m_Mode);
            m_Pos = (int32_t)e->m_End;
            return;
        } catch (...) {
            // As in EvaluateInto: the bytes raise it again where they raise it.
        }
    }
    int type;
    CVar* v = VarOfRef(ReadU16(), type);
    int mode = ReadByte();
    EvaluateInto(v, type, mode);
}

bool CSection::ExecDecodedIf() {
    CExprEntry* e = DecodedHere<CExprEntry::kIf>();
    if (!e) return false;
    int32_t r;
    if (e->m_Ints >= CExprEntry::kInt && IntValue(*this, *e, r)) {
        // Jump's seek, which cannot fail below INT32_MAX.
        const int64_t to = (int64_t)m_CodeStart + e->m_Targets[r != 0 ? 0 : 1];
        if (to <= INT32_MAX) {
            m_Pos = (int32_t)to;
            m_Eof = false;
            return true;
        }
    }
    return ExecDecodedIfSlowly(*e);
}

bool CSection::ExecDecodedIfSlowly(const CExprEntry& e) {
    try {
        // A condition that leaves nothing is false.
        bool c = false;
        int32_t r;
        if (e.m_Ints == CExprEntry::kNothing) {
        } else if (e.m_Ints != CExprEntry::kMixed && IntValue(*this, e, r)) {
            c = r != 0;
        } else {
            CVarFlg flg;
            EvaluateDecoded(*this, e, m_Bytes, &flg, kTypeFlg, AssignMode::Set);
            c = flg.m_Value;
        }
        Jump(e.m_Targets[c ? 0 : 1]);
        return true;
    } catch (...) {
        // A jump that fails moves nothing: the bytes raise it again.
    }
    return false;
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
