// The section part of a save file: the stack, bottom first, each section with
// its locals, its pending choice, its code position and its click wait.
#include <cstring>
#include <memory>
#include <string>

#include "graphics/layer.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"
#include "script/var_ptr.h"
#include "script/var_table.h"

namespace {

// A local bound by reference is saved as its target's index, which the
// declared type the reader creates cannot read back. Such sections carry the
// positions of those locals in their name field: the name, this byte, then
// the positions in decimal separated by commas. A section without them is
// written as its bare name.
constexpr char kRefMark = '\x01';
// Reference locals come only from call arguments, at most 255 of them.
constexpr unsigned kMaxNameField = 32 + 255 * 4;

bool ParseRefPositions(const char* list, std::vector<size_t>& out) {
    const char* p = list;
    while (true) {
        if (*p < '0' || *p > '9') return false;
        size_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (size_t)(*p++ - '0');
            if (v > 0xFFFF) return false;
        }
        out.push_back(v);
        if (*p == 0) return true;
        if (*p++ != ',') return false;
    }
}

}  // namespace

void CSection::Save(CMyFile* file, std::vector<CVar*>& table) {
    std::string field = m_Name;
    char mark = kRefMark;
    for (size_t j = 0; j < m_Locals.size(); ++j) {
        if (m_Locals[j]->GetType() != kTypeRef) continue;
        field += mark;
        field += std::to_string(j);
        mark = ',';
    }
    file->WriteString(field.c_str());
    for (CVar* local : m_Locals) {
        local->Save(file, table);
        table.push_back(local);
    }
    if (m_ChoiceResult && m_ChoiceCount >= 1) {
        int count = m_ChoiceCount < 8 ? m_ChoiceCount : 8;
        file->WriteByte((unsigned char)count);
        file->WriteU16(IndexOfVar(table, m_ChoiceResult));
        for (int k = 0; k < count; ++k) file->WriteU16(IndexOfVar(table, m_Choices[k]));
    } else {
        file->WriteByte(0);
    }
    file->WriteU32((uint32_t)Tell() - m_CodeStart);
    file->WriteByte(m_WaitUntil == 0xFFFFFFFFu ? 1 : 0);
}

bool CSection::Load(CMyFile* file, std::vector<CVar*>& table) {
    for (CVar* local : m_Locals) {
        local->Load(file, table);
        table.push_back(local);
    }
    return LoadState(file, table);
}

bool CSection::CheckRecord(CMyFile* file, std::vector<CVar*>& table) {
    for (CVar* local : m_Locals) {
        SkipVarRecord(local->GetType(), file);
        table.push_back(local);
    }
    return LoadState(file, table);
}

bool CSection::LoadState(CMyFile* file, std::vector<CVar*>& table) {
    int count = file->ReadByte();
    if (count < 0 || count > 8) return false;
    m_ChoiceCount = count;
    m_ChoiceResult = nullptr;
    for (CLayer*& choice : m_Choices) choice = nullptr;
    if (count > 0) {
        m_ChoiceResult = VarAtIndex(table, file->ReadU16());
        for (int k = 0; k < count; ++k) m_Choices[k] = AsLayer(VarAtIndex(table, file->ReadU16()));
    }
    // The code ends where the next section's record begins, or with the file.
    uint64_t end = m_Size;
    uint32_t record = g_Data.m_SectionTable.at(m_Name);
    for (const auto& entry : g_Data.m_SectionTable)
        if (entry.second > record && entry.second < end) end = entry.second;
    uint64_t pos = (uint64_t)m_CodeStart + file->ReadU32();
    if (pos > end) return false;
    Seek((int32_t)pos, 0);
    // The record does not tell which wait command began a click wait. One
    // that no click could end would hold the loaded game for good, so a click
    // ends it, as it ends the usual click wait.
    bool clickWait = file->ReadByte() != 0;
    m_WaitUntil = clickWait ? 0xFFFFFFFFu : 0;
    m_Skippable = clickWait;
    return !file->IsEof();
}

void SaveSectionStack(CMyFile* file, std::vector<CVar*>& table) {
    file->WriteU16((int)g_Sections.size());
    for (CSection* section : g_Sections) section->Save(file, table);
}

namespace {

// With checked null the sections go on the stack and load their locals;
// else each is made only to read its record and kept in checked.
bool ReadSectionStack(CMyFile* file, std::vector<CVar*>& table, std::vector<std::unique_ptr<CSection>>* checked) {
    unsigned count = file->ReadU16();
    for (unsigned i = 0; i < count; ++i) {
        char field[kMaxNameField + 1];
        file->ReadString(field, sizeof field);
        if (file->IsEof()) return false;
        std::vector<size_t> refs;
        if (!g_Data.m_SectionTable.count(field)) {
            char* mark = std::strrchr(field, kRefMark);
            if (!mark) return false;
            *mark = 0;
            if (!ParseRefPositions(mark + 1, refs)) return false;
        }
        if (std::strlen(field) >= sizeof CSection::m_Name || !g_Data.m_SectionTable.count(field)) return false;
        auto* section = new CSection(field, nullptr);
        if (checked)
            checked->emplace_back(section);
        else
            g_Sections.push_back(section);
        for (size_t j : refs) {
            if (j >= section->m_Locals.size()) return false;
            delete section->m_Locals[j];
            section->m_Locals[j] = new CVarPtr(nullptr);
        }
        if (!(checked ? section->CheckRecord(file, table) : section->Load(file, table))) return false;
    }
    return true;
}

}  // namespace

bool LoadSectionStack(CMyFile* file, std::vector<CVar*>& table) { return ReadSectionStack(file, table, nullptr); }

bool CheckSectionStack(CMyFile* file) {
    std::vector<CVar*> table(g_Data.m_Globals);
    // All kept to the end: a later record's choice looks at earlier locals.
    std::vector<std::unique_ptr<CSection>> checked;
    return ReadSectionStack(file, table, &checked);
}
