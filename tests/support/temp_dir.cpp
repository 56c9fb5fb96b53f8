/*
 * Makes a uniquely named folder for a test, reads and writes files in it, and removes it with all
 * its contents on destruction.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace qirtest {

TempDir::TempDir() {
    m_SavedCwd = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "qirtest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_Path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Leaves the folder before deleting it, in case the test moved into it. The error codes keep
    // the destructor from throwing.
    std::filesystem::current_path(m_SavedCwd, ec);
    std::filesystem::remove_all(m_Path, ec);
}

void TempDir::Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    auto p = m_Path / name;
    // Lets name contain subfolders, such as "a/b.bin".
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
    Write(name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

std::vector<unsigned char> TempDir::Read(const std::string& name) const {
    // A file that can't be opened reads as empty.
    std::ifstream in(m_Path / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qirtest
