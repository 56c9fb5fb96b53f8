/*
 * Creates script variables from type codes, finds the object class behind a CVar* and steps over
 * saved records. The casts give null on a mismatch, so callers can test and use the result in one
 * step.
 */
#include "script/var_factory.h"

#include <memory>
#include <vector>

#include "graphics/image.h"
#include "graphics/layer.h"
#include "graphics/text_image.h"
#include "script/var.h"
#include "script/var_ptr.h"
#include "sound/sound.h"

// The caller owns the new variable and must delete it.
CVar* CreateVar(int type) {
    switch (type) {
        case kTypeFlg: return new CVarFlg;
        case kTypeInt: return new CVarInt;
        case kTypeFlo: return new CVarFlo;
        case kTypeStr: return new CVarStr;
        case kTypeLayer: return new CLayer;
        case kTypeImage: return new CImage;
        case kTypeTextImage: return new CTextImage;
        case kTypeSound: return new CSound;
        default: return nullptr;
    }
}

// The static_cast relies on the GetType test before it.
CLayer* AsLayer(CVar* var) { return var && var->GetType() == kTypeLayer ? static_cast<CLayer*>(var) : nullptr; }

// Text images are images too.
CImage* AsImage(CVar* var) { return dynamic_cast<CImage*>(var); }
CTextImage* AsTextImage(CVar* var) {
    return var && var->GetType() == kTypeTextImage ? static_cast<CTextImage*>(var) : nullptr;
}
CSound* AsSound(CVar* var) { return dynamic_cast<CSound*>(var); }

void RestoreImageVar(CVar* var) {
    if (CImage* image = AsImage(var)) image->Restore();
}

// Objects with their own SkipRecord are handled first; creating and loading them would do more
// than move the file position.
void SkipVarRecord(int type, CMyFile* file) {
    switch (type) {
        case kTypeImage: return CImage::SkipRecord(file);
        case kTypeTextImage: return CTextImage::SkipRecord(file);
        case kTypeSound: return CSound::SkipRecord(file);
        default: break;
    }
    // Values, references and layers read into a scratch variable, which
    // finds nothing in an empty table and is gone at once.
    std::unique_ptr<CVar> scratch(type == kTypeRef ? new CVarPtr(nullptr) : CreateVar(type));
    std::vector<CVar*> none;
    // A type that CreateVar does not know leaves scratch null, and nothing is read.
    if (scratch) scratch->Load(file, none);
}
