#pragma once
// The desktop's Secret Service (the freedesktop interface that gnome-keyring and others serve).
//
// A secret is named by a schema name ("org.skorvin.cloud.Token") plus string attributes; it is
// found only by exactly the same set of attributes, never by a subset or superset of them.
// New secrets go into the default collection. Every call returns within about its time-out,
// whatever the bus does: no bus, a dead bus, a bus that never answers, a locked keyring that
// would need a password prompt; all of these are `Unavailable`, never a wait for the user.
//
// Thread-safe. The calls run one at a time, in the order they come, on a private worker
// thread with its own GLib main context; the process's default main context is never touched.
// A call that timed out may still take effect afterwards (a store that was already on its
// way). Secret texts never appear in a message.
//
// Invalid input (a name, value, label or schema that is not UTF-8 or holds NUL, an empty or
// repeated attribute name, the reserved name "xdg:schema", more than 32 attributes) throws
// std::invalid_argument before anything is sent.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/secret/attributes.h"

namespace common::secret {

enum class Status {
    Ok,
    NotFound,     // lookup only: the service answered and has no such secret
    Unavailable,  // no bus, no service, locked, timed out or any other failure
};

struct Outcome {
    Status status = Status::Unavailable;
    std::string message;  // for diagnostics; empty for Ok

    bool ok() const noexcept { return status == Status::Ok; }
};

struct LookupResult {
    Outcome outcome;
    std::optional<std::string> secret;  // set exactly when outcome is Ok
};

inline constexpr std::chrono::milliseconds kDefaultTimeout{3000};

// Creates the secret, or replaces the text and label of the one with these attributes.
Outcome store(std::string_view schema, const Attributes& attributes, std::string_view label,
              std::string_view secret_text, std::chrono::milliseconds timeout = kDefaultTimeout);

LookupResult lookup(std::string_view schema, const Attributes& attributes,
                    std::chrono::milliseconds timeout = kDefaultTimeout);

// Deletes the secret with these attributes; Ok also when there was none.
Outcome clear(std::string_view schema, const Attributes& attributes,
              std::chrono::milliseconds timeout = kDefaultTimeout);

}  // namespace common::secret
