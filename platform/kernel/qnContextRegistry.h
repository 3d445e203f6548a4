#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quarn/qnDynamicModule.h"
#include "Quarn/qnEventsManager.h"
#include "Quarn/qnTypeManager.h"

namespace Quarn {

class qnMainParameters;

// Process-wide table of the live kernel contexts and what each one owns.
class qnContextRegistry {
 public:
  struct Entry {
    std::string name;
    bool shared = false;
    std::unique_ptr<qnEventsManager> events;
    std::unique_ptr<qnTypeManager> types;
    std::vector<qnDynamicModule*> modules;  // owned
    qnMainParameters* mainParameters = nullptr;
  };

  static std::mutex& Mutex();
  // The entry of a live context, or null. Callers hold Mutex() while they read it.
  static Entry* Find(unsigned int iContext);
  static std::map<unsigned int, std::unique_ptr<Entry>>& Entries();

  // The type managers of the first context ids, read without the mutex (a declaration looks its
  // manager up on every call); written under the mutex as their entries come and go.
  static constexpr unsigned int kQuickIds = 256;
  static qnTypeManager* QuickTypes(unsigned int iContext);  // iContext < kQuickIds
  static void SetQuickTypes(unsigned int iContext, qnTypeManager* iTypes);

  static bool Attach(qnDynamicModule* iModule);
  static void Detach(qnDynamicModule* iModule);
};

}  // namespace Quarn
