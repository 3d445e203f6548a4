// What the declaration handles reach through their world: its kernel context's types and its
// binder.
#pragma once

#include "ES/V8Binder.h"
#include "ES/V8World.h"
#include "Quarn/Quarn.h"

namespace ES {

class V8Template;

// Null without world or once the world's kernel context is gone.
inline Quarn::qnTypeManager* KernelTypes(World* world) {
  return world ? Quarn::qnTypeManager::Instance(static_cast<V8World*>(world)->GetKernelContext()) : nullptr;
}

// Null without world, and before the world's initialisation or after its disposal.
inline V8Binder* BinderOf(World* world) { return world ? static_cast<V8World*>(world)->GetV8Binder() : nullptr; }

// The template record of a kernel type in the world's binder; null when there is none.
inline V8Template* RecordOf(World* world, const Quarn::qnType* type) {
  V8Binder* binder = BinderOf(world);
  return binder ? binder->FindTemplate(type) : nullptr;
}

// The text of a kernel string for the host, "" for null.
inline MOXUnicodeString HostText(const char* text) { return MOXUnicodeString(text ? text : ""); }

}  // namespace ES
