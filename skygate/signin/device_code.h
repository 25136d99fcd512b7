#pragma once
// Device-code sign-in (RFC 8628): ask for a code, then poll the token endpoint until the
// user has approved, refused, or the time is up.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/http/message.h"
#include "common/result.h"
#include "common/text/url.h"
#include "skygate/engine/engine.h"

namespace skygate::signin {

// start_device_code_flow: the provider's reply, with "_used_client_id" when it is an object.
common::Result<nlohmann::ordered_json> start_device_code_flow(Engine& engine);

// Sends one poll request: the reply whatever its status, or the error of getting none.
using PollSender = std::function<common::Result<common::http::Response>(const common::url::Pairs& form)>;

// The polling loop with its clock and sender given: unit-testable without waiting. Each
// attempt waits the interval bounded to 3..60 s (NaN counts as 3), never past the deadline,
// then sends its request; a pending approval or a request to slow down means another attempt.
// `store` saves the approved tokens (it may throw).
common::Result<common::Done> poll_device_code(const std::string& device_code, double interval, double timeout_sec,
                                              const std::string& client_id_arg, const std::string& native_client_id,
                                              const common::time::Clock& clock, const PollSender& send,
                                              const std::function<void(nlohmann::ordered_json)>& store);

// poll_device_code_token on an engine: 15 s requests to the token endpoint, the tokens
// saved with auth_client_id.
common::Result<common::Done> poll_device_code_token(Engine& engine, const std::string& device_code, double interval,
                                                    double timeout_sec, const std::string& client_id);

}  // namespace skygate::signin
