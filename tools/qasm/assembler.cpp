/*
 * Translates script source into the bytes of a script file, in one pass over its lines. A line is
 * lexed into tokens; then a directive extends the tables of variables and sections, or a command
 * emits its bytes into the latest section, with expressions in postfix order. Jump targets are
 * written as zeros and filled in when their section ends, and section names are checked after the
 * last line. Run then lays out header, section table and sections, and WriteScriptFile adds the
 * check value. Errors in the source are thrown as Error with line and column.
 */
#include "tools/qasm/assembler.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "file/my_file.h"
#include "file/replace_file.h"
#include "platform/host.h"
#include "script/byte_code.h"

namespace qasm {
namespace {

using namespace ::Command;

// End is also what Peek gives past the last token, so parsing code needs no bounds check.
enum class Tok { Ident, Int, Flo, Str, Op, End };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // identifier or operator; for Str the Shift-JIS bytes
    // A leading minus is an Op token of its own, so -5 is lexed as an operator and the number 5.
    int64_t ival = 0;
    double fval = 0;
    int col = 0;  // 1-based byte column of its first character
};

const std::map<std::string, int> kTypes = {
    {"flg", kTypeFlg},     {"int", kTypeInt},     {"flo", kTypeFlo},        {"str", kTypeStr},
    {"layer", kTypeLayer}, {"image", kTypeImage}, {"text", kTypeTextImage}, {"sound", kTypeSound},
};

// Property tables: name, code, value kind (i int, f flg, s str, r ref, L raw
// string, B raw byte, - none).
struct Prop {
    const char* name;
    int code;
    // Decides in Props which operand follows the code. i, f and s all take an ordinary expression,
    // so the value's type is not checked here.
    char kind;
};
const std::vector<Prop> kLayerProps = {
    {"clickable", LayerProp::Clickable, 'i'},
    {"visible", LayerProp::Visible, 'f'},
    {"x", LayerProp::X, 'i'},
    {"y", LayerProp::Y, 'i'},
    {"z", LayerProp::Z, 'i'},
    {"width", LayerProp::Width, 'i'},
    {"height", LayerProp::Height, 'i'},
    {"angle", LayerProp::Angle, 'i'},
    {"image", LayerProp::Image, 'r'},
    {"color", LayerProp::Color, 'i'},
    {"alpha", LayerProp::Alpha, 'i'},
    {"hovercolor", LayerProp::HoverColor, 'i'},
    {"hoveralpha", LayerProp::HoverAlpha, 'i'},
    {"label", LayerProp::Label, 'L'},
};
const std::vector<Prop> kTextProps = {
    {"font", TextProp::Font, 's'},           {"size", TextProp::Size, 'i'},   {"color", TextProp::Color, 'i'},
    {"alpha", TextProp::Alpha, 'i'},         {"edge", TextProp::Edge, 'i'},   {"edgecolor", TextProp::EdgeColor, 'i'},
    {"edgealpha", TextProp::EdgeAlpha, 'i'}, {"align", TextProp::Align, 'i'}, {"spacex", TextProp::SpaceX, 'i'},
    {"spacey", TextProp::SpaceY, 'i'},       {"speed", TextProp::Speed, 'i'},
};
const std::vector<Prop> kSoundProps = {
    {"loop", SoundProp::Loop, 'f'},
    {"pan", SoundProp::Pan, 'i'},
    {"volume", SoundProp::Volume, 'i'},
    {"effect", SoundProp::Effect, 'B'},
};

// A declared variable as the source sees it; the file itself gets the type but not the name.
struct Var {
    std::string name;
    int type;
    // The position among the locals, or among the globals with kRefGlobal added.
    uint16_t ref;
};

// A jump whose label may come later in the section; EndSection fills it in.
struct Fixup {
    // Offset in the section's code of the four bytes to overwrite.
    size_t at;
    std::string label;
    int line, col;
};

// A literal section name of a call or change, checked once every section is known.
struct SectionUse {
    // Shift-JIS bytes, the form in which Section keeps its name, so that the two compare directly.
    std::string name;
    int line, col;
};

struct Section {
    std::string name;
    // One byte per declared item, as written to the file. It can be longer than locals, since some
    // type codes declare no variable.
    std::vector<uint8_t> types;
    std::vector<Var> locals;
    std::vector<uint8_t> code;
    // Offsets from the start of this section's code, not of the file.
    std::map<std::string, uint32_t> labels;
    std::vector<Fixup> fixups;
    bool started = false;  // a command or label has been seen
};

// Low byte first, keeping the low 16 bits: 0x1234 becomes 34 12.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

// Holds the state of a single source: Run resets none of it, so another source needs a new object.
class Assembler {
public:
    std::vector<uint8_t> Run(const std::string& source);

private:
    // ---- lexing ----
    void Lex(const std::string& line);
    // Starts with i at the opening quote and leaves it just past the closing one.
    std::string LexString(const std::string& line, size_t& i);
    // At the token the parser stands at (the end of the line after the last),
    // or while lexing at the character being read.
    [[noreturn]] void Fail(const std::string& message) const {
        // m_LexCol wins while it is set, because the tokens of the line are not complete yet.
        int col = m_LexCol ? m_LexCol : m_Pos < m_Tokens.size() ? m_Tokens[m_Pos].col : m_LineLength + 1;
        throw Error(m_Line, col, message);
    }
    // At the token just read, which the message is about.
    [[noreturn]] void FailLast(const std::string& message) const {
        throw Error(m_Line, m_Pos > 0 ? m_Tokens[m_Pos - 1].col : 1, message);
    }
    const Token& Peek(size_t ahead = 0) const {
        static const Token end;
        return m_Pos + ahead < m_Tokens.size() ? m_Tokens[m_Pos + ahead] : end;
    }
    // Past the end it returns the End token and leaves the position alone.
    Token Next() {
        Token t = Peek();
        if (m_Pos < m_Tokens.size()) ++m_Pos;
        return t;
    }
    bool IsOp(const char* op, size_t ahead = 0) const { return Peek(ahead).kind == Tok::Op && Peek(ahead).text == op; }
    bool IsIdent(const char* name, size_t ahead = 0) const {
        return Peek(ahead).kind == Tok::Ident && Peek(ahead).text == name;
    }
    // Consumes the operator only on a match, so callers can try one after another.
    bool Accept(const char* op) {
        if (!IsOp(op)) return false;
        ++m_Pos;
        return true;
    }
    void Expect(const char* op) {
        if (!Accept(op)) Fail(std::string("expected '") + op + "'" + Near());
    }
    std::string Near() const {
        const Token& t = Peek();
        // A string's text is Shift-JIS, so the message shows a placeholder for it.
        if (t.kind == Tok::End) return " at the end of the line";
        return " near '" + (t.kind == Tok::Str ? std::string("\"...\"") : t.text) + "'";
    }
    void ExpectEnd() {
        if (Peek().kind != Tok::End) Fail("unexpected" + Near());
    }
    // Takes an optional minus; both bounds are included.
    int64_t ExpectInt(int64_t lo, int64_t hi, const char* what);
    std::string ExpectName();  // identifier or string, as Shift-JIS bytes

