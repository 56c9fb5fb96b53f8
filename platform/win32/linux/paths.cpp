// Paths by Windows rules on a POSIX file system: '\' and '/' both separate,
// names are code page 932 bytes, and a name that does not exist with its exact
// case is found ignoring ASCII case.
#include "platform/win32/linux/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/host.h"
#include "platform/win32.h"

namespace {

// Splits a code page 932 path at its separators; a trail byte 0x5C is part of
// its character, never a separator.
std::vector<std::string> SplitSjis(std::string_view path, bool& absolute) {
    std::vector<std::string> parts;
    std::string cur;
    // Empty parts are dropped, so this flag is the only trace of a leading separator: "/a//b/"
    // gives the parts a and b with absolute true.
    absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = (unsigned char)path[i];
        // The length test matters for a lead byte that ends the string: it has no partner and is
        // kept as a single byte.
        if (IsCp932LeadByte(c) && i + 1 < path.size()) {
            cur += path[i];
            cur += path[++i];
        } else if (c == '/' || c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += (char)c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

bool Exists(const std::string& p) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return ::lstat(p.c_str(), &st) == 0;
}

bool AsciiIEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        // Only A to Z are folded, whatever the locale; the bytes of multi-byte UTF-8 characters
        // must match exactly.
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The entry of dir whose name equals name ignoring ASCII case, if any.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = ::readdir(d)) {
        if (AsciiIEqual(e->d_name, name)) {
            found = e->d_name;
            ok = true;
            // An exact match ends the search. Otherwise the scan goes on, and of several names
            // differing in case the last one readdir returns is kept.
            if (name == e->d_name) break;
        }
    }
    ::closedir(d);
    return ok;
}

}  // namespace

namespace qirplat {

std::string ResolvePath(std::string_view sjisPath) {
    bool absolute = false;
    // A drive letter has no meaning here; "C:" alone is dropped so that the
    // rest of the path is still looked for.
    std::vector<std::string> parts = SplitSjis(sjisPath, absolute);
    // Only a part that is exactly two bytes counts as a drive: "C:\data\a.txt" becomes
    // /data/a.txt, while "C:a.txt" stays a plain relative name.
    if (!parts.empty() && parts[0].size() == 2 && parts[0][1] == ':') {
        parts.erase(parts.begin());
        absolute = true;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string name = Cp932ToUtf8(parts[i]);
        std::string candidate = out + name;
        // A name found neither exactly nor by ignoring case is kept as given, so a file about to
        // be created gets the spelling the caller asked for.
        if (name != "." && name != ".." && !Exists(candidate)) {
            std::string found;
            if (FindIgnoringCase(out.empty() ? "." : out, name, found)) candidate = out + found;
        }
        // Each part is corrected before the next is looked up in it. With /srv/Data/Title.png on
        // disk, "\srv\data\TITLE.PNG" first becomes /srv/Data, and only there can Title.png be
        // found.
        out = candidate;
        if (i + 1 < parts.size()) out += '/';
    }
    // An empty path means the current directory, whereas a lone separator has already given "/".
    if (out.empty()) out = ".";
    return out;
}

}  // namespace qirplat

