#pragma once

#include <cstddef>

namespace Quarn {

// Kernel contexts: independent universes of declarations, each with its own type manager,
// events manager and loaded modules. Ids are small numbers, never reused while alive.
class qnContext {
 public:
  // The name of the process's main context; it always receives id 0 (while 0 is free).
  static const char* const kMainContextName;  // "__Quarn::kMainCtx__"
  static constexpr unsigned int kInvalid = 0xFFFFFFFFu;

  // Other names receive the lowest free id from 1; kInvalid when the main context is already
  // alive or the name is null. iShared is kept and reported by IsShared.
  static unsigned int CreateContext(const char* iName, bool iShared);
  // Frees the context's type manager, events manager and modules; false for an unknown id.
  static bool DeleteContext(unsigned int iContext);
  static bool Exists(unsigned int iContext);
  static const char* GetName(unsigned int iContext);  // null for an unknown id
  static bool IsShared(unsigned int iContext);
};

// Parameters of the process's main program, one object per context, not owned by the kernel.
class qnMainParameters {
 public:
  static void Initialize();
  static bool IsInitialized();
  explicit qnMainParameters(int iArgument);
  int GetArgument() const;
  static void SetMainParameters(int iContext, qnMainParameters* iParameters);
  static qnMainParameters* GetMainParameters(int iContext);  // null when none was set

 private:
  int m_Argument;
};

// The kernel's own module: its start-up for one context and the process-wide assertion policy.
class qnKernelModule {
 public:
  static constexpr unsigned int kNoErrorDialogs = 1;
  static constexpr unsigned int kEmbedded = 2;  // set by an embedding layer at start-up

  // 0 on success; 1 when iContext does not exist.
  static int Init(int iContext, void* iReserved);
  static unsigned int s_AssertBehavior;
};

class qnThread {
 public:
  // Whether the caller runs on the thread that loaded the kernel (static initialisation).
  static bool IsCurrentMain();
};

// A process-wide scratch buffer for the main thread's temporary work.
class qnScratchManager {
 public:
  // Allocates (or reallocates) the buffer with iSize bytes; 0 releases it.
  static void _Initialize(size_t iSize);
  static size_t GetSize();
  static void* GetBuffer();  // null before _Initialize
};

}  // namespace Quarn
