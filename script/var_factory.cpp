#include "script/var_factory.h"

#include "file/my_file.h"
#include "graphics/image.h"
#include "graphics/layer.h"
#include "script/var.h"
#include "sound/sound.h"

namespace {

// Stands for a layer, image or text image until their classes exist:
// it keeps its type code and has no state to save.
class CObjectPlaceholder : public CVar {
public:
    explicit CObjectPlaceholder(int type) : m_Type(type) {}
    void Load(CMyFile*, std::vector<CVar*>&) override {}
    void Save(CMyFile*, std::vector<CVar*>&) override {}
    int GetType() override { return m_Type; }

private:
    int m_Type;
};

}  // namespace

CVar* CreateVar(int type) {
    switch (type) {
    case kTypeFlg: return new CVarFlg;
    case kTypeInt: return new CVarInt;
    case kTypeFlo: return new CVarFlo;
    case kTypeStr: return new CVarStr;
    case kTypeLayer: return new CLayer;
    case kTypeImage: return new CImage;
    case kTypeTextImage: return new CObjectPlaceholder(type);
    case kTypeSound: return new CSound;
    default: return nullptr;
    }
}

CLayer* AsLayer(CVar* var) { return var && var->GetType() == kTypeLayer ? static_cast<CLayer*>(var) : nullptr; }

// Text images are images too.
CImage* AsImage(CVar* var) { return dynamic_cast<CImage*>(var); }
CTextImage* AsTextImage(CVar*) { return nullptr; }
CSound* AsSound(CVar* var) { return dynamic_cast<CSound*>(var); }

void RestoreImageVar(CVar* var) {
    if (CImage* image = AsImage(var)) image->Restore();
}
