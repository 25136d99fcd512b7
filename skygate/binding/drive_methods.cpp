// OneDriveEngine: drive operations and transfers.
#include "skygate/binding/engine_object.h"

namespace skygate::binding {

void add_drive_methods(EngineClass& cls) { (void)cls; }

}  // namespace skygate::binding
