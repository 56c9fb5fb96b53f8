/*
 * Answers every getter with a constant false, zero or null and drops whatever the setters receive.
 */
#include "host/qir.h"

bool QIR_CALL qirGetFlg() { return false; }
int QIR_CALL qirGetInt() { return 0; }
const char* QIR_CALL qirGetStr() { return nullptr; }
float QIR_CALL qirGetFlo() { return 0.0f; }
void QIR_CALL qirSetFlg() {}
void QIR_CALL qirSetInt() {}
void QIR_CALL qirSetStr() {}
void QIR_CALL qirSetFlo(const char*, int) {}
