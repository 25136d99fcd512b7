#pragma once
// Identity-provider replies written out for people (result pages, messages) without the
// secrets they may carry: the values of access_token, refresh_token and id_token members,
// at any depth, are replaced by "***".
#include <string>

#include <nlohmann/json.hpp>

namespace skygate::signin {

// A parsed reply written out as the interpreter shows the decoded value ({'error': 'x'}),
// with its token members redacted.
std::string reply_text(const nlohmann::ordered_json& reply);

// A failure text (an error reply's body, or a failure's description) as it may be shown:
// unchanged, unless it is a JSON document that holds a token member, which is then written
// out by reply_text(). Text that is not JSON keeps its form, with the value after
// "access_token=" (or ":", quotes and spaces allowed) and the like masked.
std::string failure_text(const std::string& text);

}  // namespace skygate::signin
