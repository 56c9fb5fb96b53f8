// One PNG read or written row by row through libpng over the engine's file
// stream, in the surfaces' pixel layout: blue, green, red, alpha.
#pragma once

#include <cstdint>
#include <vector>

class CMyFile;

class CPngFile {
public:
    CPngFile();
    virtual ~CPngFile();
    CPngFile(const CPngFile&) = delete;
    CPngFile& operator=(const CPngFile&) = delete;

    // Each returns false when libpng refuses the data (not a PNG, damaged,
    // cut short); the object is then closed and reads or writes nothing more.
    bool OpenRead(CMyFile* stream);
    bool ReadRow(unsigned char* row);
    bool OpenWrite(CMyFile* stream, int width, int height);
    bool WriteRow(const unsigned char* row);
    bool Close();

    CMyFile* m_Stream;
    void* m_Info;  // png_infop
    void* m_Png;   // png_structp
    uint32_t m_Width;
    uint32_t m_Height;
    bool m_Reading;

private:
    // Interlaced images are decoded whole at the first row and handed out
    // row by row from here.
    std::vector<unsigned char> m_Whole;
    uint32_t m_NextRow;
    bool m_WholePending;
};
