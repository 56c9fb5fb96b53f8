/*
 * Loads a compiled script and starts it, and builds the message of a run-time error. LoadScript
 * drops the old state, reads the whole file into one shared image, verifies it, then fills the
 * globals and the section table from the header before it runs the _init section. Failures on the
 * way are thrown as CExecException, which leaves the old script already gone.
 */
#include "script/data.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "file/my_file.h"
#include "file/xor_tables.h"
#include "host/globals.h"
#include "platform/cp932.h"
#include "script/byte_code.h"
#include "script/script_stream.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"

CData g_Data;

namespace {

constexpr unsigned kMaxTableName = 63;
constexpr uint32_t kCheckField = 4;
constexpr uint32_t kHeaderEnd = 6;  // after the magic and the check value

// The whole file from its first byte, unscrambled as the sections read it.
std::shared_ptr<const CScriptImage> ReadImage(CMyFile& file) {
    auto image = std::make_shared<CScriptImage>();
    int32_t length = file.GetLength();
    if (length > 0) {
        image->m_Bytes.reset(new uint8_t[(size_t)length]);
        file.Seek(0, 0);
        // The size is what was really read, not the length asked for. An empty file leaves it at
        // 0, which ChecksumHolds refuses.
        image->m_Size = file.Read(image->m_Bytes.get(), (unsigned)length);
    }
    return image;
}

// The stored check value against the file's, which the script table's key at
// the file's end decides.
bool ChecksumHolds(const CScriptImage& image) {
    if (image.m_Size < kHeaderEnd) return false;
    // Low byte first: bytes 34 12 (hex) give 0x1234.
    unsigned stored = image.m_Bytes[kCheckField] | image.m_Bytes[kCheckField + 1] << 8;
    int end = -1 - g_XorTables[kScriptTable][image.m_Size & 0xFF];
    return stored == (unsigned)CMyFile::ChecksumOfEnd(end);
}

}  // namespace

CExecException::CExecException(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int full = std::vsnprintf(m_Message, sizeof m_Message, format, args);
    va_end(args);
    if (full < 0) {
        m_Message[0] = 0;
        return;
    }
    if ((size_t)full < sizeof m_Message) return;
    // Cut: a lead byte whose trail fell off would pair with whatever follows.
    size_t len = std::strlen(m_Message);
    // The walk has to start at the front, since a trail byte can have the value of a lead byte: 83
    // 83 (hex) is one whole character, while a single 83 at the end is half of one and becomes the
    // terminator.
    size_t i = 0;
    while (i < len) {
        if (IsCp932LeadByte((unsigned char)m_Message[i])) {
            if (i + 1 >= len) {
                m_Message[i] = 0;
                break;
            }
            i += 2;
        } else {
            ++i;
        }
    }
}

// The host's Play looks for this same caption in its box log to notice a run-time error during a
// device restore, so the two texts must stay equal.
void CExecException::Show() { MessageBoxA(g_hWnd, m_Message, "実行時エラー", MB_ICONERROR); }

CData::CData()
    : m_Windowed(true),
      m_ScriptPath{},
      m_Width(800),
      m_Height(600),
      m_MsgWindow(nullptr),
      m_MsgText(nullptr),
      m_DataId(0),
      m_BacklogIndex(0) {}

CData::~CData() {}

void CData::LoadScript(const char* path) {
    m_MsgWindow = nullptr;
    m_MsgText = nullptr;
    m_Backlog.clear();
    m_BacklogIndex = 0;
    m_Globals.clear();
    m_SectionTable.clear();
    SetScriptImage(nullptr);

    // A null path loads the script of the last call again and leaves the current directory alone.
    const char* shown = path ? path : m_ScriptPath;
    if (path) {
        // The path is made full before the directory changes, or a relative one would no longer
        // lead to the file. One that does not fit throws before m_ScriptPath is touched.
        char full[sizeof m_ScriptPath];
        DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
        if (n == 0 || n >= sizeof full) throw CExecException("%s\nはオープンできません", path);
        std::memcpy(m_ScriptPath, full, sizeof full);
        char folder[sizeof m_ScriptPath];
        std::memcpy(folder, m_ScriptPath, sizeof folder);
        PathRemoveFileSpecA(folder);
        SetCurrentDirectoryA(folder);
    }

    CMyFile file;
    if (!file.Open(m_ScriptPath, "rb")) throw CExecException("%s\nはオープンできません", shown);
    if (!file.CheckMagic(kScriptMagic)) throw CExecException("%s\nはQIRスクリプトファイルではありません", shown);
    file.SelectTable(kScriptTable);
    std::shared_ptr<const CScriptImage> image = ReadImage(file);
    // Checked before any count or offset of the header is used.
    if (!ChecksumHolds(*image)) throw CExecException("%s\nはデータが破損しています", shown);
    file.Close();
    SetScriptImage(image);

    CScriptStream header(image);
    // The data id takes bytes 6 to 9 and the count of globals 10 and 11, so the type codes start
    // at byte 12.
    header.Seek(kHeaderEnd, 0);
    m_DataId = header.ReadU32();
    unsigned globals = header.ReadU16();
    for (unsigned i = 0; i < globals; ++i) {
        int code = header.ReadByte();
        if (CVar* var = CreateVar(code)) m_Globals.push_back(var);
    }
    unsigned sections = header.ReadU16();
    for (unsigned i = 0; i < sections; ++i) {
        std::string name;
        int c;
        while ((c = header.ReadByte()) > 0) name.push_back((char)c);
        if (name.size() > kMaxTableName)
            throw CExecException("セクション名が長すぎます %s", name.substr(0, kMaxTableName).c_str());
        uint32_t offset = header.ReadU32();
        m_SectionTable.emplace(std::move(name), offset);  // the first entry of a name counts
    }

    // _init runs last because the image, globals and section table must be in place; the pointer
    // frees the section even when Run throws.
    std::unique_ptr<CSection> init(new CSection("_init", nullptr));
    init->Run();
}
