// The typed declarations of ES/Declare.h beside the text declarations they stand for: the same
// classes declared both ways give equal kernel declarations, the same script results and the
// same errors, and the typed form's own refusals at run time.
#include <cstdint>
#include <stdexcept>

#include "DeclarationsTest.h"

namespace EST {
namespace {

// Scripts see these as plain numbers, so EchoShade() with its default kDark answers 2. DeclareText
// repeats 1 and 2 by hand; a change here has to be made there too.
enum class Shade { kLight = 1, kDark = 2 };
// The unsigned underlying type lets kHigh use the top bit. The TypeScript text prints that value
// as -2147483648, the same 32 bits read as signed.
enum Mask : unsigned int { kFirst = 1, kSecond = 2, kHigh = 0x80000000u };

// Raised by Box's two-argument constructor and lowered by its destructor. It is one count for the
// whole process, so boxes made by scripts of either world add to it for as long as those objects
// live.
int g_liveBoxes = 0;

class Box {
 public:
  Box(double width, double height) : width_(width), height_(height) { ++g_liveBoxes; }
  // Being virtual, it lets a Crate be deleted through a Box pointer, as ReleaseBox and the
  // hand-written result destructors may do, with the count still going down by one.
  virtual ~Box() { --g_liveBoxes; }

  double Area() const { return width_ * height_; }
  virtual double Weight() const { return Area() * 2; }
  void Resize(double width, double height) {
    width_ = width;
    height_ = height;
  }
  // Both overloads change the width and return the new value. They are published under different
  // script names, Grow and Step, which shows which one was picked: width 2 grown by 1.5 gives 3,
  // stepped by 3 gives 5.
  double Grow(double factor) { return width_ *= factor; }
  double Grow(int steps) { return width_ += steps; }
  // Three parameters of which the last two get defaults in the declarations: Weighted(2) is 2 *
  // 0.5 * 1 = 1, and Weighted(2, 3, true) is 2 * 3 * 2 = 12.
  double Weighted(double value, double weight, bool twice) const { return value * weight * (twice ? 2 : 1); }
  bool Fits(const Box& other) const { return width_ <= other.width_ && height_ <= other.height_; }
  // Null is accepted and answers this box, and so does a tie in area. The result is one of the two
  // existing boxes and not a new one, so its declaration carries no result destructor, unlike
  // Unit's.
  Box* Larger(Box* other) { return !other || Area() >= other->Area() ? this : other; }
  // Published as "Instances" beside the static CountBoxes, which gets the same script name, so one
  // name has to lead to both an instance and a static method.
  int Instances() const { return g_liveBoxes; }
  static int CountBoxes() { return g_liveBoxes; }
  // The caller owns the new box. Each declaration of this function therefore names a way to delete
  // the result, or the box would leak.
  static Box* Unit() { return new Box(1, 1); }
  const char* Label() const { return "box"; }
  // Counts the bytes of the converted text up to its terminating zero, which equals the character
  // count for a plain text such as 'hello', 5.
  int Measure(const ES::String& text) const { return static_cast<int>(std::strlen(text.Value().ConvertToChar())); }
  unsigned int Items(const ES::Array& items) const { return items.Length(); }
  void Tag(const char*) {}
  // Tests the kSecond bit alone: the declared default 2 gives true, while First gives 1 & 2 = 0
  // and so false.
  bool Has(Mask mask) const { return (mask & kSecond) != 0; }
  Shade GetShade() const { return shade_; }
  void SetShade(Shade shade) { shade_ = shade; }
  double GetWidth() const { return width_; }
  // Declared throwable, so the C++ exception reaches the script as an Error whose message ends in
  // "boom".
  void Fail() { throw std::runtime_error("boom"); }
  // Hands its argument straight back, so the script result shows what the conversion to N did to
  // the number. With int8_t, 300 comes back as 44, which is 300 - 256.
  template <class N>
  N Echo(N value) const {
    return value;
  }

