// The codes of the compiled script file. The interpreter reads them and qasm
// writes them; neither spells one out as a number of its own.
#pragma once

#include <cstdint>

// The first four bytes of a script file.
inline constexpr char kScriptMagic[] = "QSCR";

// Type codes of declared variables, and what CVar::GetType returns.
enum {
    kTypeFlg = 0,
    kTypeInt = 1,
    kTypeFlo = 2,
    kTypeStr = 3,
    kTypeLayer = 4,
    kTypeImage = 5,
    kTypeTextImage = 6,
    kTypeSound = 7,
    // A local bound to a caller's variable; a file declares nothing with it.
    kTypeRef = 8,
};

// A variable reference is two bytes: an index into the running section's
// locals, or with kRefGlobal set into the globals; kRefNone is none.
inline constexpr unsigned kRefGlobal = 0x8000;
inline constexpr unsigned kRefNone = 0xFFFF;

// Command codes: the first byte of every command.
namespace Command {
enum : int {
    CmdQuit = 0,
    CmdReturn = 1,
    CmdAssign = 2,
    CmdSetProp = 3,
    CmdGoto = 4,
    CmdCall = 5,
    CmdChange = 6,
    CmdIf = 7,
    CmdSwitch = 8,
    CmdWait = 9,
    CmdWaitNoSkip = 10,
    CmdChoice = 11,
    CmdClearText = 12,
    CmdEffect = 13,
    CmdLoadFile = 14,
    CmdCreate = 15,
    CmdSetMsgWindow = 16,
    CmdText = 17,
    CmdTextAdd = 18,
    CmdSoundPlay = 19,
    CmdSoundStop = 20,
    CmdSoundPause = 21,
    CmdMovie = 22,
    CmdScreenShot = 23,
    CmdLoadGame = 24,
    CmdSaveGame = 25,
    CmdDateTime = 26,
    CmdOpenPack = 27,
    CmdDataSave = 28,
    CmdDataLoad = 29,
};
}  // namespace Command

// The mode byte of CmdAssign: how the value is combined with the variable.
namespace AssignMode {
enum : int {
    Set = 1,
    Add = 2,
    Sub = 3,
    Mul = 4,
    Div = 5,
    Mod = 6,
};
}  // namespace AssignMode

// The kind byte before each argument of CmdCall.
namespace CallArg {
enum : int {
    Ref = 0,    // a variable reference: the local is bound to it
    Value = 1,  // an expression (any code but Ref reads one)
};
}  // namespace CallArg

// The flag byte of CmdClearText: the message text, or a variable (any code
// but MsgText).
namespace ClearTarget {
enum : int { MsgText = 0, Var = 1 };
}  // namespace ClearTarget

// The flag byte of CmdScreenShot: a file, or a capture into an image (any
// code but File).
namespace ShotTarget {
enum : int { File = 0, Image = 1 };
}  // namespace ShotTarget

// Property codes of CmdSetProp, one table for each type that has properties.
namespace LayerProp {
enum : int {
    Clickable = 0,
    Visible = 1,
    X = 2,
    Y = 3,
    Z = 4,
    Width = 5,
    Height = 6,
    Angle = 7,
    Image = 8,
    Color = 9,
    Alpha = 10,
    HoverColor = 12,
    HoverAlpha = 13,
    Label = 17,
};
}  // namespace LayerProp

namespace TextProp {
enum : int {
    Font = 0,
    Size = 1,
    Color = 2,
    Alpha = 3,
    Edge = 4,
    EdgeColor = 5,
    EdgeAlpha = 6,
    Align = 7,
    SpaceX = 8,
    SpaceY = 9,
    Speed = 10,
};
}  // namespace TextProp

namespace SoundProp {
enum : int {
    Loop = 0,
    Pan = 1,
    Volume = 2,
    Effect = 3,
};
}  // namespace SoundProp

// The codes of postfix expressions. An expression ends with OpEnd.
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

// The longest string literal of an expression, without its zero.
inline constexpr unsigned kMaxExprString = 511;
