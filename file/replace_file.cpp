/*
 * Runs the caller's writer on a temporary file in the target's own folder and renames it over the
 * target as the last step, once the stream is closed.
 */
#include "file/replace_file.h"

#include <string>

#include "file/my_file.h"
#include "platform/win32.h"

bool WriteFileReplacing(const char* path, const std::function<bool(CMyFile&)>& write) {
    std::string temp = std::string(path) + ".tmp";
    {
        CMyFile file;
        if (!file.Open(temp.c_str(), "wb+")) return false;
        bool ok;
        try {
            ok = write(file);
        } catch (...) {
            file.Close();
            DeleteFileA(temp.c_str());
            throw;
        }
        // HasFailed is asked after the flush, so an error in the last buffered bytes counts too.
        ok = ok && file.Flush() == 0 && !file.HasFailed();
        file.Close();
        if (!ok) {
            DeleteFileA(temp.c_str());
            return false;
        }
    }
    if (MoveFileExA(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileA(temp.c_str());
    return false;
}
