#include "skygate/engine/value_records.h"

#include "common/text/numbers.h"
#include "common/text/size_format.h"

namespace skygate {

std::string size_human(const CloudItem& item) {
    if (item.is_folder) return item.child_count != 0 ? common::text::decimal(item.child_count) + " öğe" : "Klasör";
    return common::text::format_size(item.size);
}

}  // namespace skygate
