// Copying every declaration of one world's binder into another's, so that the new world starts
// with the same namespaces, classes, enumerations, flag sets and functions, sealed and committed.
#pragma once

#include "ES/Binder.h"

namespace ES {

// Two passes over the source's namespace tree: first every type is registered (parents and
// owners before what derives from or nests in them), then members are declared again, types
// sealed and namespaces committed. Only the source's kernel declarations are read.
void CopyDeclarations(Binder& iSource, Binder& iTarget);

}  // namespace ES
