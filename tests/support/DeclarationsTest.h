// The fixture of the declaration and binder tests: a world, its binder, a small native class to
// declare, and the views of protected operations a host reaches by deriving.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ESTestSupport.h"

namespace EST {

// The native side of the declarations: a point with methods of each kind.
struct Point {
  double x = 0;
  double y = 0;
  double Distance(const Point& other) { return (x - other.x) * (x - other.x) + (y - other.y) * (y - other.y); }
  virtual double Length() { return x + y; }
  void Reset(int, bool) { x = y = 0; }
  double GetX() { return x; }
  void SetX(double value) { x = value; }
  Point* GetSelf() { return this; }
  void SetSelf(Point*) {}
  virtual ~Point() {}
};

inline Point* NewPoint(double x, double y) {
  Point* point = new Point;
  point->x = x;
  point->y = y;
  return point;
}
inline Point* NewDefaultPoint() { return new Point; }
inline void DeletePoint(uint8_t* instance) { delete reinterpret_cast<Point*>(instance); }
inline int CountPoints() { return 7; }
inline double EmulatedLength(Point& point) { return point.x + point.y; }
inline double EmulatedGetX(Point& point) { return point.x; }
inline void EmulatedSetX(Point& point, double value) { point.x = value; }
inline double Twice(double value) { return value * 2; }
inline int AddInts(int a, int b) { return a + b; }
inline Point* ReturnsPoint() { return nullptr; }
inline ES::Value* Generic(const ES::Array&) { return nullptr; }
inline void ReleaseResult(void*) {}
inline void ReleaseOther(void*) {}

// Exposes the protected declarations, as a host's own view class would.
class OpenClass : public ES::Class {
 public:
  explicit OpenClass(const ES::Class& other) : ES::Class(other) {}
  using ES::Class::AddGenericMethod;
  using ES::Class::RemoveMethod;
  using ES::Class::RemoveProperty;
};

class OpenNamespace : public ES::Namespace {
 public:
  explicit OpenNamespace(const ES::Namespace& other) : ES::Namespace(other) {}
  using ES::Namespace::AddGenericFunction;
  using ES::Namespace::RemoveFunction;
};

// Counts what a binder tells its listeners.
class CountingListener : public ES::BinderListener {
 public:
  void OnTypeSealed(ES::Type iType) override { sealed.push_back(Text(iType.GetCompleteName())); }
  void OnNamespaceCommitted(ES::Namespace iNamespace) override {
    committed.push_back(Text(iNamespace.GetCompleteName()));
  }
  std::vector<std::string> sealed;
  std::vector<std::string> committed;
};

class DeclarationsTest : public WorldTest {
 protected:
  ES::Binder* Binder() { return world->GetBinder(); }
  ES::V8Binder* V8() { return static_cast<ES::V8World*>(world)->GetV8Binder(); }
  unsigned int KernelContext() { return static_cast<ES::V8World*>(world)->GetKernelContext(); }
  Quarn::qnTypeManager* Kernel() { return Quarn::qnTypeManager::Instance(KernelContext()); }

  // A namespace Geo with a class MyPoint, known to the kernel also as "MyPoint".
  ES::Class DeclarePoint() {
    ES::Namespace geo = Binder()->RegisterNamespace("Geo");
    ES::Class point = Binder()->RegisterClass(geo, "MyPoint", ES::Class());
    Binder()->AddNameAlias("MyPoint", "Geo::MyPoint");
    return point;
  }

  // The records logged since the last call, forgotten afterwards.
  std::vector<LogRecord> Logged() {
    std::vector<LogRecord> records = log.Records();
    log.Forget();
    return records;
  }
  // Expects exactly one message since the last call: this text, from this source, an error.
  void ExpectOnly(const std::string& source, const std::string& text) {
    std::vector<LogRecord> records = Logged();
    ASSERT_EQ(records.size(), 1u) << (records.empty() ? std::string("nothing logged") : records[0].text);
    EXPECT_EQ(records[0].level, 4);
    EXPECT_EQ(records[0].source, source);
    EXPECT_EQ(records[0].text, text);
  }
  void ExpectNothingLogged() {
    std::vector<LogRecord> records = Logged();
    EXPECT_TRUE(records.empty()) << records[0].source << ": " << records[0].text;
  }
  std::string Run(const char* source) {
    ES::Exception exception;
    ES::Value value = Eval(source, &exception);
    return value.IsValued() ? Text(value.ToString()) : "exception: " + Text(exception.Get());
  }
};

// The advice that ends every host-string refusal.
constexpr const char kHostStringAdvice[] =
    "Please use ES::String instead of custom cpp strings such as MOXUnicodeString or MOXSysTSUnicodeString";

}  // namespace EST
