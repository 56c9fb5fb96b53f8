// The command interpreter.
#include <ctime>
#include <vector>

#include "file/pack_file.h"
#include "script/byte_code.h"
#include "script/data.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_data.h"
#include "script/var_factory.h"

namespace {

// Calls that nest before the called sections first yield; a section that
// calls itself would otherwise exhaust the stack.
constexpr int kMaxRunDepth = 256;
int g_RunDepth = 0;

struct RunDepth {
    RunDepth() {
        if (g_RunDepth >= kMaxRunDepth) throw CExecException("セクションの呼び出しが深すぎます");
        ++g_RunDepth;
    }
    ~RunDepth() { --g_RunDepth; }
    RunDepth(const RunDepth&) = delete;
    RunDepth& operator=(const RunDepth&) = delete;
};

// All four bytes of a jump's target: one cut short by the end of the file
// would jump to the section's start and run the rest as commands.
uint32_t ReadTarget(CSection& section) {
    if (section.Holds(4)) return section.ReadU32();
    unsigned char b[4];
    if (section.Read(b, 4) != 4) throw CExecException("命令の途中でスクリプトファイルが終わっています");
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

}  // namespace

bool CSection::Run() {
    RunDepth depth;
    CheckKeys();
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A script that loops without yielding hangs by its own design; the fuzz
    // build ends it as an error so that only the engine's own hangs remain.
    long budget = 200000;
#endif
    while (true) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
        if (--budget < 0) throw CExecException("fuzz: the section runs on without yielding");
#endif
        if (g_Data.m_MsgText && IsMsgTextBusy()) return true;
        if (m_ChoiceResult && !CheckChoice()) return true;
        if (m_WaitUntil != 0) {
            if (m_WaitUntil > timeGetTime()) return true;
            m_WaitUntil = 0;  // over; and the clock is not read again before every command
        }

        int code = ReadByte();
        // The commands of a loop, each on a branch of its own: a branch is
        // foreseen from the ones before it far better than the switch's
        // single jump to every command.
        if (code == Command::CmdAssign) {
            ExecAssign();
            continue;
        }
        if (code == Command::CmdIf && ExecDecodedIf()) continue;
        if (code == Command::CmdGoto) {
            Jump(ReadTarget(*this));
            continue;
        }
        if (code < 0) return false;  // the end of the script file
        switch (code) {
            case Command::CmdQuit: PostQuitMessage(0); return false;
            case Command::CmdReturn: return false;
            case Command::CmdSetProp: ExecSetProperties(); break;
            case Command::CmdCall: {
                char name[256];
                ReadName(name, sizeof name);
                if (g_Data.m_SectionTable.find(name) == g_Data.m_SectionTable.end())
                    SkipCallArgs();  // nobody else reads them
                else
                    CallSection(name, this);
                return true;
            }
            case Command::CmdChange: {
                char name[256];
                ReadName(name, sizeof name);
                ChangeSection(name);
                return true;
            }
            case Command::CmdIf: {
                bool c = EvalFlg();
                uint32_t t = ReadTarget(*this);
                if (c) {
                    Jump(t);
                } else {
                    Jump(ReadTarget(*this));
                }
                break;
            }
            case Command::CmdSwitch: CmdSwitch(); break;
            case Command::CmdWait: CmdWait(true); break;
            case Command::CmdWaitNoSkip: CmdWait(false); break;
            case Command::CmdChoice: CmdChoice(); break;
            case Command::CmdClearText: CmdClearText(); break;
            case Command::CmdEffect: CmdEffect(); return true;
            case Command::CmdLoadFile: CmdLoadFile(); break;
            case Command::CmdCreate: CmdCreate(); break;
            case Command::CmdSetMsgWindow: CmdSetMsgWindow(); break;
            case Command::CmdText: CmdText(); return true;
            case Command::CmdTextAdd: CmdTextAdd(); return true;
            case Command::CmdSoundPlay: CmdSoundPlay(); break;
            case Command::CmdSoundStop: CmdSoundStop(); break;
            case Command::CmdSoundPause: CmdSoundPause(); break;
            case Command::CmdMovie: CmdMovie(); return true;
            case Command::CmdScreenShot: CmdScreenShot(); break;
            case Command::CmdLoadGame: CmdLoadGame(); return true;
            case Command::CmdSaveGame: CmdSaveGame(); break;
            case Command::CmdDateTime: CmdDateTime(); break;
            case Command::CmdOpenPack: CmdOpenPack(); break;
            case Command::CmdDataSave: CmdDataSave(); break;
            case Command::CmdDataLoad: CmdDataLoad(); break;
            default: throw CExecException("正体不明のエラーが発生しました");
        }
    }
}

void CSection::ReadName(char* buffer, unsigned capacity) { ReadString(buffer, capacity); }

void CSection::ExecSetProperties() {
    CVar* object = ReadVarRef();
    int n = ReadByte();
    if (n < 0) n = 0;
    // The value kinds are known only for these types: for any other the
    // pairs cannot be read, and nothing after the count is.
    switch (object ? object->GetType() : -1) {
        case kTypeLayer: SetLayerProperties(object, n); break;
        case kTypeTextImage: SetTextProperties(object, n); break;
        case kTypeSound: SetSoundProperties(object, n); break;
        default: break;
    }
}

void CSection::CmdSwitch() {
    int32_t v = EvalInt();
    int n = ReadByte();
    if (v < 0 || v >= n) throw CExecException("@swでジャンプできません 数値:%d", v);
    Seek(4 * v, 1);
    Jump(ReadTarget(*this));
}

void CSection::CmdWait(bool skippable) {
    m_Skippable = skippable;
    int32_t ms = EvalInt();
    m_WaitUntil = ms == 0 ? 0xFFFFFFFFu : timeGetTime() + (uint32_t)ms;
}

void CSection::CmdSetMsgWindow() {
    CVar* layer = ReadVarRef();
    CVar* text = ReadVarRef();
    g_Data.m_MsgWindow = AsLayer(layer);
    g_Data.m_MsgText = AsTextImage(text);
}

void CSection::CmdDateTime() {
    char text[256] = "";
    std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now)) std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", local);
    CVar* v = ReadVarRef();
    if (v) v->SetStr(text);
}

void CSection::CmdOpenPack() {
    std::string path = EvalStr();
    OpenPack(path.c_str());
}

namespace {

// The listed variables; a reference to none names nothing to write or read.
std::vector<CVar*> ReadVarList(CSection* section) {
    int n = section->ReadByte();
    std::vector<CVar*> vars;
    for (int i = 0; i < n; ++i)
        if (CVar* v = section->ReadVarRef()) vars.push_back(v);
    return vars;
}

}  // namespace

void CSection::CmdDataSave() {
    std::string path = EvalStr();
    std::vector<CVar*> vars = ReadVarList(this);
    WriteVarData(path.c_str(), (int)vars.size(), vars.data());
}

void CSection::CmdDataLoad() {
    std::string path = EvalStr();
    std::vector<CVar*> vars = ReadVarList(this);
    ReadVarData(path.c_str(), (int)vars.size(), vars.data());
}
