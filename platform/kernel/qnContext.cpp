/*
 * Keeps the process-wide table of live contexts and runs their life cycle. CreateContext picks an
 * id, builds the events and type managers and puts them in the table under one mutex;
 * DeleteContext takes the entry out under that mutex and destroys its contents after releasing it.
 * Lookups by id go through Find with the mutex held, except for QuickTypes, which reads an atomic
 * array instead. Modules join and leave an entry through Attach and Detach. The main parameters
 * live in the entry, while the scratch buffer is shared by the whole process.
 */
#include "Quarn/qnContext.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "qnContextRegistry.h"

namespace Quarn {

namespace {
// Static initialisation runs on the thread that loads the kernel: that thread is the main one.
const std::thread::id s_MainThread = std::this_thread::get_id();

constexpr unsigned int kMainContextId = 0;

bool s_MainParametersInitialized = false;

struct Scratch {
  std::unique_ptr<unsigned char[]> buffer;
  size_t size = 0;
};
Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}
}  // namespace

const char* const qnContext::kMainContextName = "__Quarn::kMainCtx__";

std::mutex& qnContextRegistry::Mutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {
struct Registry {
  std::map<unsigned int, std::unique_ptr<qnContextRegistry::Entry>> entries;
  std::atomic<qnTypeManager*> quickTypes[qnContextRegistry::kQuickIds] = {};
  // At exit the quick table empties before the entries go, so no reader finds a manager being
  // deleted.
  ~Registry() {
    for (auto& types : quickTypes) types.store(nullptr, std::memory_order_release);
  }
};
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}
}  // namespace

std::map<unsigned int, std::unique_ptr<qnContextRegistry::Entry>>& qnContextRegistry::Entries() {
  return TheRegistry().entries;
}

// The acquire load pairs with the release store in SetQuickTypes, so a reader that sees a
// manager's pointer also sees the manager fully built. The index is not checked here.
qnTypeManager* qnContextRegistry::QuickTypes(unsigned int iContext) {
  return TheRegistry().quickTypes[iContext].load(std::memory_order_acquire);
}

// Ids from kQuickIds (256) upwards are ignored, so their managers can be reached only through the
// entries map.
void qnContextRegistry::SetQuickTypes(unsigned int iContext, qnTypeManager* iTypes) {
  if (iContext < kQuickIds) TheRegistry().quickTypes[iContext].store(iTypes, std::memory_order_release);
}

// Takes no lock itself: the mutex is not recursive, and callers such as Attach already hold it.
qnContextRegistry::Entry* qnContextRegistry::Find(unsigned int iContext) {
  auto found = Entries().find(iContext);
  return found == Entries().end() ? nullptr : found->second.get();
}

// On success the entry owns the module, and DeleteContext will delete it. On false the context is
// not live and ownership stays with the caller.
bool qnContextRegistry::Attach(qnDynamicModule* iModule) {
  std::lock_guard<std::mutex> lock(Mutex());
  Entry* entry = Find(iModule->m_Context);
  if (!entry) return false;
  entry->modules.push_back(iModule);
  iModule->m_Attached = true;
  return true;
}

// Takes the module out of its entry without deleting it. The flag is tested under the lock, so a
// module already released by DeleteContext makes this return at once.
void qnContextRegistry::Detach(qnDynamicModule* iModule) {
  std::lock_guard<std::mutex> lock(Mutex());
  if (!iModule->m_Attached) return;
  iModule->m_Attached = false;
  if (Entry* entry = Find(iModule->m_Context)) {
    auto& modules = entry->modules;
    for (auto it = modules.begin(); it != modules.end(); ++it)
      if (*it == iModule) {
        modules.erase(it);
        break;
      }
  }
}

