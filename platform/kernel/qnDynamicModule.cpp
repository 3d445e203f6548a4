/*
 * Implements a loadable module that belongs to one context. Load names the module, attaches it to
 * the registry and then runs OnLoad; from then on Find and FindRTTI can reach it through the
 * context's module list, under the registry mutex. The destructor detaches it.
 */
#include "Quarn/qnDynamicModule.h"

#include <cstring>

#include "qnContextRegistry.h"

namespace Quarn {

namespace {
const qnRTTI s_ModuleRTTI("Quarn::qnDynamicModule", nullptr);
}

qnDynamicModule::qnDynamicModule(unsigned int iContext) : m_Context(iContext) {}

qnDynamicModule::~qnDynamicModule() { qnContextRegistry::Detach(this); }

int qnDynamicModule::Load(const char* iName) {
  // Load succeeds once at most: the name stays set after attaching, so a second call returns 1, as
  // does a null or empty name.
  if (!iName || !*iName || m_Attached || !m_Name.empty()) return m_LastError = 1;
  m_Name = iName;
  // The name is set before attaching because Find can see the module from this point on. If
  // attaching fails it is cleared again, so Load may be retried.
  if (!qnContextRegistry::Attach(this)) {
    m_Name.clear();
    return m_LastError = 1;
  }
  // OnLoad runs without the registry mutex, so it may call Find or FindRTTI. A nonzero result is
  // passed on but leaves the module attached.
  return m_LastError = OnLoad();
}

int qnDynamicModule::GetLastError() const { return m_LastError; }
unsigned int qnDynamicModule::GetContext() const { return m_Context; }
const char* qnDynamicModule::GetName() const { return m_Name.c_str(); }
const qnRTTI* qnDynamicModule::GetRTTI() const { return &s_ModuleRTTI; }
const qnRTTI* qnDynamicModule::ClassRTTI() { return &s_ModuleRTTI; }
int qnDynamicModule::OnLoad() { return 0; }

void qnDynamicModule::RegisterRTTI(const qnRTTI* iRecord) {
  if (iRecord) m_Records.push_back(iRecord);
}

const std::vector<const qnRTTI*>& qnDynamicModule::GetRTTIList() const { return m_Records; }

const qnRTTI* qnDynamicModule::FindRTTI(unsigned int iContext, const char* iName) {
  if (!iName) return nullptr;
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  qnContextRegistry::Entry* entry = qnContextRegistry::Find(iContext);
  if (!entry) return nullptr;
  for (qnDynamicModule* module : entry->modules)
    for (const qnRTTI* record : module->m_Records)
      if (std::strcmp(record->GetName(), iName) == 0) return record;
  return nullptr;
}

qnDynamicModule* qnDynamicModule::Find(unsigned int iContext, const char* iName) {
  if (!iName) return nullptr;
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  qnContextRegistry::Entry* entry = qnContextRegistry::Find(iContext);
  if (!entry) return nullptr;
  for (qnDynamicModule* module : entry->modules)
    if (module->m_Name == iName) return module;
  return nullptr;
}

}  // namespace Quarn