    // ---- sections and code ----
    Section& Cur() {
        // The command word has just been read, so the error points at it. The reference returned
        // holds until a section directive grows the vector.
        if (m_Sections.empty()) FailLast("a command outside any section");
        return m_Sections.back();
    }
    std::vector<uint8_t>& Code() { return Cur().code; }
    void Emit(uint8_t b) { Code().push_back(b); }
    void Directive(const std::string& word);
    void Command(const std::string& word);
    void Declare(bool global);
    void EndSection();

    // ---- operands ----
    uint16_t RefOperand();
    int RefType(uint16_t ref) const;
    void Ref() { Put16(Code(), RefOperand()); }
    void Target();
    void Expr();
    void NameOperand();
    void SectionName();  // a name that must be one of the file's sections
    void RefList(bool bracketed);
    void Props();
    void Raw();

    // ---- expressions (postfix emitted as parsed) ----
    void ExprOr();
    void ExprAnd();
    void ExprEq();
    void ExprRel();
    void ExprAdd();
    void ExprMul();
    void ExprUnary();
    void ExprPrimary();
    void EmitInt(int64_t v);

    int m_Line = 0;
    int m_LineLength = 0;
    // Column of the character or token being lexed, 0 otherwise; Fail relies on the 0 to switch to
    // the tokens.
    int m_LexCol = 0;  // while lexing
    std::vector<Token> m_Tokens;
    std::vector<SectionUse> m_SectionUses;
    std::vector<std::string> m_Externs;
    // Index of the token to read next.
    size_t m_Pos = 0;
    // Stays 0 when the source has no dataid.
    uint32_t m_DataId = 0;
    std::vector<uint8_t> m_GlobalTypes;
    std::vector<Var> m_Globals;
    std::vector<Section> m_Sections;
};

// ---- lexing ------------------------------------------------------------------

std::string Assembler::LexString(const std::string& line, size_t& i) {
    // Plain text is UTF-8 and becomes Shift-JIS; \xHH puts a byte as it is.
    std::string out, pending;
    // Plain characters are collected and converted as a run, since a character may span several
    // UTF-8 bytes.
    auto flush = [&] {
        out += qirplat::Utf8ToCp932(pending);
        pending.clear();
    };
    ++i;
    while (true) {
        m_LexCol = (int)i + 1;
        if (i >= line.size()) Fail("unterminated string");
        char c = line[i++];
        if (c == '"') break;
        if (c != '\\') {
            pending.push_back(c);
            continue;
        }
        if (i >= line.size()) Fail("unterminated string");
        char e = line[i++];
        switch (e) {
            case 'n': pending.push_back('\n'); break;
            case 't': pending.push_back('\t'); break;
            case 'r': pending.push_back('\r'); break;
            case '\\': pending.push_back('\\'); break;
            case '"': pending.push_back('"'); break;
            case 'x': {
                // Both digits must lie within the line before either is looked at.
                if (i + 2 > line.size() || !std::isxdigit((unsigned char)line[i]) ||
                    !std::isxdigit((unsigned char)line[i + 1]))
                    Fail("\\x needs two hex digits");
                // The text before the escape goes out first, which keeps the order: ab\x80c gives
                // 61 62 80 63.
                flush();
                out.push_back((char)std::stoi(line.substr(i, 2), nullptr, 16));
                i += 2;
                break;
            }
            default: Fail(std::string("unknown escape \\") + e);
        }
    }
    flush();
    // Strings are stored with a closing zero in expressions and names, so one in the middle would
    // cut them short.
    if (out.find('\0') != std::string::npos) Fail("a string cannot hold a zero byte");
    return out;
}

void Assembler::Lex(const std::string& line) {
    m_Tokens.clear();
    m_Pos = 0;
    m_LineLength = (int)line.size();
    size_t i = 0;
    // Tried before the single characters, so that <= is one operator and not < followed by =.
    static const char* kOps2[] = {"==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "%="};
    while (i < line.size()) {
        char c = line[i];
        // getline leaves the carriage return of a Windows line end, which counts as a blank here.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A comment runs to the end of the line. Inside a string these characters are harmless, as
        // LexString consumes the whole string.
        if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) break;
        Token t;
        t.col = (int)i + 1;
        m_LexCol = t.col;
        if (c == '"') {
            t.kind = Tok::Str;
            t.text = LexString(line, i);
        } else if (std::isalpha((unsigned char)c) || c == '_' || (unsigned char)c >= 0x80) {
            // Bytes from 0x80 up count as letters, so names can hold any UTF-8 character.
            size_t s = i;
            while (i < line.size() &&
                   (std::isalnum((unsigned char)line[i]) || line[i] == '_' || (unsigned char)line[i] >= 0x80))
                ++i;
            t.kind = Tok::Ident;
            t.text = line.substr(s, i - s);
        } else if (std::isdigit((unsigned char)c) ||
                   (c == '.' && i + 1 < line.size() && std::isdigit((unsigned char)line[i + 1]))) {
            size_t s = i;
            // A dot or an exponent makes the number a float: 12 and 0x1F are Int, while .5, 2. and
            // 1e3 are Flo.
            bool flo = false;
            if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
                i += 2;
                while (i < line.size() && std::isxdigit((unsigned char)line[i])) ++i;
            } else {
                while (i < line.size() && std::isdigit((unsigned char)line[i])) ++i;
                if (i < line.size() && line[i] == '.') {
                    flo = true;
                    ++i;
                    while (i < line.size() && std::isdigit((unsigned char)line[i])) ++i;
                }
                if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
                    flo = true;
                    ++i;
                    if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
                    while (i < line.size() && std::isdigit((unsigned char)line[i])) ++i;
                }
            }
            t.text = line.substr(s, i - s);
            try {
                if (flo) {
                    t.kind = Tok::Flo;
                    t.fval = std::stod(t.text);
                } else {
                    t.kind = Tok::Int;
                    // The base is given outright, so a leading zero keeps its decimal meaning: 010
                    // is ten, not eight.
                    t.ival = (int64_t)std::stoull(
                        t.text, nullptr, t.text.size() > 1 && (t.text[1] == 'x' || t.text[1] == 'X') ? 16 : 10);
                }
            } catch (const std::exception&) {
                // A number too large for its type makes the conversion throw; this turns that into
                // an error with a column.
                Fail("bad number '" + t.text + "'");
            }
        } else {
            t.kind = Tok::Op;
            for (const char* op : kOps2)
                if (line.compare(i, 2, op) == 0) t.text = op;
            if (t.text.empty()) {
                if (!std::strchr("+-*/%<>()=,&:[]#@", c)) Fail(std::string("unexpected character '") + c + "'");
                t.text = std::string(1, c);
            }
            i += t.text.size();
        }
        m_Tokens.push_back(t);
    }
    // From here on errors are placed by token again.
    m_LexCol = 0;
}

