// The registry of a world's native declarations.
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"

namespace ES {

class ES_EXPORT Binder {
 public:
  virtual World* GetWorld() = 0;

 protected:
  Binder() {}
  Binder(const Binder&) {}
  Binder& operator=(const Binder&) { return *this; }
  virtual ~Binder() {}
};

}  // namespace ES
