// Scripts using declared native classes: construction, methods, properties, functions, the
// marshalling rows, the error texts, native object handles and the release of every instance.
#include <cstring>

#include "GeometryLibrary.h"

namespace EST {
namespace {

// One line of script covers construction, an object passed by reference and a returned number:
// sqrt(3 * 3 + 4 * 4) = 5.
TEST_F(GeometryTest, TheRoadOfATypicalRequest) {
  ES::Value distance = Eval("new Geometry.Point(3, 4).Distance(new Geometry.Point(0, 0))");
  ASSERT_TRUE(distance.IsNumber());
  EXPECT_DOUBLE_EQ(distance.ToNumber(), 5.0);
}

// Each line runs a small script and compares its result as text, so numbers, null and strings can
// be checked in the same way.
TEST_F(GeometryTest, MembersReachTheNativeSide) {
  // Scale changes the instance behind the wrapper, and the properties read it back: 1 * 3 = 3 and
  // 2 * 3 = 6.
  EXPECT_EQ(Run("var p = new Geometry.Point(1, 2); p.Scale(3); p.X + ',' + p.Y"), "3,6");
  EXPECT_EQ(Run("var p = new Geometry.Point(1, 2); p.X = 10; p.X"), "10");
  EXPECT_EQ(Run("new Geometry.Point(2, 0).ScaledX(4)"), "8");
  EXPECT_EQ(Run("Geometry.Point.Origin().Distance(new Geometry.Point(6, 8))"), "10");
  EXPECT_EQ(Run("Geometry.Point.Nowhere()"), "null");
  // A pointer parameter accepts null and the call goes through. The reference parameter of
  // Distance refuses null, as the error table shows.
  EXPECT_EQ(Run("new Geometry.Point(3, 4).DistanceTo(null)"), "-1");
  // Indexed reads reach both coordinates: 5 + 6 = 11.
  EXPECT_EQ(Run("var p = new Geometry.Point(5, 6); p[0] + p[1]"), "11");
  EXPECT_EQ(Run("Geometry.Hypot(5, 12)"), "13");
  EXPECT_EQ(Run("Geometry.Greeting()"), "hello");
  // The sum being 3 shows that members are numbers; as strings they would have been joined.
  EXPECT_EQ(Run("Geometry.Color.Red + Geometry.Color.Green"), "3");
  // The highest flag bit reaches scripts as a signed 32-bit number, hence the minus sign.
  EXPECT_EQ(Run("Geometry.Style.High"), "-2147483648");
}

TEST_F(GeometryTest, DerivedClassesInheritAndPassForTheirBase) {
  // The enumeration value goes in as a constructor argument and comes back as the number 2, while
  // X is inherited from the base.
  EXPECT_EQ(Run("var c = new Geometry.ColoredPoint(3, 4, Geometry.Color.Green); c.Color + ' ' + c.X"), "2 3");
  EXPECT_EQ(Run("new Geometry.ColoredPoint(3, 4, 1) instanceof Geometry.Point"), "true");
  // A derived instance is accepted where the base class is declared, and its inherited coordinates
  // are used: the distance is again 5.
  EXPECT_EQ(Run("new Geometry.Point(0, 0).Distance(new Geometry.ColoredPoint(3, 4, 1))"), "5");
}

// One conversion to try. The name becomes part of the test's name, so it must be unique and made
// of letters, digits and underscores only.
struct MarshallingRow {
  const char* name;
  const char* script;
  // The expected value as text, because Run returns text.
  const char* result;
};

// Adds table rows to the geometry fixture, so every row runs as its own test.
class MarshallingTest : public GeometryTest, public ::testing::WithParamInterface<MarshallingRow> {};

TEST_P(MarshallingTest, ConvertsAsTheTableSays) { EXPECT_EQ(Run(GetParam().script), GetParam().result); }

// Integers keep their low bits: 4294967295 ends in the byte 0xFF, which is -1 as int8, and 65537
// is 0x10001, which leaves 1 in 16 bits. 'héllo' has five characters but six UTF-8 bytes, and four
// 32-bit floats make 16 bytes. Where text would hide a difference, the script compares for itself
// and answers true: -0 prints as 0, so that row uses Object.is. 2 ** 63 + 2048 is exactly
// representable as a double, so no rounding blurs the uint64 row.
INSTANTIATE_TEST_SUITE_P(
    Rows, MarshallingTest,
    ::testing::Values(MarshallingRow{"double_from_bool", "Probe.Double(true)", "1"},
                      MarshallingRow{"double_from_number_object", "Probe.Double(new Number(2.5))", "2.5"},
                      MarshallingRow{"float_rounds", "Probe.Float(0.1) === Math.fround(0.1)", "true"},
                      MarshallingRow{"bool_from_nan", "Probe.Bool(NaN)", "true"},
                      MarshallingRow{"bool_from_zero", "Probe.Bool(0)", "false"},
                      MarshallingRow{"int_from_number_object", "Probe.Int(new Number(5))", "5"},
                      MarshallingRow{"int_truncates", "Probe.Int(-7.9)", "-7"},
                      MarshallingRow{"int8_low_byte", "Probe.Int8(4294967295)", "-1"},
                      MarshallingRow{"uint8_result", "Probe.Uint8(200)", "200"},
                      MarshallingRow{"int16_low_bits", "Probe.Int16(65537)", "1"},
                      MarshallingRow{"uint16_from_negative", "Probe.Uint16(-1)", "65535"},
                      MarshallingRow{"uint_full_range", "Probe.Uint(4294967295)", "4294967295"},
                      MarshallingRow{"uint_result", "Probe.Uint(4000000000)", "4000000000"},
                      MarshallingRow{"int64_negative", "Probe.Int64(-5000000000)", "-5000000000"},
                      MarshallingRow{"uint64_high", "Probe.Uint64(2 ** 63 + 2048) === 2 ** 63 + 2048", "true"},
                      MarshallingRow{"int_cell", "Probe.CellInt(5)", "5"},
                      MarshallingRow{"double_cell", "Probe.CellDouble(5.5)", "5.5"},
                      MarshallingRow{"double_pointer_null", "Probe.CellDouble(null)", "-1"},
                      MarshallingRow{"pointer_from_null", "Probe.IsNullPoint(null)", "true"},
                      MarshallingRow{"pointer_from_undefined", "Probe.IsNullPoint(undefined)", "true"},
                      MarshallingRow{"pointer_from_zero", "Probe.IsNullPoint(0)", "true"},
                      MarshallingRow{"pointer_from_half", "Probe.IsNullPoint(0.5)", "true"},
                      MarshallingRow{"pointer_from_object", "Probe.IsNullPoint(new Geometry.Point(1, 1))", "false"},
                      MarshallingRow{"default_argument", "Probe.Second(1)", "7"},
                      MarshallingRow{"default_overridden", "Probe.Second(1, 2)", "2"},
                      MarshallingRow{"text_copy", "Probe.TextLength('héllo')", "6"},
                      MarshallingRow{"text_from_string_object", "Probe.TextLength(new String('abc'))", "3"},
                      MarshallingRow{"date_handle", "Probe.TakeDate(new Date())", "true"},
                      MarshallingRow{"date_takes_plain_object", "Probe.TakeDate({})", "true"},
                      MarshallingRow{"object_takes_map", "Probe.TakeObject(new Map())", "true"},
                      MarshallingRow{"string_handle", "Probe.TakeString('x')", "true"},
                      MarshallingRow{"view_of_float32", "Probe.TakeView(new Float32Array(4))", "16"},
                      MarshallingRow{"buffer_of_view", "Probe.TakeBuffer(new Float32Array(2))", "8"},
                      MarshallingRow{"buffer_itself", "Probe.TakeBuffer(new ArrayBuffer(3))", "3"},
                      MarshallingRow{"int8_array_handle", "Probe.TakeInt8Array(new Int8Array(1))", "true"},
                      MarshallingRow{"numbers_after_a_boolean", "Geometry.Hypot(true, 0)", "1"},
                      MarshallingRow{"numbers_after_a_number_object", "Geometry.Hypot(new Number(3), 4)", "5"},
                      MarshallingRow{"constructor_from_number_objects", "new Geometry.Point(new Number(3), 4).X", "3"},
                      MarshallingRow{"fractional_result", "Geometry.Hypot(1, 1) === Math.SQRT2", "true"},
                      MarshallingRow{"negative_zero_result", "Object.is(Probe.Double(-0), -0)", "true"},
                      MarshallingRow{"static_host_error_context_returns", "Geometry.Point.StaticHostError(3)", "3"},
                      MarshallingRow{"emulated_getter", "new Geometry.Point(4, 2).EmulatedX", "4"},
                      MarshallingRow{"emulated_setter",
                                     "var p = new Geometry.Point(1, 2); p.EmulatedX = 5; p.X + ',' + p.EmulatedX",
                                     "5,5"},
                      MarshallingRow{"new_on_an_enumeration",
                                     "var e = new Geometry.Color(); typeof e + ' ' + (e instanceof Geometry.Color)",
                                     "object true"}),
    [](const ::testing::TestParamInfo<MarshallingRow>& info) { return std::string(info.param.name); });

// Like MarshallingRow, but the expected text is the exception's class and message as Run reports
// them.
struct ErrorRow {
  const char* name;
  const char* script;
  const char* error;
};

class WrongArgumentsTest : public GeometryTest, public ::testing::WithParamInterface<ErrorRow> {};

TEST_P(WrongArgumentsTest, GiveTheExceptionWithoutCallingOrCrashing) {
  // The census is global, so only the difference to this starting value says anything about the
  // row.
  const int constructedBefore = g_census.constructed;
  EXPECT_EQ(Run(GetParam().script), GetParam().error);
  // Only the receivers the rows make themselves were constructed.
  EXPECT_LE(g_census.constructed - constructedBefore, 2);
}

// Argument positions in the messages count from 0, so Hypot(1, {}) complains about argument 1. The
// offending value is shown as its script text, which is why a Float32Array of one element appears
// as 0. Null is refused for int and for references, and 1 for a pointer, although the conversion
// table lets 0 and 0.5 through as null. The rows with native exceptions show that these become
// script errors, with the exception's own text for known types and "unknown" for others.
INSTANTIATE_TEST_SUITE_P(
    Rows, WrongArgumentsTest,
    ::testing::Values(
        ErrorRow{"too_many", "Geometry.Hypot(1, 2, 3)",
                 "TypeError: double Hypot(double iA, double iB) too much parameters"},
        ErrorRow{"too_few", "Geometry.Hypot(1)", "TypeError: double Hypot(double iA, double iB) not enough parameters"},
        ErrorRow{"string_for_double", "Geometry.Hypot('a', 1)",
                 "TypeError: double Hypot(double iA, double iB) cannot convert argument 0 from a to double"},
        ErrorRow{
            "object_for_double", "Geometry.Hypot(1, {})",
            "TypeError: double Hypot(double iA, double iB) cannot convert argument 1 from [object Object] to double"},
        ErrorRow{"null_for_int", "Probe.Int(null)",
                 "TypeError: int Int(int v) cannot convert argument 0 from null to int32"},
        ErrorRow{"string_for_int_cell", "Probe.CellInt('5')",
                 "TypeError: int CellInt(int& v) cannot convert argument 0 from 5 to int32&"},
        ErrorRow{"one_for_pointer", "Probe.IsNullPoint(1)",
                 "TypeError: bool IsNullPoint(const Geometry::Point* p) cannot convert argument 0 from 1 to "
                 "Geometry::Point*"},
        ErrorRow{"number_for_text", "Probe.TextLength(5)",
                 "TypeError: int TextLength(const char* text) cannot convert argument 0 from 5 to char*"},
        ErrorRow{"float32_for_int8_array", "Probe.TakeInt8Array(new Float32Array(1))",
                 "TypeError: bool TakeInt8Array(ES::Int8Array* v) cannot convert argument 0 from 0 to ES::Int8Array*"},
        ErrorRow{"null_for_reference", "new Geometry.Point(0, 0).Distance(null)",
                 "TypeError: double Distance(const Geometry::Point& iOther) cannot convert argument 0 from null to "
                 "Geometry::Point&"},
        ErrorRow{"plain_object_for_class", "new Geometry.Point(0, 0).Distance({})",
                 "TypeError: double Distance(const Geometry::Point& iOther) cannot convert argument 0 from [object "
                 "Object] to Geometry::Point&"},
        ErrorRow{"unrelated_class", "new Geometry.Point(0, 0).Distance(new Geometry.Other())",
                 "TypeError: double Distance(const Geometry::Point& iOther) cannot convert argument 0 from [object "
                 "Object] to Geometry::Point&"},
        ErrorRow{"namespace_object_for_class", "new Geometry.Point(0, 0).Distance(Geometry)",
                 "TypeError: double Distance(const Geometry::Point& iOther) cannot convert argument 0 from [object "
                 "Object] to Geometry::Point&"},
        ErrorRow{"global_object_for_pointer", "new Geometry.Point(0, 0).DistanceTo(globalThis)",
                 "TypeError: double DistanceTo(const Geometry::Point* iOther) cannot convert argument 0 from [object "
                 "Object] to Geometry::Point*"},
        ErrorRow{"constructor_argument", "new Geometry.Point('x', 1)",
                 "TypeError: Geometry::Point* __newGeometry_Point(double iX, double iY) cannot convert argument 0 from "
                 "x to double"},
        ErrorRow{"constructor_without_new", "Geometry.Point(1, 2)",
                 "ReferenceError: Constructor Geometry::Point cannot be called as function"},
        ErrorRow{"method_with_new", "new (new Geometry.Point(1, 2).Scale)(2)",
                 "ReferenceError: Function void Scale(double iFactor) cannot be called as constructor"},
        ErrorRow{"function_with_new", "new Geometry.Hypot(1, 2)",
                 "ReferenceError: Function double Hypot(double iA, double iB) cannot be called as constructor"},
        ErrorRow{"method_on_other_receiver", "Geometry.Point.prototype.Scale.call({}, 2)",
                 "TypeError: Illegal invocation"},
        ErrorRow{"setter_wrong_type", "var p = new Geometry.Point(1, 2); p.X = 'a'",
                 "TypeError: Cannot convert argument 0 of type double"},
        ErrorRow{"indexed_write", "new Geometry.Point(1, 2)[0] = 5",
                 "Error: Native objects indexed setter not supported."},
        ErrorRow{"throwable_std_exception", "new Geometry.Point(1, 2).Throwing(0)",
                 "Error: C++ exception caught : out of range"},
        ErrorRow{"throwable_unknown", "new Geometry.Point(1, 2).Throwing(1)", "Error: C++ exception : unknown"},
        ErrorRow{"host_error", "new Geometry.Point(1, 2).HostError(2)", "Error: C++ exception caught : host refused"},
        ErrorRow{"unprotected_still_stopped", "new Geometry.Point(1, 2).Unprotected(0)",
                 "Error: C++ exception caught : out of range"},
        ErrorRow{"number_then_string", "Geometry.Hypot(1, 'b')",
                 "TypeError: double Hypot(double iA, double iB) cannot convert argument 1 from b to double"},
        ErrorRow{"constructor_number_then_string", "new Geometry.Point(1, 'y')",
                 "TypeError: Geometry::Point* __newGeometry_Point(double iX, double iY) cannot convert argument 1 from "
                 "y to double"},
        ErrorRow{"static_host_error", "Geometry.Point.StaticHostError(2)",
                 "Error: C++ exception caught : host refused"},
        ErrorRow{"static_host_error_std_exception", "Geometry.Point.StaticHostError(0)",
                 "Error: C++ exception caught : out of range"},
        ErrorRow{"static_host_error_unknown", "Geometry.Point.StaticHostError(1)", "Error: C++ exception : unknown"},
        ErrorRow{"emulated_setter_wrong_type", "var p = new Geometry.Point(1, 2); p.EmulatedX = 'a'",
                 "TypeError: Cannot convert argument 0 of type double"},
        ErrorRow{"emulated_getter_on_the_prototype", "Geometry.Point.prototype.EmulatedX",
                 "TypeError: Method EmulatedX called on incompatible receiver #<Point>"},
        ErrorRow{"enumeration_instance_for_class", "new Geometry.Point(0, 0).DistanceTo(new Geometry.Color())",
                 "TypeError: double DistanceTo(const Geometry::Point* iOther) cannot convert argument 0 from [object "
                 "Object] to Geometry::Point*"},
        ErrorRow{"enumeration_without_new", "Geometry.Color()",
                 "ReferenceError: Constructor Geometry::Color cannot be called as function"}),
    [](const ::testing::TestParamInfo<ErrorRow>& info) { return std::string(info.param.name); });

// The script sees no error when it writes Y: the old value 2 stays, and only the log tells that
// the write was ignored.
TEST_F(GeometryTest, ReadOnlyPropertyIgnoresWritesWithAWarning) {
  EXPECT_EQ(Run("var p = new Geometry.Point(1, 2); p.Y = 9; p.Y"), "2");
  EXPECT_TRUE(log.Has(8, "V8Binding", "Calling setter on read only property"));
}

TEST_F(GeometryTest, NativeObjectHandlesReadTheWrapper) {
  // The cast succeeds because the script value is a wrapper made by a declared constructor.
  ES::NativeObject point = ES::NativeObject::Cast(Eval("new Geometry.Point(1, 2)"));
  ASSERT_TRUE(point.IsValued());
  ASSERT_NE(point.GetInstance(), nullptr);
  // GetInstance returns an untyped pointer. The static_cast is right only because the script is
  // known to have built a Geometry.Point.
  EXPECT_DOUBLE_EQ(static_cast<Point*>(point.GetInstance())->GetY(), 2.0);
  ASSERT_NE(point.GetKernelType(), nullptr);
  EXPECT_STREQ(point.GetKernelType()->GetCompleteName(), "Geometry::Point");
  EXPECT_EQ(Text(point.GetType().GetCompleteName()), "Geometry::Point");
  EXPECT_EQ(point.GetType().GetWorld(), world);

  // A plain object is refused, but the resulting handle still knows its world.
  ES::NativeObject plain = ES::NativeObject::Cast(Eval("({})"));
  EXPECT_FALSE(plain.IsValued());
  EXPECT_EQ(plain.GetWorld(), world);

  // The global object has the layout but wraps nothing.
  ES::NativeObject global = ES::NativeObject::Cast(Eval("globalThis"));
  // Being valued is therefore no promise of an instance: code that uses GetInstance or
  // GetKernelType must check for null as well.
  EXPECT_TRUE(global.IsValued());
  EXPECT_EQ(global.GetInstance(), nullptr);
  EXPECT_EQ(global.GetKernelType(), nullptr);
  EXPECT_FALSE(global.GetType().IsValued());
}

TEST_F(GeometryTest, NewOnAnEnumerationWrapsNothing) {
  // The engine keeps the receiver of a construction whose callback answered a number.
  ES::NativeObject made = ES::NativeObject::Cast(Eval("new Geometry.Style()"));
  // As with the global object, the handle is valued while instance and type are null.
  ASSERT_TRUE(made.IsValued());
  EXPECT_EQ(made.GetInstance(), nullptr);
  EXPECT_EQ(made.GetKernelType(), nullptr);
}

TEST_F(GeometryTest, EnumerationsAndFlagSetsWithoutValuesRefuseNew) {
  ES::Binder* binder = world->GetBinder();
  ES::Namespace geometry = binder->GetNamespace("Geometry");
  ES::Enum nothing = binder->RegisterEnum(geometry, "Nothing");
  ES::Flag none = binder->RegisterFlag(geometry, "None");
  // Both types are sealed without a single member, which is allowed. The refusal comes only when a
  // script uses new.
  ASSERT_TRUE(nothing.Seal());
  ASSERT_TRUE(none.Seal());
  // The new types are sealed first and the namespace is committed afterwards, before any script
  // refers to them.
  ASSERT_TRUE(geometry.Commit());
  EXPECT_EQ(Run("new Geometry.Nothing()"), "TypeError: Enum type Geometry::Nothing has no values");
  EXPECT_EQ(Run("new Geometry.None()"), "TypeError: Flag type Geometry::None has no values");
}

// A class whose generic method hands back a new value handle, or null without arguments.
class Box {
 public:
  // The caller receives a handle allocated with new and has to release it; without arguments there
  // is nothing to release.
  ES::Value* First(const ES::Array& parameters) {
    if (parameters.Length() == 0) return nullptr;
    return new ES::Value(parameters.Get(0u));
  }
};
Box* NewBox() { return new Box(); }
// The destructor receives the instance as bytes, so it has to be cast back to the type NewBox
// created before it is deleted.
void DeleteBox(unsigned char* box) { delete reinterpret_cast<Box*>(box); }
// Counts the calls of DeleteFirst. It is global because a plain function pointer carries no state,
// and each row resets it.
int g_firstsDeleted = 0;
// Releases what Box::First allocated. The cast back is needed because deleting through a void
// pointer is undefined.
void DeleteFirst(void* value) {
  ++g_firstsDeleted;
  delete static_cast<ES::Value*>(value);
}

// Generic methods are declared the way their text is written; the class interface keeps that
// form for the binder's own declarations.
class GenericClass : public ES::Class {
 public:
  // Copies the handle, so declarations made through this object land in the class that was
  // registered.
  explicit GenericClass(const ES::Class& base) : ES::Class(base) {}
  using ES::Class::AddGenericMethod;
};

TEST_F(GeometryTest, AGenericMethodReturnsThroughItsReturnValueDestructor) {
  ES::Binder* binder = world->GetBinder();
  ES::Namespace geometry = binder->GetNamespace("Geometry");
  // The binder returns a plain class handle; wrapping it gives access to AddGenericMethod.
  GenericClass box(binder->RegisterClass(geometry, "Box", ES::Class()));
  ASSERT_TRUE(box.SetConstructor(NewBox));
  ASSERT_TRUE(box.SetDestructor(DeleteBox));
  // A generic method is declared without a parameter list, and the native side gets all script
  // arguments in one array.
  ES::Signature first = box.AddGenericMethod("First", &Box::First);
  ASSERT_TRUE(first.IsValued());
  // The destructor is attached while the class is still open; Seal and then Commit follow once
  // everything is declared.
  ASSERT_TRUE(first.SetReturnValueDestructor(DeleteFirst));
  ASSERT_TRUE(box.Seal());
  ASSERT_TRUE(geometry.Commit());

  struct Row {
    const char* script;
    const char* result;
    int deleted;
  };
  // The last column counts released handles: one for each value returned, none for a null result,
  // and none when new is refused before the method runs. In the second row x is still readable
  // after the release, because only the native handle is deleted and the script object lives on.
  const Row rows[] = {
      {"new Geometry.Box().First('a', 2)", "a", 1},
      {"new Geometry.Box().First({ x: 3 }).x", "3", 1},
      {"String(new Geometry.Box().First())", "null", 0},
      {"new (new Geometry.Box().First)(1)",
       "ReferenceError: Function ES::Value* First(const ES::Array& iParams) cannot be "
       "called as constructor",
       0},
  };
  for (const Row& row : rows) {
    // Reset for every row, so that each count belongs to one script alone.
    g_firstsDeleted = 0;
    EXPECT_EQ(Run(row.script), row.result) << row.script;
    EXPECT_EQ(g_firstsDeleted, row.deleted) << row.script;
  }
}

// Counts the instances released by DeleteWrapped; the test below sets it back to 0 before use.
int g_wrappedDeleted = 0;
void DeleteWrapped(void* point) {
  ++g_wrappedDeleted;
  delete static_cast<Point*>(point);
}

// An instance wrapped with a deleter is released when the collector takes its wrapper. One wrapped
// without a deleter stays with the host.
TEST_F(GeometryTest, WrappedInstancesBelongToTheScriptHeap) {
  g_wrappedDeleted = 0;
  // The test never deletes this itself: the wrapper made next takes it over, and a second delete
  // would free it twice.
  Point* native = new Point(3, 4);
  {
    ES::NativeObject wrapped = ES::NativeObject::New(world, "Geometry::Point", native, DeleteWrapped);
    ASSERT_TRUE(wrapped.IsValued());
    EXPECT_EQ(wrapped.GetInstance(), native);
    world->GetGlobal().Set("wrapped", wrapped);
    EXPECT_EQ(Run("wrapped instanceof Geometry.Point && wrapped.Distance(new Geometry.Point(0, 0))"), "5");
    // Drops the script's reference, and the end of the block drops the native handle. Both must be
    // gone before the collection, or the wrapper would stay alive.
    Eval("wrapped = undefined");
  }
  universe->CollectGarbage();
  // Exactly one release: neither forgotten nor repeated.
  EXPECT_EQ(g_wrappedDeleted, 1);

  // This instance lives on the stack, so a deleter must never run on it. The last line of the test
  // checks that the count has stayed at 1.
  Point kept(1, 1);
  // With an unknown type name nothing is wrapped, and the deleter must not be called for the
  // rejected instance.
  EXPECT_FALSE(ES::NativeObject::New(world, "Geometry::Nothing", &kept, DeleteWrapped).IsValued());
  ES::Class pointClass = ES::Class::Cast(world->GetBinder()->GetType("Geometry::Point"));
  // A class handle can stand in for the type name. The null deleter leaves ownership with the
  // host.
  ES::NativeObject byClass = ES::NativeObject::New(world, pointClass, &kept, nullptr);
  EXPECT_EQ(byClass.GetInstance(), &kept);
  EXPECT_EQ(Text(byClass.GetType().GetName()), "Point");
  ES::NativeObject hostOwned = ES::NativeObject::New(world, "Geometry::Point", &kept, nullptr);
  EXPECT_EQ(hostOwned.GetInstance(), &kept);
  EXPECT_EQ(g_wrappedDeleted, 1);
}

// The bytes a script must never make the constructor wrap.
unsigned char g_forgeTarget[64];

// A host binding written against raw V8 that lets an External reach scripts.
void HandOutExternal(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // An External carries a raw address, here that of the watched bytes.
  info.GetReturnValue().Set(v8::External::New(info.GetIsolate(), g_forgeTarget));
}

// Scripts see no External of the layer, and no External of any origin makes the constructor wrap
// an address: only native code wraps instances.
TEST_F(GeometryTest, ScriptsCannotForgeNativeObjects) {
  ES::ArrayBuffer buffer = ES::ArrayBuffer::New(world, 64);
  buffer.Externalize();
  // The address of the buffer's storage, kept so that the test can compare it with wrapped
  // instances and watch its contents.
  unsigned char* bytes = static_cast<unsigned char*>(buffer.GetData());
  ASSERT_NE(bytes, nullptr);
  world->GetGlobal().Set("buf", buffer);
  {
    // Raw V8 access needs the locker first, then the isolate scope, then the handle scope. The
    // block releases them in reverse order before the scripts below run.
    v8::Isolate* isolate = Isolate();
    v8::Locker locker(isolate);
    v8::Isolate::Scope entered(isolate);
    v8::HandleScope handles(isolate);
    ES::Value shown = Eval("buf.__ArrayBufferData");
    ASSERT_TRUE(shown.IsValued());
    // Whatever the property yields, it must not be an External, since that would hand the address
    // to scripts.
    EXPECT_FALSE(shown.GetInternalValue()->Get(isolate)->IsExternal()) << "the hidden property holds no External";
  }
  InstallNative(world, "handOut", HandOutExternal);
  // Both targets start from zero, so any byte that differs later has been written through a
  // wrongly wrapped address.
  std::memset(g_forgeTarget, 0, sizeof g_forgeTarget);

  // Pairs a script expression with the address it must not end up wrapping.
  struct Row {
    const char* script;
    const void* target;
  };
  // The values are tried as one and as two arguments, and once through Reflect.construct, which
  // reaches the constructor without the new operator.
  const Row rows[] = {
      {"new Geometry.Point(buf.__ArrayBufferData)", bytes},
      {"new Geometry.Point(buf.__ArrayBufferData, buf.__ArrayBufferData)", bytes},
      {"new Geometry.Point(handOut())", g_forgeTarget},
      {"new Geometry.Point(handOut(), handOut())", g_forgeTarget},
      {"Reflect.construct(Geometry.Point, [handOut()])", g_forgeTarget},
  };
  for (const Row& row : rows) {
    std::memset(bytes, 0, 64);
    // Writing X = 1.5 would leave non-zero bytes in the target if its address had been wrapped.
    // The script swallows exceptions, because refusing the construction is a correct outcome too.
    Eval(std::string("var forged; try { forged = ") + row.script + "; forged.X = 1.5; } catch (e) {}");
    ES::NativeObject forged = ES::NativeObject::Cast(Eval("forged"));
    // Covers both outcomes: after an exception the variable is undefined and the cast is empty;
    // otherwise the instance must be somewhere else.
    if (forged.IsValued()) {
      EXPECT_NE(forged.GetInstance(), row.target) << row.script;
    }
    // Both areas are checked for every row, whichever of them the script was given.
    for (size_t i = 0; i < 64; ++i) {
      ASSERT_EQ(bytes[i], 0) << row.script;
      ASSERT_EQ(g_forgeTarget[i], 0) << row.script;
    }
    // A repeated var does not reset a global variable, so without this line a row that throws
    // would find the object of the row before.
    Eval("forged = undefined");
    universe->CollectGarbage();
  }
  // An ordinary construction must still work after all the refused ones.
  EXPECT_EQ(Run("new Geometry.Point(3, 4).Distance(new Geometry.Point(0, 0))"), "5") << "construction as before";
}

TEST_F(GeometryTest, NativeFunctionsCarryTheirSignature) {
  // The cast turns a script function into a handle from which its declared signature can be read.
  ES::NativeFunction hypot = ES::NativeFunction::Cast(Eval("Geometry.Hypot"));
  ASSERT_TRUE(hypot.IsValued());
  ASSERT_NE(hypot.GetKernelSignature(), nullptr);
  EXPECT_STREQ(hypot.GetKernelSignature()->GetName(), "Hypot");
  EXPECT_EQ(Text(hypot.GetSignature().GetName()), "Hypot");
  EXPECT_TRUE(Eval("Geometry.Point.prototype.Distance").IsNativeFunction());

  // A function written in script has no signature and is refused. Here the result has no world
  // either, unlike a refused NativeObject cast.
  ES::NativeFunction script = ES::NativeFunction::Cast(Eval("(function () {})"));
  EXPECT_FALSE(script.IsValued());
  EXPECT_EQ(script.GetWorld(), nullptr);

  ES::NativeFunction copy;
  // The copy refers to the same kernel signature, and both ways of asking for it must agree.
  copy = hypot;
  EXPECT_EQ(copy.GetKernelSignature(), hypot.GetKernelSignature());
  EXPECT_EQ(copy.GetSignature().GetKernelSignature(), hypot.GetKernelSignature());
  // Clearing the copy empties its signature as well, so GetSignature gives an unvalued handle and
  // not a stale one.
  copy.Clear();
  EXPECT_EQ(copy.GetKernelSignature(), nullptr);
  EXPECT_FALSE(copy.GetSignature().IsValued());
}

// Members are constructors only so that their callback can refuse `new`: they share one plain
// prototype object rather than each making its own.
TEST_F(GeometryTest, MembersShareOnePlainPrototype) {
  // A method and a namespace function are compared, which shows that the sharing reaches across
  // owners.
  EXPECT_EQ(Run("Geometry.Point.prototype.Scale.prototype === Geometry.Hypot.prototype"), "true");
  EXPECT_EQ(Run("Object.getPrototypeOf(Geometry.Hypot.prototype) === Object.prototype"), "true");
  // The shared object must not be the class's own prototype, or members added there would show up
  // on every function.
  EXPECT_EQ(Run("Geometry.Point.prototype.Scale.prototype === Geometry.Point.prototype"), "false");
  // Sharing the prototype must not make members constructible: new is still refused.
  EXPECT_EQ(Run("try { new Geometry.Hypot(1, 2); } catch (e) { e.name }"), "ReferenceError");
}

TEST_F(GeometryTest, GenericFunctionsReceiveAllArguments) {
  // Declared through the kernel the way the generic form is written, in the world's context.
  ES::Namespace probe = world->GetBinder()->GetNamespace("Probe");
  // The kernel context is offered by the V8 world only. The static_cast is unchecked and relies on
  // the fixture's world being one.
  Quarn::qnTypeManager* types = Quarn::qnTypeManager::Instance(static_cast<ES::V8World*>(world)->GetKernelContext());
  // Declaring through the type manager bypasses the class interface, so the signature text has to
  // spell out the generic form itself.
  Quarn::qnSignature* count =
      types->DeclareCFunction("ES::Value* Count(const ES::Array& iParams)", MakeList,
                              Quarn::qnFunctionPtr::kFunctionCall, probe.GetKernelType(), 0xFFFFFF);
  ASSERT_NE(count, nullptr);
  // The returned handle goes back to the native side once its value was taken.
  ASSERT_TRUE(ES::Signature(world, count).SetReturnValueDestructor(DeleteValue));
  // The function was added to an existing namespace, so a commit is needed before scripts can call
  // it.
  ASSERT_TRUE(probe.Commit());
  // Four arguments of different kinds, null among them, all arrive: the count is 4.
  EXPECT_EQ(Run("Probe.Count(1, 'a', {}, null)"), "4");
}

// Whether the handle a value-class parameter received is of the declared class.
template <class Handle>
bool IsHandleOf(Handle* value) {
  // Casting Handle to itself would be settled at compile time. Going down from the ES::Value base
  // forces a run-time check of the object's real class. A null handle gives false.
  return value && dynamic_cast<Handle*>(static_cast<ES::Value*>(value)) != nullptr;
}
template <class Handle>
bool IsReferenceOf(Handle& value) {
  // Reuses the pointer check for parameters declared as references.
  return IsHandleOf(&value);
}
// Clears through the handle's own method, then answers 1 if the handle really is of the map class.
// The rows below read both effects.
int ClearMap(ES::Map& map) {
  map.Clear();
  return IsHandleOf(&map) ? 1 : 0;
}
// The same for sets.
int ClearSet(ES::Set& set) {
  set.Clear();
  return IsHandleOf(&set) ? 1 : 0;
}
// Answers -1 for a null handle, so that a missing date is told apart from the numbers used below.
double DateNumber(ES::Date* date) { return date ? date->NumberValue() : -1; }

// The handle passed to a native function must have the class named in its declaration, even if the
// script value is of another kind. Otherwise calls such as Clear would run on the wrong class.
TEST_F(GeometryTest, ValueClassParametersGetAHandleOfTheDeclaredClass) {
  ES::Namespace kinds = world->GetBinder()->RegisterNamespace("Kinds");
  // The declaration text and the template argument must name the same class, because the text
  // decides which handle is built and the template checks it. The same holds for the functions
  // that follow.
  ASSERT_TRUE(kinds.AddFunction("bool", "Date", IsHandleOf<ES::Date>, "ES::Date* v").IsValued());
  ASSERT_TRUE(kinds.AddFunction("bool", "Array", IsReferenceOf<ES::Array>, "const ES::Array& v").IsValued());
  ASSERT_TRUE(kinds.AddFunction("bool", "Map", IsReferenceOf<ES::Map>, "ES::Map& v").IsValued());
  ASSERT_TRUE(kinds.AddFunction("bool", "Set", IsHandleOf<ES::Set>, "ES::Set* v").IsValued());
  ASSERT_TRUE(kinds.AddFunction("bool", "Function", IsHandleOf<ES::Function>, "ES::Function* v").IsValued());
  ASSERT_TRUE(kinds.AddFunction("bool", "Object", IsHandleOf<ES::Object>, "ES::Object* v").IsValued());
  ASSERT_TRUE(kinds.AddFunction("bool", "Native", IsHandleOf<ES::NativeObject>, "ES::NativeObject* v").IsValued());
  ASSERT_TRUE(kinds.AddFunction("int", "ClearMap", ClearMap, "ES::Map& v").IsValued());
  ASSERT_TRUE(kinds.AddFunction("int", "ClearSet", ClearSet, "ES::Set& v").IsValued());
  ASSERT_TRUE(kinds.AddFunction("double", "DateNumber", DateNumber, "ES::Date* v").IsValued());
  // Committed once, after all functions have been added, so that the scripts below can find them.
  ASSERT_TRUE(kinds.Commit());
  struct Row {
    const char* script;
    const char* result;
  };
  // Several rows pass a value that is not of the declared kind, such as a plain object for a map,
  // and still expect true: the check concerns the handle's class, not the value's. The ClearMap
  // and ClearSet rows print the function's answer and then the state left behind, so "1 0" means
  // right class and emptied, "1 1" right class and untouched. A number for a set pointer is
  // refused before the native function is called.
  const Row rows[] = {
      {"Kinds.Date(new Date(5))", "true"},
      // The edge list lets a plain object pass for a date: as a date handle, whose own checks answer.
      {"Kinds.Date({})", "true"},
      {"Kinds.DateNumber({ valueOf() { return 7; } })", "7"},
      {"Kinds.Array([1, 2])", "true"},
      {"Kinds.Map(new Map())", "true"},
      {"Kinds.Map({})", "true"},
      {"Kinds.Set(new Set([1]))", "true"},
      {"Kinds.Function(function () {})", "true"},
      {"Kinds.Object(new Map())", "true"},
      {"Kinds.Native(new Geometry.Point(1, 2))", "true"},
      // A real map or set is emptied by its handle's own Clear.
      {"var m = new Map([[1, 2], [3, 4]]); Kinds.ClearMap(m) + ' ' + m.size", "1 0"},
      {"var s = new Set([1, 2, 3]); Kinds.ClearSet(s) + ' ' + s.size", "1 0"},
      // A plain object for a map reference: the map handle's kind check leaves it as it is.
      {"var o = { a: 1 }; Kinds.ClearMap(o) + ' ' + o.a", "1 1"},
      {"Kinds.Set(5)", "TypeError: bool Set(ES::Set* v) cannot convert argument 0 from 5 to ES::Set*"},
  };
  // The script is added to the message, since all rows share this one line.
  for (const Row& row : rows) EXPECT_EQ(Run(row.script), row.result) << row.script;
}

}  // namespace
}  // namespace EST
