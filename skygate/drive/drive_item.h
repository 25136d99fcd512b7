#pragma once
// A Graph driveItem object of a folder listing turned into a CloudItem.
#include <string_view>

#include <nlohmann/json.hpp>

#include "skygate/engine/records.h"

namespace skygate::drive {

// _parse_drive_item. Reads only its arguments. A member that is missing, or holds a value of
// another type than the driveItem resource gives it (null, text for a number, a list for an
// object, a number beyond 64 bits), gives the field's default; an `item` that is not an
// object gives a record of defaults. Never throws for any JSON value.
CloudItem parse_drive_item(const nlohmann::ordered_json& item, std::string_view parent_path = "/");

}  // namespace skygate::drive
