// A compiled script bound to the world that compiled it, with its key; it runs any number of times.
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

class ES_EXPORT Script {
 public:
  typedef CopyablePersistent<v8::Script> Holder;

  explicit Script(World* world = nullptr);
  Script(World* world, Holder* script, const MOXUnicodeString& key);
  Script(const Script& other);
  Script& operator=(const Script& other);
  ~Script();

  void Clear();
  bool IsValued() const;
  MOXUnicodeString GetKey() const { return key_; }
  World* GetWorld() const { return world_; }

  // The completion value; unvalued (naming the world) when the run failed, exception filled.
  Value Run(Exception* exception = nullptr);

 private:
  MOXUnicodeString key_;
  World* world_;
  v8::Isolate* isolate_;
  Holder* holder_;
};

}  // namespace ES
