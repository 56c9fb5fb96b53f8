// Expressions decoded once and kept by their code position, so that a loop
// evaluates its expressions without reading them byte by byte again. The
// script's bytes never change while it is loaded, so an entry stays right
// for as long as its script image lives.
#pragma once

#include <cstdint>

// Where an operand's value comes from: an int literal, or a local or a
// global variable whose index value holds; none for every other operation.
enum CIntSource : uint8_t { kNoSource, kFromLiteral, kFromLocal, kFromGlobal };

// One operation of a decoded expression. value: the int literal, the float
// literal's bits, the position of a str literal's text in the image, or the
// index of OpVar's variable; ref: the variable reference of OpVar.
struct CExprOp {
    uint8_t code;
    CIntSource source;
    uint16_t ref;
    uint32_t value;
};

// An expression that decodes into at most kMaxOps operations and never holds
// more than kMaxDepth values (so no type can run out of temporaries) nor
// takes a value that is not there. Any other expression is evaluated from
// its bytes every time.
struct alignas(64) CExprEntry {  // two cache lines
    static constexpr int kMaxOps = 13;
    static constexpr int kMaxDepth = 4;

    // Shapes that the int path takes without a stack: one int pushed, or
    // one and then pairs of an int pushed and an operation on the two.
    enum Form : uint8_t { kStack, kOperand, kChain };
    // What was decoded at the position: an expression, an assignment's
    // operands (its variable reference and mode, then the expression), or a
    // branch's (the condition, then its two targets).
    enum Kind : uint8_t { kExpression, kAssign, kIf };
    // What the expression leaves when every variable it reads is an int:
    // kMixed when it would then still apply an operation to a flg that only
    // an int takes, or read a flo, a str or no variable.
    enum Ints : uint8_t { kMixed, kNothing, kInt, kFlg };

    uint32_t m_Start = UINT32_MAX;  // the code position it was decoded from
    uint32_t m_End = 0;             // the position after its end code
    bool m_Decoded = false;         // false: evaluated from the bytes
    uint8_t m_Count = 0;
    Form m_Form = kStack;
    Kind m_Kind = kExpression;
    uint8_t m_Mode = 0;  // of an assignment
    Ints m_Ints = kMixed;
    uint16_t m_Ref = 0;  // of an assignment
    CExprOp m_Ops[kMaxOps];
    uint32_t m_Targets[2] = {0, 0};  // of a branch: when true, when false
};
static_assert(sizeof(CExprEntry) == 128);

// Direct-mapped by code position: a position that meets another's slot
// decodes again.
class CExprCache {
public:
    static constexpr uint32_t kSlots = 2048;

    CExprEntry& Slot(uint32_t pos) { return m_Slots[(pos * 2654435761u) >> 21]; }

private:
    CExprEntry m_Slots[kSlots];
};