  // The sides are public because the free functions Perimeter, BoxHeight and SetBoxHeight, which
  // stand in for members, read and write them directly.
  double width_;
  double height_;
  Shade shade_ = Shade::kLight;
};

// Box is its sole base and so lies at the start of the object, which the typed form demands of a
// declared parent.
class Crate : public Box {
 public:
  explicit Crate(double side) : Box(side, side) {}
  int Slots() const { return static_cast<int>(Area()); }
};

// Abstract, and declared without a constructor: scripts that try new Geo.Shape() get a
// ReferenceError, and the TypeScript text shows a protected constructor.
class Shape {
 public:
  virtual ~Shape() {}
  virtual double Corners() const = 0;
};

// Published as an emulated method: the script's this arrives as the box parameter, so scripts pass
// no argument. A 2 by 3 box gives 2 * (2 + 3) = 10.
double Perimeter(const Box& box) { return 2 * (box.width_ + box.height_); }
// Getter of the Height property, with SetBoxHeight as its setter. Both are free functions taking
// the box first, so the property works without any accessor members in Box.
double BoxHeight(Box& box) { return box.height_; }
void SetBoxHeight(Box& box, double height) { box.height_ = height; }
int Add(int a, int b) { return a + b; }
// A single const ES::Array& parameter receives the whole argument list, so a call with 1, 'a' and
// {} gives 3. The new value is made in the array's world, and the declaration has it deleted after
// the call.
ES::Value* CountArguments(const ES::Array& arguments) {
  return ES::Integer::NewPtr(arguments.GetWorld(), arguments.Length());
}
int Answer() { return 42; }
// Result destructors take an untyped pointer, so the cast back to Box* is needed for the right
// destructor to run. It must only be given pointers that started out as Box*.
void ReleaseBox(void* box) { delete static_cast<Box*>(box); }

// Enums come before Box, whose signatures use them, and Box before Crate, whose parent it is. A
// class has to be declared before a signature may name it, but it need not be sealed yet: Box's
// own methods already take and return Box.
void DeclareTyped(ES::Binder* binder) {
  ES::NamespaceDeclaration geo = ES::DeclareNamespace(binder, "Geo");
  EXPECT_TRUE(
      ES::DeclareEnum<Shade>(binder, geo, "Shade").Value("Light", Shade::kLight).Value("Dark", Shade::kDark).Seal());
  EXPECT_TRUE(ES::DeclareFlag<Mask>(binder, geo, "Mask")
                  .Value("First", kFirst)
                  .Value("Second", kSecond)
                  .Value("High", kHigh)
                  .Seal());
  // The extra parentheses keep the comma in Constructor<double, double> from splitting the macro's
  // argument. Types come from the C++ signatures; the strings only name parameters, and one left
  // unnamed, as in Step or Tag, becomes iArg0.
  EXPECT_TRUE((ES::Declare<Box>(binder, geo, "Box")
                   .Constructor<double, double>("iWidth", ES::Arg("iHeight") = 1.0, ES::Throwable)
                   .Method("Area", &Box::Area)
                   .Method("Weight", &Box::Weight, ES::Virtual)
                   .Method("Resize", &Box::Resize, "iWidth", "iHeight")
                   .Method("Grow", ES::Overload<double>(&Box::Grow), "iFactor")
                   .Method("Step", ES::Overload<int>(&Box::Grow))
                   .Method("Weighted", &Box::Weighted, "iValue", ES::Arg("iWeight") = 0.5, ES::Arg("iTwice") = false)
                   .Method("Fits", &Box::Fits, "iOther")
                   .Method("Larger", &Box::Larger, "iOther")
                   .Method("Instances", &Box::Instances)
                   .Method("Instances", &Box::CountBoxes)
                   .Method("Unit", &Box::Unit, ES::DeleteResult)
                   .Method("Spare", &Box::Unit, ES::ResultDestructor(ReleaseBox))
                   .Method("Label", &Box::Label)
                   .Method("Measure", &Box::Measure, "iText")
                   .Method("Items", &Box::Items, "iItems")
                   .Method("Tag", &Box::Tag)
                   .Method("Has", &Box::Has, ES::Arg("iMask") = kSecond)
                   .Method("Fail", &Box::Fail, ES::Throwable)
                   .Method("EchoI8", &Box::Echo<int8_t>)
                   .Method("EchoU8", &Box::Echo<uint8_t>)
                   .Method("EchoI16", &Box::Echo<int16_t>)
                   .Method("EchoU16", &Box::Echo<uint16_t>)
                   .Method("EchoI32", &Box::Echo<int32_t>)
                   .Method("EchoU32", &Box::Echo<uint32_t>)
                   .Method("EchoI64", &Box::Echo<int64_t>)
                   .Method("EchoU64", &Box::Echo<uint64_t>)
                   .Method("EchoLong", &Box::Echo<long>)
                   .Method("EchoFloat", &Box::Echo<float>)
                   .Method("EchoBool", &Box::Echo<bool>)
                   .Method("EchoShade", &Box::Echo<Shade>, ES::Arg("iShade") = Shade::kDark)
                   .Emulated("Perimeter", &Perimeter)
                   .Property("Shade", &Box::GetShade, &Box::SetShade)
                   .Property("Width", &Box::GetWidth)
                   .Property("Height", &BoxHeight, &SetBoxHeight)
                   .Seal()));
  // Naming Box as the second template argument makes it the parent, so scripts can call Area on a
  // Crate and pass a Crate where a Box is wanted.
  EXPECT_TRUE((ES::Declare<Crate, Box>(binder, geo, "Crate")
                   .Constructor<double>("iSide")
                   .Property("Slots", &Crate::Slots)
                   .Seal()));
  EXPECT_TRUE(ES::Declare<Shape>(binder, geo, "Shape").Method("Corners", &Shape::Corners, ES::PureVirtual).Seal());
  // Functions are collected on the namespace and reach scripts with Commit; until then they stay
  // pending, as the last test shows. The default for iB makes Add(1) answer 11.
  EXPECT_TRUE(geo.Function("Add", &Add, "iA", ES::Arg("iB") = 10)
                  .Function("CountArguments", &CountArguments, ES::DeleteResult)
                  .Commit());
  EXPECT_TRUE(ES::DeclareGlobal(binder).Function("TypedAnswer", &Answer).Commit());
}

// The same declarations as text, as a host writes them by hand.
void DeclareText(ES::Binder* binder) {
  // Keep this list in step with DeclareTyped: names, defaults, kinds and result destructors are
  // compared by the first test, so a change made to one side alone makes it fail.
  ES::Namespace geo = binder->RegisterNamespace("Geo");
  ES::Enum shade = binder->RegisterEnum(geo, "Shade");
  shade.AddMember("Light", 1);
  shade.AddMember("Dark", 2);
  EXPECT_TRUE(shade.Seal());
  ES::Flag mask = binder->RegisterFlag(geo, "Mask");
  mask.AddMember("First", 1);
  mask.AddMember("Second", 2);
  mask.AddMember("High", 0x80000000u);
  EXPECT_TRUE(mask.Seal());

  // The empty ES::Class() in the parent's place says that Box has no parent.
  ES::Class box = binder->RegisterClass(geo, "Box", ES::Class());
  // The text form has to be told the object size by hand. Details prints it, so a size that
  // differs from the typed form's shows up in the comparison.
  box.SetSize(sizeof(Box));
  using Kind = ES::Class;
  // The plus sign turns a lambda without captures into a plain function pointer, from which a
  // signature can be taken. The lambda allocates the object, and the destructor set below deletes
  // it.
  box.SetConstructor(
      +[](double width, double height) { return new Box(width, height); }, "double iWidth", "double iHeight = 1.0");
  // Stands for the ES::Throwable that the typed constructor is given. It shows as the first digit
  // of the flags Details prints.
  box.GetConstructor().SetThrowable(true);
  // The instance arrives as raw bytes, so it must be cast back to the class before delete;
  // otherwise ~Box would not run and the live count would stay too high.
  box.SetDestructor(+[](unsigned char* instance) { delete reinterpret_cast<Box*>(instance); });
  box.AddMethod("double", "Area", &Box::Area, Kind::kNormal);
  box.AddMethod("double", "Weight", &Box::Weight, Kind::kVirtual);
  box.AddMethod("void", "Resize", &Box::Resize, "double iWidth", "double iHeight", Kind::kNormal);
  // Grow is overloaded, so the address needs a cast to choose one of the two. ES::Overload does
  // this in the typed form.
  box.AddMethod("double", "Grow", static_cast<double (Box::*)(double)>(&Box::Grow), "double iFactor", Kind::kNormal);
  // The parameter has no name in the typed declaration, so the text has to spell iArg0, the name
  // the typed form gives the first unnamed parameter.
  box.AddMethod("double", "Step", static_cast<double (Box::*)(int)>(&Box::Grow), "int32 iArg0", Kind::kNormal);
  box.AddMethod("double", "Weighted", &Box::Weighted, "double iValue", "double iWeight = 0.5", "bool iTwice = false",
                Kind::kNormal);
  box.AddMethod("bool", "Fits", &Box::Fits, "const Geo::Box& iOther", Kind::kNormal);
  box.AddMethod("Geo::Box*", "Larger", &Box::Larger, "Geo::Box* iOther", Kind::kNormal);
  box.AddMethod("int32", "Instances", &Box::Instances, Kind::kNormal);
  box.AddMethod("int32", "Instances", &Box::CountBoxes, Kind::kStatic);
  // Unit returns a new box, so the call needs a way to delete it. This lambda is the hand-written
  // counterpart of ES::DeleteResult.
  box.AddMethod("Geo::Box*", "Unit", &Box::Unit, Kind::kStatic).SetReturnValueDestructor(+[](void* instance) {
    delete static_cast<Box*>(instance);
  });
  box.AddMethod("Geo::Box*", "Spare", &Box::Unit, Kind::kStatic).SetReturnValueDestructor(ReleaseBox);
  box.AddMethod("const char*", "Label", &Box::Label, Kind::kNormal);
  box.AddMethod("int32", "Measure", &Box::Measure, "const ES::String& iText", Kind::kNormal);
  box.AddMethod("uint32", "Items", &Box::Items, "const ES::Array& iItems", Kind::kNormal);
  box.AddMethod("void", "Tag", &Box::Tag, "const char* iArg0", Kind::kNormal);
  // The default is written as the number 2, the value of kSecond, which is also how the typed form
  // writes an enum default.
  box.AddMethod("bool", "Has", &Box::Has, "Geo::Mask iMask = 2", Kind::kNormal);
  box.AddMethod("void", "Fail", &Box::Fail, Kind::kNormal).SetThrowable(true);
  box.AddMethod("int8", "EchoI8", &Box::Echo<int8_t>, "int8 iArg0", Kind::kNormal);
  box.AddMethod("uint8", "EchoU8", &Box::Echo<uint8_t>, "uint8 iArg0", Kind::kNormal);
  box.AddMethod("int16", "EchoI16", &Box::Echo<int16_t>, "int16 iArg0", Kind::kNormal);
  box.AddMethod("uint16", "EchoU16", &Box::Echo<uint16_t>, "uint16 iArg0", Kind::kNormal);
  box.AddMethod("int32", "EchoI32", &Box::Echo<int32_t>, "int32 iArg0", Kind::kNormal);
  box.AddMethod("uint32", "EchoU32", &Box::Echo<uint32_t>, "uint32 iArg0", Kind::kNormal);
  box.AddMethod("int64", "EchoI64", &Box::Echo<int64_t>, "int64 iArg0", Kind::kNormal);
  box.AddMethod("uint64", "EchoU64", &Box::Echo<uint64_t>, "uint64 iArg0", Kind::kNormal);
  // A C++ long is published as int64, which needs a platform whose long has 64 bits. The script
  // row with -5000000000 would not come back whole from a 32-bit one.
  box.AddMethod("int64", "EchoLong", &Box::Echo<long>, "int64 iArg0", Kind::kNormal);
  box.AddMethod("float", "EchoFloat", &Box::Echo<float>, "float iArg0", Kind::kNormal);
  box.AddMethod("bool", "EchoBool", &Box::Echo<bool>, "bool iArg0", Kind::kNormal);
  box.AddMethod("Geo::Shade", "EchoShade", &Box::Echo<Shade>, "Geo::Shade iShade = 2", Kind::kNormal);
  // An emulated method spells out its receiver as the first parameter. The name iThis has to match
  // the one the typed form writes by itself.
  box.AddMethod("double", "Perimeter", &Perimeter, "const Geo::Box& iThis", Kind::kEmulated);
  box.AddProperty("Shade", "Geo::Shade", &Box::GetShade, &Box::SetShade, Kind::kNormal, Kind::kNormal);
  // An empty function pointer in the setter's place makes the property read-only; the typed form
  // just leaves the setter out. Assigning to Width from a script changes nothing and raises no
  // error.
  box.AddProperty("Width", "double", &Box::GetWidth, Quarn::qnFunctionPtr(), Kind::kNormal, Kind::kNormal);
  // Both accessors are marked emulated because they are free functions that take the box as their
  // first parameter.
  box.AddProperty("Height", "double", &BoxHeight, &SetBoxHeight, Kind::kEmulated, Kind::kEmulated);
  EXPECT_TRUE(box.Seal());

  // Registered with the Box handle from above as parent, which takes the place of the typed form's
  // second template argument.
  ES::Class crate = binder->RegisterClass(geo, "Crate", box);
  crate.SetSize(sizeof(Crate));
  crate.SetConstructor(
      +[](double side) { return new Crate(side); }, "double iSide");
  crate.SetDestructor(+[](unsigned char* instance) { delete reinterpret_cast<Crate*>(instance); });
  crate.AddProperty("Slots", "int32", &Crate::Slots, Quarn::qnFunctionPtr(), Kind::kNormal, Kind::kNormal);
  EXPECT_TRUE(crate.Seal());

  // No constructor is set here, matching the typed form, so scripts cannot create a Shape.
  ES::Class shape = binder->RegisterClass(geo, "Shape", ES::Class());
  shape.SetSize(sizeof(Shape));
  shape.AddMethod("double", "Corners", &Shape::Corners, Kind::kPureVirtual);
  EXPECT_TRUE(shape.Seal());

  geo.AddFunction("int32", "Add", &Add, "int32 iA", "int32 iB = 10");
  // The returned value is new for each call, so it gets a destructor. In Dump that shows as " d"
  // after the function's name.
  geo.AddFunction("ES::Value*", "CountArguments", &CountArguments, "const ES::Array& iParams")
      .SetReturnValueDestructor(+[](void* value) { delete static_cast<ES::Value*>(value); });
  EXPECT_TRUE(geo.Commit());
  ES::Namespace global = binder->GetGlobalNamespace();
  global.AddFunction("int32", "TypedAnswer", &Answer);
  EXPECT_TRUE(global.Commit());
}

// What the kernel holds for one class beyond its dump: constructor, destructor, the flags and
// result destructors of every function, the accessors of every property.
std::string Details(const ES::Class& cls) {
  std::string text = Text(cls.GetConstructor().GetCompleteName()) + "\n" + Text(cls.GetDestructor().GetCompleteName()) +
                     "\nsize " + std::to_string(cls.GetSize()) + " abstract " + std::to_string(cls.IsAbstract()) + "\n";
  // Gives five digits, for throwable, MOX throwable, virtual, static and emulated, then "d" or "-"
  // for a result destructor. Unit yields 00010d: static, with a destructor. Just the destructor's
  // presence is printed, since the two forms may use different functions for the same job.
  auto flags = [](const ES::Signature& signature) {
    return std::to_string(signature.IsThrowable()) + std::to_string(signature.IsMOXThrowable()) +
           std::to_string(signature.IsVirtual()) + std::to_string(signature.IsStatic()) +
           std::to_string(signature.IsEmulated()) + (signature.GetReturnValueDestructor() ? "d" : "-");
  };
  text += "constructor " + flags(cls.GetConstructor()) + "\n";
  // The outer loop goes by method index and the inner one follows the chain of overloads, so that
  // functions sharing one name are printed as well.
  for (unsigned int index = 0; index < cls.GetMethodCount(); ++index)
    for (Quarn::qnSignature* kernel = cls.GetMethodByIndex(index).GetKernelSignature(); kernel;
         kernel = kernel->GetNextOverload()) {
      ES::Signature signature(cls.GetWorld(), kernel);
      text += Text(signature.GetCompleteName()) + " " + flags(signature) + "\n";
    }
  // Types and accessor signatures are printed for the class's own properties, so a getter or
  // setter that differs between the two forms shows up even where scripts would see equal values.
  for (unsigned int index = 0; index < cls.GetSelfPropertyCount(); ++index) {
    ES::Property property = cls.GetSelfPropertyByIndex(index);
    text += Text(property.GetName()) + ": " + Text(property.GetType().GetCompleteName()) + " " +
            Text(property.GetGetter().GetCompleteName()) + " / " + Text(property.GetSetter().GetCompleteName()) + "\n";
  }
  return text;
}

// Joins the dumps of Geo and the global namespace with the details of the classes listed by name
// and the result destructors of Geo's functions. A class added to both declaration functions must
// join that list, or its details go uncompared.
std::string Dump(ES::World* world) {
  ES::Binder* binder = world->GetBinder();
  MOXUnicodeString dump;
  binder->GetNamespace("Geo").Dump(dump);
  binder->GetGlobalNamespace().Dump(dump);
  std::string text = Text(dump);
  for (const char* name : {"Geo::Box", "Geo::Crate", "Geo::Shape"})
    text += Details(ES::Class::Cast(binder->GetType(name)));
  ES::Namespace geo = binder->GetNamespace("Geo");
  for (unsigned int index = 0; index < geo.GetFunctionCount(); ++index)
    text += Text(geo.GetFunctionByIndex(index).GetCompleteName()) +
            (geo.GetFunctionByIndex(index).GetReturnValueDestructor() ? " d\n" : " -\n");
  return text;
}

// What a script sees, with the error's name and message when it throws.
std::string Outcome(ES::World* world, const std::string& source) {
  // The source runs through eval inside a try block, so even a syntax error in it becomes a
  // catchable script error. The value of the last statement is the result, turned into text by
  // String. The exception object serves for what the script's own catch does not handle.
  ES::Exception exception;
  ES::Value value = world->Evaluate(
      ("try { String(eval(" + Quoted(source) + ")) } catch (e) { e.name + ': ' + e.message }").c_str(), &exception);
  return value.IsValued() ? Text(value.ToString()) : "exception: " + Text(exception.Get());
}

// Holds two worlds of one universe: the base fixture's world gets the typed declarations,
// textWorld the same ones as text. Tests can then ask both the same question.
class TypedTest : public DeclarationsTest {
 protected:
  // The base class has to run first, since its universe and binder are used here. The ASSERT
  // leaves SetUp before a null world could be used.
  void SetUp() override {
    DeclarationsTest::SetUp();
    DeclareTyped(Binder());
    textWorld = universe->CreateWorld("text", nullptr);
    ASSERT_NE(textWorld, nullptr);
    DeclareText(textWorld->GetBinder());
  }
  // The second world goes before the base class tears down the universe that owns it. The check
  // covers a SetUp that stopped before creating it.
  void TearDown() override {
    if (textWorld) universe->DisposeWorld("text");
    DeclarationsTest::TearDown();
  }

