// A running script section: a stream of its own on the compiled script,
// positioned at its next command, with its locals and its wait and choice
// state; and the section stack g_Sections, whose last element runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/qir.h"
#include "script/expr_cache.h"
#include "script/script_stream.h"

class CVar;
class CLayer;

class CSection final : public CScriptStream {
public:
    // Creates the section named name from the section table; with a caller,
    // binds the call arguments that follow in the caller's code. Raises
    // CExecException.
    CSection(const char* name, CSection* caller);
    ~CSection() override;

    // Runs commands until one yields, a wait holds the section or it ends:
    // true while the section stays, false when it has ended. After commands
    // 5, 6 and 24 it returns true without touching the section, which may
    // have been deleted.
    bool Run();
    void Jump(uint32_t target);
    // True when no choice is pending or one has just been made.
    bool CheckChoice();
    void ExecAssign();
    // Command 7 from its decoded form, the condition with both targets;
    // false (nothing read) when it has to be read from its bytes.
    bool ExecDecodedIf();
    void ExecSetProperties();

    // Expressions: reads one postfix expression up to its end code and
    // combines its value into dest by the assignment mode (1 = to 6 %=).
    CVar* Evaluate(CVar* dest, int mode);
    // Evaluate into a destination whose type the caller knows: destType is
    // the value type of dest, or anything else for none and for objects.
    CVar* EvaluateInto(CVar* dest, int destType, int mode);
    bool EvalFlg();
    int32_t EvalInt();
    std::string EvalStr();
    // Reads a u16 variable reference and returns the variable that finally
    // holds the value, or null for 0xFFFF.
    CVar* ReadVarRef();
    // The variable that a reference read from the code names, as ReadVarRef,
    // and its type (-1 for none).
    CVar* VarOfRef(unsigned ref, int& type);
    // Evaluate from the expression's bytes, one code after another.
    CVar* EvaluateBytes(CVar* dest, int mode);
    // Reads past one expression without evaluating it.
    void SkipExpression();
    // Reads past a call's argument list without evaluating it.
    void SkipCallArgs();

    void RestoreImages();
    // The section's record in a save file. Load returns false when the
    // record cannot be the section's: more than 8 choice layers, a code
    // position beyond the section, the file ending within it.
    void Save(CMyFile* file, std::vector<CVar*>& table);
    bool Load(CMyFile* file, std::vector<CVar*>& table);
    // As Load, but reads past the locals' save forms without loading them.
    bool CheckRecord(CMyFile* file, std::vector<CVar*>& table);

    char m_Name[32];
    std::vector<CVar*> m_Locals;
    uint32_t m_CodeStart;
    uint32_t m_WaitUntil;
    bool m_Skippable;
    CVar* m_ChoiceResult;
    int32_t m_ChoiceCount;
    CLayer* m_Choices[8];

private:
    // The rest of a record after the locals: the choice, position and wait.
    bool LoadState(CMyFile* file, std::vector<CVar*>& table);
    // Commands of the graphics, sound and host subsystems; each reads its
    // operands and acts on what its subsystem provides.
    void CheckKeys();      // the click, Z and X keys at every entry
    bool IsMsgTextBusy();  // the text test before every command
    void SetLayerProperties(CVar* layer, int n);
    void SetTextProperties(CVar* text, int n);
    void SetSoundProperties(CVar* sound, int n);
    void LoadSoundFile(CVar* sound, const std::string& path);
    void CmdChoice();
    void CmdClearText();
    void CmdEffect();
    void CmdLoadFile();
    void CmdCreate();
    void CmdText();
    void CmdTextAdd();
    void CmdSoundPlay();
    void CmdSoundStop();
    void CmdSoundPause();
    void CmdMovie();
    void CmdScreenShot();
    void CmdLoadGame();
    void CmdSaveGame();

    // Commands completed with the interpreter.
    void CmdSwitch();
    void CmdWait(bool skippable);
    void CmdSetMsgWindow();
    void CmdDateTime();
    void CmdOpenPack();
    void CmdDataSave();
    void CmdDataLoad();

    // The assignment and the branch when the int path has not taken them:
    // dest is the variable that ExecAssign found named directly, if any.
    [[gnu::noinline]] void ExecAssignSlowly(CExprEntry* e, CVar* dest);
    [[gnu::noinline]] bool ExecDecodedIfSlowly(const CExprEntry& e);

    void CreateLocals();
    void BindArguments(CSection* caller);
    void ReadName(char* buffer, unsigned capacity);
    // The entry of that kind decoded at the position, decoded now when its
    // slot holds another; null past the end and for an expression that is
    // read from its bytes.
    template <CExprEntry::Kind kind>
    CExprEntry* DecodedHere();

    CExprCache* m_Exprs;  // the image's
};

// The image a new CSection reads its code from; null when no script is
// loaded.
void SetScriptImage(std::shared_ptr<const CScriptImage> image);

extern std::vector<CSection*> g_Sections;

void RunSections();
bool PushSection(const char* name, CSection* caller);
void ClearSectionStack();
void RestoreSectionImages();
// Pushes the named section and runs it once, removing it again when that run
// ends it; a name the section table lacks does nothing.
void CallSection(const char* name, CSection* caller);
// Empties the section stack, then CallSection(name, null).
void ChangeSection(const char* name);
// The section part of a save file; every local joins the table after its own
// save form. The loaded sections go above what the stack holds; false when the
// file is damaged (a section the script lacks, a bad record), with the
// sections read so far on the stack.
void SaveSectionStack(CMyFile* file, std::vector<CVar*>& table);
bool LoadSectionStack(CMyFile* file, std::vector<CVar*>& table);
// Reads the section part as LoadSectionStack would and tells whether it
// would load, leaving the stack alone. Raises CExecException as the sections'
// creation and the locals' pictures do.
bool CheckSectionStack(CMyFile* file);

// qirCall and qirChange, exported to the host (host/qir.h): push the named
// section and run it once; change first empties the section stack.
