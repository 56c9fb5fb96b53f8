// A fresh folder per test, removed afterwards; the process's working folder
// is restored on exit, since the engine changes it when it loads a script.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qirtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    // A path inside the folder, as a string for the engine's calls.
    std::string operator/(const std::string& name) const { return (m_Path / name).string(); }
    void Write(const std::string& name, const std::vector<unsigned char>& bytes) const;
    void Write(const std::string& name, const std::string& bytes) const;
    std::vector<unsigned char> Read(const std::string& name) const;

private:
    std::filesystem::path m_Path;
    std::filesystem::path m_SavedCwd;
};

}  // namespace qirtest
