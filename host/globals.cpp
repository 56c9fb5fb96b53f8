#include "host/globals.h"

HWND g_hWnd = nullptr;
