// A small native class library the dispatch tests declare in a world: namespace Geometry with a
// class Point, a derived class, an unrelated class, an enumeration, a flag set and functions, and
// namespace Probe whose functions report what the marshalling handed them.
#pragma once

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "ESTestSupport.h"
#include "MOX/MOXError.h"

namespace EST {

// What the native side saw: constructions and destructions by instance address.
struct Census {
  // Keyed by the address DeletePoint received. A null call gets an entry of its own under the null
  // key, so DestroyedTotal includes those calls as well as nullDestroyed.
  std::map<const void*, int> destroyed;
  int constructed = 0;
  int nullDestroyed = 0;
  void Reset() { *this = Census(); }
  int DestroyedTotal() const {
    int total = 0;
    for (const auto& entry : destroyed) total += entry.second;
    return total;
  }
  // Counts addresses, not surplus destructions: the comparison adds 0 or 1 per entry, so one
  // address destroyed three times still adds 1.
  int DestroyedTwice() const {
    int twice = 0;
    for (const auto& entry : destroyed) twice += entry.second > 1;
    return twice;
  }
};
// As an inline variable it is one object for all test sources that include this header.
// GeometryTest::SetUp clears it before each test.
inline Census g_census;

// Calls of the native functions that count them.
inline int g_nativeCalls = 0;

class Point {
 public:
  Point(double x, double y) : x_(x), y_(y) {}
  // Must stay virtual: DeletePoint deletes a ColoredPoint through a Point*, which is undefined
  // without a virtual destructor.
  virtual ~Point() {}
  double Distance(const Point& other) const { return std::hypot(x_ - other.x_, y_ - other.y_); }
  // A null pointer gives -1, which no real distance can be, so a test can tell that null arrived.
  double DistanceTo(const Point* other) const { return other ? Distance(*other) : -1.0; }
  void Scale(double factor) {
    x_ *= factor;
    y_ *= factor;
  }
  double GetX() const { return x_; }
  void SetX(double x) { x_ = x; }
  double GetY() const { return y_; }
  // DeclareGeometry binds this body three times: as Throwing with SetThrowable, as HostError with
  // SetMOXThrowable and as Unprotected with neither. Kind 0 throws a standard exception, 1 a plain
  // int, and any other kind raises a MOXError.
  int Throwing(int kind) {
    if (kind == 0) throw std::runtime_error("out of range");
    if (kind == 1) throw 42;
    MOXRaise(new MOXError("host refused"));
  }
  // Kinds 0 to 2 fail as Throwing does; any other kind comes back.
  static int StaticThrowing(int kind) {
    if (kind == 0) throw std::runtime_error("out of range");
    if (kind == 1) throw 42;
    if (kind == 2) MOXRaise(new MOXError("host refused"));
    return kind;
  }
  // Index 0 is x, 1 is y, and any other index, negative ones included, gives -1 instead of
  // failing.
  double At(int index) const { return index == 0 ? x_ : index == 1 ? y_ : -1; }
  double Get(int index) const {
    // Counted here and not in At, so indexing through "[]" leaves the counter alone.
    // GeometryTest::SetUp resets g_census but not this counter; a test zeroes it before it counts.
    ++g_nativeCalls;
    return At(index);
  }
  // The caller owns the new Point. It bypasses NewPoint, so the census does not count it as
  // constructed.
  static Point* Origin() { return new Point(0, 0); }
  static Point* Nowhere() { return nullptr; }

 private:
  double x_;
  double y_;
};

class ColoredPoint : public Point {
 public:
  ColoredPoint(double x, double y, int color) : Point(x, y), color_(color) {}
  int GetColor() const { return color_; }

