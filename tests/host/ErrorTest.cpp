/*
 * Checks how MOXXHContext::Try runs a body and turns a raised host error into a false result,
 * keeping the error readable until the next Try or HandBack. Exceptions of other types travel on
 * to the caller. Two local classes give errors on different branches, one directly under
 * MOXHostError and one under MOXError, to tell the kinds apart. The unhandled-error handler is set
 * through a static call and outlives a single context, so the test that replaces it puts the
 * previous one back.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "MOX/MOXError.h"

namespace EST {
namespace {

// A host error that is not a MOXError.
class AbortError : public MOXHostError {
 public:
  static const char* ClassName() { return "AbortError"; }
  const char* GetClassName() const override { return ClassName(); }
  // Compares the text of the names, then asks the base class, so an error answers to its own kind
  // and its ancestors'. Null becomes an empty string first, because a std::string must not be
  // built from a null pointer.
  bool IsAKindOf(const char* iClassName) const override {
    return std::string(iClassName ? iClassName : "") == ClassName() || MOXHostError::IsAKindOf(iClassName);
  }
};

// A MOXError subclass.
class FileError : public MOXError {
 public:
  explicit FileError(const char* iMessage) : MOXError(iMessage) {}
  const char* GetClassName() const override { return "FileError"; }
  // Answers to "FileError" and, through the base, to MOXError and MOXHostError, but not to its
  // sibling branch AbortError.
  bool IsAKindOf(const char* iClassName) const override {
    return std::string(iClassName ? iClassName : "") == "FileError" || MOXError::IsAKindOf(iClassName);
  }
};

TEST(HostErrorContext, BodyThatReturnsLeavesNoError) {
  MOXXHContext context;
  int result = 0;
  EXPECT_TRUE(context.Try([&] { result = 42; }));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(context.GetError(), nullptr);
}

TEST(HostErrorContext, CatchesARaisedErrorWithItsKindAndMessage) {
  MOXXHContext context;
  bool after = false;
  EXPECT_FALSE(context.Try([&] {
    // Raising leaves the body at once, so the assignment after it never runs.
    MOXRaise(new FileError("disk full"));
    after = true;
  }));
  EXPECT_FALSE(after);
  ASSERT_NE(context.GetError(), nullptr);
  EXPECT_TRUE(context.GetError()->IsAKindOf(MOXError::ClassName()));
  EXPECT_TRUE(context.GetError()->IsAKindOf("FileError"));
  EXPECT_TRUE(context.GetError()->IsAKindOf(MOXHostError::ClassName()));
  EXPECT_FALSE(context.GetError()->IsAKindOf(AbortError::ClassName()));
  EXPECT_STREQ(context.GetError()->GetMessage().ConvertToChar(), "disk full");
  EXPECT_STREQ(context.GetError()->GetClassName(), "FileError");

  // The next Try starts clean.
  EXPECT_TRUE(context.Try([] {}));
  EXPECT_EQ(context.GetError(), nullptr);
}

TEST(HostErrorContext, OtherExceptionsPassThrough) {
  MOXXHContext context;
  // Try catches host errors only; the runtime_error leaves it, and no error is recorded in the
  // context.
  EXPECT_THROW(context.Try([] { throw std::runtime_error("not a host error"); }), std::runtime_error);
  EXPECT_EQ(context.GetError(), nullptr);
}

TEST(HostErrorContext, InnermostContextCatches) {
  MOXXHContext outer, inner;
  bool innerCaught = false;
  // The inner Try absorbs the error and returns false, so the outer body ends normally and the
  // outer Try returns true.
  EXPECT_TRUE(outer.Try([&] { innerCaught = !inner.Try([] { MOXRaise(new MOXError("x")); }); }));
  EXPECT_TRUE(innerCaught);
  EXPECT_EQ(outer.GetError(), nullptr);
}

// Written by the handler below, whose lambda captures nothing and so needs a variable outside the
// test.
std::string handedBack;

TEST(HostErrorContext, HandBackGoesToTheUnhandledHandlerWithoutThrowing) {
  handedBack.clear();
  MOXXHContext::UnhandledErrorHandler previous =
      MOXXHContext::SetUnhandledErrorHandler([](const MOXHostError& iError) { handedBack = iError.GetClassName(); });
  MOXXHContext context;
  EXPECT_FALSE(context.Try([] { MOXRaise(new AbortError()); }));
  EXPECT_FALSE(context.GetError()->IsAKindOf(MOXError::ClassName()));
  EXPECT_TRUE(context.GetError()->GetMessage().IsEmpty());
  // Passes the kept error to the handler and empties the context, without raising the error again.
  context.HandBack();
  EXPECT_EQ(handedBack, "AbortError");
  EXPECT_EQ(context.GetError(), nullptr);
  MOXXHContext::SetUnhandledErrorHandler(previous);
}

TEST(HostErrorContext, RaisingNullRaisesAnEmptyMOXError) {
  MOXXHContext context;
  EXPECT_FALSE(context.Try([] { MOXRaise(nullptr); }));
  ASSERT_NE(context.GetError(), nullptr);
  EXPECT_TRUE(context.GetError()->IsAKindOf(MOXError::ClassName()));
}

}  // namespace
}  // namespace EST
