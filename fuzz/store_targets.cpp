// The storage-target file and the secrets file beside it (the input holds both, cut at its
// first NUL byte): loading stops at the first item that cannot be a target, fills empty
// secrets from the secrets file or the Secret Service, and never fails.
#include <cstdlib>
#include <stdexcept>

#include "crosslink/bridge/targets/target_fields.h"
#include "crosslink/bridge/targets/target_store.h"
#include "fuzz/support/fuzz_input.h"

namespace {

using common::secret::LookupResult;
using common::secret::Outcome;
using common::secret::Status;

// A Secret Service that knows the ids beginning with "k", and cannot name ids holding NUL.
class FixedSecrets : public crosslink::targets::TargetSecrets {
public:
    LookupResult lookup(const std::string& id) override {
        if (id.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");
        if (!id.empty() && id[0] == 'k') return {{Status::Ok, ""}, "secret-of-" + id};
        if (!id.empty() && id[0] == 'u') return {{Status::Unavailable, "no service"}, std::nullopt};
        return {{Status::NotFound, ""}, std::nullopt};
    }
    Outcome store(const std::string&, const std::string&) override { return {Status::Unavailable, "no service"}; }
    Outcome clear(const std::string&) override { return {Status::Unavailable, "no service"}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [targets_text, secrets_text] = fuzz::split_at_nul(fuzz::as_text(data, size));
    const std::string targets_file = fuzz::scratch_file("multicloud_targets.json", targets_text);
    crosslink::targets::TargetStore store(targets_file, std::make_shared<FixedSecrets>());
    fuzz::scratch_file("multicloud_secrets.json", secrets_text);

    for (const auto& target : store.load()) {
        if (!crosslink::targets::is_target_object(target)) std::abort();
    }
    return 0;
}
