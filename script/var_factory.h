// Script variables by type code, and the script objects behind a CVar*.
// The one place that knows the object classes of types 4 to 7.
#pragma once

class CMyFile;
class CVar;
class CLayer;
class CImage;
class CTextImage;
class CSound;

// A new variable of a declared type code 0 to 7 with its start value; null
// for codes of 8 and more, which declare nothing.
CVar* CreateVar(int type);

// The object a variable is, or null when it is none or of another type.
CLayer* AsLayer(CVar* var);
CImage* AsImage(CVar* var);
CTextImage* AsTextImage(CVar* var);
CSound* AsSound(CVar* var);

// After a device reset: an image or text image restores its texture.
void RestoreImageVar(CVar* var);

// Reads past the save form of a variable of the type (a reference too) as
// its Load reads it, changing nothing of the game: an embedded picture is
// decoded, no file is opened. Raises CExecException for a picture that does
// not decode.
void SkipVarRecord(int type, CMyFile* file);
