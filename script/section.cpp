#include "script/section.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "host/boundary.h"
#include "script/byte_code.h"
#include "script/data.h"
#include "script/var.h"
#include "script/var_factory.h"
#include "script/var_ptr.h"

std::vector<CSection*> g_Sections;

namespace {

// The bytes of the loaded script, which every new section reads.
std::shared_ptr<const CScriptImage> g_ScriptImage;

constexpr int kScriptTable = 1;

// What points at a variable without owning it must not outlive it: the
// message window and text, other sections' references and pending choices.
void ForgetVars(const std::vector<CVar*>& vars, const CSection* owner) {
    auto owned = [&](CVar* v) { return v && std::find(vars.begin(), vars.end(), v) != vars.end(); };
    for (CVar* v : vars) {
        if (!v) continue;
        if (g_Data.m_MsgWindow && AsLayer(v) == g_Data.m_MsgWindow) g_Data.m_MsgWindow = nullptr;
        if (g_Data.m_MsgText && AsTextImage(v) == g_Data.m_MsgText) g_Data.m_MsgText = nullptr;
    }
    for (CSection* s : g_Sections) {
        if (s == owner) continue;
        for (CVar* local : s->m_Locals) {
            if (local && local->GetType() == kTypeRef) {
                auto* ref = static_cast<CVarPtr*>(local);
                if (owned(ref->m_Target)) ref->m_Target = nullptr;
            }
        }
        if (owned(s->m_ChoiceResult)) {
            s->m_ChoiceResult = nullptr;
            s->m_ChoiceCount = 0;
        }
        for (CLayer*& choice : s->m_Choices)
            for (CVar* v : vars)
                if (choice && AsLayer(v) == choice) choice = nullptr;
    }
}

}  // namespace

CSection::CSection(const char* name, CSection* caller)
    : m_Name{},
      m_CodeStart(0),
      m_WaitUntil(0),
      m_Skippable(false),
      m_ChoiceResult(nullptr),
      m_ChoiceCount(0),
      m_Choices{},
      m_Exprs(nullptr),
      m_Bytes(nullptr),
      m_Size(0),
      m_Eof(false) {
    size_t len = std::strlen(name);
    // A longer name would be cut into some other section's name.
    if (len >= sizeof m_Name) throw CExecException("セクション名が長すぎます %s", name);
    std::memcpy(m_Name, name, len + 1);
    try {
        // The script's bytes were read when it loaded; without them there is
        // no script to read from.
        if (!g_ScriptImage) throw CExecException("スクリプトファイルをオープンできません");
        m_Image = g_ScriptImage;
        m_Exprs = &m_Image->m_Exprs;
        m_Bytes = m_Image->m_Bytes.get();
        m_Size = m_Image->m_Size;
        SelectTable(kScriptTable);
        auto it = g_Data.m_SectionTable.find(m_Name);
        if (it == g_Data.m_SectionTable.end()) throw CExecException("セクション%sが見つかりません", m_Name);
        Seek((int32_t)it->second, 0);
        CreateLocals();
        if (caller) BindArguments(caller);
        m_CodeStart = (uint32_t)Tell();
    } catch (...) {
        for (auto i = m_Locals.rbegin(); i != m_Locals.rend(); ++i) delete *i;
        m_Locals.clear();
        throw;
    }
}

CSection::~CSection() {
    ForgetVars(m_Locals, this);
    for (auto i = m_Locals.rbegin(); i != m_Locals.rend(); ++i) delete *i;
    m_Locals.clear();
}

void SetScriptImage(std::shared_ptr<const CScriptImage> image) { g_ScriptImage = std::move(image); }

int CSection::Seek(int32_t offset, int origin) {
    int64_t base = origin == 0 ? 0 : origin == 1 ? m_Pos : origin == 2 ? (int64_t)m_Size : -1;
    if (base < 0 || base + offset < 0 || base + offset > INT32_MAX) return -1;
    m_Pos = (int32_t)(base + offset);
    m_Eof = false;
    return 0;
}

