// TypeScript declarations of what a world publishes to scripts, for script authors' editors and
// for checking scripts with the TypeScript compiler before they run.
#pragma once

#include <string>

#include "ES/ESExport.h"
#include "ES/ESForward.h"

namespace ES {

// A .d.ts text (UTF-8) of the world's committed namespaces and its sealed classes, enumerations
// and flag sets: namespaces as "declare namespace", classes with their constructor, methods,
// static methods, properties ("readonly" without setter) and parent ("extends"), functions of the
// same name as overloads, parameters with a default as optional ones, enumerations and flag sets
// with their values, namespace and global functions. Numbers are "number", bool "boolean", texts
// "string", the script value classes their script types (ES::Array "any[]", ES::Map
// "Map<any, any>", ES::Value "any", ...), generic functions "(...args: any[]) => any", a pointer
// to a class "T | null". What scripts cannot reach yet (an open class, a function not committed)
// is left out. "" for a null world.
ES_EXPORT std::string GetTypeScriptDeclarations(World* iWorld);

}  // namespace ES
