// Parameter strings and return types against the declaration texts they give, and every refusal
// of the method, function, constructor, destructor and property grammar with its one message.
#include "DeclarationsTest.h"
#include "ES/ValueTypes.h"

namespace EST {
namespace {

// A kernel type standing for the host's string class, as a host declares it.
class HostStringType : public Quarn::qnClassType {
 public:
  // Registers under the kernel name MOXUnicodeString with a context taken from the running kernel,
  // so the refusal rows can spell that name in parameter, return and property texts and have it
  // resolve to a class type.
  explicit HostStringType(unsigned int context) : Quarn::qnClassType(context, "MOXUnicodeString", nullptr, 16) {}
  // Answers with the value record of MOXUnicodeString instead of a record made for this test
  // class. The test type thus presents the same record as the host string it stands for.
  const Quarn::qnRTTI* GetRTTI() const override { return ES::GetValueRecord(ES::kMOXUnicodeStringRecord); }
};

// Fixture for the grammar tests. They share one declared class Geo::MyPoint, its namespace, the
// enumeration Geo::Color and a registered host string type, so the declaration texts have a class,
// an enumeration and a string type to resolve against.
class GrammarTest : public DeclarationsTest {
 protected:
  // The order matters: the base SetUp comes first because Binder() and Kernel() are used below,
  // and DeclarePoint comes before the lookup of Geo, which is fetched here and not registered.
  void SetUp() override {
    DeclarationsTest::SetUp();
    point = DeclarePoint();
    ASSERT_TRUE(point.IsValued());
    geo = Binder()->GetNamespace("Geo");
    color = Binder()->RegisterEnum(geo, "Color");
    // The type is allocated with new and handed to the kernel in BeginCustomType; the fixture
    // keeps no pointer to it for later cleanup.
    Quarn::qnType* hostString = new HostStringType(KernelContext());
    ASSERT_NE(Kernel()->BeginCustomType(hostString, nullptr), nullptr);
    Kernel()->EndCustomType(hostString);
    // Takes away whatever the setup logged, so that the checks for an exact log in the tests start
    // from an empty one.
    Logged();
  }

