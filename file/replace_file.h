// Writing an engine file beside the one it replaces: the old file stays until
// the new one is complete, so a failure part-way never loses it.
#pragma once

#include <functional>

class CMyFile;

// Opens path + ".tmp" with "wb+" and hands it to write; when write returns
// true and every byte reached the disk, the new file replaces path. False when
// the file cannot be made, write refuses or a write fails; the temporary file
// is then removed. An exception from write removes it too and passes on.
bool WriteFileReplacing(const char* path, const std::function<bool(CMyFile&)>& write);