unsigned CSection::Read(void* buffer, unsigned n) {
    if (m_Eof || n == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t left = (uint32_t)m_Pos < m_Size ? m_Size - (uint32_t)m_Pos : 0;
    unsigned got = n < left ? n : left;
    if (got) std::memcpy(out, m_Bytes + m_Pos, got);
    m_Pos += (int32_t)got;
    if (got < n) m_Eof = true;
    return got;
}

unsigned CSection::ReadU16Slow() {
    uint8_t b[2] = {0, 0};
    Read(b, 2);
    return b[0] | (b[1] << 8);
}

uint32_t CSection::ReadU32Slow() {
    uint8_t b[4] = {0, 0, 0, 0};
    Read(b, 4);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

float CSection::ReadFloat() {
    uint32_t bits = ReadU32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void CSection::ReadString(char* buffer, unsigned capacity) {
    unsigned n = 0;
    int c;
    while ((c = ReadByte()) > 0)
        if (n + 1 < capacity) buffer[n++] = (char)c;
    if (capacity > 0) buffer[n] = 0;
}

void CSection::CreateLocals() {
    unsigned count = ReadU16();
    for (unsigned i = 0; i < count; ++i)
        if (CVar* var = CreateVar(ReadByte())) m_Locals.push_back(var);
}

void CSection::BindArguments(CSection* caller) {
    int count = caller->ReadByte();
    for (int i = 0; i < count; ++i) {
        int kind = caller->ReadByte();
        bool bound = (size_t)i < m_Locals.size();
        if (kind != CallArg::Ref) {
            // Arguments beyond the locals have nowhere to go: read and dropped.
            if (bound)
                caller->Evaluate(m_Locals[i], AssignMode::Set);
            else
                caller->SkipExpression();
        } else {
            CVar* target = caller->ReadVarRef();
            if (bound) {
                delete m_Locals[i];
                m_Locals[i] = nullptr;
                m_Locals[i] = new CVarPtr(target);
            }
        }
    }
}

void CSection::RestoreImages() {
    for (CVar* local : m_Locals) {
        int type = local->GetType();
        if (type == kTypeImage || type == kTypeTextImage) RestoreImageVar(local);
    }
}

void CSection::Jump(uint32_t target) {
    const int64_t to = (int64_t)m_CodeStart + target;
    if (to > INT32_MAX || Seek((int32_t)to, 0) != 0) throw CExecException("ジャンプ先%uにジャンプできません", target);
}

void RunSections() {
    while (!g_Sections.empty()) {
        size_t height = g_Sections.size();
        if (!g_Sections.back()->Run() && !g_Sections.empty()) {
            delete g_Sections.back();
            g_Sections.pop_back();
        }
        if (g_Sections.size() == height) break;
    }
}

bool PushSection(const char* name, CSection* caller) {
    auto* section = new CSection(name, caller);
    g_Sections.push_back(section);
    return section->Run();
}

void ClearSectionStack() {
    while (!g_Sections.empty()) {
        delete g_Sections.back();
        g_Sections.pop_back();
    }
}

void RestoreSectionImages() {
    for (CSection* s : g_Sections) s->RestoreImages();
}

void CallSection(const char* name, CSection* caller) {
    if (g_Data.m_SectionTable.find(name) == g_Data.m_SectionTable.end()) return;
    size_t below = g_Sections.size();
    if (!PushSection(name, caller) && g_Sections.size() > below) {
        delete g_Sections.back();
        g_Sections.pop_back();
    }
}

void ChangeSection(const char* name) {
    ClearSectionStack();
    CallSection(name, nullptr);
}

void qirCall(const char* name) {
    AtExportBoundary([&] { CallSection(name, nullptr); });
}

void qirChange(const char* name) {
    AtExportBoundary([&] { ChangeSection(name); });
}