int64_t Assembler::ExpectInt(int64_t lo, int64_t hi, const char* what) {
    bool negative = Accept("-");
    if (Peek().kind != Tok::Int) Fail(std::string("expected ") + what + Near());
    int64_t v = Next().ival;
    if (negative) v = -v;
    // The number has been consumed, so FailLast is what points at it.
    if (v < lo || v > hi) FailLast(std::string(what) + " out of range: " + std::to_string(v));
    return v;
}

std::string Assembler::ExpectName() {
    Token t = Next();
    if (t.kind == Tok::Str) return t.text;
    // An identifier is still UTF-8 as typed, whereas a string token was converted by the lexer.
    if (t.kind == Tok::Ident) return qirplat::Utf8ToCp932(t.text);
    FailLast("expected a name");
}

// ---- the source ----------------------------------------------------------------

std::vector<uint8_t> Assembler::Run(const std::string& source) {
    // Editors on Windows begin a UTF-8 file with a byte order mark.
    const bool bom = source.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::istringstream in(bom ? source.substr(3) : source);
    std::string line;
    while (std::getline(in, line)) {
        ++m_Line;
        Lex(line);
        // Blank lines and lines with only a comment yield no tokens.
        if (Peek().kind == Tok::End) continue;
        // A label: a name and a colon at the start of the line.
        if (Peek().kind == Tok::Ident && IsOp(":", 1)) {
            Token label = Next();
            Next();
            // The label takes the offset of the next byte to be emitted. One at the very end of a
            // section that is not the last therefore lands on the return appended below.
            Section& s = Cur();
            if (!s.labels.emplace(label.text, (uint32_t)s.code.size()).second)
                throw Error(m_Line, label.col, "label '" + label.text + "' defined twice");
            // A label closes the list of locals just as a command does.
            s.started = true;
            // A command may follow on the label's line.
            if (Peek().kind == Tok::End) continue;
        }
        if (Peek().kind != Tok::Ident) Fail("expected a command" + Near());
        std::string word = Next().text;
        if (word == "dataid" || word == "global" || word == "section" || word == "local" || word == "extern")
            Directive(word);
        else
            Command(word);
        // Anything a command left unread is an error, so extra operands do not pass unnoticed.
        ExpectEnd();
    }
    if (!m_Sections.empty()) {
        m_Line++;
        // No section directive follows the last section, so its jumps are filled in here.
        EndSection();
    }
    // A call of a section the file lacks does nothing, and a change to one
    // empties the section stack: either way the game stops with no word.
    for (auto& use : m_SectionUses) {
        // This waits until the whole source is read, as a call may name a section that comes
        // later.
        bool known = std::find(m_Externs.begin(), m_Externs.end(), use.name) != m_Externs.end();
        for (auto& sec : m_Sections) known = known || sec.name == use.name;
        if (!known) throw Error(use.line, use.col, "no section named '" + qirplat::Cp932ToUtf8(use.name) + "'");
    }
    // Sections lie back to back: one that runs off its end would go on into
    // the next one's header, so each but the last ends with a return. (The
    // last ends at the end of the file.)
    for (size_t i = 0; i + 1 < m_Sections.size(); ++i) m_Sections[i].code.push_back(CmdReturn);

    std::vector<uint8_t> out(kScriptMagic, kScriptMagic + 4);
    Put16(out, 0);  // the check value, written with the file
    Put32(out, m_DataId);
    Put16(out, (uint32_t)m_GlobalTypes.size());
    out.insert(out.end(), m_GlobalTypes.begin(), m_GlobalTypes.end());
    Put16(out, (uint32_t)m_Sections.size());
    size_t offset = out.size();
    // First adds up the section table: name, closing zero and four bytes of offset for each entry.
    // Without globals the header has 14 bytes; sections main and sub add 9 and 8, so the first
    // section starts at 31.
    for (auto& s : m_Sections) offset += s.name.size() + 1 + 4;
    for (auto& s : m_Sections) {
        out.insert(out.end(), s.name.begin(), s.name.end());
        out.push_back(0);
        Put32(out, (uint32_t)offset);
        // Must match what the next loop writes: a count of two bytes, the types and the code. If
        // main has one local and 10 bytes of code, it takes 13, and sub starts at 31 + 13 = 44.
        // The returns were appended earlier, so the sizes are final.
        offset += 2 + s.types.size() + s.code.size();
    }
    // Same order as the table, which the offsets depend on.
    for (auto& s : m_Sections) {
        Put16(out, (uint32_t)s.types.size());
        out.insert(out.end(), s.types.begin(), s.types.end());
        out.insert(out.end(), s.code.begin(), s.code.end());
    }
    return out;
}

