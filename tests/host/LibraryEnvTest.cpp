/*
 * Checks that a shared library loads by name and resolves symbols, and that environment variables
 * can be set and read back, with failures reported as null pointers or nonzero statuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "HX/Library.h"
#include "MOX/MOXEnv.h"

namespace EST {
namespace {

TEST(Library, MissingLibraryOrSymbolGivesNull) {
  EXPECT_EQ(HX::Library::CreateLibrary("NoSuchHostLibrary", true), nullptr);
  EXPECT_EQ(HX::Library::CreateLibrary("/no/such/libx.so", true), nullptr);
  EXPECT_EQ(HX::Library::CreateLibrary("", true), nullptr);
  EXPECT_EQ(HX::Library::CreateLibrary(nullptr, true), nullptr);
}

TEST(Library, LoadsTheMathLibraryAndResolvesItsSymbols) {
  HX::Library* library = HX::Library::CreateLibrary("libm.so.6", true);
  ASSERT_NE(library, nullptr);
  // The symbol comes back without a type, so the cast has to match the C prototype of cos; a call
  // through another type is undefined.
  auto cosine = reinterpret_cast<double (*)(double)>(library->GetSymbolPtr("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library->GetSymbolPtr("no_such_symbol_here"), nullptr);
  EXPECT_EQ(library->GetSymbolPtr(nullptr), nullptr);
  delete library;
}

TEST(Environment, PutAndGet) {
  // The first equals sign ends the name, so the value is a=b.
  EXPECT_EQ(MOXPutEnv("MOX_HOST_TEST=a=b"), 0);
  ASSERT_NE(MOXGetEnv("MOX_HOST_TEST"), nullptr);
  EXPECT_STREQ(MOXGetEnv("MOX_HOST_TEST"), "a=b");
  // An empty value leaves the variable set: reading it gives an empty string, not null.
  EXPECT_EQ(MOXPutEnv("MOX_HOST_TEST="), 0);
  ASSERT_NE(MOXGetEnv("MOX_HOST_TEST"), nullptr);
  EXPECT_STREQ(MOXGetEnv("MOX_HOST_TEST"), "");
  EXPECT_EQ(MOXGetEnv("MOX_HOST_TEST_UNSET_VARIABLE"), nullptr);
  EXPECT_EQ(MOXGetEnv(nullptr), nullptr);

  EXPECT_NE(MOXPutEnv("NO_EQUALS_SIGN"), 0);
  EXPECT_NE(MOXPutEnv("=value"), 0);
  EXPECT_NE(MOXPutEnv(nullptr), 0);
}

}  // namespace
}  // namespace EST
