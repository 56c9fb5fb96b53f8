/*
 * Assembles qasm source into a file; a fault is recorded as a non-fatal failure, so the path is
 * returned regardless.
 */
#include "tests/support/qasm_helper.h"

#include <gtest/gtest.h>

#include "tools/qasm/assembler.h"

namespace qirtest {

std::string AssembleScript(const TempDir& dir, const std::string& source, const std::string& name) {
    std::string path = dir / name;
    try {
        qasm::AssembleToFile(source, path);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "qasm: " << e.what();
    }
    return path;
}

}  // namespace qirtest
