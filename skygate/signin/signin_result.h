#pragma once
// The (success, message) pair that every sign-in operation hands back.
#include <string>

namespace skygate::signin {

struct SignInResult {
    bool ok = false;
    std::string message;
};

}  // namespace skygate::signin
