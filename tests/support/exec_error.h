// The run-time error a call raises, as its message.
#pragma once

#include <functional>
#include <string>

namespace qirtest {

// The message of the run-time error that f raises; "" when it raises none.
std::string ErrorOf(const std::function<void()>& f);

}  // namespace qirtest
