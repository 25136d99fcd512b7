#pragma once
// The state value of one loopback sign-in: ties the browser's callback to the call that
// opened the browser.
#include <string>

namespace skygate::signin {

// 16 bytes from the operating system's secure random source, as 32 lower-case hexadecimal
// characters. Throws std::runtime_error when the random source fails.
std::string new_callback_state();

}  // namespace skygate::signin
