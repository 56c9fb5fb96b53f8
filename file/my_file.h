// The engine's file stream: a buffered stream with a position-keyed XOR
// scramble, little-endian typed fields, zero-terminated strings, and the
// plain magic and 16-bit check value of the engine's own formats.
#pragma once

#include <cstdint>
#include <cstdio>

class CMyFile {
public:
    CMyFile();
    virtual ~CMyFile();
    CMyFile(const CMyFile&) = delete;
    CMyFile& operator=(const CMyFile&) = delete;

    virtual bool Open(const char* path, const char* mode);
    virtual void Close();
    virtual bool IsEof();
    virtual int32_t Tell();
    virtual int Seek(int32_t offset, int origin);
    virtual int Flush();
    // True once a read or write of the stream has failed.
    bool HasFailed() const { return m_Fp && std::ferror(m_Fp); }
    virtual int32_t GetLength();
    virtual int ReadByte();
    virtual unsigned Read(void* buffer, unsigned n);
    // The stream's own read with the bytes left as stored, for a caller that
    // unscrambles them itself while it parses them; the key of the byte at
    // position p is KeyRun(p)[0].
    unsigned ReadScrambled(void* buffer, unsigned n);
    // The keys of the bytes from position pos on, 256 of them contiguous
    // (then they repeat).
    const unsigned char* KeyRun(uint32_t pos) const;

    void WriteByte(unsigned char c);
    unsigned Write(const void* buffer, unsigned n);
    void WriteString(const char* s);
    void WriteU16(int v);
    void WriteU32(uint32_t v);
    unsigned ReadU16();
    uint32_t ReadU32();
    float ReadFloat();
    // Keeps at most capacity - 1 bytes and always terminates; the rest of a
    // longer string is read and dropped up to its zero byte, so that the next
    // field is found.
    void ReadString(char* buffer, unsigned capacity);
    void SelectTable(int n);
    bool CheckMagic(const char* magic);
    static int ComputeChecksum(CMyFile* file);
    // The check value of a stream whose last read, at its end, returned
    // endValue: the one value a stream's check value depends on.
    static int ChecksumOfEnd(int endValue);
    void WriteChecksum();
    bool VerifyChecksum();

protected:
    FILE* m_Fp;
    const unsigned char* m_Table;

    // The stream's position, kept here so that a byte's key costs no ftell.
    int32_t m_Pos;
    // The base class's own byte read, for derived readers that count bytes.
    int ReadStreamByte();
    unsigned ReadStream(void* buffer, unsigned n);
};