// Fills in the jumps of the latest section. Labels are looked up in that section alone, so a jump
// cannot lead into another one.
void Assembler::EndSection() {
    Section& s = m_Sections.back();
    for (auto& f : s.fixups) {
        auto it = s.labels.find(f.label);
        if (it == s.labels.end()) throw Error(f.line, f.col, "unknown label '" + f.label + "'");
        // Overwrites the placeholder low byte first, as Put32 would have written it.
        for (int i = 0; i < 4; ++i) s.code[f.at + i] = (uint8_t)(it->second >> (8 * i));
    }
}

void Assembler::Directive(const std::string& word) {
    if (word == "dataid") {
        m_DataId = (uint32_t)ExpectInt(0, 0xFFFFFFFFll, "a data id");
    } else if (word == "extern") {
        // Names a call or change may use though no section bears them: such
        // a call does nothing but hand the frame back.
        do m_Externs.push_back(ExpectName());
        while (Accept(","));
    } else if (word == "section") {
        // EndSection works on the last element, so it has to run before the new one is added.
        if (!m_Sections.empty()) EndSection();
        m_Sections.emplace_back();
        m_Sections.back().name = ExpectName();
    } else {
        Declare(word == "global");
    }
}

// Handles "global" and "local" alike; they differ in the tables they fill and in the offset of
// their references.
void Assembler::Declare(bool global) {
    int type;
    // A bare number gives the type code directly, including codes that kTypes has no name for.
    if (Peek().kind == Tok::Int) {
        type = (int)ExpectInt(0, 255, "a type code");
    } else {
        if (Peek().kind != Tok::Ident || !kTypes.count(Peek().text)) Fail("expected a type" + Near());
        type = kTypes.at(Next().text);
    }
    if (!global) {
        if (m_Sections.empty()) throw Error(m_Line, m_Tokens[0].col, "a local outside any section");
        // References are positions, and the list of types precedes the code in the file.
        if (Cur().started) throw Error(m_Line, m_Tokens[0].col, "locals must come before the section's code");
    }
    std::vector<uint8_t>& types = global ? m_GlobalTypes : Cur().types;
    std::vector<Var>& vars = global ? m_Globals : Cur().locals;
    auto add = [&](const std::string& name) {
        // The type is recorded even for codes above kTypeSound, so the file's list has them while
        // later references do not shift.
        types.push_back((uint8_t)type);
        if (type > kTypeSound) return;  // declares nothing and takes no position
        uint16_t ref = (uint16_t)((global ? kRefGlobal : 0) + vars.size());
        // Keeps the two ranges apart: a local's reference stays below kRefGlobal, and a global's
        // stays below kRefNone, which "none" uses.
        if (vars.size() >= (global ? kRefNone - kRefGlobal : kRefGlobal)) Fail("too many variables");
        vars.push_back({name, type, ref});
    };
    if (Peek().kind == Tok::End) {
        // A type alone declares a variable without a name. It still takes a position, so it can be
        // reached as @N.
        add("");
        return;
    }
    do {
        if (Peek().kind != Tok::Ident) Fail("expected a variable name" + Near());
        add(Next().text);
    } while (Accept(","));
}