  ES::Class point;
  ES::Namespace geo;
  ES::Enum color;
};

// One accepted method declaration: the texts as a host would pass them, and the complete name the
// resulting signature must report.
struct MethodRow {
  const char* returnType;
  const char* name;
  std::vector<const char*> parameters;
  ES::Class::EMethodKind kind;
  const char* declared;  // the signature's complete name
};

// Names are unique across the rows because they all go onto one class, where a repeated name would
// be refused. The rows show the normalising rules: an unnamed parameter is called param plus its
// zero-based position, so {"int", "bool iHard = false"} gives param0 and keeps iHard; blanks
// around &, * and = are brought to one form, so "int iX=3" becomes "int iX = 3"; blanks inside a
// quoted default stay. The last row passes 9 as the kind, and the text comes out like that of a
// normal method.
const MethodRow kMethodRows[] = {
    {"double",
     "Distance",
     {"const MyPoint &iOther"},
     ES::Class::kVirtual,
     "virtual double Geo::MyPoint::Distance(const MyPoint& iOther)"},
    {"void",
     "Reset",
     {"int", "bool iHard = false"},
     ES::Class::kNormal,
     "void Geo::MyPoint::Reset(int param0, bool iHard = false)"},
    {"void", "Count", {"unsigned int"}, ES::Class::kNormal, "void Geo::MyPoint::Count(unsigned int param0)"},
    {"void", "Take", {"unsigned int iCount"}, ES::Class::kNormal, "void Geo::MyPoint::Take(unsigned int iCount)"},
    {"void", "Refer", {"MyPoint & iRef"}, ES::Class::kNormal, "void Geo::MyPoint::Refer(MyPoint& iRef)"},
    {"void", "Point", {"MyPoint * p"}, ES::Class::kNormal, "void Geo::MyPoint::Point(MyPoint* p)"},
    {"void", "Paint", {"const Geo::Color"}, ES::Class::kNormal, "void Geo::MyPoint::Paint(const Geo::Color param0)"},
    {"void", "Move", {"int iX=3"}, ES::Class::kNormal, "void Geo::MyPoint::Move(int iX = 3)"},
    {"void",
     "Grow",
     {"  double   iRadius  =  1.0  "},
     ES::Class::kNormal,
     "void Geo::MyPoint::Grow(double iRadius = 1.0)"},
    {"MyPoint &", "Self", {}, ES::Class::kNormal, "MyPoint& Geo::MyPoint::Self()"},
    {"int", "Total", {}, ES::Class::kStatic, "static int Geo::MyPoint::Total()"},
    {"double", "Area", {}, ES::Class::kPureVirtual, "virtual double Geo::MyPoint::Area() = 0"},
    {"double",
     "Length",
     {"MyPoint& iThis"},
     ES::Class::kEmulated,
     "emulated double Geo::MyPoint::Length(MyPoint& iThis)"},
    {"void",
     "Mixed",
     {"int", "double", "MyPoint*"},
     ES::Class::kNormal,
     "void Geo::MyPoint::Mixed(int param0, double param1, MyPoint* param2)"},
    {"void",
     "Text",
     {"const char* iText = \"a b\""},
     ES::Class::kNormal,
     "void Geo::MyPoint::Text(const char* iText = \"a b\")"},
    {"ES::Value*",
     "Script",
     {"const ES::Array& iParams"},
     ES::Class::kNormal,
     "ES::Value* Geo::MyPoint::Script(const ES::Array& iParams)"},
    {"void",
     "Kind",
     {"unsigned int", "MyPoint&"},
     static_cast<ES::Class::EMethodKind>(9),
     "void Geo::MyPoint::Kind(unsigned int param0, MyPoint& param1)"},
};

TEST_F(GrammarTest, ParameterStringsGiveTheirDeclarationText) {
  for (const MethodRow& row : kMethodRows) {
    // The same function pointer serves for rows of quite different parameters and return types.
    // That is enough here because the declared methods are not called; what counts is the text
    // made from the strings.
    ES::Signature signature =
        point.AddMethod(row.returnType, row.name, Quarn::qnFunctionPtr(&Point::Distance), row.parameters, row.kind);
    // On a refusal the last logged text joins the failure message. The test for an empty log comes
    // first because back() on an empty container is undefined.
    ASSERT_TRUE(signature.IsValued()) << row.declared << ": " << (log.Texts().empty() ? "" : log.Texts().back());
    EXPECT_EQ(Text(signature.GetCompleteName()), row.declared);
    // An emulated method's object parameter is counted like the others: Length is declared with
    // one string and reports one argument.
    EXPECT_EQ(signature.GetArgumentCount(), row.parameters.size()) << row.declared;
    EXPECT_EQ(Text(signature.GetName()), row.name);
  }
  ExpectNothingLogged();
}

// Follows the kind given to AddMethod into two places: the predicates of the signature and the
// state of the class that owns it.
TEST_F(GrammarTest, MethodKindsMarkTheSignatureAndTheClass) {
  EXPECT_FALSE(point.IsAbstract());
  ES::Signature length = point.AddMethod("double", "Length", Quarn::qnFunctionPtr(&Point::Length), ES::Class::kVirtual);
  EXPECT_TRUE(length.IsVirtual());
  EXPECT_TRUE(length.IsMethod());
  // A virtual method with an implementation leaves the class concrete; what it does change is the
  // kernel type, which now carries the virtuals flag tested next.
  EXPECT_FALSE(point.IsAbstract());
  EXPECT_TRUE(point.GetKernelType()->GetFlags() & Quarn::kTypeHasVirtuals);
  ES::Signature count = point.AddMethod("int", "Count", Quarn::qnFunctionPtr(&CountPoints), ES::Class::kStatic);
  EXPECT_TRUE(count.IsStatic());
  ES::Signature emulated =
      point.AddMethod("double", "Sum", Quarn::qnFunctionPtr(&EmulatedLength), "MyPoint& iThis", ES::Class::kEmulated);
  EXPECT_TRUE(emulated.IsEmulated());
  EXPECT_EQ(Text(count.GetOwnerType().GetCompleteName()), "Geo::MyPoint");
  // The argument's type reports its full name, Geo::MyPoint&, although the parameter string said
  // MyPoint&. The complete name of a signature, by contrast, keeps the shorter spelling the caller
  // used, as the rows above show.
  EXPECT_EQ(Text(emulated.GetArgumentType(0).GetCompleteName()), "Geo::MyPoint&");
  EXPECT_EQ(Text(emulated.GetArgumentName(0)), "iThis");
  // Index 1 is one past the single argument. Such an index is answered with an empty name and an
  // unvalued type, not with an error.
  EXPECT_EQ(Text(emulated.GetArgumentName(1)), "");
  EXPECT_FALSE(emulated.GetArgumentType(1).IsValued());
  EXPECT_EQ(Text(emulated.GetReturnType().GetCompleteName()), "double");
  // The signature must hand back the very address that was bound, so both sides are compared as
  // plain void pointers.
  EXPECT_EQ(emulated.GetFunctionPtr().GetAddress(), reinterpret_cast<void*>(&EmulatedLength));
}

// The class is marked abstract before the return type is resolved, and the refusal of "Nothing"
// does not take the mark back. Moving the mark behind the checks would change what this test sees.
TEST_F(GrammarTest, APureVirtualMethodMakesTheClassAbstractEvenWhenItIsRefused) {
  EXPECT_FALSE(
      point.AddMethod("Nothing", "Area", Quarn::qnFunctionPtr(&Point::Length), ES::Class::kPureVirtual).IsValued());
  EXPECT_TRUE(point.IsAbstract());
  ExpectOnly("ESClass", "Unknown type Nothing");
}

// Redefinition is judged by name together with static or not static. A normal and a static Length
// live side by side, while a second static one is refused.
TEST_F(GrammarTest, AStaticAndAnInstanceMethodMayShareAName) {
  EXPECT_TRUE(point.AddMethod("double", "Length", Quarn::qnFunctionPtr(&Point::Length), ES::Class::kNormal).IsValued());
  EXPECT_TRUE(point.AddMethod("int", "Length", Quarn::qnFunctionPtr(&CountPoints), ES::Class::kStatic).IsValued());
  ExpectNothingLogged();
  EXPECT_FALSE(point.AddMethod("int", "Length", Quarn::qnFunctionPtr(&CountPoints), ES::Class::kStatic).IsValued());
  ExpectOnly("ESClass", "function Length redefinition on class MyPoint");
  // Virtual and normal methods count as the same group here: the normal Length declared first
  // blocks the virtual one.
  EXPECT_FALSE(
      point.AddMethod("double", "Length", Quarn::qnFunctionPtr(&Point::Length), ES::Class::kVirtual).IsValued());
  ExpectOnly("ESClass", "function Length redefinition on class MyPoint");
}

// One refused declaration and the complete text of the single message it must log under ESClass.
struct RefusalRow {
  const char* returnType;
  const char* name;
  std::vector<const char*> parameters;
  ES::Class::EMethodKind kind;
  const char* message;
};

// The rows also fix details of the messages. An unknown return type is printed normalised,
// "Nothing *" as "Nothing*", while a parameter is quoted as passed, so an empty one leaves a
// message ending in a blank. A host string by value gets the general by-copy message; by reference
// or double pointer it gets the advice to use ES::String. The rows ending in "method binding on
// class MyPoint" cover a parameter without default after one with a default, an empty method name,
// and a default value that can not be resolved.
const RefusalRow kMethodRefusals[] = {
    {"Nothing *", "F", {}, ES::Class::kNormal, "Unknown type Nothing*"},
    {"MyPoint", "F", {}, ES::Class::kNormal, "Function returning a class by copy MyPoint is not supported."},
    {"const Geo::MyPoint",
     "F",
     {},
     ES::Class::kNormal,
     "Function returning a class by copy const Geo::MyPoint is not supported."},
    {"void", "F", {"Nothing iX"}, ES::Class::kNormal, "Unknown argument type Nothing iX"},
    {"void", "F", {"int", ""}, ES::Class::kNormal, "Unknown argument type "},
    {"void",
     "F",
     {"MyPoint iOther"},
     ES::Class::kNormal,
     "Function taking a class by copy MyPoint iOther as parameter is not supported."},
    {"void",
     "F",
     {"const MyPoint iOther"},
     ES::Class::kNormal,
     "Function taking a class by copy const MyPoint iOther as parameter is not supported."},
    {"void",
     "F",
     {"MOXUnicodeString iText"},
     ES::Class::kNormal,
     "Function taking a class by copy MOXUnicodeString iText as parameter is not supported."},
    {"void",
     "Take",
     {"const MOXUnicodeString& iText"},
     ES::Class::kNormal,
     "Binding parameter type error while binding Take function. Please use ES::String instead of custom cpp strings "
     "such as MOXUnicodeString or MOXSysTSUnicodeString"},
    {"void",
     "Take",
     {"MOXUnicodeString** iText"},
     ES::Class::kNormal,
     "Binding parameter type error while binding Take function. Please use ES::String instead of custom cpp strings "
     "such as MOXUnicodeString or MOXSysTSUnicodeString"},
    {"void",
     "Reset",
     {},
     ES::Class::kEmulated,
     "Emulated functions emulated void Reset() must have at least 1 parameter (this pointer)"},
    {"void",
     "F",
     {"int iX = 3", "int iY"},
     ES::Class::kNormal,
     "Error during void F(int iX = 3, int iY) method binding on class MyPoint"},
    {"void", "", {}, ES::Class::kNormal, "Error during void () method binding on class MyPoint"},
    {"void",
     "F",
     {"int = oops"},
     ES::Class::kNormal,
     "Error during void F(int param0 = oops) method binding on class MyPoint"},
};

TEST_F(GrammarTest, EveryMethodRefusalLogsItsOneMessage) {
  for (const RefusalRow& row : kMethodRefusals) {
    SCOPED_TRACE(row.message);
    // All rows aim at the same class, and several reuse the name F. That works because a refused
    // declaration leaves nothing behind that could turn the next row into a redefinition.
    EXPECT_FALSE(point.AddMethod(row.returnType, row.name, Quarn::qnFunctionPtr(&Point::GetX), row.parameters, row.kind)
                     .IsValued());
    ExpectOnly("ESClass", row.message);
  }
  // Checked before the null pointer case: after all the rows the class still has no method.
  EXPECT_EQ(point.GetMethodCount(), 0u);
  // The null pointer message names the class in full and leaves out the method's name, unlike the
  // redefinition message.
  EXPECT_FALSE(point.AddMethod("void", "F", Quarn::qnFunctionPtr(), ES::Class::kNormal).IsValued());
  ExpectOnly("ESClass", "Can not declare Geo::MyPoint method with null function pointer");
}

TEST_F(GrammarTest, ParametersBeyondTheKernelsArgumentBufferAreRefused) {
  // 32 slots of 8 bytes take more than the kernel's 255-byte argument buffer.
  std::vector<const char*> parameters(32, "double");
  // The default member of the test is a parameter list that is well formed in each single string,
  // so the refusal comes from the total size alone: 32 * 8 = 256 bytes, one more than 255.
  EXPECT_FALSE(
      point.AddMethod("void", "Wide", Quarn::qnFunctionPtr(&Point::GetX), parameters, ES::Class::kNormal).IsValued());
  std::vector<LogRecord> records = Logged();
  ASSERT_EQ(records.size(), 1u);
  // rfind with position 0 can match nowhere but at the start, so this compares the beginning of
  // the text and spares spelling out all 32 parameters.
  EXPECT_EQ(records[0].text.rfind("Error during void Wide(double param0, double param1,", 0), 0u);
  // 31 * 8 = 248 bytes fit. The name Wide can be used again because the refused attempt did not
  // occupy it.
  parameters.resize(31);
  EXPECT_TRUE(
      point.AddMethod("void", "Wide", Quarn::qnFunctionPtr(&Point::GetX), parameters, ES::Class::kNormal).IsValued());
}

// Parameter strings for a constructor and the text of the free function the binder declares for
// them.
struct ConstructorRow {
  std::vector<const char*> parameters;
  const char* declared;
};

// A constructor becomes a kernel function that returns a pointer to the class. Its name is __new
// plus the complete class name with :: turned into _, so Geo::MyPoint gives __newGeo_MyPoint.
// Unnamed parameters are numbered as for methods.
TEST_F(GrammarTest, ConstructorParametersSplitAtTheirFirstBlank) {
  const ConstructorRow rows[] = {
      {{"double iX", "double iY"}, "Geo::MyPoint* __newGeo_MyPoint(double iX, double iY)"},
      {{"const MyPoint& iOther"}, "Geo::MyPoint* __newGeo_MyPoint(const MyPoint& iOther)"},
      {{"int", "double iScale = 2.5"}, "Geo::MyPoint* __newGeo_MyPoint(int param0, double iScale = 2.5)"},
      {{}, "Geo::MyPoint* __newGeo_MyPoint()"},
  };
  for (const ConstructorRow& row : rows) {
    ASSERT_TRUE(point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), row.parameters)) << row.declared;
    ES::Signature constructor = point.GetConstructor();
    EXPECT_EQ(Text(constructor.GetCompleteName()), row.declared);
    // The class is reachable through the return type alone: the kernel sees no method, and the
    // signature has no owner type.
    EXPECT_TRUE(constructor.GetKernelSignature()->IsNotAMethod());
    EXPECT_FALSE(constructor.GetOwnerType().IsValued());
    // Frees the derived name for the next row. Without this the second SetConstructor would be
    // refused as a redefinition, since a class takes one constructor.
    Kernel()->RemoveFunction("__newGeo_MyPoint", nullptr);
  }
  ExpectNothingLogged();
}

