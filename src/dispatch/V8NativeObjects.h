// Releasing the native objects that scripts' wrappers own.
#pragma once

#include <v8.h>

#include "ES/V8World.h"

namespace ES {

// Deletes the instance through its deleter, returns the external memory charged for it and frees
// the record with its weak handle; the record leaves its world's list first.
void ReleaseNativeObject(v8::Isolate* isolate, V8World::V8DestructorInfos* record);
// The records a world still lists when it goes, each released once; wrappers that the host still
// holds are left wrapping nothing. Needs an isolate scope.
void ReleaseNativeObjects(V8World* world, V8World::V8DestructorInfos* records);

}  // namespace ES
