// Internal to the Linux layer: a Windows path as a path of this file system.
#pragma once

#include <string>
#include <string_view>

namespace qirplat {
// Code page 932 path, either separator, to a UTF-8 path; each component that
// does not exist with its exact case is taken from the directory ignoring
// ASCII case.
std::string ResolvePath(std::string_view sjisPath);
}  // namespace qirplat