// ---- operands ------------------------------------------------------------------

uint16_t Assembler::RefOperand() {
    // A reference given by number is taken as it is, with no check that such a variable was
    // declared.
    if (Accept("@")) return (uint16_t)ExpectInt(0, 0xFFFF, "a variable reference");
    if (Peek().kind != Tok::Ident) Fail("expected a variable" + Near());
    std::string name = Next().text;
    if (name == "none") return kRefNone;
    // Locals are searched first, so a local hides a global of the same name. Among equal names in
    // one list the first declared wins.
    if (!m_Sections.empty())
        for (auto& v : m_Sections.back().locals)
            if (v.name == name) return v.ref;
    for (auto& v : m_Globals)
        if (v.name == name) return v.ref;
    FailLast("unknown variable '" + name + "'");
}

// Gives -1 for "none" and for numbers no variable has; Props then needs "as" to know the
// properties. Bit kRefGlobal picks the list.
int Assembler::RefType(uint16_t ref) const {
    const std::vector<Var>& vars = ref & kRefGlobal ? m_Globals : m_Sections.back().locals;
    for (auto& v : vars)
        if (v.ref == ref) return v.type;
    return -1;
}

void Assembler::Target() {
    if (Peek().kind != Tok::Ident) Fail("expected a label" + Near());
    int col = Peek().col;
    // The offset is noted before the placeholder goes out, so it marks the first of its four
    // bytes.
    Cur().fixups.push_back({Code().size(), Next().text, m_Line, col});
    Put32(Code(), 0);
}

void Assembler::SectionName() {
    int col = Peek().col;
    std::string name = ExpectName();
    // Only noted here; Run checks the name once it has all sections.
    m_SectionUses.push_back({name, m_Line, col});
    Code().insert(Code().end(), name.begin(), name.end());
    Emit(0);
}

void Assembler::NameOperand() {
    std::string name = ExpectName();
    Code().insert(Code().end(), name.begin(), name.end());
    Emit(0);
}

void Assembler::Expr() {
    // Catches a missing operand early, with a message about the expression as a whole.
    if (Peek().kind == Tok::End || IsOp(",")) Fail("expected an expression" + Near());
    ExprOr();
    // Marks where the postfix code stops, as no length is stored.
    Emit(OpEnd);
}

// u8 count, then the references; bracketed lists may be empty: [a, b].
void Assembler::RefList(bool bracketed) {
    // Collected first because the count goes out before them. Without brackets each variable
    // follows a comma, and no comma at all gives a count of 0. [a, b] becomes 2 and then two
    // references of two bytes.
    std::vector<uint16_t> refs;
    if (bracketed) {
        Expect("[");
        if (!Accept("]")) {
            do refs.push_back(RefOperand());
            while (Accept(","));
            Expect("]");
        }
    } else {
        while (Accept(",")) refs.push_back(RefOperand());
    }
    if (refs.size() > 255) Fail("more than 255 variables in a list");
    Emit((uint8_t)refs.size());
    for (uint16_t r : refs) Put16(Code(), r);
}

void Assembler::Props() {
    uint16_t ref = RefOperand();
    int type = RefType(ref);
    // "as" overrides the declared type, which is needed for a reference given by number that has
    // no known type.
    if (IsIdent("as")) {
        Next();
        if (Peek().kind != Tok::Ident) Fail("expected layer, text or sound");
        std::string t = Next().text;
        type = t == "layer" ? kTypeLayer : t == "text" ? kTypeTextImage : t == "sound" ? kTypeSound : -1;
        if (type < 0) FailLast("properties belong to a layer, text or sound, not '" + t + "'");
    }
    const std::vector<Prop>* table = type == kTypeLayer       ? &kLayerProps
                                     : type == kTypeTextImage ? &kTextProps
                                     : type == kTypeSound     ? &kSoundProps
                                                              : nullptr;
    Put16(Code(), ref);
    // The count is not known yet, so a zero holds its place until the loop is done. An index is
    // kept, as the vector may move while it grows.
    size_t countAt = Code().size();
    Emit(0);
    int count = 0;
    while (Accept(",")) {
        // Without a table the bare command still passes with a count of 0; naming a property is
        // what fails.
        if (!table) Fail("this variable has no properties; write 'as layer', 'as text' or 'as sound'");
        int code = -1;
        char kind = '-';
        // A numeric code is accepted even if the table lacks it. Its kind then stays '-', so the
        // code goes out alone and a value after it is refused.
        if (Accept("#")) {
            code = (int)ExpectInt(0, 255, "a property code");
            for (auto& p : *table)
                if (p.code == code) kind = p.kind;
        } else {
            if (Peek().kind != Tok::Ident) Fail("expected a property" + Near());
            std::string name = Next().text;
            for (auto& p : *table)
                if (name == p.name) code = p.code, kind = p.kind;
            if (code < 0) FailLast("unknown property '" + name + "'");
        }
        Emit((uint8_t)code);
        if (kind == '-') {
            if (Accept("=")) Fail("property code " + std::to_string(code) + " takes no value");
        } else {
            Expect("=");
            switch (kind) {
                case 'r': Ref(); break;
                case 'L': NameOperand(); break;
                case 'B': Emit((uint8_t)ExpectInt(0, 255, "a byte")); break;
                default:
                    ExprOr();
                    Emit(OpEnd);
                    break;
            }
        }
        // The count is stored in one byte, so the 256th property is refused.
        if (++count > 255) Fail("more than 255 properties");
    }
    Code()[countAt] = (uint8_t)count;
}

