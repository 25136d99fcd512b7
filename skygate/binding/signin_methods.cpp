// OneDriveEngine: browser sign-in, native-client redirect sign-in, token imports.
#include <pybind11/pybind11.h>

#include "common/fs/paths.h"
#include "common/python/arguments.h"
#include "common/python/gil.h"
#include "common/python/results.h"
#include "skygate/signin/authorize_urls.h"
#include "skygate/signin/browser_opener.h"
#include "skygate/signin/browser_signin.h"
#include "skygate/signin/native_redirect.h"
#include "skygate/signin/rclone_import.h"
#include "skygate/signin/token_import.h"
#include "skygate/binding/skygate_module_parts.h"
#include "skygate/binding/engine_object.h"

namespace py = pybind11;
using common::py::released;

namespace skygate::binding {

void add_signin_methods(EngineClass& cls) {
    cls.def(
        "authenticate_interactive_browser",
        [](EngineObject& self, py::handle timeout_sec) {
            const double limit = py::float_(py::reinterpret_borrow<py::object>(timeout_sec)).cast<double>();
            std::shared_ptr<Engine> engine = self.engine;
            // The wait, the server's set-up and the browser's start run without the GIL; the
            // server thread never takes it.
            return common::py::flag_pair(released([&] {
                const std::string platform = engine->platform();
                return signin::authenticate_interactive_browser(
                    engine, limit, [&platform](const std::string& url) { signin::open_url_in_browser(url, platform); });
            }));
        },
        py::arg("timeout_sec") = 180,
        "Signs in through the web browser and a callback server on 127.0.0.1; returns (ok, message).");
    cls.def_static(
        "_open_url_in_browser",
        [](py::handle url) {
            const std::string target = py::str(url).cast<std::string>();
            const std::string& where = platform();
            released([&] { signin::open_url_in_browser(target, where); });
        },
        py::arg("url"));
    cls.def(
        "get_native_login_url",
        [](EngineObject& self) { return signin::native_login_url(self.engine->endpoints()); },
        "The authorize address of the native-client sign-in.");
    cls.def(
        "authenticate_with_native_redirect_url",
        [](EngineObject& self, py::handle redirected_url_or_code) {
            const std::string text = common::py::text_arg(redirected_url_or_code, "redirected_url_or_code");
            return common::py::flag_pair(released([&] { return signin::authenticate_with_native_redirect_url(*self.engine, text); }));
        },
        py::arg("redirected_url_or_code"),
        "Redeems the code of a pasted native-client address (or the bare code); returns (ok, message).");
    cls.def(
        "import_raw_token_json",
        [](EngineObject& self, py::handle raw_text) {
            const std::string text = common::py::text_arg(raw_text, "raw_text");
            return common::py::flag_pair(released([&] { return signin::import_raw_token_json(*self.engine, text); }));
        },
        py::arg("raw_text"), "Stores a pasted token JSON, bare access token or native-client address.");
    cls.def(
        "import_from_rclone_config",
        [](EngineObject& self) {
            return common::py::flag_pair(released([&] {
                return signin::import_from_rclone_config(*self.engine, common::fs::home_dir());
            }));
        },
        "Imports the OneDrive token of ~/.config/rclone/rclone.conf.");
}

}  // namespace skygate::binding
