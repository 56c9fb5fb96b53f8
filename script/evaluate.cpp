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

CVar* CSection::Evaluate(CVar* dest, int mode) {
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
    unsigned ref = ReadU16();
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
    return var->Deref();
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
