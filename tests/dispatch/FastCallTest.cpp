// With fast calls enabled, optimized script code may call declared members of numbers and bools
// directly; results and errors are those of the classic path.
#include "GeometryLibrary.h"

namespace EST {
namespace {

class FastCallTest : public GeometryTest {
 protected:
  void SetUp() override {
    v8::V8::SetFlagsFromString("--allow-natives-syntax");
    ES::V8Binding::EnableFastCalls(true);
    GeometryTest::SetUp();
  }
  void TearDown() override {
    GeometryTest::TearDown();
    ES::V8Binding::EnableFastCalls(false);
  }
  // The result of call(arguments) after call was optimized on well-typed arguments.
  std::string Optimized(const std::string& call, const std::string& warmUp, const std::string& arguments) {
    std::string source =
        "var p = new Geometry.Point(3, 4);"
        "function call(a, b) { return " +
        call +
        "; }"
        "%PrepareFunctionForOptimization(call); call(" +
        warmUp + "); call(" + warmUp +
        ");"
        "%OptimizeFunctionOnNextCall(call); call(" +
        warmUp + "); call(" + arguments + ")";
    return Run(source);
  }
  // The result of call() once call, whose body is the given statement list ending in a return,
  // was optimized; each call's error is its result.
  std::string OptimizedCall(const std::string& body) {
    std::string source =
        "var p = new Geometry.Point(3, 4);"
        "function call() { try { " +
        body +
        " } catch (e) { return e.name + ': ' + e.message; } }"
        "%PrepareFunctionForOptimization(call); call(); call();"
        "%OptimizeFunctionOnNextCall(call); call(); call()";
    return Run(source);
  }
};

TEST_F(FastCallTest, OptimizedCallsGiveTheClassicResults) {
  EXPECT_EQ(Optimized("p.Distance(new Geometry.Point(a, b))", "0, 0", "0, 0"), "5");
  EXPECT_EQ(Optimized("Geometry.Hypot(a, b)", "5, 12", "8, 15"), "17");
  EXPECT_EQ(Optimized("Probe.Int8(a)", "1", "4294967295"), "-1");
  EXPECT_EQ(Optimized("Probe.Uint(a)", "1", "4294967295"), "4294967295");
  EXPECT_EQ(Optimized("Probe.Int(a)", "1", "-7.9"), "-7");
  EXPECT_EQ(Optimized("Probe.Bool(a)", "1", "NaN"), "true");
  EXPECT_EQ(Optimized("Probe.Uint16(a)", "1", "-1"), "65535");
}

TEST_F(FastCallTest, OptimizedCallsRaiseTheClassicErrors) {
  EXPECT_EQ(Optimized("Geometry.Hypot(a, b)", "5, 12", "'a', 1"),
            "TypeError: double Hypot(double iA, double iB) cannot convert argument 0 from a to double");
  EXPECT_EQ(Optimized("Geometry.Hypot(a, b)", "5, 12", "undefined, 1"),
            "TypeError: double Hypot(double iA, double iB) cannot convert argument 0 from undefined to double");
  EXPECT_EQ(Optimized("Geometry.Hypot(a)", "5", "5"),
            "TypeError: double Hypot(double iA, double iB) not enough parameters");
  EXPECT_EQ(Optimized("Probe.Int(a)", "1", "null"),
            "TypeError: int Int(int v) cannot convert argument 0 from null to int32");
}

TEST_F(FastCallTest, SurplusArgumentsAreRefusedWithoutCallingTheNative) {
  struct Row {
    const char* call;
    const char* error;
  };
  const Row rows[] = {
      {"return Probe.Int(3, 4, 5);", "TypeError: int Int(int v) too much parameters"},
      {"return Probe.Two(1, 2, 3);", "TypeError: int Two(int a, int b) too much parameters"},
      {"return p.Get(1, 2);", "TypeError: double Get(int iIndex) too much parameters"},
      {"return Geometry.Hypot(3, 4, 'x', 6);", "TypeError: double Hypot(double iA, double iB) too much parameters"},
  };
  for (const Row& row : rows) {
    g_nativeCalls = 0;
    EXPECT_EQ(OptimizedCall(row.call), row.error) << row.call;
    EXPECT_EQ(g_nativeCalls, 0) << row.call;
  }
  // The exact count still takes the native function, fewer arguments take their defaults.
  g_nativeCalls = 0;
  EXPECT_EQ(OptimizedCall("return Probe.Two(1, 2) + p.Get(1);"), "16");
  EXPECT_EQ(g_nativeCalls, 8);
  EXPECT_EQ(OptimizedCall("return Probe.Second(1);"), "7");
}

TEST_F(FastCallTest, EightParametersTakeTheFastPathWithTheClassicResults) {
  // Every parameter shows in its own digits; 257 for the uint8 gives 1, 2.5 for the bool true.
  const std::string eight = "Probe.Eight(1, 2, 257, 2.5, 0.5, -1, 3, 4)";
  const std::string classic = Run(eight);
  EXPECT_EQ(classic, "42906121");
  EXPECT_EQ(OptimizedCall("return " + eight + ";"), classic);
  EXPECT_EQ(OptimizedCall("return Probe.EightDoubles(1, 2, 3, 4, 5, 6, 7, 8.5);"), "208");
  // The fast path's surplus overload is one longer: nine arguments are refused without a call.
  g_nativeCalls = 0;
  EXPECT_EQ(OptimizedCall("return Probe.EightDoubles(1, 2, 3, 4, 5, 6, 7, 8, 9);"),
            "TypeError: double EightDoubles(double a, double b, double c, double d, double e, double f, double g, "
            "double h) too much parameters");
  EXPECT_EQ(g_nativeCalls, 0);
  // With `new`, V8 itself refuses functions that have a fast path: these do.
  EXPECT_EQ(Run("try { new Probe.Eight(1, 2, 3, 4, 5, 6, 7, 8); } catch (e) { e.name }"), "TypeError");
  EXPECT_EQ(Run("try { new Probe.EightDoubles(1, 2, 3, 4, 5, 6, 7, 8); } catch (e) { e.name }"), "TypeError");
}

TEST_F(FastCallTest, OnlyFunctionsThatNeverCallScriptTakeTheFastPath) {
  // V8 refuses `new` itself on a function with a fast path; the classic callback refuses it with
  // the layer's error.
  EXPECT_EQ(Run("try { new Probe.Int(1); } catch (e) { e.name }"), "TypeError");
  EXPECT_EQ(Run("try { new Probe.Reenter(1); } catch (e) { e.name + ': ' + e.message }"),
            "ReferenceError: Function int Reenter(int v) cannot be called as constructor");
  // A numbers-only function that runs script, in an optimized call site, stays on the classic path.
  g_nativeCalls = 0;
  EXPECT_EQ(OptimizedCall("var sum = 0; for (var i = 0; i < 1000; ++i) sum += Probe.Reenter(i); return sum;"),
            std::to_string(1000 * 42 + 999 * 1000 / 2));
  EXPECT_EQ(g_nativeCalls, 4000);
  EXPECT_EQ(OptimizedCall("return Probe.Reenter(1);"), "43");
}

TEST_F(FastCallTest, ANativeExceptionInAnOptimizedCallIsRaisedAfterOneCall) {
  g_failCalls = 0;
  EXPECT_EQ(Optimized("Probe.FailOnZero(a)", "1", "0"), "Error: C++ exception caught : zero");
  // Three well-typed calls before, then the failing one, made once.
  EXPECT_EQ(g_failCalls, 4);
  EXPECT_TRUE(log.Has(4, "V8Binding", "Native exception escaped int FailOnZero(int kind)"));
  // Nothing stays pending for the next call.
  EXPECT_EQ(Run("Probe.FailOnZero(5)"), "5");
}

}  // namespace
}  // namespace EST
