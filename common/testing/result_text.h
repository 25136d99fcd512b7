#pragma once
// The text a result shows in its (flag, message) pair: the success's text or the error's
// message. For the unit tests.
#include <string>

#include "common/result.h"

namespace common::testing {

inline std::string shown_text(const common::Result<common::Done>& r) {
    return r ? r->message : r.error().message;
}

}  // namespace common::testing
