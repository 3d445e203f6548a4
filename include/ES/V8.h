// The V8 side of the interface, for hosts that work with raw V8 next to the ES classes (an
// embedder adopting its own contexts, native bindings written against V8). Includes <v8.h>.
#pragma once

#include "ES/V8Binder.h"
#include "ES/V8Binding.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