  ES::World* textWorld = nullptr;
};

TEST_F(TypedTest, TypedAndTextDeclarationsAreTheSameInTheKernel) {
  // Checked first, so it speaks for the declarations made in SetUp: neither form may have logged a
  // complaint.
  ExpectNothingLogged();
  const std::string typed = Dump(world);
  // Equality alone would also hold if both forms were wrong in the same way, so some exact
  // signatures are looked for in the dump as well.
  EXPECT_EQ(typed, Dump(textWorld));
  // The texts the typed form wrote, as the text form would have them.
  for (const char* text :
       {"double Geo::Box::Weighted(double iValue, double iWeight = 0.5, bool iTwice = false)",
        "Geo::Box* __newGeo_Box(double iWidth, double iHeight = 1.0)", "bool Geo::Box::Fits(const Geo::Box& iOther)",
        "Geo::Box* Geo::Box::Larger(Geo::Box* iOther)", "int64 Geo::Box::EchoLong(int64 iArg0)",
        "emulated double Geo::Box::Perimeter(const Geo::Box& iThis)", "bool Geo::Box::Has(Geo::Mask iMask = 2)",
        "virtual double Geo::Shape::Corners() = 0", "ES::Value* Geo::CountArguments(const ES::Array& iParams)",
        "int32 Geo::Add(int32 iA, int32 iB = 10)", "static Geo::Box* Geo::Box::Unit() 00010d",
        "ES::Value* Geo::CountArguments(const ES::Array& iParams) d"})
    EXPECT_NE(typed.find(text), std::string::npos) << text << "\n" << typed;
  // Each text is compared from its first line break on, because the first line names the world and
  // the two worlds have different names.
  EXPECT_EQ(ES::GetTypeScriptDeclarations(world).substr(ES::GetTypeScriptDeclarations(world).find('\n')),
            ES::GetTypeScriptDeclarations(textWorld).substr(ES::GetTypeScriptDeclarations(textWorld).find('\n')));
}

// A source that scripts can evaluate and the text Outcome must give for it, be it a result or an
// error's name and message.
struct ScriptRow {
  const char* source;
  const char* typed;  // what the typed world answers; the text world must answer the same
};

// The Echo rows pin how numbers wrap: 40000 as int16 is 40000 - 65536 = -25536, 70000 as uint16 is
// 70000 - 65536 = 4464, and -1 as uint32 is 4294967295. The error rows show that messages print
// signatures without default values and count arguments from 0.
const ScriptRow kScriptRows[] = {
    {"new Geo.Box(3, 4).Area()", "12"},
    {"new Geo.Box(3).Area()", "3"},
    {"new Geo.Box(2, 2).Weight()", "8"},
    {"var b = new Geo.Box(1, 1); b.Resize(2, 5); b.Area()", "10"},
    {"new Geo.Box(2, 1).Grow(1.5)", "3"},
    {"new Geo.Box(2, 1).Step(3)", "5"},
    {"new Geo.Box(1, 1).Weighted(2)", "1"},
    {"new Geo.Box(1, 1).Weighted(2, 3, true)", "12"},
    {"new Geo.Box(1, 1).Fits(new Geo.Box(2, 2))", "true"},
    {"new Geo.Box(1, 1).Fits(new Geo.Crate(0.5))", "false"},
    {"new Geo.Box(1, 1).Larger(null).Area()", "1"},
    {"new Geo.Box(1, 1).Larger(new Geo.Box(3, 3)).Area()", "9"},
    {"Geo.Box.Unit().Area() + Geo.Box.Spare().Area()", "2"},
    {"new Geo.Box(1, 1).Label()", "box"},
    {"new Geo.Box(1, 1).Measure('hello')", "5"},
    {"new Geo.Box(1, 1).Items([1, 2, 3])", "3"},
    {"new Geo.Box(1, 1).Has()", "true"},
    {"new Geo.Box(1, 1).Has(Geo.Mask.First)", "false"},
    {"new Geo.Box(1, 1).EchoI8(300)", "44"},
    {"new Geo.Box(1, 1).EchoU8(-1)", "255"},
    {"new Geo.Box(1, 1).EchoI16(40000)", "-25536"},
    {"new Geo.Box(1, 1).EchoU16(70000)", "4464"},
    {"new Geo.Box(1, 1).EchoI32(4294967295)", "-1"},
    {"new Geo.Box(1, 1).EchoU32(-1)", "4294967295"},
    {"new Geo.Box(1, 1).EchoI64(-5000000000)", "-5000000000"},
    {"new Geo.Box(1, 1).EchoU64(5000000000)", "5000000000"},
    {"new Geo.Box(1, 1).EchoLong(-5000000000)", "-5000000000"},
    {"new Geo.Box(1, 1).EchoFloat(0.5)", "0.5"},
    {"new Geo.Box(1, 1).EchoBool(1)", "true"},
    {"new Geo.Box(1, 1).EchoShade()", "2"},
    {"new Geo.Box(2, 3).Perimeter()", "10"},
    {"var s = new Geo.Box(1, 1); s.Shade = Geo.Shade.Dark; s.Shade", "2"},
    {"var h = new Geo.Box(1, 1); h.Height = 7; h.Height + h.Width", "8"},
    {"var w = new Geo.Box(1, 1); w.Width = 9; w.Width", "1"},
    {"new Geo.Crate(3).Slots + new Geo.Crate(2).Area()", "13"},
    {"new Geo.Crate(2) instanceof Geo.Box", "true"},
    {"Geo.Add(1) + Geo.Add(1, 2)", "14"},
    {"Geo.CountArguments(1, 'a', {})", "3"},
    {"TypedAnswer()", "42"},
    {"new Geo.Box(1, 1).Fail()", "Error: C++ exception caught : boom"},
    {"new Geo.Shape()", "ReferenceError: Can not instantiate class Geo::Shape : no constructor defined."},
    {"new Geo.Box('a', 2)",
     "TypeError: Geo::Box* __newGeo_Box(double iWidth, double iHeight) cannot convert argument 0 from a to double"},
    {"new Geo.Box(1, 1).Fits(null)",
     "TypeError: bool Fits(const Geo::Box& iOther) cannot convert argument 0 from null to Geo::Box&"},
    {"new Geo.Box(1, 1).Area(1)", "TypeError: double Area() too much parameters"},
    {"new Geo.Box(1, 1).Resize(1)", "TypeError: void Resize(double iWidth, double iHeight) not enough parameters"},
    {"new Geo.Box(1, 1).Measure(5)",
     "TypeError: int32 Measure(const ES::String& iText) cannot convert argument 0 from 5 to ES::String&"},
};

// Each row is checked twice: typed against text, then typed against the fixed answer. The second
// check catches a change that shifts both worlds alike.
TEST_F(TypedTest, ScriptsSeeTheSameResultsAndErrors) {
  for (const ScriptRow& row : kScriptRows) {
    const std::string typed = Outcome(world, row.source);
    EXPECT_EQ(typed, Outcome(textWorld, row.source)) << row.source;
    EXPECT_EQ(typed, row.typed) << row.source;
  }
}

TEST_F(TypedTest, TheInstanceAndTheStaticMethodOfOneNameAreBothThere) {
  // Compares two readings with each other and not with a number, as the count also includes boxes
  // that earlier scripts still hold.
  EXPECT_EQ(Outcome(world, "var one = new Geo.Box(1, 1); one.Instances() == Geo.Box.Instances()"), "true");
}

// Classes and script values by value, through ES::Adapt.
class Pen {
 public:
  explicit Pen(double width) : width_(width) {}
  double Width() const { return width_; }
  // Takes and returns a Pen by value, which a script call cannot do directly: ES::Adapt publishes
  // it with a const reference parameter and a pointer result. Pens of 1 and 2 give 3.
  Pen Wider(Pen other) const { return Pen(width_ + other.width_); }
  // A new string needs a world to live in, and the prefix supplies it.
  ES::String Describe(ES::String prefix) const {
    const std::string text = std::string(prefix.Value().ConvertToChar()) + " pen";
    return ES::String::New(prefix.GetWorld(), MOXUnicodeString(text.c_str()));
  }
  static Pen Thin() { return Pen(0.5); }

