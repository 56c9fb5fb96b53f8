/*
 * Runs the call and returns a CExecException's message; exceptions of other types pass through.
 */
#include "tests/support/exec_error.h"

#include "script/data.h"

namespace qirtest {

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CExecException& e) {
        return e.m_Message;
    }
    return "";
}

}  // namespace qirtest