// The refusals come first and the accepted call after them, which shows that a failed attempt does
// not use up the class's one constructor. The destructor part repeats this order.
TEST_F(GrammarTest, ConstructorAndDestructorRefusals) {
  EXPECT_FALSE(point.SetConstructor(Quarn::qnFunctionPtr()));
  ExpectOnly("ESClass", "Can not declare Geo::MyPoint constructor function with null function pointer");
  EXPECT_FALSE(point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), "Nothing iX"));
  // Constructor messages have their own wording: the unknown type is put in quotes together with
  // the parameter name, and the by-copy message below names neither type nor parameter.
  ExpectOnly("ESClass", "Unknown type 'Nothing iX'");
  EXPECT_FALSE(point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), "MyPoint iOther"));
  ExpectOnly("ESClass", "Function taking a structure by copy as parameter is not supported.");
  // The type double resolves, so this gets as far as the binding itself and fails on the default
  // value; the message therefore shows the whole derived declaration.
  EXPECT_FALSE(point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), "double iX = oops"));
  ExpectOnly("ESClass", "Error during Geo::MyPoint* __newGeo_MyPoint(double iX = oops) function binding");
  EXPECT_TRUE(point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), "double iX", "double iY"));
  // The same parameters as the accepted call are refused too: a second constructor is a
  // redefinition whether or not it differs.
  EXPECT_FALSE(point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), "double iX", "double iY"));
  ExpectOnly("ESClass", "Geo::MyPoint constructor function redefinition");

  EXPECT_FALSE(point.SetDestructor(Quarn::qnFunctionPtr()));
  ExpectOnly("ESClass", "Can not declare Geo::MyPoint destructor function with null function pointer");
  EXPECT_TRUE(point.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint)));
  // The destructor's name is derived like the constructor's, with __delete in front. Its one
  // parameter is declared as a raw uint8* and not as a pointer to the class.
  EXPECT_EQ(Text(point.GetDestructor().GetCompleteName()), "void __deleteGeo_MyPoint(uint8* iThis)");
  EXPECT_TRUE(point.GetDestructor().GetKernelSignature()->IsNotAMethod());
  EXPECT_FALSE(point.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint)));
  ExpectOnly("ESClass", "Geo::MyPoint destructor function redefinition");
}

