// Code page 932 (Shift-JIS as Windows has it) to and from UTF-8, on iconv.
#include "platform/cp932.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"

namespace {

// One conversion of a whole string; bad input is replaced piece by piece.
std::string Convert(const char* to, const char* from, std::string_view in, const char* replacement,
                    size_t (*unit)(std::string_view)) {
    // iconv_open takes the target encoding first. If the pair is not supported, the input comes
    // back unconverted.
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return std::string(in);
    std::string out;
    // Only an estimate: 100 bytes of two-byte kanji become 150 in UTF-8. Single-byte katakana grow
    // threefold, and the string then reallocates.
    out.reserve(in.size() * 3 / 2 + 4);
    char buf[256];
    size_t pos = 0;
    while (pos < in.size()) {
        char* src = const_cast<char*>(in.data() + pos);
        size_t srcLeft = in.size() - pos;
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // Appended before the result is checked, because a call that stops on an error has still
        // converted everything ahead of it.
        out.append(buf, (size_t)(dst - buf));
        pos = in.size() - srcLeft;
        if (r == (size_t)-1) {
            // Only buf was full. pos is already past the converted part, so the next round goes on
            // with an empty buffer.
            if (errno == E2BIG) continue;
            out += replacement;
            // Skips the whole bad character so that it yields one replacement. The minimum of 1
            // guarantees that the loop ends.
            pos += std::max<size_t>(1, unit(in.substr(pos)));
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

// A lead byte at the very end has no partner and counts as one byte.
size_t SjisUnit(std::string_view s) { return (IsCp932LeadByte((unsigned char)s[0]) && s.size() >= 2) ? 2 : 1; }

// Takes the length the first byte announces but stops at the first byte that is no continuation.
// For E3 81 41 it returns 2, so the letter 41 survives.
size_t Utf8Unit(std::string_view s) {
    unsigned char c = (unsigned char)s[0];
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    size_t i = 1;
    while (i < n && i < s.size() && ((unsigned char)s[i] & 0xC0) == 0x80) ++i;
    return i;
}

}  // namespace

namespace qirplat {

std::string Cp932ToUtf8(std::string_view sjis) { return Convert("UTF-8", "CP932", sjis, "\xEF\xBF\xBD", SjisUnit); }

std::string Utf8ToCp932(std::string_view utf8) { return Convert("CP932", "UTF-8", utf8, "?", Utf8Unit); }

char32_t Cp932CharToUnicode(unsigned code) {
    // Built once: the 64 K codes of the page, so that glyph lookups cost nothing.
    static std::array<char32_t, 65536>* table = [] {
        // Zero-filled, so 0 marks a code with no character. The table is never freed, which keeps
        // it usable during static destruction.
        auto* t = new std::array<char32_t, 65536>{};
        // Naming the byte order keeps iconv from writing a byte order mark, so each character is
        // exactly four bytes, lowest first.
        iconv_t cd = iconv_open("UTF-32LE", "CP932");
        if (cd == (iconv_t)-1) return t;
        for (unsigned c = 0; c < 65536; ++c) {
            char in[2];
            size_t n = 0;
            if (c < 0x100) {
                in[n++] = (char)c;
            } else {
                if (!IsCp932LeadByte((unsigned char)(c >> 8))) continue;
                in[n++] = (char)(c >> 8);
                in[n++] = (char)(c & 0xFF);
            }
            unsigned char out[8];
            char* src = in;
            size_t srcLeft = n;
            char* dst = (char*)out;
            size_t dstLeft = sizeof out;
            size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Keeps only codes that give exactly one code point. A lead byte on its own fails here
            // and stays 0.
            if (r == (size_t)-1 || srcLeft != 0 || dst - (char*)out != 4) continue;
            (*t)[c] = (char32_t)out[0] | ((char32_t)out[1] << 8) | ((char32_t)out[2] << 16) | ((char32_t)out[3] << 24);
        }
        iconv_close(cd);
        return t;
    }();
    return code < 65536 ? (*table)[code] : 0;
}

}  // namespace qirplat

int WINAPI MultiByteToWideChar(UINT, DWORD, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    // Code page 932 (and the ANSI page, which is 932 for the engine's games) to UTF-32 wchar_t.
    std::string_view in = srcLen < 0 ? std::string_view(src, std::char_traits<char>::length(src) + 1)
                                     : std::string_view(src, (size_t)srcLen);
    std::u32string out;
    for (size_t i = 0; i < in.size();) {
        unsigned char c = (unsigned char)in[i];
        unsigned code = c;
        size_t n = 1;
        // The bytes 82 A0 form code 0x82A0 and give one character, U+3042. A lead byte at the end
        // of the input is looked up alone and becomes U+FFFD.
        if (IsCp932LeadByte(c) && i + 1 < in.size()) {
            code = c * 256u + (unsigned char)in[i + 1];
            n = 2;
        }
        char32_t u = code == 0 ? 0 : qirplat::Cp932CharToUnicode(code);
        // The table returns 0 for unmapped codes too, so a real null must be told apart by its
        // code.
        out.push_back(code != 0 && u == 0 ? U'\uFFFD' : u);
        i += n;
    }
    if (dstLen == 0) return (int)out.size();
    // A buffer that is too small is left untouched and 0 is returned; there is no partial output.
    if ((int)out.size() > dstLen) return 0;
    for (size_t i = 0; i < out.size(); ++i) dst[i] = (wchar_t)out[i];
    return (int)out.size();
}

int WINAPI WideCharToMultiByte(UINT, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR, LPBOOL) {
    size_t n = srcLen < 0 ? std::char_traits<wchar_t>::length(src) + 1 : (size_t)srcLen;
    std::string utf8;
    // Each wchar_t is taken as a full code point, with no joining of surrogate pairs. U+3042
    // becomes E3 81 82.
    for (size_t i = 0; i < n; ++i) {
        char32_t c = (char32_t)src[i];
        if (c < 0x80) {
            utf8 += (char)c;
        } else if (c < 0x800) {
            utf8 += (char)(0xC0 | (c >> 6));
            utf8 += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += (char)(0xE0 | (c >> 12));
            utf8 += (char)(0x80 | ((c >> 6) & 0x3F));
            utf8 += (char)(0x80 | (c & 0x3F));
        } else {
            utf8 += (char)(0xF0 | (c >> 18));
            utf8 += (char)(0x80 | ((c >> 12) & 0x3F));
            utf8 += (char)(0x80 | ((c >> 6) & 0x3F));
            utf8 += (char)(0x80 | (c & 0x3F));
        }
    }
    // Going through UTF-8 reuses the replacement logic: a character the code page lacks becomes a
    // single question mark. The size returned below counts bytes, not characters.
    std::string out = qirplat::Utf8ToCp932(utf8);
    if (dstLen == 0) return (int)out.size();
    if ((int)out.size() > dstLen) return 0;
    std::copy(out.begin(), out.end(), dst);
    return (int)out.size();
}