// Any bytes: numbers are bytes; b: w: d: f: give widths, ref: a variable,
// target: a label, and a string its bytes without a zero.
void Assembler::Raw() {
    while (Peek().kind != Tok::End) {
        // Commas between items are optional.
        Accept(",");
        if (Peek().kind == Tok::Str) {
            std::string s = Next().text;
            // Unlike NameOperand, adds no closing zero; raw code has to write its own.
            Code().insert(Code().end(), s.begin(), s.end());
        } else if (Peek().kind == Tok::Ident && IsOp(":", 1)) {
            std::string form = Next().text;
            Next();
            if (form == "ref")
                Ref();
            else if (form == "target")
                Target();
            else if (form == "b")
                Emit((uint8_t)ExpectInt(-128, 255, "a byte"));
            else if (form == "w")
                Put16(Code(), (uint32_t)ExpectInt(-32768, 65535, "a word"));
            else if (form == "d")
                Put32(Code(), (uint32_t)ExpectInt(INT32_MIN, UINT32_MAX, "a dword"));
            else if (form == "f") {
                bool negative = Accept("-");
                Token t = Next();
                if (t.kind != Tok::Flo && t.kind != Tok::Int) Fail("expected a number");
                float f = (float)(t.kind == Tok::Flo ? t.fval : (double)t.ival);
                if (negative) f = -f;
                uint32_t bits;
                // Copies the float's bits unchanged: 1.0 is 0x3F800000 and goes out as 00 00 80
                // 3F.
                std::memcpy(&bits, &f, 4);
                Put32(Code(), bits);
            } else
                FailLast("unknown raw form '" + form + ":'");
        } else {
            // Signed and unsigned spellings share the byte: -1 and 255 both give FF.
            Emit((uint8_t)ExpectInt(-128, 255, "a byte"));
        }
    }
}

// ---- commands ------------------------------------------------------------------

