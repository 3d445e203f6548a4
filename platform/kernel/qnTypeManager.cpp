#include "Quarn/qnTypeManager.h"

#include "qnContextRegistry.h"

namespace Quarn {

qnTypeManager* qnTypeManager::Instance(unsigned int iContext) {
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  qnContextRegistry::Entry* entry = qnContextRegistry::Find(iContext);
  return entry ? entry->types.get() : nullptr;
}

qnTypeManager::qnTypeManager(unsigned int iContext)
    : m_Context(iContext), m_Global(new qnNamespaceType(iContext, "")) {
  Register(m_Global, nullptr);
  m_Global->m_Complete = true;
}

qnTypeManager::~qnTypeManager() {
  for (auto& entry : m_Types) {
    entry.second->m_Registered = false;
    entry.second->m_Owner = nullptr;
  }
  for (auto& entry : m_Types) entry.second->Release();
}

unsigned int qnTypeManager::GetContext() const { return m_Context; }
qnNamespaceType* qnTypeManager::GetGlobalNamespace() { return m_Global; }

qnType* qnTypeManager::GetType(const char* iCompleteName) {
  if (!iCompleteName) return nullptr;
  auto found = m_Types.find(iCompleteName);
  return found == m_Types.end() ? nullptr : found->second;
}

bool qnTypeManager::Register(qnType* iType, qnClassType* iOwner) {
  std::string completeName = iType->m_Name;
  if (iOwner && *iOwner->GetCompleteName())
    completeName = std::string(iOwner->GetCompleteName()) + "::" + iType->m_Name;
  if (m_Types.count(completeName)) return false;
  iType->m_CompleteName = completeName;
  iType->m_Owner = iOwner;
  iType->m_Registered = true;
  iType->AddRef();
  m_Types.emplace(completeName, iType);
  if (iOwner) iOwner->m_InnerTypes.push_back(iType);
  return true;
}

}  // namespace Quarn
