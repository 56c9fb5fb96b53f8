// Data blocks (QDAT): a list of variables' save forms written and read by
// script commands.
#pragma once

class CVar;

void WriteVarData(const char* path, int n, CVar** vars);
void ReadVarData(const char* path, int n, CVar** vars);
