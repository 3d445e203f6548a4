#include "Quarn/qnEventsManager.h"

#include "qnContextRegistry.h"

namespace Quarn {

qnEventsManager* qnEventsManager::Instance(unsigned int iContext) {
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  qnContextRegistry::Entry* entry = qnContextRegistry::Find(iContext);
  return entry ? entry->events.get() : nullptr;
}

qnEventsManager::qnEventsManager(unsigned int iContext) : m_Context(iContext) {}
unsigned int qnEventsManager::GetContext() const { return m_Context; }

}  // namespace Quarn