FILE* qir_fopen(const char* path, const char* mode) {
    // An empty path has to be refused here, since ResolvePath would turn it into ".".
    if (!path || !*path) return nullptr;
    std::string p = qirplat::ResolvePath(path);
    struct stat st;
    // A directory is no file, whatever fopen would say.
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
    return std::fopen(p.c_str(), mode);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return 0;
    std::string s = qirplat::Utf8ToCp932(buf);
    // The two results count differently: for "/srv", a buffer of 4 is left untouched and 5 is
    // returned, the size with the terminator; a buffer of 5 is filled and 4 is returned.
    if (nBufferLength < s.size() + 1) return (DWORD)(s.size() + 1);
    std::memcpy(lpBuffer, s.c_str(), s.size() + 1);
    return (DWORD)s.size();
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
    if (!lpPathName || !*lpPathName) return FALSE;
    return ::chdir(qirplat::ResolvePath(lpPathName).c_str()) == 0 ? TRUE : FALSE;
}

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
    if (!lpFileName || !*lpFileName) return 0;
    bool absolute = false;
    std::vector<std::string> parts = SplitSjis(lpFileName, absolute);
    if (!parts.empty() && parts[0].size() == 2 && parts[0][1] == ':') {
        parts.erase(parts.begin());
        absolute = true;
    }
    std::vector<std::string> full;
    // The full path is built from text alone, without a look at the disk, so the file need not
    // exist and its case is not corrected as ResolvePath would do.
    if (!absolute) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return 0;
        bool dummy;
        full = SplitSjis(qirplat::Utf8ToCp932(cwd), dummy);
    }
    for (auto& p : parts) {
        if (p == ".") continue;
        if (p == "..") {
            // At the root ".." is ignored. From /srv/game, "..\data\.\a.txt" drops game, skips the
            // dot and gives /srv/data/a.txt.
            if (!full.empty()) full.pop_back();
            continue;
        }
        full.push_back(p);
    }
    std::string s;
    for (auto& p : full) s += "/" + p;
    if (s.empty()) s = "/";
    char last = lpFileName[std::strlen(lpFileName) - 1];
    if ((last == '/' || last == '\\') && s != "/") s += '/';
    if (nBufferLength < s.size() + 1) return (DWORD)(s.size() + 1);
    std::memcpy(lpBuffer, s.c_str(), s.size() + 1);
    if (lpFilePart) {
        // A plain search is enough, because 0x2F is never a trail byte in code page 932. When the
        // path ends in a separator no file part follows, and the pointer is set to null.
        size_t cut = s.rfind('/');
        *lpFilePart = (cut + 1 < s.size()) ? lpBuffer + cut + 1 : nullptr;
    }
    return (DWORD)s.size();
}

BOOL WINAPI PathRemoveFileSpecA(LPSTR pszPath) {
    if (!pszPath || !*pszPath) return FALSE;
    // The last separator that is not a trail byte.
    char* lastSep = nullptr;
    for (char* p = pszPath; *p; ++p) {
        // Testing p[1] keeps a lead byte at the end of the string from carrying the scan past the
        // terminator.
        if (IsCp932LeadByte((unsigned char)*p) && p[1]) {
            ++p;
            continue;
        }
        if (*p == '/' || *p == '\\') lastSep = p;
    }
    // A bare file name has no directory to keep, so "a.txt" becomes the empty string and still
    // counts as changed.
    if (!lastSep) {
        *pszPath = 0;
        return TRUE;
    }
    if (lastSep == pszPath) {
        // The root keeps its separator.
        if (pszPath[1] == 0) return FALSE;
        // Cutting at the separator itself would leave "/a" empty, so the cut comes one byte later
        // and leaves "/".
        pszPath[1] = 0;
        return TRUE;
    }
    *lastSep = 0;
    return TRUE;
}

LPSTR WINAPI PathFindExtensionA(LPCSTR pszPath) {
    if (!pszPath) return nullptr;
    const char* dot = nullptr;
    const char* p = pszPath;
    for (; *p; ++p) {
        if (IsCp932LeadByte((unsigned char)*p) && p[1]) {
            ++p;
            continue;
        }
        // A separator or a space cancels an earlier dot, so "dir.x/file" has no extension.
        if (*p == '/' || *p == '\\' || *p == ' ')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    // Without a dot the result points at the terminator, so callers get an empty string inside
    // their own buffer and not null.
    return const_cast<LPSTR>(dot ? dot : p);
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    if (!lpFileName) return FALSE;
    return ::unlink(qirplat::ResolvePath(lpFileName).c_str()) == 0 ? TRUE : FALSE;
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (!from || !to) return FALSE;
    std::string src = qirplat::ResolvePath(from), dst = qirplat::ResolvePath(to);
    // rename replaces an existing target unasked, so the missing flag has to be enforced before
    // it.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && Exists(dst)) return FALSE;
    return std::rename(src.c_str(), dst.c_str()) == 0 ? TRUE : FALSE;
}

DWORD WINAPI GetLastError(void) { return 0; }
