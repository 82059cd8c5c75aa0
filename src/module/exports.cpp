// The record the host finds by name, with the entries it calls. ImportTable, the
// other record the host looks up, lives in module.cpp beside its reader.
#include "module/linkage.h"

extern "C" {

// The host reads the tag and the flags and gives them its own meaning; these are
// the values it expects of a module like this one.
QEL_EXPORT qel::LinkageRecord Linkage = {
    0x00000013,  // tag: the host's own value for this kind of module
    &qel::StartModule,
    &qel::StopModule,
    0,
    0,
    0x00000900,  // flags, as the host expects them
    0,
};
}