// Turning :: into _ is not reversible: A::B_C and A_B::C both give __newA_B_C. The class that
// comes second is refused, and the message names that class although its own constructor was never
// set.
TEST_F(GrammarTest, DerivedNamesOfDifferentClassesMayCollide) {
  ES::Namespace a = Binder()->RegisterNamespace("A");
  ES::Namespace aB = Binder()->RegisterNamespace("A_B");
  ES::Class bC = Binder()->RegisterClass(a, "B_C", ES::Class());
  ES::Class c = Binder()->RegisterClass(aB, "C", ES::Class());
  EXPECT_TRUE(bC.SetConstructor(Quarn::qnFunctionPtr(&NewDefaultPoint)));
  EXPECT_FALSE(c.SetConstructor(Quarn::qnFunctionPtr(&NewDefaultPoint)));
  ExpectOnly("ESClass", "A_B::C constructor function redefinition");
}

TEST_F(GrammarTest, PropertiesDeclareTheirAccessors) {
  // An empty function pointer for the setter is allowed and makes the property read-only: no _SetX
  // method is declared and the kernel member is marked accordingly. Accessor names come from the
  // property name with its first letter raised, x giving _GetX.
  ES::Property readOnly = point.AddProperty("x", "double", Quarn::qnFunctionPtr(&Point::GetX), Quarn::qnFunctionPtr(),
                                            ES::Class::kNormal, ES::Class::kNormal);
  ASSERT_TRUE(readOnly.IsValued());
  EXPECT_EQ(Text(readOnly.GetGetter().GetCompleteName()), "double Geo::MyPoint::_GetX()");
  EXPECT_FALSE(readOnly.GetSetter().IsValued());
  EXPECT_FALSE(point.GetMethod("_SetX").IsValued());
  EXPECT_TRUE(point.GetKernelType()->GetOwnerNamespace() != nullptr);
  EXPECT_TRUE(Quarn::qnClassType::DynamicCast(point.GetKernelType())->GetMember("x")->IsReadOnly());

  // A property of class type is passed as a pointer: the type text "Geo::MyPoint" comes back as
  // Geo::MyPoint* in the getter, the setter and the property itself.
  ES::Property self = point.AddProperty("self", "Geo::MyPoint", Quarn::qnFunctionPtr(&Point::GetSelf),
                                        Quarn::qnFunctionPtr(&Point::SetSelf), ES::Class::kNormal, ES::Class::kNormal);
  ASSERT_TRUE(self.IsValued());
  EXPECT_EQ(Text(self.GetGetter().GetCompleteName()), "Geo::MyPoint* Geo::MyPoint::_GetSelf()");
  EXPECT_EQ(Text(self.GetSetter().GetCompleteName()), "void Geo::MyPoint::_SetSelf(Geo::MyPoint* param0)");
  EXPECT_EQ(Text(self.GetType().GetCompleteName()), "Geo::MyPoint*");
  // For an object property the kernel signatures are marked as not being methods, even though
  // their complete names carry the class.
  EXPECT_TRUE(self.GetGetter().GetKernelSignature()->IsNotAMethod());
  EXPECT_TRUE(self.GetSetter().GetKernelSignature()->IsNotAMethod());

  // Emulated accessors receive the object as an explicit first reference, so the setter's value
  // moves from param0 to param1.
  ES::Property emulated =
      point.AddProperty("y", "double", Quarn::qnFunctionPtr(&EmulatedGetX), Quarn::qnFunctionPtr(&EmulatedSetX),
                        ES::Class::kEmulated, ES::Class::kEmulated);
  ASSERT_TRUE(emulated.IsValued());
  EXPECT_EQ(Text(emulated.GetGetter().GetCompleteName()), "emulated double Geo::MyPoint::_GetY(Geo::MyPoint& param0)");
  EXPECT_EQ(Text(emulated.GetSetter().GetCompleteName()),
            "emulated void Geo::MyPoint::_SetY(Geo::MyPoint& param0, double param1)");
  ExpectNothingLogged();
  EXPECT_EQ(point.GetSelfPropertyCount(), 3u);
  // One getter for x plus a getter and a setter each for self and y: 1 + 2 + 2 = 5. Accessors
  // count as ordinary methods of the class.
  EXPECT_EQ(point.GetMethodCount(), 5u);
}

