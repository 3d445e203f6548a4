// Native extensions: shared libraries that scripts load with process.dlopen(module, name).
//
// An extension library exports one C function, its registration entry point, named after the
// extension followed by "_get" (for "geo", loaded as "geo", "libgeo.so" or a path to that file:
// "geo_get"). It returns a record of version 1 whose init fills the exports object that
// dlopen hands back to the script:
//
//   static bool Init(ES::World* world, ES::Object& exports, ES::Object& module) { ... }
//   extern "C" ES::Extension* geo_get() {
//     static ES::Extension record(&Init);
//     return &record;
//   }
//
// The library stays loaded while the world lives; the world's Dispose releases it. A load that
// fails after the library was loaded (no entry point, another version, init returning false)
// unloads it again, so an init that fails must leave nothing of the library's in exports or
// module (no native function, no pointer into its data).
#pragma once

#include "ES/ESForward.h"

namespace ES {

// Fills exports (module is the first argument of dlopen); false fails the load.
typedef bool (*ExtensionInit)(World* world, Object& exports, Object& module);

struct Extension {
  // The only version this layer accepts.
  static const int kVersion = 1;

  explicit Extension(ExtensionInit initFunction = nullptr, int recordVersion = kVersion)
      : version(recordVersion), init(initFunction), reserved1(nullptr), reserved2(nullptr) {}

  int version;
  ExtensionInit init;
  // Kept for the extension's own use; the layer never reads them.
  void* reserved1;
  void* reserved2;
};

// The registration entry point <name>_get.
typedef Extension* (*ExtensionGet)();

}  // namespace ES