void Assembler::Command(const std::string& w) {
    Section& s = Cur();
    // Set before the word is even recognised; from here on Declare refuses locals in this section.
    s.started = true;
    auto sep = [&] { Expect(","); };
    if (w == "raw") return Raw();
    if (w == "quit") return Emit(CmdQuit);
    if (w == "return") return Emit(CmdReturn);
    if (w == "set") {
        // The opcode goes out first, and the operands follow in the order in which they are
        // parsed, here and in the commands below. In the one-line forms the comma operator keeps
        // that order.
        Emit(CmdAssign);
        Ref();
        static const std::map<std::string, int> kModes = {{"=", AssignMode::Set},  {"+=", AssignMode::Add},
                                                          {"-=", AssignMode::Sub}, {"*=", AssignMode::Mul},
                                                          {"/=", AssignMode::Div}, {"%=", AssignMode::Mod}};
        // #N writes the mode byte directly, for modes without an operator.
        if (Accept("#")) {
            Emit((uint8_t)ExpectInt(0, 255, "an assignment mode"));
        } else {
            if (Peek().kind != Tok::Op || !kModes.count(Peek().text))
                Fail("expected = += -= *= /= %= or #mode" + Near());
            Emit((uint8_t)kModes.at(Next().text));
        }
        // "set a =" with nothing after it is allowed and leaves just the end mark.
        if (Peek().kind == Tok::End) return Emit(OpEnd);  // an empty expression
        return Expr();
    }
    if (w == "prop") return Emit(CmdSetProp), Props();
    if (w == "goto") return Emit(CmdGoto), Target();
    if (w == "call") {
        Emit(CmdCall);
        SectionName();
        int count = 0;
        // Argument count, filled in once the list has been read. It stays 0 for empty parentheses
        // and for none at all.
        size_t countAt = Code().size();
        Emit(0);
        if (Accept("(")) {
            if (!Accept(")")) {
                do {
                    // The tag before each argument tells the two forms apart: & passes a
                    // reference, anything else an expression with its own end mark.
                    if (Accept("&")) {
                        Emit(CallArg::Ref);
                        Ref();
                    } else {
                        Emit(CallArg::Value);
                        ExprOr();
                        Emit(OpEnd);
                    }
                    if (++count > 255) Fail("more than 255 arguments");
                } while (Accept(","));
                Expect(")");
            }
        }
        Code()[countAt] = (uint8_t)count;
        return;
    }
    if (w == "change") return Emit(CmdChange), SectionName();
    // Both targets are required; there is no form that falls through to the next command.
    if (w == "if") {
        Emit(CmdIf);
        Expr();
        sep();
        Target();
        sep();
        return Target();
    }
    if (w == "switch") {
        Emit(CmdSwitch);
        Expr();
        // As with call, a place for the count of targets, which may end up 0.
        size_t countAt = Code().size();
        Emit(0);
        int n = 0;
        while (Accept(",")) {
            Target();
            if (++n > 255) Fail("more than 255 targets");
        }
        Code()[countAt] = (uint8_t)n;
        return;
    }
    if (w == "wait") return Emit(CmdWait), Expr();
    if (w == "waitnoskip") return Emit(CmdWaitNoSkip), Expr();
    if (w == "choice") return Emit(CmdChoice), Ref(), RefList(false);
    if (w == "cleartext") {
        Emit(CmdClearText);
        // Without an operand the target byte stands alone; with one, a reference follows it.
        if (Peek().kind == Tok::End) return Emit(ClearTarget::MsgText);
        Emit(ClearTarget::Var);
        return Ref();
    }
    if (w == "effect") {
        Emit(CmdEffect);
        Emit((uint8_t)ExpectInt(0, 255, "an effect type"));
        sep();
        Expr();
        sep();
        // Brackets show where the first list ends, since commas separate both the variables and
        // the operands. Either list may be empty.
        RefList(true);
        sep();
        return RefList(true);
    }
    if (w == "load") return Emit(CmdLoadFile), Ref(), sep(), Expr();
    if (w == "create") return Emit(CmdCreate), Ref(), sep(), Expr(), sep(), Expr();
    if (w == "msgwindow") return Emit(CmdSetMsgWindow), Ref(), sep(), Ref();
    if (w == "text") return Emit(CmdText), Ref(), sep(), Expr();
    if (w == "textadd") return Emit(CmdTextAdd), Ref(), sep(), Expr();
    if (w == "play") return Emit(CmdSoundPlay), Ref();
    if (w == "stop") return Emit(CmdSoundStop), Ref();
    if (w == "pause") return Emit(CmdSoundPause), Ref();
    if (w == "movie") return Emit(CmdMovie), Expr();
    // The byte after the opcode sets this form apart from "grab", which shares the opcode and
    // takes a variable and two expressions.
    if (w == "screenshot") return Emit(CmdScreenShot), Emit(ShotTarget::File), Expr();
    if (w == "grab") return Emit(CmdScreenShot), Emit(ShotTarget::Image), Ref(), sep(), Expr(), sep(), Expr();
    if (w == "loadgame") return Emit(CmdLoadGame), Expr();
    if (w == "savegame") return Emit(CmdSaveGame), Expr();
    if (w == "datetime") return Emit(CmdDateTime), Ref();
    if (w == "openpack") return Emit(CmdOpenPack), Expr();
    if (w == "datasave" || w == "dataload")
        return Emit(w == "datasave" ? CmdDataSave : CmdDataLoad), Expr(), RefList(false);
    // Reached only by unknown words, as the commands above all return.
    FailLast("unknown command '" + w + "'");
}

// ---- expressions ---------------------------------------------------------------

void Assembler::ExprOr() {
    // The weakest operator and so the entry to the chain, in which each level parses the tighter
    // one first. An operator goes out after both its operands: a || b && c becomes a b c And Or.
    // No jump is emitted around the right side.
    ExprAnd();
    while (Accept("||")) ExprAnd(), Emit(OpOr);
}

void Assembler::ExprAnd() {
    // Binds tighter than || and looser than the comparisons.
    ExprEq();
    while (Accept("&&")) ExprEq(), Emit(OpAnd);
}

void Assembler::ExprEq() {
    // Looser than < and >, so a < b == c < d compares the two results.
    ExprRel();
    while (true) {
        if (Accept("=="))
            ExprRel(), Emit(OpEq);
        else if (Accept("!="))
            ExprRel(), Emit(OpNe);
        else
            return;
    }
}

void Assembler::ExprRel() {
    // The loop groups from the left: a < b < c compares the result of a < b with c.
    ExprAdd();
    while (true) {
        if (Accept("<="))
            ExprAdd(), Emit(OpLe);
        else if (Accept("<"))
            ExprAdd(), Emit(OpLt);
        else if (Accept(">="))
            ExprAdd(), Emit(OpGe);
        else if (Accept(">"))
            ExprAdd(), Emit(OpGt);
        else
            return;
    }
}

void Assembler::ExprAdd() {
    // Emitting inside the loop keeps subtraction left to right: 10 - 4 - 3 becomes 10 4 Sub 3 Sub,
    // which is 3 and not 9.
    ExprMul();
    while (true) {
        if (Accept("+"))
            ExprMul(), Emit(OpAdd);
        else if (Accept("-"))
            ExprMul(), Emit(OpSub);
        else
            return;
    }
}

void Assembler::ExprMul() {
    // Operands are unary expressions, so a sign may follow the operator, as in 2 * -3.
    ExprUnary();
    while (true) {
        if (Accept("*"))
            ExprUnary(), Emit(OpMul);
        else if (Accept("/"))
            ExprUnary(), Emit(OpDiv);
        else if (Accept("%"))
            ExprUnary(), Emit(OpMod);
        else
            return;
    }
}

