/*
 * Gives host errors a class name, a kind test and a message, raises them as C++ exceptions, and
 * reports those a context still holds. MOXRaise wraps an error in MOXRaisedError; HandBack passes
 * a context's pending error to one handler shared by the whole process, which writes to standard
 * error unless replaced.
 */
#include "MOX/MOXError.h"

#include <atomic>
#include <cstdio>
#include <cstring>

MOXHostError::~MOXHostError() = default;

const char* MOXHostError::ClassName() { return "MOXHostError"; }

const char* MOXHostError::GetClassName() const { return ClassName(); }

bool MOXHostError::IsAKindOf(const char* iClassName) const {
  return iClassName && std::strcmp(iClassName, ClassName()) == 0;
}

MOXUnicodeString MOXHostError::GetMessage() const { return MOXUnicodeString(); }

MOXError::MOXError(const MOXUnicodeString& iMessage) : message_(iMessage) {}

const char* MOXError::ClassName() { return "MOXError"; }

const char* MOXError::GetClassName() const { return ClassName(); }

bool MOXError::IsAKindOf(const char* iClassName) const {
  // The base is asked when the own name does not match, so a MOXError answers true for "MOXError"
  // and "MOXHostError".
  return (iClassName && std::strcmp(iClassName, ClassName()) == 0) || MOXHostError::IsAKindOf(iClassName);
}

MOXUnicodeString MOXError::GetMessage() const { return message_; }

void MOXRaise(MOXHostError* iError) { throw MOXRaisedError(iError ? iError : new MOXError()); }

namespace {

void WriteToStandardError(const MOXHostError& iError) {
  std::fprintf(stderr, "Unhandled host error %s: %s\n", iError.GetClassName(), iError.GetMessage().ConvertToChar());
}

std::atomic<MOXXHContext::UnhandledErrorHandler> unhandledErrorHandler{&WriteToStandardError};

}  // namespace

MOXXHContext::MOXXHContext() = default;

MOXXHContext::~MOXXHContext() = default;

void MOXXHContext::HandBack() {
  if (!error_) return;
  // The handler gets a reference to the error, so the error is released only after the call; a
  // second HandBack then finds nothing to report.
  unhandledErrorHandler.load()(*error_);
  error_.reset();
}

MOXXHContext::UnhandledErrorHandler MOXXHContext::SetUnhandledErrorHandler(UnhandledErrorHandler iHandler) {
  // Null restores the default, so the stored handler is never null and HandBack can call it
  // unchecked. The previous handler is returned for putting back later.
  return unhandledErrorHandler.exchange(iHandler ? iHandler : &WriteToStandardError);
}
