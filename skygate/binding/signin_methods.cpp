// OneDriveEngine: browser sign-in, native-client redirect sign-in, token imports.
#include "skygate/binding/engine_object.h"

namespace skygate::binding {

void add_signin_methods(EngineClass& cls) { (void)cls; }

}  // namespace skygate::binding