void Assembler::ExprUnary() {
    // Calls itself, so signs can be stacked. The minus binds tighter than *: -2 * 3 becomes 2 Neg
    // 3 Mul. A plus emits nothing.
    if (Accept("-")) return ExprUnary(), Emit(OpNeg);
    if (Accept("+")) return ExprUnary();
    ExprPrimary();
}

// Picks the shortest encoding that holds the value: 200 is a byte C8, 300 a word 2C 01, and 70000
// a dword 70 11 01 00.
void Assembler::EmitInt(int64_t v) {
    if (v >= 0 && v <= 0xFF) {
        Emit(OpByte);
        Emit((uint8_t)v);
    } else if (v >= 0 && v <= 0xFFFF) {
        Emit(OpWord);
        Put16(Code(), (uint32_t)v);
    } else {
        Emit(OpDword);
        Put32(Code(), (uint32_t)v);
    }
}

void Assembler::ExprPrimary() {
    // The reference stays good while the line is parsed: Accept and Next move m_Pos but do not
    // change the vector.
    const Token& t = Peek();
    if (Accept("(")) {
        // Starts again at the weakest level, without an end mark, since the outer expression
        // continues after the bracket.
        ExprOr();
        Expect(")");
        return;
    }
    if (Accept("@")) {
        Emit(OpVar);
        Put16(Code(), (uint32_t)ExpectInt(0, 0xFFFF, "a variable reference"));
        return;
    }
    switch (t.kind) {
        case Tok::Int: {
            int64_t v = Next().ival;
            // Anything that fits in 32 bits passes, so 0xFFFFFFFF is allowed; a minus in front
            // becomes a Neg operation of its own.
            if (v > 0xFFFFFFFFll) FailLast("number too large: " + std::to_string(v));
            return EmitInt(v);
        }
        case Tok::Flo: {
            float f = (float)Next().fval;
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Emit(OpFlo);
            Put32(Code(), bits);
            return;
        }
        case Tok::Str: {
            std::string s = Next().text;
            // Measured in Shift-JIS bytes after escapes, not in the characters typed.
            if (s.size() > kMaxExprString)
                Fail("a string in an expression holds at most " + std::to_string(kMaxExprString) + " bytes");
            Emit(OpStr);
            Code().insert(Code().end(), s.begin(), s.end());
            Emit(0);
            return;
        }
        case Tok::Ident: {
            // Keeps an encoding that EmitInt would shorten: d:5 takes four bytes where a plain 5
            // takes one. The sign belongs to the literal here, so d:-1 is stored as FF FF FF FF
            // without a Neg.
            if (IsOp(":", 1)) {  // b:5 w:5 d:5 f:5 force an encoding
                std::string form = Next().text;
                Next();
                if (form == "b") return Emit(OpByte), Emit((uint8_t)ExpectInt(0, 255, "a byte"));
                if (form == "w") return Emit(OpWord), Put16(Code(), (uint32_t)ExpectInt(0, 65535, "a word"));
                if (form == "d")
                    return Emit(OpDword), Put32(Code(), (uint32_t)ExpectInt(INT32_MIN, UINT32_MAX, "a dword"));
                if (form == "f") {
                    bool negative = Accept("-");
                    Token n = Next();
                    if (n.kind != Tok::Flo && n.kind != Tok::Int) Fail("expected a number after f:");
                    float f = (float)(n.kind == Tok::Flo ? n.fval : (double)n.ival);
                    if (negative) f = -f;
                    uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    Emit(OpFlo);
                    Put32(Code(), bits);
                    return;
                }
                FailLast("unknown literal form '" + form + ":'");
            }
            // Tested before variables, so a variable called true or false cannot be read by name
            // in an expression.
            if (t.text == "true" || t.text == "false") {
                bool v = Next().text == "true";
                return EmitInt(v ? 1 : 0);
            }
            Emit(OpVar);
            Put16(Code(), RefOperand());
            return;
        }
        default: Fail("expected a value" + Near());
    }
}

}  // namespace

// A new Assembler for each call, so nothing carries over from one source to the next.
std::vector<uint8_t> Assemble(const std::string& source) { return Assembler().Run(source); }

// Takes the bytes as Assemble returns them, with the check value still zero, and writes them to
// path. A file that cannot be written ends in an exception.
void WriteScriptFile(const std::vector<uint8_t>& plain, const std::string& path) {
    // Four bytes of magic and two of check value; the subtraction below also relies on this
    // minimum.
    if (plain.size() < 6) throw std::runtime_error("a script file holds at least its magic and check value");
    bool written = WriteFileReplacing(path.c_str(), [&](CMyFile& file) {
        file.Write(plain.data(), 4);
        // The magic is written before the table is selected, the rest of the file after it.
        file.SelectTable(1);
        file.Write(plain.data() + 4, (unsigned)(plain.size() - 4));
        // Goes back to the place just after the magic, where Run left two zero bytes for the check
        // value. This follows the body, so that the contents are complete by then.
        file.Seek(4, 0);
        file.WriteChecksum();
        return true;
    });
    if (!written) throw std::runtime_error("cannot write " + path);
}

void AssembleToFile(const std::string& source, const std::string& path) { WriteScriptFile(Assemble(source), path); }

}  // namespace qasm
