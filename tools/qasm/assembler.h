// qasm: assembles the readable form of a compiled script into a QSCR file.
//
//   ; comment (also //)
//   dataid 0x1234
//   global int score, tries        types: flg int flo str layer image text
//   global 9                       sound, or a raw type code
//   section _init                  a name or a "quoted" name
//   local str name
//   top:                           a label: jump targets count from the
//     set score += 1               section's code start
//     if score < 10, top, done
//   done:
//     call show(score * 2, &name)  by value, and by reference with &
//     prop bg, x = 400, image = pic, label = "menu"
//     raw 2 ref:score 1 98 200 2 1 0
//
// Expressions are infix (|| && == != < <= > >= + - * / % and unary -) over
// int, flo and "str" literals and variables; they compile to the postfix
// code. See qasm.cpp's usage text for every command.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qasm {

// A fault in the source; what() is "LINE:COLUMN: message" (columns count
// bytes from 1), so that "FILE:" before it gives the usual form.
class Error : public std::runtime_error {
public:
    Error(int line, int column, const std::string& message)
        : std::runtime_error(std::to_string(line) + ":" + std::to_string(column) + ": " + message),
          m_Line(line),
          m_Column(column) {}
    int Line() const { return m_Line; }
    int Column() const { return m_Column; }

private:
    int m_Line, m_Column;
};

// The file's bytes as the engine reads them, before scrambling; the check
// value field holds 0.
std::vector<uint8_t> Assemble(const std::string& source);
// Assembles and writes the scrambled file with its check value. Throws Error
// for a fault in the source, std::runtime_error when the file cannot be written.
void AssembleToFile(const std::string& source, const std::string& path);
void WriteScriptFile(const std::vector<uint8_t>& plain, const std::string& path);

}  // namespace qasm
