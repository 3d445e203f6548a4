#pragma once

#include <string>
#include <vector>

#include "Quarn/qnRTTI.h"
#include "Quarn/qnType.h"

namespace Quarn {

// A module of the kernel, loaded into one kernel context by name. Subclasses hand the kernel
// their static data (run-time type records) from OnLoad. A loaded module belongs to its context:
// DeleteContext deletes it; deleting a module earlier detaches it from its context.
class qnDynamicModule : public qnRTTIObject {
 public:
  explicit qnDynamicModule(unsigned int iContext);
  ~qnDynamicModule() override;
  qnDynamicModule(const qnDynamicModule&) = delete;
  qnDynamicModule& operator=(const qnDynamicModule&) = delete;

  // Attaches the module to its context under iName and calls OnLoad. 0 on success; 1 for an
  // unknown context, a null or empty name or a second Load; otherwise OnLoad's result. The
  // result is kept as the last error.
  int Load(const char* iName);
  int GetLastError() const;
  unsigned int GetContext() const;
  const char* GetName() const;  // "" before Load

  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();

  // The records the module registered, in registration order.
  const std::vector<const qnRTTI*>& GetRTTIList() const;
  // The first record of that name among the modules loaded in iContext, or null.
  static const qnRTTI* FindRTTI(unsigned int iContext, const char* iName);
  // The module of that name loaded in iContext, or null.
  static qnDynamicModule* Find(unsigned int iContext, const char* iName);

 protected:
  // Called once by Load; a module registers its records here. Default: nothing, 0.
  virtual int OnLoad();
  void RegisterRTTI(const qnRTTI* iRecord);

 private:
  friend class qnContextRegistry;
  friend class qnContext;
  unsigned int m_Context;
  std::string m_Name;
  int m_LastError = 0;
  bool m_Attached = false;
  std::vector<const qnRTTI*> m_Records;
};

}  // namespace Quarn