 private:
  double width_;
};
// Mixes a parameter by value with one by reference, so one adapted function has to handle both.
// Pens of 1 and 3 give (1 + 3) / 2 = 2.
Pen Blend(Pen first, const Pen& second) { return Pen((first.Width() + second.Width()) / 2); }

TEST_F(TypedTest, ClassesByValueAreCopiedThroughAdapt) {
  // Drops what was logged before, so that the check further down speaks for this test's
  // declarations.
  log.Forget();
  ES::Namespace geo = Binder()->GetNamespace("Geo");
  EXPECT_TRUE((ES::Declare<Pen>(Binder(), geo, "Pen")
                   .Constructor<double>("iWidth")
                   .Method("Width", &Pen::Width)
                   .Method("Wider", ES::Adapt<&Pen::Wider>, "iOther")
                   .Method("Describe", ES::Adapt<&Pen::Describe>, "iPrefix")
                   .Method("Thin", ES::Adapt<&Pen::Thin>)
                   .Seal()));
  // Geo was already committed in SetUp. Building the declaration from the existing namespace adds
  // one more function to it, and the second Commit publishes that one.
  EXPECT_TRUE(
      ES::NamespaceDeclaration(Binder(), geo).Function("Blend", ES::Adapt<&Blend>, "iFirst", "iSecond").Commit());
  ExpectNothingLogged();
  ES::Class pen = ES::Class::Cast(Binder()->GetType("Geo::Pen"));
  // The adapted signature is what scripts and error messages see: by-value parameters turn into
  // const references and by-value results into pointers.
  EXPECT_EQ(Text(pen.GetMethod("Wider").GetCompleteName()), "Geo::Pen* Geo::Pen::Wider(const Geo::Pen& iOther)");
  EXPECT_EQ(Text(pen.GetMethod("Describe").GetCompleteName()),
            "ES::String* Geo::Pen::Describe(const ES::String& iPrefix)");
  EXPECT_EQ(Text(pen.GetMethod("Thin").GetCompleteName()), "static Geo::Pen* Geo::Pen::Thin()");
  // A returned copy belongs to its script object; a returned script value is the call's to delete.
  EXPECT_NE(pen.GetMethod("Wider").GetReturnValueDestructor(), nullptr);
  EXPECT_NE(pen.GetMethod("Thin").GetReturnValueDestructor(), nullptr);
  EXPECT_EQ(pen.GetMethod("Describe").GetReturnValueDestructor(), nullptr);
  EXPECT_NE(geo.GetFunction("Blend").GetReturnValueDestructor(), nullptr);
  EXPECT_EQ(Outcome(world, "new Geo.Pen(1).Wider(new Geo.Pen(2)).Width()"), "3");
  EXPECT_EQ(Outcome(world, "Geo.Pen.Thin().Width() + Geo.Blend(new Geo.Pen(1), new Geo.Pen(3)).Width()"), "2.5");
  EXPECT_EQ(Outcome(world, "new Geo.Pen(1).Describe('red')"), "red pen");
  // Copying needs an object to copy from, so null is refused while the arguments are converted,
  // before Wider runs.
  EXPECT_EQ(Outcome(world, "new Geo.Pen(1).Wider(null)"),
            "TypeError: Geo::Pen* Wider(const Geo::Pen& iOther) cannot convert argument 0 from null to Geo::Pen&");
}

// Types nested in a class: declared in it, reached through it by scripts and by TypeScript.
enum class Finish { kMatte = 1, kGloss = 2 };
// Gets no declared constructor, so scripts obtain one through Make, whose result they must be able
// to delete.
class Holder {
 public:
  Finish GetFinish() const { return Finish::kGloss; }
  static Holder* Make() { return new Holder; }
};

TEST_F(TypedTest, TypesNestedInAClass) {
  log.Forget();
  // The declaration is kept in a variable because the class must stay open while the enum is
  // declared inside it; holder.Get() gives the enum its enclosing class.
  ES::ClassDeclaration<Holder> holder = ES::Declare<Holder>(Binder(), Binder()->GetNamespace("Geo"), "Holder");
  // Sealed with the class: sealed first, it would take the class's place under Geo.
  EXPECT_TRUE(ES::DeclareEnum<Finish>(Binder(), holder.Get(), "Finish")
                  .Value("Matte", Finish::kMatte)
                  .Value("Gloss", Finish::kGloss)
                  .IsAccepted());
  EXPECT_TRUE(holder.Method("Make", &Holder::Make, ES::DeleteResult).Property("Finish", &Holder::GetFinish).Seal());
  ExpectNothingLogged();
  EXPECT_EQ(Outcome(world, "Geo.Holder.Make().Finish == Geo.Holder.Finish.Gloss"), "true");
  const std::string typescript = ES::GetTypeScriptDeclarations(world);
  // A TypeScript class cannot contain an enum, so the nested one is written in a namespace of the
  // same name, which TypeScript merges with the class.
  EXPECT_NE(typescript.find("  class Holder {\n"
                            "    protected constructor();\n"
                            "    readonly Finish: Geo.Holder.Finish;\n"
                            "    static Make(): Geo.Holder | null;\n"
                            "  }\n"
                            "  namespace Holder {\n"
                            "    enum Finish { Matte = 1, Gloss = 2 }\n"
                            "  }\n"),
            std::string::npos)
      << typescript;
}

// A class the world does not know, as parameter or parent.
class Unknown {
 public:
  int Value() const { return 1; }
};
class Stranger {
 public:
  int Meet(const Unknown&) { return 0; }
};
// Has a field and a virtual destructor of its own, so inside Both it takes up room after Box and
// cannot share Box's address.
class Second {
 public:
  virtual ~Second() {}
  int second = 2;
};
// The order of the bases matters: with Box first, Second lies further into the object, which is
// the case the parent check must refuse.
class Both : public Box, public Second {
 public:
  Both() : Box(1, 1) {}
};

TEST_F(TypedTest, AnUndeclaredClassIsRefusedWithOneMessage) {
  log.Forget();
  ES::ClassDeclaration<Stranger> stranger = ES::Declare<Stranger>(Binder(), Binder()->GetNamespace("Geo"), "Stranger");
  // Meet takes an Unknown, which no test declares. The refusal comes as a logged message and not
  // as a C++ exception, so the chain can go on and the caller has to ask IsAccepted or Seal.
  stranger.Method("Meet", &Stranger::Meet);
  EXPECT_FALSE(stranger.IsAccepted());
  EXPECT_FALSE(stranger.GetLast().IsValued());
  ExpectOnly("ESDeclare",
             "EST::(anonymous namespace)::Unknown is not declared in this world: declare it with "
             "ES::Declare first");
  EXPECT_FALSE(stranger.Seal());
  // If Geo.Stranger itself were missing, Outcome would report a TypeError. The answer "undefined"
  // therefore means that the class can be reached and just the refused method is absent.
  EXPECT_EQ(Outcome(world, "typeof Geo.Stranger.prototype.Meet"), "undefined");
}

TEST_F(TypedTest, AParentThatIsNotAtTheStartIsRefused) {
  log.Forget();
  // Second is properly declared and sealed first, so its position inside Both is the one reason
  // left for the refusal.
  EXPECT_TRUE(ES::Declare<Second>(Binder(), Binder()->GetNamespace("Geo"), "Second").Seal());
  ES::ClassDeclaration<Both, Second> both = ES::Declare<Both, Second>(Binder(), Binder()->GetNamespace("Geo"), "Both");
  // A refused parent leaves no class behind the declaration, not even one without a parent, and
  // the later Seal fails too.
  EXPECT_FALSE(both.Get().IsValued());
  ExpectOnly("ESDeclare",
             "EST::(anonymous namespace)::Second is not at the start of EST::(anonymous "
             "namespace)::Both: it cannot be declared as its parent");
  EXPECT_FALSE(both.Seal());
}

TEST_F(TypedTest, ATypeDeclaredInOneWorldIsUnknownInAnother) {
  log.Forget();
  ES::Binder* other = textWorld->GetBinder();
  ES::ClassDeclaration<Crate> crate = ES::Declare<Crate>(other, other->GetNamespace("Geo"), "Other");
  // The text world has a Geo::Box, but it was registered as text, which does not tie the C++ type
  // Box to it. The typed form therefore still treats Box as undeclared here, even though it is
  // declared in the other world.
  crate.Method("Larger", &Box::Larger);
  EXPECT_FALSE(crate.IsAccepted());
  ExpectOnly("ESDeclare",
             "EST::(anonymous namespace)::Box is not declared in this world: declare it with ES::Declare first");
}

// A world that copies another's declarations knows its C++ types too.
TEST_F(TypedTest, AWorldCopyingDeclarationsKnowsTheirTypes) {
  // Passing the typed world's binder makes the new world start with that world's declarations.
  ES::World* copy = universe->CreateWorld("copy", world->GetBinder());
  ASSERT_NE(copy, nullptr);
  log.Forget();
  ES::Binder* binder = copy->GetBinder();
  // Larger takes and returns Box, which is not declared again in this world. Acceptance shows that
  // the link from C++ type to class came along with the copy.
  EXPECT_TRUE(
      ES::Declare<Crate>(binder, binder->GetNamespace("Geo"), "Other").Method("Larger", &Box::Larger, "iOther").Seal());
  ExpectNothingLogged();
  EXPECT_EQ(Text(ES::Class::Cast(binder->GetType("Geo::Other")).GetMethod("Larger").GetCompleteName()),
            "Geo::Box* Geo::Other::Larger(Geo::Box* iOther)");
  EXPECT_EQ(Outcome(copy, "new Geo.Box(2, 2).Fits(new Geo.Box(3, 3))"), "true");
  // The fixture disposes of just its own text world, so this test has to remove the one it
  // created.
  universe->DisposeWorld("copy");
}

TEST_F(TypedTest, TheTextLayersRefusalsStayItsOwn) {
  log.Forget();
  ES::NamespaceDeclaration geo(Binder(), Binder()->GetNamespace("Geo"));
  // Add is already in Geo, so the same parameter types are a redefinition even without names or
  // defaults. The message shows iA and iB, the names from the first declaration, not those of this
  // attempt.
  EXPECT_FALSE(geo.Function("Add", &Add).IsAccepted());
  ExpectOnly("ESNamespace", "Function int32 Add(int32 iA, int32 iB) redefinition");
  EXPECT_FALSE(geo.Commit());
}

// Everything scripts can reach, as TypeScript: optional parameters for defaults, static and
// instance methods of one name, read-only properties, a parent, values, generic and global
// functions, nullable class pointers.
TEST_F(TypedTest, TheWorldAsTypeScript) {
  log.Forget();
  // An exact match, so any change in DeclareTyped needs its line here. Functions come before enums
  // and classes, and in a class the constructor and properties before the methods. References
  // appear as plain types and pointers as "| null". A flag parameter is a number, whereas an enum
  // keeps its name.
  EXPECT_EQ(ES::GetTypeScriptDeclarations(world),
            "// Declarations of what world \"test\" publishes to scripts.\n"
            "declare function TypedAnswer(): number;\n"
            "declare namespace Geo {\n"
            "  function Add(iA: number, iB?: number): number;\n"
            "  function CountArguments(...args: any[]): any;\n"
            "  enum Shade { Light = 1, Dark = 2 }\n"
            "  enum Mask { First = 1, Second = 2, High = -2147483648 }\n"
            "  class Box {\n"
            "    constructor(iWidth: number, iHeight?: number);\n"
            "    Shade: Geo.Shade;\n"
            "    readonly Width: number;\n"
            "    Height: number;\n"
            "    Area(): number;\n"
            "    Weight(): number;\n"
            "    Resize(iWidth: number, iHeight: number): void;\n"
            "    Grow(iFactor: number): number;\n"
            "    Step(iArg0: number): number;\n"
            "    Weighted(iValue: number, iWeight?: number, iTwice?: boolean): number;\n"
            "    Fits(iOther: Geo.Box): boolean;\n"
            "    Larger(iOther: Geo.Box | null): Geo.Box | null;\n"
            "    Instances(): number;\n"
            "    static Instances(): number;\n"
            "    static Unit(): Geo.Box | null;\n"
            "    static Spare(): Geo.Box | null;\n"
            "    Label(): string;\n"
            "    Measure(iText: string): number;\n"
            "    Items(iItems: any[]): number;\n"
            "    Tag(iArg0: string): void;\n"
            "    Has(iMask?: number): boolean;\n"
            "    Fail(): void;\n"
            "    EchoI8(iArg0: number): number;\n"
            "    EchoU8(iArg0: number): number;\n"
            "    EchoI16(iArg0: number): number;\n"
            "    EchoU16(iArg0: number): number;\n"
            "    EchoI32(iArg0: number): number;\n"
            "    EchoU32(iArg0: number): number;\n"
            "    EchoI64(iArg0: number): number;\n"
            "    EchoU64(iArg0: number): number;\n"
            "    EchoLong(iArg0: number): number;\n"
            "    EchoFloat(iArg0: number): number;\n"
            "    EchoBool(iArg0: boolean): boolean;\n"
            "    EchoShade(iShade?: Geo.Shade): Geo.Shade;\n"
            "    Perimeter(): number;\n"
            "  }\n"
            "  class Crate extends Geo.Box {\n"
            "    constructor(iSide: number);\n"
            "    readonly Slots: number;\n"
            "  }\n"
            "  class Shape {\n"
            "    protected constructor();\n"
            "    Corners(): number;\n"
            "  }\n"
            "}\n");
  // Without a world the answer is an empty text, with no header line and nothing logged.
  EXPECT_EQ(ES::GetTypeScriptDeclarations(nullptr), "");
  ExpectNothingLogged();
}

// The bodies of this function and GiveValue do not matter, as the test never calls them; their
// signatures exist to bring many script value types through the typed form, by reference and by
// pointer.
void TakeValues(const ES::Date&, ES::Map*, const ES::Promise&, const ES::Function&, const ES::Object&,
                const ES::Float64Array&, ES::Set*, ES::Symbol*) {}
ES::Value* GiveValue(const ES::Value&, const ES::RegExp&, const ES::ArrayBuffer&, const ES::Boolean&, const ES::Number&,
                     const ES::Integer&, double*, const char16_t*) {
  return nullptr;
}

// The script value classes as their script types, declared by the typed form.
TEST_F(TypedTest, ScriptValueClassesAreTheirScriptTypes) {
  // A new namespace keeps these functions out of Geo, whose TypeScript text another test compares
  // in full.
  EXPECT_TRUE(ES::DeclareNamespace(Binder(), "Values")
                  .Function("Take", &TakeValues, "iDate", "iMap", "iPromise", "iFunction", "iObject", "iNumbers",
                            "iSet", "iSymbol")
                  .Function("Give", &GiveValue, "iValue", "iPattern", "iBuffer", "iFlag", "iNumber", "iInteger",
                            "iCell", "iText")
                  .Commit());
  const std::string typescript = ES::GetTypeScriptDeclarations(world);
  EXPECT_NE(typescript.find("declare namespace Values {\n"
                            "  function Take(iDate: Date, iMap: Map<any, any>, iPromise: Promise<any>, "
                            "iFunction: Function, iObject: object, iNumbers: Float64Array, iSet: Set<any>, "
                            "iSymbol: symbol): void;\n"
                            "  function Give(iValue: any, iPattern: RegExp, iBuffer: ArrayBuffer, iFlag: boolean, "
                            "iNumber: number, iInteger: number, iCell: number, iText: string): any;\n"
                            "}\n"),
            std::string::npos)
      << typescript;
  // The kernel's signature keeps what TypeScript hides: double* shows there as number and const
  // char16* as string.
  EXPECT_EQ(Text(Binder()->GetNamespace("Values").GetFunction("Give").GetCompleteName()),
            "ES::Value* Values::Give(const ES::Value& iValue, const ES::RegExp& iPattern, const ES::ArrayBuffer& "
            "iBuffer, const ES::Boolean& iFlag, const ES::Number& iNumber, const ES::Integer& iInteger, double* "
            "iCell, const char16* iText)");
}

// An open class and a function not yet committed are not there for scripts, nor in the text.
TEST_F(TypedTest, WhatScriptsCannotReachIsLeftOut) {
  ES::Namespace late = Binder()->RegisterNamespace("Late");
  // The chain ends without Seal, so the class is registered but stays open for the rest of the
  // test.
  ES::Declare<Crate>(Binder(), late, "Open").Constructor<double>();
  late.AddFunction("int32", "Pending", &Answer);
  // With nothing published in it yet, the namespace itself is left out and not written as an empty
  // block.
  EXPECT_EQ(ES::GetTypeScriptDeclarations(world).find("Late"), std::string::npos);
  // Commit publishes the pending function but does not seal the open class, so the text now has
  // Late with Pending and still no Open.
  EXPECT_TRUE(late.Commit());
  EXPECT_NE(ES::GetTypeScriptDeclarations(world).find("declare namespace Late {\n  function Pending(): number;\n}\n"),
            std::string::npos);
  EXPECT_EQ(ES::GetTypeScriptDeclarations(world).find("Open"), std::string::npos);
}
}  // namespace
}  // namespace EST
