#pragma once

// Table n of the file stream's scramble; see file/xor_tables.cpp.
extern const unsigned char g_XorTables[6][256];
