// The codes of the compiled script's postfix expressions: the evaluator reads
// them and qasm writes them.
#pragma once

#include <cstdint>

enum ExprCode : uint8_t {
    OpEnd = 0,
    OpNeg = 1,
    OpMul = 4,
    OpDiv = 5,
    OpMod = 6,
    OpAdd = 7,
    OpSub = 8,
    OpEq = 9,
    OpNe = 10,
    OpLe = 11,
    OpLt = 12,
    OpGe = 13,
    OpGt = 14,
    OpAnd = 15,
    OpOr = 16,
    OpVar = 32,
    OpByte = 'b',
    OpDword = 'd',
    OpFlo = 'f',
    OpStr = 's',
    OpWord = 'w',
};
