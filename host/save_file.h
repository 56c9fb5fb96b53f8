// Writing and reading save files; the exports qirSave and qirLoad and the
// interpreter's commands share these. Both raise CExecException.
#pragma once

void SaveGame(const char* path);
void LoadGame(const char* path);
