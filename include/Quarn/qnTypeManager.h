#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quarn/qnType.h"

namespace Quarn {

// The declarations of one kernel context: every registered type by complete name. A type manager
// is used from the thread that declares the context's types (or under the host's own lock).
class qnTypeManager {
public:
  static qnTypeManager* Instance(unsigned int iContext);  // null for an unknown context

  explicit qnTypeManager(unsigned int iContext);
  ~qnTypeManager();
  qnTypeManager(const qnTypeManager&) = delete;
  qnTypeManager& operator=(const qnTypeManager&) = delete;

  unsigned int GetContext() const;
  qnNamespaceType* GetGlobalNamespace();  // complete name ""
  // The type of that complete name; null when unknown.
  qnType* GetType(const char* iCompleteName);

private:
  bool Register(qnType* iType, qnClassType* iOwner);

  unsigned int m_Context;
  qnNamespaceType* m_Global;
  std::map<std::string, qnType*> m_Types;
};

}  // namespace Quarn