// Refusals that stop before an accessor is declared come first, then those caused by an accessor
// name already taken.
TEST_F(GrammarTest, PropertyRefusals) {
  const Quarn::qnFunctionPtr getter(&Point::GetX);
  const Quarn::qnFunctionPtr setter(&Point::SetX);
  // A setter alone is not enough: the getter is required, while the setter may be left out.
  EXPECT_FALSE(point.AddProperty("x", "double", Quarn::qnFunctionPtr(), setter, ES::Class::kNormal, ES::Class::kNormal)
                   .IsValued());
  ExpectOnly("ESClass", "Can not declare property Geo::MyPoint::x with null function pointer for getter");
  EXPECT_FALSE(point.AddProperty("x", "Nothing", getter, setter, ES::Class::kNormal, ES::Class::kNormal).IsValued());
  ExpectOnly("ESClass", "Unknown type Nothing");
  EXPECT_FALSE(
      point.AddProperty("name", "MOXUnicodeString", getter, setter, ES::Class::kNormal, ES::Class::kNormal).IsValued());
  ExpectOnly("ESClass", std::string("Binding property type error while binding name property. ") + kHostStringAdvice);
  // The pointer form is refused with the same text as the plain one, so a host string can not slip
  // in as an object property.
  EXPECT_FALSE(point.AddProperty("name", "MOXUnicodeString*", getter, setter, ES::Class::kNormal, ES::Class::kNormal)
                   .IsValued());
  ExpectOnly("ESClass", std::string("Binding property type error while binding name property. ") + kHostStringAdvice);
  // The refusals so far happened before either accessor was declared, so no half of a property is
  // left on the class.
  EXPECT_EQ(point.GetMethodCount(), 0u);

  // The accessor's own refusal comes first, then the property's.
  ASSERT_TRUE(point.AddMethod("void", "_SetX", setter, "double", ES::Class::kNormal).IsValued());
  // The setter is declared before the getter. With _SetX already taken the setter fails, and the
  // property adds its own message to the one from the method.
  EXPECT_FALSE(point.AddProperty("x", "double", getter, setter, ES::Class::kNormal, ES::Class::kNormal).IsValued());
  std::vector<LogRecord> records = Logged();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "function _SetX redefinition on class MyPoint");
  EXPECT_EQ(records[1].text, "Error registering x Setter method");
  ASSERT_TRUE(point.AddMethod("double", "_GetZ", getter, ES::Class::kNormal).IsValued());
  // Here the setter _SetZ goes through and the getter meets the _GetZ declared just above.
  EXPECT_FALSE(point.AddProperty("z", "double", getter, setter, ES::Class::kNormal, ES::Class::kNormal).IsValued());
  records = Logged();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].text, "Error registering z Getter method");
  // The setter declared before the getter failed stays.
  EXPECT_TRUE(point.GetMethod("_SetZ").IsValued());

  EXPECT_FALSE(point.AddProperty("", "double", getter, Quarn::qnFunctionPtr(), ES::Class::kNormal, ES::Class::kNormal)
                   .IsValued());
  // With an empty name the message ends right after the last ::, where the property name would
  // stand.
  ExpectOnly("ESClass", "Can not declare property Geo::MyPoint::");
}

