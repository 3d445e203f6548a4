// An operating-system thread whose body is a virtual function or a function given to it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

class MOXThreads {
 public:
  // Bits of GetStatus.
  enum EStatus : unsigned int {
    kStatusCreated = 0x01,
    kStatusStarted = 0x02,     // Run has been called at least once
    kStatusRunning = 0x04,     // from Run until the body has returned
    kStatusBodyEnded = 0x10,   // the body returned, or the thread was ended or killed
    kStatusTerminated = 0x20,  // set together with kStatusBodyEnded: the return code is final
    kStatusKilled = 0x40,      // ended by Kill, or by End from another thread
  };
  // Return code of a thread killed without a code of its own.
  static constexpr int kKilledReturnCode = -1;

  // iName (may be null) names the thread for traces and debuggers; iStackSize > 0 sets the stack
  // size in bytes. iAttributes, iPriority and iFlags are the host's scheduling hints.
  MOXThreads(const char* iName, void* iAttributes, int iPriority, int iStackSize, int iFlags);
  // Joins a still running thread. A subclass whose body uses its own members must Join in its
  // own destructor, before those members go.
  virtual ~MOXThreads();
  MOXThreads(const MOXThreads&) = delete;
  MOXThreads& operator=(const MOXThreads&) = delete;

  // Starts the thread, which calls Body(). Negative when it is already running or the system
  // cannot start it. A finished thread may be run again.
  virtual long Run(int iArgument);
  // Waits for the thread to finish; 0 also when it was never started or is already joined.
  virtual long Join();
  // Called on the thread itself: ends it at once with iCode as its return code (destructors of
  // the body's locals run). From another thread: as Kill, with iCode as the return code.
  virtual void End(int iCode);
  // Asks the thread to stop at its next cancellation point (a blocking call such as sleep,
  // read, recv or accept). Negative when it is not running.
  virtual long Kill();
  virtual bool IsRunning() const;
  virtual unsigned int GetStatus() const;
  // The kernel's id of the thread, 0 before it first ran.
  virtual unsigned long GetThreadId() const;
  // The body's result, valid once GetStatus has kStatusTerminated.
  virtual int GetThreadReturnCode() const;
  // Writes "[name:thread id] text" to standard error.
  virtual void EmitTrace(const char* iText) const;
  // The default body calls the function last set, with iArgument or with the thread itself.
  virtual void SetFunction(int (*iFunction)(void*), void* iArgument);
  virtual void SetFunction(int (*iFunction)(MOXThreads*));

  const char* GetName() const { return name_.c_str(); }
  // The argument of the last Run.
  int GetRunArgument() const { return runArgument_; }

 protected:
  // The thread's work; its result is the return code. The default runs the function set by
  // SetFunction, or returns 0 without one.
  virtual int Body();

 private:
  static void* Start(void* iThread);
  void Finish(int iCode, bool iKilled);
  bool IsCallingThread() const;

  std::string name_;
  int stackSize_;
  int runArgument_ = 0;
  int (*function_)(void*) = nullptr;
  void* functionArgument_ = nullptr;
  int (*selfFunction_)(MOXThreads*) = nullptr;

  // thread_ and joinable_ are shared by Run, Join, End and Kill, which any thread may call. The
  // thread is reaped only under lock_ and only after Finish, so Kill never cancels a reaped one.
  mutable std::mutex lock_;
  std::condition_variable finished_;
  pthread_t thread_{};
  bool joinable_ = false;

  std::atomic<unsigned int> status_{kStatusCreated};
  std::atomic<int> returnCode_{0};
  std::atomic<bool> endCodeSet_{false};
  std::atomic<bool> killRequested_{false};
  std::atomic<int> endCode_{0};
  std::atomic<unsigned long> threadId_{0};
};
