/*
 * Creates script sections, binds call arguments to their locals and runs them on a stack that owns
 * them. The constructor takes the shared image, so SetScriptImage has to come before a section is
 * made. It seeks to the section's record, creates the locals, binds arguments from the caller's
 * code and marks where the code starts. RunSections keeps resuming the top section until a run
 * leaves the stack height unchanged. Deleting a section first clears what other sections and
 * g_Data still point at among its locals.
 */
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
    : CScriptStream(g_ScriptImage),
      m_Name{},
      m_CodeStart(0),
      m_WaitUntil(0),
      m_Skippable(false),
      m_ChoiceResult(nullptr),
      m_ChoiceCount(0),
      m_Choices{},
      m_Exprs(nullptr) {
    size_t len = std::strlen(name);
    // A longer name would be cut into some other section's name.
    if (len >= sizeof m_Name) throw CExecException("セクション名が長すぎます %s", name);
    std::memcpy(m_Name, name, len + 1);
    try {
        // The script's bytes were read when it loaded; without them there is
        // no script to read from.
        if (!m_Image) throw CExecException("スクリプトファイルをオープンできません");
        m_Exprs = &m_Image->m_Exprs;
        auto it = g_Data.m_SectionTable.find(m_Name);
        if (it == g_Data.m_SectionTable.end()) throw CExecException("セクション%sが見つかりません", m_Name);
        Seek((int32_t)it->second, 0);
        CreateLocals();
        if (caller) BindArguments(caller);
        // The locals' types precede the code, so the position after them is the base for Jump.
        m_CodeStart = (uint32_t)Tell();
    } catch (...) {
        // The destructor does not run when the constructor throws, so the locals are freed here.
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

void CSection::CreateLocals() {
    unsigned count = ReadU16();
    for (unsigned i = 0; i < count; ++i)
        if (CVar* var = CreateVar(ReadByte())) m_Locals.push_back(var);
}

// Runs in the new section but reads from the caller's stream, leaving it just past the arguments.
// With fewer arguments than locals, the remaining locals stay as created.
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
                // Should new throw, the constructor's cleanup deletes this slot again; null makes
                // that harmless.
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
    // Targets count from the code start: with m_CodeStart 100, target 20 seeks to 120. The 64-bit
    // sum keeps a large target from wrapping round to a small position.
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
        // An unchanged height stops the loop; otherwise the new top runs at once. From height 2,
        // an ended section leaves 1 and the section below resumes.
        if (g_Sections.size() == height) break;
    }
}

bool PushSection(const char* name, CSection* caller) {
    // Built before it is pushed, so a constructor that throws leaves no half-made section on the
    // stack.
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
    // Returns before the constructor reads the call arguments, so the caller's position is still
    // at them.
    if (g_Data.m_SectionTable.find(name) == g_Data.m_SectionTable.end()) return;
    size_t below = g_Sections.size();
    // The run may itself have emptied the stack; with nothing above the old height there is
    // nothing to remove.
    if (!PushSection(name, caller) && g_Sections.size() > below) {
        delete g_Sections.back();
        g_Sections.pop_back();
    }
}

void ChangeSection(const char* name) {
    // name is read after this, so it must not lie in a section being deleted.
    ClearSectionStack();
    CallSection(name, nullptr);
}

void qirCall(const char* name) {
    AtExportBoundary([&] { CallSection(name, nullptr); });
}

void qirChange(const char* name) {
    AtExportBoundary([&] { ChangeSection(name); });
}