 private:
  int color_;
};

class Other {
 public:
  // A fixed result that shows the call reached an Other.
  int Value() const { return 7; }
};

inline Point* NewPoint(double x, double y) {
  // Only instances made through NewPoint and NewColoredPoint are counted, and both are destroyed
  // through DeletePoint, so the two sides of the census can be compared.
  ++g_census.constructed;
  return new Point(x, y);
}
inline void DeletePoint(unsigned char* point) {
  // Null is recorded twice, in nullDestroyed and under the null key; the delete below does nothing
  // for it.
  if (!point) ++g_census.nullDestroyed;
  // Recorded before the delete, while the pointer value is still valid to use as a key.
  ++g_census.destroyed[point];
  delete reinterpret_cast<Point*>(point);
}
inline Point* NewColoredPoint(double x, double y, int color) {
  ++g_census.constructed;
  // Returned as a Point*, the same type DeletePoint casts the address back to.
  return new ColoredPoint(x, y, color);
}
inline void DeleteColoredPoint(unsigned char* point) { DeletePoint(point); }
inline Other* NewOther() { return new Other(); }
inline void DeleteOther(unsigned char* other) { delete reinterpret_cast<Other*>(other); }
// Frees what Origin returned without touching the census, matching Origin, which is not counted
// either.
inline void DeleteReturned(void* point) { delete static_cast<Point*>(point); }
// An emulated method: a free function whose first parameter stands for the instance, declared with
// kEmulated.
inline double ScaledX(Point* point, double factor) { return point->GetX() * factor; }
// Emulated accessors: free functions that receive the instance first.
inline double EmulatedGetX(Point* point) { return point->GetX(); }
inline void EmulatedSetX(Point* point, double x) { point->SetX(x); }

// The world the library was last declared in, for functions that call back into script.
inline ES::World* g_libraryWorld = nullptr;

// Probe functions: each gives back what it received.
inline int Two(int a, int b) {
  ++g_nativeCalls;
  // For single digits the result shows the order of the arguments: (1, 2) gives 12, swapped they
  // would give 21.
  return a * 10 + b;
}
// Eight numbers of as many kinds, each weighted so that the result shows what each received.
inline double Eight(int a, double b, uint8_t c, bool d, float e, int16_t f, double g, unsigned int h) {
  ++g_nativeCalls;
  // The last factors are doubles so that the products are not computed in integers: an f of 30000
  // times 100000 exceeds the int range, and an h of 430 times 10000000 would wrap in 32 bits. With
  // a=1, b=2, c=1, d=true, e=0.5, f=-1, g=3, h=4 the sum is 1 + 20 + 100 + 1000 + 5000 - 100000 +
  // 3000000 + 40000000 = 42906121.
  return a + b * 10 + c * 100 + d * 1000 + e * 10000 + f * 100000.0 + g * 1000000 + h * 10000000.0;
}
inline double EightDoubles(double a, double b, double c, double d, double e, double f, double g, double h) {
  ++g_nativeCalls;
  // Different weights make swapped arguments change the sum unless they are equal. For 1 to 7 and
  // 8.5 it is 1 + 4 + 9 + 16 + 25 + 36 + 49 + 68 = 208.
  return a + b * 2 + c * 3 + d * 4 + e * 5 + f * 6 + g * 7 + h * 8;
}
// Runs script from inside the call: declared without the promise that it never does.
inline int Reenter(int value) {
  ++g_nativeCalls;
  // Needs g_libraryWorld, so DeclareGeometry must have run. The script yields 42, so Reenter(1)
  // returns 43; a result that is not a number gives -1.
  ES::Value result = g_libraryWorld->Evaluate("40 + 2", nullptr);
  return result.IsNumber() ? value + static_cast<int>(result.ToNumber()) : -1;
}
inline double EchoDouble(double value) { return value; }
inline float EchoFloat(float value) { return value; }
inline bool EchoBool(bool value) { return value; }
inline int8_t EchoInt8(int8_t value) { return value; }
inline uint8_t EchoUint8(uint8_t value) { return value; }
inline int16_t EchoInt16(int16_t value) { return value; }
inline uint16_t EchoUint16(uint16_t value) { return value; }
inline int32_t EchoInt(int32_t value) {
  // The echo function that counts, so a test can check that a refused call never got here.
  ++g_nativeCalls;
  return value;
}
inline uint32_t EchoUint(uint32_t value) { return value; }
inline int64_t EchoInt64(int64_t value) { return value; }
inline uint64_t EchoUint64(uint64_t value) { return value; }
inline int CellInt(int& value) { return value; }
inline double CellDouble(double* value) { return value ? *value : -1.0; }
inline bool IsNullPoint(const Point* point) { return point == nullptr; }
// Ignores its first argument, so the result shows whether the second was passed or filled in from
// the default.
inline double Second(double, double second) { return second; }
inline int TextLength(const char* text) {
  // Measured before the text is freed below; null gives -1, which keeps it apart from the empty
  // text's 0.
  int length = text ? static_cast<int>(std::strlen(text)) : -1;
  // This function takes ownership of its argument, so a caller must pass text that qnStrFree may
  // release, not a literal.
  Quarn::qnStrFree(const_cast<char*>(text));
  return length;
}
// Returns a literal with static storage, so the receiver must not free it.
inline const char* Greeting() { return "hello"; }
// Counts its calls; fails on 0.
inline int g_failCalls = 0;
inline int FailOnZero(int kind) {
  // Counted before the throw, so a failing call counts too: three good calls and one failing call
  // make 4.
  ++g_failCalls;
  if (kind == 0) throw std::runtime_error("zero");
  return kind;
}

// "String", "Date", "Object", ... : the value class a handle parameter received.
inline std::string g_handleKind;
inline bool TakeDate(ES::Date* value) {
  // Records only whether a pointer arrived; the return value tells separately whether the handle
  // holds a value. The text stays until the next Take function that sets it.
  g_handleKind = value ? "Date" : "null";
  return value && value->IsValued();
}
inline bool TakeObject(ES::Object* value) {
  g_handleKind = value ? "Object" : "null";
  return value && value->IsValued();
}
inline bool TakeString(ES::String* value) {
  g_handleKind = value ? "String" : "null";
  return value && value->IsValued();
}
// Null and an empty view both give 0.
inline unsigned TakeView(ES::ArrayBufferView* value) { return value ? value->GetByteLength() : 0u; }
inline unsigned TakeBuffer(ES::ArrayBuffer* value) { return value ? value->GetByteLength() : 0u; }
inline bool TakeInt8Array(ES::Int8Array* value) { return value != nullptr; }
inline void DeleteValue(void* value) { delete static_cast<ES::Value*>(value); }
// Returns the number of arguments as a new ES::Value on the heap, which the receiver has to
// delete.
inline ES::Value* MakeList(const ES::Array& parameters) {
  return new ES::Value(ES::Integer::New(parameters.GetWorld(), static_cast<int>(parameters.Length())));
}

// Declared with the host's promise that the function never runs script, so that its calls may
// take the fast path.
inline bool NoScript(ES::Signature signature) {
  // The promise must hold for the function's whole body, which is why Reenter is declared without
  // this helper. Returning the validity lets a declaration and its promise sit in one ASSERT_TRUE.
  signature.SetNeverCallsScript(true);
  return signature.IsValued();
}

// Declares both namespaces in world and publishes them.
inline void DeclareGeometry(ES::World* world) {
  // Replaced on each declaration, so Reenter evaluates in the world declared last.
  g_libraryWorld = world;
  ES::Binder* binder = world->GetBinder();
  ES::Namespace geometry = binder->RegisterNamespace("Geometry");
  // An empty ES::Class stands for no base; ColoredPoint below passes point instead.
  ES::Class point = binder->RegisterClass(geometry, "Point", ES::Class());
  ES::Class colored = binder->RegisterClass(geometry, "ColoredPoint", point);
  ES::Class other = binder->RegisterClass(geometry, "Other", ES::Class());
  ES::Enum color = binder->RegisterEnum(geometry, "Color");
  ES::Flag style = binder->RegisterFlag(geometry, "Style");
  // A failed ASSERT_TRUE returns from this function at once, leaving the later declarations and
  // both commits undone; googletest then skips the test body.
  ASSERT_TRUE(point.IsValued() && colored.IsValued() && other.IsValued() && color.IsValued() && style.IsValued());

  point.SetSize(sizeof(Point));
  ASSERT_TRUE(point.SetConstructor(NewPoint, "double iX", "double iY"));
  ASSERT_TRUE(point.SetDestructor(DeletePoint));
  ASSERT_TRUE(
      point.AddMethod("double", "Distance", &Point::Distance, "const Geometry::Point& iOther", ES::Class::kNormal)
          .IsValued());
  ASSERT_TRUE(
      point.AddMethod("double", "DistanceTo", &Point::DistanceTo, "const Geometry::Point* iOther", ES::Class::kNormal)
          .IsValued());
  ASSERT_TRUE(NoScript(point.AddMethod("void", "Scale", &Point::Scale, "double iFactor", ES::Class::kNormal)));
  ASSERT_TRUE(NoScript(point.AddMethod("double", "Get", &Point::Get, "int iIndex", ES::Class::kNormal)));
  ASSERT_TRUE(
      point.AddMethod("double", "ScaledX", ScaledX, "Geometry::Point* iThis", "double iFactor", ES::Class::kEmulated)
          .IsValued());
  ES::Signature origin = point.AddMethod("Geometry::Point*", "Origin", &Point::Origin, ES::Class::kStatic);
  // Origin hands over a new Point, so its signature names the function that frees it.
  ASSERT_TRUE(origin.SetReturnValueDestructor(DeleteReturned));
  ASSERT_TRUE(point.AddMethod("Geometry::Point*", "Nowhere", &Point::Nowhere, ES::Class::kStatic).IsValued());
  ES::Signature throwing = point.AddMethod("int", "Throwing", &Point::Throwing, "int iKind", ES::Class::kNormal);
  ASSERT_TRUE(throwing.SetThrowable(true));
  ES::Signature hostError = point.AddMethod("int", "HostError", &Point::Throwing, "int iKind", ES::Class::kNormal);
  ASSERT_TRUE(hostError.SetMOXThrowable(true));
  ASSERT_TRUE(point.AddMethod("int", "Unprotected", &Point::Throwing, "int iKind", ES::Class::kNormal).IsValued());
  ES::Signature staticHostError =
      point.AddMethod("int", "StaticHostError", &Point::StaticThrowing, "int iKind", ES::Class::kStatic);
  ASSERT_TRUE(staticHostError.SetMOXThrowable(true));
  ASSERT_TRUE(point.AddMethod("double", "[]", &Point::At, "int iIndex", ES::Class::kNormal).IsValued());
  ASSERT_TRUE(
      point.AddProperty("X", "double", &Point::GetX, &Point::SetX, ES::Class::kNormal, ES::Class::kNormal).IsValued());
  ASSERT_TRUE(
      point.AddProperty("EmulatedX", "double", EmulatedGetX, EmulatedSetX, ES::Class::kEmulated, ES::Class::kEmulated)
          .IsValued());
  // The empty function pointer takes the setter's place: Y has a getter only.
  ASSERT_TRUE(
      point.AddProperty("Y", "double", &Point::GetY, Quarn::qnFunctionPtr(), ES::Class::kNormal, ES::Class::kNormal)
          .IsValued());

  colored.SetSize(sizeof(ColoredPoint));
  ASSERT_TRUE(colored.SetConstructor(NewColoredPoint, "double iX", "double iY", "int iColor"));
  ASSERT_TRUE(colored.SetDestructor(DeleteColoredPoint));
  ASSERT_TRUE(colored
                  .AddProperty("Color", "int", &ColoredPoint::GetColor, Quarn::qnFunctionPtr(), ES::Class::kNormal,
                               ES::Class::kNormal)
                  .IsValued());

  ASSERT_TRUE(other.SetConstructor(NewOther));
  ASSERT_TRUE(other.SetDestructor(DeleteOther));
  ASSERT_TRUE(other.AddMethod("int", "Value", &Other::Value, ES::Class::kNormal).IsValued());

  ASSERT_TRUE(color.AddMember("Red", 1));
  ASSERT_TRUE(color.AddMember("Green", 2));
  ASSERT_TRUE(style.AddMember("Bold", 1));
  // 0x80000000 is 2147483648, one more than a signed 32-bit integer can hold, so this member
  // covers the top bit.
  ASSERT_TRUE(style.AddMember("High", 0x80000000u));

  // The template arguments pick one function out of the std::hypot overloads; the bare name would
  // be ambiguous.
  ASSERT_TRUE(NoScript(geometry.AddFunction("double", "Hypot", &std::hypot<double, double>, "double iA", "double iB")));
  ASSERT_TRUE(geometry.AddFunction("const char*", "Greeting", Greeting).IsValued());

  ES::Namespace probe = binder->RegisterNamespace("Probe");
  ASSERT_TRUE(probe.IsValued());
  ASSERT_TRUE(NoScript(probe.AddFunction("double", "Double", EchoDouble, "double v")));
  ASSERT_TRUE(NoScript(probe.AddFunction("float", "Float", EchoFloat, "float v")));
  ASSERT_TRUE(NoScript(probe.AddFunction("bool", "Bool", EchoBool, "bool v")));
  ASSERT_TRUE(NoScript(probe.AddFunction("int8", "Int8", EchoInt8, "int8 v")));
  ASSERT_TRUE(NoScript(probe.AddFunction("uint8", "Uint8", EchoUint8, "uint8 v")));
  ASSERT_TRUE(NoScript(probe.AddFunction("int16", "Int16", EchoInt16, "int16 v")));
  ASSERT_TRUE(NoScript(probe.AddFunction("uint16", "Uint16", EchoUint16, "uint16 v")));
  ASSERT_TRUE(NoScript(probe.AddFunction("int", "Int", EchoInt, "int v")));
  ASSERT_TRUE(NoScript(probe.AddFunction("unsigned int", "Uint", EchoUint, "unsigned int v")));
  ASSERT_TRUE(NoScript(probe.AddFunction("int64", "Int64", EchoInt64, "int64 v")));
  ASSERT_TRUE(NoScript(probe.AddFunction("uint64", "Uint64", EchoUint64, "uint64 v")));
  ASSERT_TRUE(probe.AddFunction("int", "CellInt", CellInt, "int& v").IsValued());
  ASSERT_TRUE(probe.AddFunction("double", "CellDouble", CellDouble, "double* v").IsValued());
  ASSERT_TRUE(probe.AddFunction("bool", "IsNullPoint", IsNullPoint, "const Geometry::Point* p").IsValued());
  // The default lives only in this declaration text, as the native function has none: Second(1)
  // returns 7.
  ASSERT_TRUE(NoScript(probe.AddFunction("double", "Second", Second, "double a", "double b = 7")));
  ASSERT_TRUE(NoScript(probe.AddFunction("int", "Two", Two, "int a", "int b")));
  ASSERT_TRUE(NoScript(probe.AddFunction(
      "double", "Eight", Eight,
      {"int a", "double b", "uint8 c", "bool d", "float e", "int16 f", "double g", "unsigned int h"})));
  ASSERT_TRUE(NoScript(probe.AddFunction(
      "double", "EightDoubles", EightDoubles,
      {"double a", "double b", "double c", "double d", "double e", "double f", "double g", "double h"})));
  ASSERT_TRUE(probe.AddFunction("int", "Reenter", Reenter, "int v").IsValued());
  // The promise concerns running script only; a function that throws may still give it.
  ASSERT_TRUE(NoScript(probe.AddFunction("int", "FailOnZero", FailOnZero, "int kind")));
  ASSERT_TRUE(probe.AddFunction("int", "TextLength", TextLength, "const char* text").IsValued());
  ASSERT_TRUE(probe.AddFunction("bool", "TakeDate", TakeDate, "ES::Date* v").IsValued());
  ASSERT_TRUE(probe.AddFunction("bool", "TakeObject", TakeObject, "ES::Object* v").IsValued());
  ASSERT_TRUE(probe.AddFunction("bool", "TakeString", TakeString, "ES::String* v").IsValued());
  ASSERT_TRUE(probe.AddFunction("unsigned int", "TakeView", TakeView, "ES::ArrayBufferView* v").IsValued());
  ASSERT_TRUE(probe.AddFunction("unsigned int", "TakeBuffer", TakeBuffer, "ES::ArrayBuffer* v").IsValued());
  ASSERT_TRUE(probe.AddFunction("bool", "TakeInt8Array", TakeInt8Array, "ES::Int8Array* v").IsValued());

  // Sealing comes after the last member is added, base before derived class, and the namespaces
  // are committed once their types are sealed.
  ASSERT_TRUE(point.Seal());
  ASSERT_TRUE(colored.Seal());
  ASSERT_TRUE(other.Seal());
  ASSERT_TRUE(color.Seal());
  ASSERT_TRUE(style.Seal());
  ASSERT_TRUE(geometry.Commit());
  ASSERT_TRUE(probe.Commit());
}

// A world with the library declared, and the census reset.
class GeometryTest : public WorldTest {
 protected:
  void SetUp() override {
    // Comes first because DeclareGeometry below needs world.
    WorldTest::SetUp();
    g_census.Reset();
    DeclareGeometry(world);
  }
  // The script's completion value as text, or "name: message" of what it threw.
  std::string Run(const std::string& source) {
    // Passed as a global string instead of being pasted into the script below, so quotes and line
    // breaks in source need no escaping.
    world->GetGlobal().Set("__source", MOXUnicodeString(source.c_str()));
    // The indirect eval runs source in the global scope, so its var and function declarations
    // remain for a later Run in the same world. String() sits inside the try, so an error thrown
    // while converting the result is reported like any other.
    return Text(Eval("(function () { try { return String((0, eval)(__source)); }"
                     " catch (e) { return e.name + ': ' + e.message; } })()")
                    .ToString());
  }
};

}  // namespace EST
