#include "module/module_state.h"

namespace qel {

ModuleState g_module;

}  // namespace qel