// Like RefusalRow but without a method kind, which a namespace function does not have.
struct FunctionRefusalRow {
  const char* returnType;
  const char* name;
  std::vector<const char*> parameters;
  const char* message;
};

// Accepted functions come first and stay declared, because one refusal row and the final count
// depend on them.
TEST_F(GrammarTest, NamespaceFunctionsFollowTheMethodGrammar) {
  ES::Signature twice = geo.AddFunction("double", "Twice", Quarn::qnFunctionPtr(&Twice), "double iValue = 1.5");
  ASSERT_TRUE(twice.IsValued());
  EXPECT_EQ(Text(twice.GetCompleteName()), "double Geo::Twice(double iValue = 1.5)");
  // The namespace shows in the complete name, yet the function has no owner type, as that is kept
  // for classes.
  EXPECT_FALSE(twice.IsMethod());
  EXPECT_FALSE(twice.GetOwnerType().IsValued());
  EXPECT_FALSE(twice.GetKernelSignature()->IsPublished());
  ES::Signature add = geo.AddFunction("int", "Add", Quarn::qnFunctionPtr(&AddInts), "int", "int iB");
  EXPECT_EQ(Text(add.GetCompleteName()), "int Geo::Add(int param0, int iB)");
  // This local hides the fixture's class point for the rest of the test.
  ES::Signature point = geo.AddFunction("MyPoint *", "Make", Quarn::qnFunctionPtr(&ReturnsPoint));
  EXPECT_EQ(Text(point.GetCompleteName()), "MyPoint* Geo::Make()");
  ExpectNothingLogged();

  // The wording differs from the method table in places: the unknown return type keeps its blank,
  // "Nothing *". The row for Twice has another return type and no parameters and is still refused,
  // so the name alone decides; its message prints the existing declaration without namespace and
  // default value.
  const FunctionRefusalRow rows[] = {
      {"Nothing *", "F", {}, "Unknown type Nothing *"},
      {"MyPoint", "F", {}, "Function returning a class by copy MyPoint is not supported."},
      {"MOXUnicodeString &",
       "Name",
       {},
       "Binding parameter type error while binding Name function. Please use ES::String instead of custom cpp strings "
       "such as MOXUnicodeString or MOXSysTSUnicodeString"},
      {"void", "F", {"Nothing"}, "Unknown argument type Nothing"},
      {"void",
       "F",
       {"MyPoint iOther"},
       "Function taking a class by copy MyPoint iOther as parameter is not supported."},
      {"void",
       "F",
       {"MOXUnicodeString* iText"},
       "Binding parameter type error while binding F function. Please use ES::String instead of custom cpp strings "
       "such as MOXUnicodeString or MOXSysTSUnicodeString"},
      {"int", "Twice", {}, "Function double Twice(double iValue) redefinition"},
      {"void", "F", {"int iX = 1", "int iY"}, "Error during void F(int iX = 1, int iY) function binding"},
  };
  for (const FunctionRefusalRow& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_FALSE(geo.AddFunction(row.returnType, row.name, Quarn::qnFunctionPtr(&Twice), row.parameters).IsValued());
    ExpectOnly("ESNamespace", row.message);
  }
  EXPECT_FALSE(geo.AddFunction("int", "F", Quarn::qnFunctionPtr()).IsValued());
  ExpectOnly("ESNamespace", "Can not declare Geo function with null function pointer");
  // Twice, Add and Make remain; no refused row added a function.
  EXPECT_EQ(geo.GetFunctionCount(), 3u);
}

