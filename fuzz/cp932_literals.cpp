// Copies a C++ source with the non-ASCII text of its string and character
// literals turned into octal escapes of its code page 932 bytes: what gcc's
// -fexec-charset=CP932 makes of them, for compilers that lack the option.
// Comments and everything else are copied byte for byte.
#include <iconv.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Converts a whole run at once. False when iconv has no such converter, the bytes are not valid
// UTF-8 or a character has no CP932 form.
bool ToCp932(const std::string& utf8, std::string& out) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == (iconv_t)-1) return false;
    std::string in = utf8;
    // Two bytes for each input byte are more than enough: a three-byte kana gets a buffer of 10,
    // fills 2 of them and leaves 8, and the resize below cuts the text to 2.
    out.assign(in.size() * 2 + 4, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == (size_t)-1) return false;
    out.resize(out.size() - dstLeft);
    return true;
}

// Three digits every time, since an octal escape ends after three and a digit that follows stays
// text. A second byte that equals a backslash is escaped too: 0x95 0x5C becomes \225\134.
void Escape(const std::string& bytes, std::string& out) {
    for (unsigned char c : bytes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", c);
        out += buf;
    }
}

}  // namespace

// The result is gathered in memory and written at the end, so a literal that cannot be converted
// leaves OUT untouched.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: cp932-literals IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cp932-literals: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string src = whole.str();
    std::string out;
    out.reserve(src.size() + src.size() / 4);
    size_t i = 0;
    const size_t n = src.size();
    while (i < n) {
        char c = src[i];
        // Comments are taken before quotes, or an apostrophe in one would open a literal.
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            size_t e = src.find('\n', i);
            if (e == std::string::npos) e = n;
            out.append(src, i, e - i);
            i = e;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            size_t e = src.find("*/", i + 2);
            e = e == std::string::npos ? n : e + 2;
            out.append(src, i, e - i);
            i = e;
        } else if (c == 'R' && i + 1 < n && src[i + 1] == '"' &&
                   (i == 0 || !(std::isalnum((unsigned char)src[i - 1]) || src[i - 1] == '_'))) {
            // A raw literal is copied as it stands: escapes mean nothing in it.
            size_t open = src.find('(', i + 2);
            if (open == std::string::npos) {
                out.append(src, i, n - i);
                break;
            }
            // The delimiter between quote and parenthesis belongs to the end mark: R"x( closes at
            // )x" and not at a plain )".
            std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
            size_t e = src.find(close, open);
            e = e == std::string::npos ? n : e + close.size();
            std::string text = src.substr(i, e - i);
            for (unsigned char b : text)
                if (b >= 0x80) {
                    std::cerr << argv[1] << ": a raw literal holds non-ASCII text\n";
                    return 1;
                }
            out += text;
            i = e;
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit((unsigned char)src[i - 1])))) {
            // A literal; a quote after a digit is a digit separator.
            out += c;
            ++i;
            std::string run;
            // The non-ASCII text read so far, as escapes of its CP932 bytes.
            auto flush = [&] {
                if (run.empty()) return true;
                std::string sjis;
                if (!ToCp932(run, sjis)) return false;
                Escape(sjis, out);
                run.clear();
                return true;
            };
            bool ok = true;
            // A line's end stops the literal as well, so an unpaired quote affects no more than
            // its own line.
            while (ok && i < n && src[i] != c && src[i] != '\n') {
                if ((unsigned char)src[i] >= 0x80) {
                    run += src[i++];
                    continue;
                }
                // The pending run goes out before the ASCII character, which keeps the order and
                // hands iconv whole UTF-8 sequences.
                ok = flush();
                if (src[i] == '\\' && i + 1 < n) {
                    // A backslash and its next character go together, so that \" does not end the
                    // literal.
                    out.append(src, i, 2);
                    i += 2;
                } else {
                    out += src[i++];
                }
            }
            // Text right before the closing quote is still pending here.
            if (!ok || !flush()) {
                std::cerr << argv[1] << ": text that code page 932 cannot hold\n";
                return 1;
            }
            if (i < n) out += src[i++];
        } else {
            out += c;
            ++i;
        }
    }
    // The error can be dropped: if the folder is missing, the stream below fails and the result is
    // 1.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(argv[2]).parent_path(), ignored);
    std::ofstream o(argv[2], std::ios::binary);
    o << out;
    return o ? 0 : 1;
}
