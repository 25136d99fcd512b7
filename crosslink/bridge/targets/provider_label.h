#pragma once
// Display labels of the provider identifiers.
#include <string>
#include <string_view>

namespace crosslink {

// The label of a provider identifier (exact, case-sensitive match); an unknown or empty
// identifier is its own label.
std::string provider_label(std::string_view provider);

}  // namespace crosslink
