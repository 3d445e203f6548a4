/*
 * Keeps one module per kernel context in a process-wide table, creating it for the first user and
 * deleting it when the last one leaves, all under one lock.
 */
#include "binder/ECMAScriptModule.h"

#include <map>
#include <mutex>
#include <set>

#include "ES/ValueTypes.h"

namespace ES {

namespace {

struct ModuleEntry {
  ECMAScriptModule* module;
  // Being a set, it counts a user that loads twice once, and a single release removes it.
  std::set<const void*> users;
};

std::mutex& TableLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Never deleted, so it stays usable while static objects are destroyed at exit.
std::map<unsigned int, ModuleEntry>& Table() {
  static auto* table = new std::map<unsigned int, ModuleEntry>;
  return *table;
}

}  // namespace

const Quarn::qnRTTI* ECMAScriptModule::ClassRTTI() {
  static const Quarn::qnRTTI record("ES::ECMAScriptModule", Quarn::qnDynamicModule::ClassRTTI());
  return &record;
}

int ECMAScriptModule::OnLoad() {
  for (int record = 0; record < kValueRecordCount; ++record)
    RegisterRTTI(GetValueRecord(static_cast<EValueRecord>(record)));
  return 0;
}

int LoadModuleForContext(unsigned int context, const void* user) {
  std::lock_guard<std::mutex> guard(TableLock());
  auto found = Table().find(context);
  if (found != Table().end()) {
    found->second.users.insert(user);
    return found->second.module->GetLastError();
  }
  ModuleEntry& entry = Table()[context];
  entry.module = new ECMAScriptModule(context);
  entry.users.insert(user);
  // The entry stays even when loading fails, so the failed module also has to be released by its
  // users.
  return entry.module->Load("ECMAScriptModule");
}

int ReleaseModuleForContext(unsigned int context, const void* user) {
  std::lock_guard<std::mutex> guard(TableLock());
  auto found = Table().find(context);
  if (found == Table().end()) return 0;
  found->second.users.erase(user);
  if (found->second.users.empty()) {
    delete found->second.module;
    Table().erase(found);
  }
  return 0;
}

}  // namespace ES
