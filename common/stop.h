#pragma once
// Stopping long operations at their caller's request.
//
// Long operations of the cores take a std::stop_token (a default one never stops). They look
// at it between any two blocks they move and while they wait on a peer, and once a stop is
// requested they end as soon as they can: the temporary files they made are removed, the
// user's earlier files are kept, and the failure's text is kCancelledText (a transfer's
// failure pair then ends with it, as when a progress callback stopped the transfer).
//
//   common::Result<T> op(..., std::stop_token stop);       // Error::Kind::Cancelled when stopped
//   common::throw_if_stopped(stop);                         // in code that throws its failures
//
// Thread: a stop may be requested from any thread; the callbacks a core registers
// (std::stop_callback) run on the requesting thread and only wake the waiting one.
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/error.h"

namespace common {

// The text of an operation stopped at its caller's request.
inline constexpr std::string_view kCancelledText = "İptal edildi.";

// Error::Kind::Cancelled with kCancelledText.
Error cancelled_error();

inline bool is_cancelled(const Error& e) { return e.kind == Error::Kind::Cancelled; }

// The failure of a step whose text is `message`: Kind::Cancelled when `stop` was asked to stop
// (the step ended because of it), else Kind::Failed.
Error failure_after(const std::stop_token& stop, std::string message);

// The exception of a stop inside code whose failures travel as exceptions; its text is
// kCancelledText.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error(std::string(kCancelledText)) {}
};

// Throws Cancelled once a stop has been requested.
void throw_if_stopped(const std::stop_token& stop);

}  // namespace common
