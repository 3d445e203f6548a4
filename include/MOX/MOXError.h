// Host errors: objects a native function raises (MOXRaise) to abandon its work, caught by a host
// error context (MOXXHContext) around the call. MOXError is the kind that carries a message;
// other kinds derive from MOXHostError.
#pragma once

#include <memory>
#include <utility>

#include "MOX/MOXUnicodeString.h"

class MOXHostError {
 public:
  virtual ~MOXHostError();
  static const char* ClassName();  // "MOXHostError"
  virtual const char* GetClassName() const;
  // Whether the error is of the named class or derives from it. Kinds are compared by name, not
  // by RTTI, so the answer holds across libraries that each link their own copy of these services.
  virtual bool IsAKindOf(const char* iClassName) const;
  // The error's text; empty for kinds without one.
  virtual MOXUnicodeString GetMessage() const;
};

class MOXError : public MOXHostError {
 public:
  explicit MOXError(const MOXUnicodeString& iMessage = MOXUnicodeString());
  static const char* ClassName();  // "MOXError"
  const char* GetClassName() const override;
  bool IsAKindOf(const char* iClassName) const override;
  MOXUnicodeString GetMessage() const override;
  void SetMessage(const MOXUnicodeString& iMessage) { message_ = iMessage; }

 private:
  MOXUnicodeString message_;
};

// What MOXRaise throws; only a host error context should catch it.
class MOXRaisedError {
 public:
  explicit MOXRaisedError(MOXHostError* iError) : error_(iError) {}
  const std::shared_ptr<MOXHostError>& GetError() const { return error_; }

 private:
  std::shared_ptr<MOXHostError> error_;  // shared: exception objects must be copyable
};

// Raises iError, which passes to whoever catches it (a null error raises an empty MOXError).
// Outside any context it propagates as a C++ exception.
[[noreturn]] void MOXRaise(MOXHostError* iError);

// A host error context: runs a body so that a host error raised in it ends the body and stays
// with the context, to be examined and then dealt with or handed back to the host.
class MOXXHContext {
 public:
  typedef void (*UnhandledErrorHandler)(const MOXHostError& iError);

  MOXXHContext();
  ~MOXXHContext();  // releases an error nobody took
  MOXXHContext(const MOXXHContext&) = delete;
  MOXXHContext& operator=(const MOXXHContext&) = delete;

  // Runs iBody. True when it returned; false when it raised a host error, which GetError then
  // gives. Any other exception passes through.
  template <typename Body>
  bool Try(Body&& iBody) {
    error_.reset();
    try {
      std::forward<Body>(iBody)();
      return true;
    } catch (const MOXRaisedError& raised) {
      error_ = raised.GetError();
      return false;
    }
  }

  // The error the last Try caught, null when none; owned by the context.
  MOXHostError* GetError() const { return error_.get(); }
  // Gives the caught error to the host's handler of unhandled errors, then releases it. Nothing
  // is thrown, so this is safe where no exception may pass (inside script-engine callbacks).
  void HandBack();

  // Installs the handler of errors handed back and returns the previous one; null restores the
  // default, which writes the error's class and text to standard error.
  static UnhandledErrorHandler SetUnhandledErrorHandler(UnhandledErrorHandler iHandler);

 private:
  std::shared_ptr<MOXHostError> error_;
};
