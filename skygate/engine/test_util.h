#pragma once
// Temporary folders and files for the core's unit tests.
#include "common/testing/temp_dir.h"

namespace skygate::testing {

using common::testing::read_text;
using common::testing::TempDir;
using common::testing::write_text;

}  // namespace skygate::testing
