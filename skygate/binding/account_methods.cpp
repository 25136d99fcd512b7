// OneDriveEngine: settings and token stores, sign-in state, form requests, the token check,
// the Graph transport, account and quota, device-code sign-in.
#include <pybind11/stl.h>

#include "common/python/arguments.h"
#include "common/python/gil.h"
#include "common/python/json_values.h"
#include "common/python/results.h"
#include "skygate/drive/account_quota.h"
#include "skygate/signin/device_code.h"
#include "skygate/graph/graph_transport.h"
#include "skygate/account/identity_form.h"
#include "skygate/account/session_state.h"
#include "skygate/account/token_refresh.h"
#include "skygate/binding/skygate_module_parts.h"
#include "skygate/binding/engine_object.h"

namespace py = pybind11;
using common::py::released;

namespace skygate::binding {

using Json = nlohmann::ordered_json;
using common::py::json_to_python;
using common::py::number_arg;

namespace {

// (True, the value) or (False, {"error": the error's message}).
py::tuple value_or_error_mapping(const common::Result<Json>& r) {
    if (r) return py::make_tuple(true, json_to_python(*r));
    Json error = Json::object();
    error["error"] = r.error().message;
    return py::make_tuple(false, json_to_python(error));
}

}  // namespace

void add_account_methods(EngineClass& cls) {
    cls.def("_load_settings", [](EngineObject& self) {
        Engine& e = *self.engine;
        return json_to_python(released([&] { return engine::load_settings(e.settings().path(), e.settings().defaults()); }));
    });
    cls.def(
        "save_settings",
        [](EngineObject& self, py::handle new_settings) {
            Json update = common::py::mapping_arg(new_settings, "new_settings");
            released([&] { self.engine->settings().save(update); });
        },
        py::arg("new_settings"));
    cls.def("_load_tokens", [](EngineObject& self) {
        return json_to_python(released([&] { return self.engine->tokens().read(); }));
    });
    cls.def(
        "_save_tokens",
        [](EngineObject& self, py::handle token_data) {
            Json data = common::py::mapping_arg(token_data, "token_data");
            Engine& e = *self.engine;
            released([&] { e.tokens().save(std::move(data), e.clock().now()); });
        },
        py::arg("token_data"));
    cls.def("logout", [](EngineObject& self) { released([&] { self.engine->tokens().logout(); }); });
    cls.def("is_authenticated", [](EngineObject& self) {
        return released([&] { return self.engine->tokens().is_authenticated(); });
    });
    // (state, detail): "signed_out", "active", "expired" (refused, or stale with nothing to
    // renew it) or "unknown" (the refresh could not be done, or was not tried with
    // refresh=False); detail is a Turkish text for the user, empty for the first two.
    cls.def(
        "session_state",
        [](EngineObject& self, bool refresh) {
            auto s = released([&] { return account::session_state(*self.engine, refresh); });
            return py::make_tuple(account::state_name(s.kind), s.detail);
        },
        py::arg("refresh") = true);

    cls.def("start_device_code_flow", [](EngineObject& self) {
        return value_or_error_mapping(released([&] { return signin::start_device_code_flow(*self.engine); }));
    });
    cls.def(
        "poll_device_code_token",
        [](EngineObject& self, const std::string& device_code, py::handle interval, py::handle timeout_sec,
           const std::string& client_id) {
            double iv = number_arg(interval);
            double to = number_arg(timeout_sec);
            auto r = released([&] { return signin::poll_device_code_token(*self.engine, device_code, iv, to, client_id); });
            return common::py::flag_pair(r);
        },
        py::arg("device_code"), py::arg("interval") = 5, py::arg("timeout_sec") = 300, py::arg("client_id") = "");

    cls.def(
        "_post_form",
        [](EngineObject& self, const std::string& url, py::handle payload) {
            auto form = common::py::text_pairs(payload);
            auto r = released([&] { return account::post_form(self.engine->http(), url, form); });
            return common::py::flag_pair(r, json_to_python);
        },
        py::arg("url"), py::arg("payload"));
    cls.def("_ensure_valid_access_token", [](EngineObject& self) -> py::object {
        auto t = released([&] { return account::ensure_valid_access_token(*self.engine); });
        if (!t) return py::none();
        return py::str(*t);
    });
    cls.def(
        "_graph_request",
        [](EngineObject& self, const std::string& method, const std::string& endpoint, py::handle data,
           py::handle headers, py::handle timeout) {
            graph::GraphRequest req;
            req.method = method;
            req.endpoint = endpoint;
            if (!data.is_none()) {
                if (PyUnicode_Check(data.ptr())) throw py::type_error("POST data should be bytes, an iterable of bytes, or a file object. It cannot be of type str.");
                req.data = py::bytes(py::reinterpret_borrow<py::object>(data)).cast<std::string>();
            }
            if (!headers.is_none()) {
                for (auto& [name, value] : common::py::text_pairs(headers)) req.headers.push_back({name, value});
            }
            req.timeout = number_arg(timeout);
            auto r = released([&] { return graph::graph_request(*self.engine, req); });
            return common::py::flag_pair(r, json_to_python);
        },
        py::arg("method"), py::arg("endpoint"), py::arg("data") = py::none(), py::arg("headers") = py::none(),
        py::arg("timeout") = 25);
    cls.def("get_account_and_quota", [](EngineObject& self) {
        return value_or_error_mapping(released([&] { return drive::get_account_and_quota(*self.engine); }));
    });
}

}  // namespace skygate::binding