// Generic declarations take no type or parameter strings. The declared text is fixed, an ES::Array
// in and an ES::Value* out, and just the name varies.
TEST_F(GrammarTest, GenericDeclarationsHaveTheirOneText) {
  OpenClass open(point);
  ES::Signature method = open.AddGenericMethod("Call", Quarn::qnFunctionPtr(&Generic));
  ASSERT_TRUE(method.IsValued());
  EXPECT_EQ(Text(method.GetCompleteName()), "ES::Value* Geo::MyPoint::Call(const ES::Array& iParams)");
  EXPECT_FALSE(open.AddGenericMethod("Call", Quarn::qnFunctionPtr(&Generic)).IsValued());
  // This path names the class in full, Geo::MyPoint, where the redefinition message of AddMethod
  // says MyPoint.
  ExpectOnly("ESClass", "function Call redefinition on class Geo::MyPoint");
  EXPECT_FALSE(open.AddGenericMethod("Other", Quarn::qnFunctionPtr()).IsValued());
  ExpectOnly("ESClass", "Can not declare Geo::MyPoint function with null function pointer");

  OpenNamespace space(geo);
  // The namespace accepts Call although the class inside it has a method of that name; the two are
  // separate scopes.
  ES::Signature function = space.AddGenericFunction("Call", Quarn::qnFunctionPtr(&Generic));
  ASSERT_TRUE(function.IsValued());
  EXPECT_EQ(Text(function.GetCompleteName()), "ES::Value* Geo::Call(const ES::Array& iParams)");
  EXPECT_FALSE(space.AddGenericFunction("Call", Quarn::qnFunctionPtr(&Generic)).IsValued());
  ExpectOnly("ESNamespace", "Function ES::Value* Call(const ES::Array& iParams) redefinition");
  EXPECT_FALSE(space.AddGenericFunction("Other", Quarn::qnFunctionPtr()).IsValued());
  ExpectOnly("ESNamespace", "Can not declare Geo function with null function pointer");
}

}  // namespace
}  // namespace EST
