// The layer's module in the type kernel, loaded once per kernel context and shared by its users.
#pragma once

#include "Quarn/Quarn.h"

namespace ES {

class ECMAScriptModule : public Quarn::qnDynamicModule {
 public:
  explicit ECMAScriptModule(unsigned int context) : Quarn::qnDynamicModule(context) {}
  const Quarn::qnRTTI* GetRTTI() const override { return ClassRTTI(); }
  static const Quarn::qnRTTI* ClassRTTI();

 protected:
  // Hands the kernel the records of the script value types.
  int OnLoad() override;
};

// When the context already has the module: adds the user and returns the first load's result.
// Otherwise creates the module, adds the user and loads it under "ECMAScriptModule" (0 = success).
int LoadModuleForContext(unsigned int context, const void* user);
// Removes the user; the module goes with its last user. Returns 0.
int ReleaseModuleForContext(unsigned int context, const void* user);

}  // namespace ES