// Returns kInvalid for a null name, a second main context or when no id is left. Other names are
// not compared, so two contexts may share a name under different ids.
unsigned int qnContext::CreateContext(const char* iName, bool iShared) {
  if (!iName) return kInvalid;
  const bool isMain = std::strcmp(iName, kMainContextName) == 0;
  unsigned int id = kMainContextId;
  {
    std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
    auto& entries = qnContextRegistry::Entries();
    if (isMain) {
      if (entries.count(kMainContextId)) return kInvalid;
    } else {
      // Id 0 stays reserved for the main context, so the host's "main" is always 0.
      id = 1;
      // Takes the lowest free id, so ids of deleted contexts come back into use: with 0, 1 and 3
      // live, the next is 2. The check stops before kInvalid, which must not become a real id.
      while (entries.count(id)) {
        if (id == kInvalid - 1) return kInvalid;
        ++id;
      }
    }
    auto entry = std::make_unique<qnContextRegistry::Entry>();
    entry->name = iName;
    entry->shared = iShared;
    entry->events = std::make_unique<qnEventsManager>(id);
    entry->types = std::make_unique<qnTypeManager>(id);
    // The raw pointer stays good after the entry moves into the map, because moving a unique_ptr
    // leaves the manager where it is.
    qnContextRegistry::SetQuickTypes(id, entry->types.get());
    entries.emplace(id, std::move(entry));
  }
  return id;
}

bool qnContext::DeleteContext(unsigned int iContext) {
  std::unique_ptr<qnContextRegistry::Entry> entry;
  {
    std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
    auto& entries = qnContextRegistry::Entries();
    auto found = entries.find(iContext);
    if (found == entries.end()) return false;
    entry = std::move(found->second);
    entries.erase(found);
    qnContextRegistry::SetQuickTypes(iContext, nullptr);
    // With the flag cleared, a Detach during the deletions below neither searches the table nor
    // changes the vector being walked. Those deletions run without the mutex, so code they call
    // may lock it.
    for (qnDynamicModule* module : entry->modules) module->m_Attached = false;
  }
  // Modules first (they may hold on to types), then the events manager, so that tearing the
  // types down tells no one, then the types.
  for (qnDynamicModule* module : entry->modules) delete module;
  entry->events.reset();
  entry->types.reset();
  return true;
}

bool qnContext::Exists(unsigned int iContext) {
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  return qnContextRegistry::Find(iContext) != nullptr;
}

const char* qnContext::GetName(unsigned int iContext) {
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  qnContextRegistry::Entry* entry = qnContextRegistry::Find(iContext);
  return entry ? entry->name.c_str() : nullptr;
}

bool qnContext::IsShared(unsigned int iContext) {
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  qnContextRegistry::Entry* entry = qnContextRegistry::Find(iContext);
  return entry && entry->shared;
}

void qnMainParameters::Initialize() { s_MainParametersInitialized = true; }
bool qnMainParameters::IsInitialized() { return s_MainParametersInitialized; }

qnMainParameters::qnMainParameters(int iArgument) : m_Argument(iArgument) {}
int qnMainParameters::GetArgument() const { return m_Argument; }

// Stores the bare pointer without taking ownership. An id with no live context is silently
// ignored.
void qnMainParameters::SetMainParameters(int iContext, qnMainParameters* iParameters) {
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  if (qnContextRegistry::Entry* entry = qnContextRegistry::Find(static_cast<unsigned int>(iContext)))
    entry->mainParameters = iParameters;
}

qnMainParameters* qnMainParameters::GetMainParameters(int iContext) {
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  qnContextRegistry::Entry* entry = qnContextRegistry::Find(static_cast<unsigned int>(iContext));
  return entry ? entry->mainParameters : nullptr;
}

unsigned int qnKernelModule::s_AssertBehavior = 0;

// Returns 0 when the context is live and 1 when it is not.
int qnKernelModule::Init(int iContext, void* iReserved) {
  return qnContext::Exists(static_cast<unsigned int>(iContext)) ? 0 : 1;
}

bool qnThread::IsCurrentMain() { return std::this_thread::get_id() == s_MainThread; }

void qnScratchManager::_Initialize(size_t iSize) {
  Scratch& scratch = TheScratch();
  // The new block is allocated before reset frees the old one, so both exist for a moment. Size 0
  // or a failed allocation leaves a null buffer with size 0. Pointers from an earlier GetBuffer
  // are dead after this.
  scratch.buffer.reset(iSize ? new (std::nothrow) unsigned char[iSize] : nullptr);
  scratch.size = scratch.buffer ? iSize : 0;
}

size_t qnScratchManager::GetSize() { return TheScratch().size; }
void* qnScratchManager::GetBuffer() { return TheScratch().buffer.get(); }

}  // namespace Quarn
