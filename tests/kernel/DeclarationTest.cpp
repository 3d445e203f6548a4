/*
 * Checks how the type manager turns C++ declaration texts into signatures, members and properties,
 * and what it gives back for them. The fixture registers a small world of namespaces and classes;
 * its Declare helper passes a text and an owner to DeclareCFunction, which answers with a
 * signature or, for a text it refuses, null. A table-driven test covers the round trip from text
 * to signature and back, and the others take up defaults, argument sizes, refusals, overloads,
 * accessors and removal. A type has to be registered before a text that names it, and removed
 * signatures stay readable after leaving their owner's lists.
 */
#include <cstring>
#include <string>

#include "KernelContext.h"
#include "LogCapture.h"

using namespace Quarn;

namespace EST {
namespace {

// These empty types only give Generic the shape of a function behind the ES::Value* texts. The
// tests declare functions but do not call them, so its body does not matter.
struct ArrayHandle {};
struct ValueHandle {};
ValueHandle* Generic(const ArrayHandle&) { return nullptr; }
// Target for nearly all declarations here: the signature comes from the text, so a function
// without parameters can serve a text with nine.
void Nothing() {}

const qnRTTI s_ValueRecord("ESValueType", qnClassType::ClassRTTI());

class ScriptType : public qnClassType {
 public:
  ScriptType(unsigned int iContext, const char* iName) : qnClassType(iContext, iName, nullptr, 16) {}
  const qnRTTI* GetRTTI() const override { return &s_ValueRecord; }
};

class Declarations : public KernelContext {
 protected:
  // The base SetUp comes first because the inherited m_Types and m_Context are used right after
  // it. A type lands in the namespace that is open at the time, which is how the two script types
  // become ES::Value and ES::Array, so each BeginNamespace needs its EndNamespace before the next
  // group starts.
  void SetUp() override {
    KernelContext::SetUp();
    m_Types->BeginNamespace("ES");
    for (const char* name : {"Value", "Array"}) {
      auto* type = new ScriptType(m_Context, name);
      m_Types->BeginCustomType(type, nullptr);
      m_Types->EndCustomType(type);
    }
    m_Types->EndNamespace();
    m_Geometry = DeclareNamespace("Geometry");
    m_Types->BeginNamespace(m_Geometry);
    m_Shapes = DeclareNamespace("Shapes");
    m_Types->EndNamespace();
    m_Point = DeclareClass("MyPoint", nullptr, m_Geometry);
    m_Circle = DeclareClass("Circle", nullptr, m_Shapes);
    m_Foo = DeclareClass("Foo");
    // Lets a text say plain MyPoint for Geometry::MyPoint; a signature keeps the short spelling
    // and still resolves to the full type.
    m_Types->AddNameAlias("MyPoint", "Geometry::MyPoint");
    ASSERT_NE(m_Circle, nullptr);
  }

  // Shorthand that varies only text, owner and call type. Returns null when the text or the owner
  // is refused. The last argument passed on is the access value that GetAccess later returns.
  qnSignature* Declare(const char* iText, qnType* iOwner, qnFunctionPtr::ECallType iCall = qnFunctionPtr::kMemberCall) {
    return m_Types->DeclareCFunction(iText, qnFunctionPtr(&Nothing), iCall, iOwner, 0xFFFFFF);
  }

  qnNamespaceType* m_Geometry = nullptr;
  qnNamespaceType* m_Shapes = nullptr;
  qnClassType* m_Point = nullptr;
  qnClassType* m_Circle = nullptr;
  qnClassType* m_Foo = nullptr;
};

// Declaration texts as a host builds them, and what the kernel gives back.
struct DeclarationRow {
  // Has to be in the kernel's own spelling, because the test compares it character by character
  // with the name given back.
  const char* text;
  const char* owner;      // complete name; null for a free function
  // Drops defaults and keywords such as virtual and static, but keeps the parameter names.
  const char* plain;      // GetCompleteName(true, false, false)
  // Keeps keywords and defaults and puts the owner's complete name before the function name.
  const char* qualified;  // GetCompleteName(true, true, true)
  unsigned int flags;     // keyword and method flags
  // Bytes of all parameters in slots of 8, without the instance: int and bool take 8 each, so
  // Reset needs 16, while Area has no parameters and needs 0.
  unsigned int argumentsSize;
};

// The rows probe keywords, defaults, by-value objects, an operator name, a comma inside a string
// default and unnamed parameters. Class owners give kSignatureMethod, while namespaces and a null
// owner do not: Scale in Geometry::Shapes has flags 0. A Foo by value needs 16 bytes, two slots,
// where Foo& needs 8.
const DeclarationRow kDeclarations[] = {
    {"virtual double Distance(const MyPoint& iOther)", "Geometry::MyPoint", "double Distance(const MyPoint& iOther)",
     "virtual double Geometry::MyPoint::Distance(const MyPoint& iOther)", kSignatureMethod | kSignatureVirtual, 8},
    {"void Reset(int param0, bool iHard = false)", "Geometry::MyPoint", "void Reset(int param0, bool iHard)",
     "void Geometry::MyPoint::Reset(int param0, bool iHard = false)", kSignatureMethod, 16},
    {"A::B::Point* __newA_B_Point(double iX, double iY)", nullptr, "A::B::Point* __newA_B_Point(double iX, double iY)",
     "A::B::Point* __newA_B_Point(double iX, double iY)", 0, 16},
    {"void __deleteA_B_Point(uint8* iThis)", nullptr, "void __deleteA_B_Point(uint8* iThis)",
     "void __deleteA_B_Point(uint8* iThis)", 0, 8},
    {"void Count(unsigned int param0)", "Foo", "void Count(unsigned int param0)",
     "void Foo::Count(unsigned int param0)", kSignatureMethod, 8},
    {"void Count(unsigned int iCount)", "Foo", "void Count(unsigned int iCount)",
     "void Foo::Count(unsigned int iCount)", kSignatureMethod, 8},
    {"void Take(Foo& iRef)", "Foo", "void Take(Foo& iRef)", "void Foo::Take(Foo& iRef)", kSignatureMethod, 8},
    {"void Copy(const Foo param0)", "Foo", "void Copy(const Foo param0)", "void Foo::Copy(const Foo param0)",
     kSignatureMethod, 16},
    {"int Move(int iX = 3)", "Foo", "int Move(int iX)", "int Foo::Move(int iX = 3)", kSignatureMethod, 8},
    {"virtual double Area() = 0", "Geometry::Shapes::Circle", "double Area()",
     "virtual double Geometry::Shapes::Circle::Area() = 0",
     kSignatureMethod | kSignatureVirtual | kSignaturePureVirtual, 0},
    {"emulated double Perimeter(Geometry::Shapes::Circle& param0)", "Geometry::Shapes::Circle",
     "double Perimeter(Geometry::Shapes::Circle& param0)",
     "emulated double Geometry::Shapes::Circle::Perimeter(Geometry::Shapes::Circle& param0)",
     kSignatureMethod | kSignatureEmulated, 8},
    {"static int Count()", "Geometry::Shapes::Circle", "int Count()", "static int Geometry::Shapes::Circle::Count()",
     kSignatureMethod | kSignatureStatic, 0},
    {"int _GetX()", "Foo", "int _GetX()", "int Foo::_GetX()", kSignatureMethod, 0},
    {"void _SetFoo(Foo* param0)", "Foo", "void _SetFoo(Foo* param0)", "void Foo::_SetFoo(Foo* param0)",
     kSignatureMethod, 8},
    {"emulated Foo* _GetFoo(Foo& param0)", "Foo", "Foo* _GetFoo(Foo& param0)",
     "emulated Foo* Foo::_GetFoo(Foo& param0)", kSignatureMethod | kSignatureEmulated, 8},
    {"double Scale(double iRadius = 1.0, float iBy = 2.5f)", "Geometry::Shapes",
     "double Scale(double iRadius, float iBy)",
     "double Geometry::Shapes::Scale(double iRadius = 1.0, float iBy = 2.5f)", 0, 16},
    {"ES::Value* Make(const ES::Array& iParams)", "Geometry", "ES::Value* Make(const ES::Array& iParams)",
     "ES::Value* Geometry::Make(const ES::Array& iParams)", 0, 8},
    {"int [](int iIndex)", "Foo", "int [](int iIndex)", "int Foo::[](int iIndex)", kSignatureMethod, 8},
    {"const char* Echo(const char* iText = \"a, b\")", "", "const char* Echo(const char* iText)",
     "const char* Echo(const char* iText = \"a, b\")", 0, 8},
    {"void Unnamed(int, double)", "", "void Unnamed(int, double)", "void Unnamed(int, double)", 0, 16},
};

// Each row runs as a test of its own with a fresh fixture, so a type or function declared for one
// row cannot affect the next.
class DeclarationTexts : public Declarations, public ::testing::WithParamInterface<DeclarationRow> {};

TEST_P(DeclarationTexts, GiveBackTheirTexts) {
  const DeclarationRow& row = GetParam();
  qnType* owner = row.owner ? m_Types->GetType(row.owner) : nullptr;
  if (row.owner) {
    ASSERT_NE(owner, nullptr) << row.owner;
  }
  // Only the text that returns A::B::Point needs this class, and it must exist before Declare or
  // the return type would be unknown.
  if (std::strstr(row.text, "A::B::Point")) {
    m_Types->BeginNamespace("A");
    m_Types->BeginNamespace("B");
    DeclareClass("Point");
    m_Types->EndNamespace();
    m_Types->EndNamespace();
  }
  // All rows are declared as kFunctionCall, yet those with a class owner must still show
  // kSignatureMethod: the flag comes from the owner, not from the call type.
  qnSignature* signature = Declare(row.text, owner, qnFunctionPtr::kFunctionCall);
  ASSERT_NE(signature, nullptr) << row.text;
  EXPECT_EQ(signature->GetCompleteName(true, true, false), row.text);
  EXPECT_EQ(signature->GetCompleteName(true, false, false), row.plain);
  EXPECT_EQ(signature->GetCompleteName(true, true, true), row.qualified);
  EXPECT_EQ(signature->GetFlags(), row.flags) << row.text;
  EXPECT_EQ(signature->GetArgumentsSize(), row.argumentsSize) << row.text;
  EXPECT_EQ(signature->GetOwner(), owner);
  EXPECT_TRUE(signature->IsValid());
  EXPECT_TRUE(signature->IsRegistered());
  EXPECT_EQ(m_Types->GetFunction(signature->GetName(), owner), signature);
}

INSTANTIATE_TEST_SUITE_P(Kernel, DeclarationTexts, ::testing::ValuesIn(kDeclarations));

// One text goes under three owners, a class, a nested namespace and the global namespace; only the
// qualifier in the complete name may differ.
TEST_F(Declarations, GenericTextsCompareExactly) {
  qnSignature* method = m_Types->DeclareCFunction("ES::Value* Call(const ES::Array& iParams)", qnFunctionPtr(&Generic),
                                                  qnFunctionPtr::kMemberCall, m_Point, 0xFFFFFF);
  qnSignature* function =
      m_Types->DeclareCFunction("ES::Value* Call(const ES::Array& iParams)", qnFunctionPtr(&Generic),
                                qnFunctionPtr::kFunctionCall, m_Shapes, 0xFFFFFF);
  qnSignature* global =
      m_Types->DeclareCFunction("ES::Value* Call(const ES::Array& iParams)", qnFunctionPtr(&Generic),
                                qnFunctionPtr::kFunctionCall, m_Types->GetGlobalNamespace(), 0xFFFFFF);
  // The blank before the star stays in the text given back, so code that compares names as strings
  // sees a difference although the types are equal.
  qnSignature* spaced =
      m_Types->DeclareCFunction("ES::Value * Other(const ES::Array& iParams)", qnFunctionPtr(&Generic),
                                qnFunctionPtr::kMemberCall, m_Point, 0xFFFFFF);
  ASSERT_TRUE(method && function && global && spaced);
  EXPECT_EQ(method->GetCompleteName(true, false, true), "ES::Value* Geometry::MyPoint::Call(const ES::Array& iParams)");
  EXPECT_EQ(function->GetCompleteName(true, false, true),
            "ES::Value* Geometry::Shapes::Call(const ES::Array& iParams)");
  EXPECT_EQ(global->GetCompleteName(true, false, true), "ES::Value* Call(const ES::Array& iParams)");
  EXPECT_NE(spaced->GetCompleteName(true, false, true),
            "ES::Value* Geometry::MyPoint::Other(const ES::Array& iParams)");
  // The blank does not change the type.
  EXPECT_EQ(spaced->GetReturnType(), method->GetReturnType());
}

TEST_F(Declarations, ParametersCarryTypesNamesAndDefaults) {
  m_Types->BeginEnum("Color", nullptr);
  m_Types->EndEnum();
  // The enum value has to exist before the declaration, since the default Color::Red is resolved
  // to 4.
  m_Types->DeclareEnumValue("Red", 4, m_Types->GetType("Color"));
  qnSignature* signature = Declare(
      "void Draw(const MyPoint& iAt, double iRadius = 1.0, bool iFill = true, int8 iLevel = -2, "
      "uint16 iMask = 0xFFFF, Color iColor = Color::Red, Foo* iNext = NULL, const Foo& iRef = Foo(), char iC = 'x')",
      m_Circle);
  ASSERT_NE(signature, nullptr);
  // Nine parameters, of which all but iAt have defaults. Each takes one 8-byte slot whatever its
  // own size, so the total is 9 * 8 = 72, although the bool reports size 1 and the uint16 size 2.
  ASSERT_EQ(signature->GetArgumentCount(), 9u);
  EXPECT_EQ(signature->GetDefaultCount(), 8u);
  EXPECT_EQ(signature->GetArgumentsSize(), 72u);
  EXPECT_EQ(signature->GetArgument(9), nullptr);

  const qnArgument* at = signature->GetArgument(0);
  // The alias is resolved in the type, while the type text keeps the spelling of the declaration.
  EXPECT_EQ(at->GetType(), m_Types->GetType("const Geometry::MyPoint&"));
  EXPECT_STREQ(at->GetTypeText(), "const MyPoint&");
  EXPECT_STREQ(at->GetName(), "iAt");
  EXPECT_TRUE(at->IsRef());
  EXPECT_EQ(at->GetSize(), 8u);
  EXPECT_FALSE(at->HasDefault());
  EXPECT_EQ(at->GetDefault(), nullptr);

  // GetDefault returns the address of the parsed value, to be read through a pointer that fits the
  // parameter's type: the bool is one byte, the enum a 32-bit integer.
  auto value = [&](unsigned int i) { return signature->GetArgument(i)->GetDefault(); };
  EXPECT_EQ(*static_cast<const double*>(value(1)), 1.0);
  EXPECT_EQ(*static_cast<const uint8_t*>(value(2)), 1);
  EXPECT_EQ(*static_cast<const int8_t*>(value(3)), -2);
  EXPECT_EQ(*static_cast<const uint16_t*>(value(4)), 0xFFFF);
  EXPECT_EQ(*static_cast<const int32_t*>(value(5)), 4);
  // For a pointer parameter the stored value is a null pointer, so GetDefault itself is not null,
  // unlike for the reference below.
  EXPECT_EQ(*static_cast<void* const*>(value(6)), nullptr);
  // HasDefault is needed here, because GetDefault is null both for a reference with a default and
  // for a parameter without one.
  EXPECT_TRUE(signature->GetArgument(7)->HasDefault());
  EXPECT_EQ(value(7), nullptr);  // a reference default is passed as null
  EXPECT_STREQ(signature->GetArgument(7)->GetDefaultText(), "Foo()");
  EXPECT_EQ(*static_cast<const char*>(value(8)), 'x');
  EXPECT_EQ(signature->GetArgument(2)->GetSize(), 1u);
  EXPECT_EQ(signature->GetArgument(4)->GetSize(), 2u);
}

TEST_F(Declarations, AStringDefaultPointsAtItsText) {
  qnSignature* signature = Declare("void Say(const char* iText = \"hi \\\"you\\\"\")", m_Foo);
  ASSERT_NE(signature, nullptr);
  // The default of a char pointer is itself a pointer, hence the second dereference. Its text has
  // lost the outer quotes, and the escaped quotes inside have become plain ones.
  const char* text = *static_cast<const char* const*>(signature->GetArgument(0)->GetDefault());
  EXPECT_STREQ(text, "hi \"you\"");
}

TEST_F(Declarations, VoidParameterListIsEmpty) {
  // A lone void means no parameters and is not written back, so this text does not survive the
  // round trip literally.
  qnSignature* signature = Declare("void Nothing(void)", m_Foo);
  ASSERT_NE(signature, nullptr);
  EXPECT_EQ(signature->GetArgumentCount(), 0u);
  EXPECT_EQ(signature->GetCompleteName(true, true, false), "void Nothing()");
}

TEST_F(Declarations, ByValueObjectsTakeWholeSlots) {
  DeclareClass("Triple", nullptr, nullptr, 24);
  qnSignature* signature = Declare("void Take(Triple iT, int iN)", m_Foo);
  ASSERT_NE(signature, nullptr);
  // Triple fills three slots of 8 and the int one more: 24 + 8 = 32.
  EXPECT_EQ(signature->GetArgument(0)->GetBufferSize(), 24u);
  EXPECT_EQ(signature->GetArgumentsSize(), 32u);
}

TEST_F(Declarations, ArgumentBufferIsAtMost255Bytes) {
  auto declaration = [](int iCount) {
    std::string text = "void Many(";
    for (int i = 0; i < iCount; ++i) text += (i ? ", int i" : "int i") + std::to_string(i);
    return text + ")";
  };
  qnSignature* fits = Declare(declaration(31).c_str(), m_Foo);
  ASSERT_NE(fits, nullptr);
  // 31 ints need 31 * 8 = 248 bytes and fit; the 32nd makes 256. The longer lists matter too: a
  // total held in one byte would wrap, 33 * 8 = 264 to 8 and 200 * 8 = 1600 to 64, and look small
  // again.
  EXPECT_EQ(fits->GetArgumentsSize(), 248u);
  EXPECT_EQ(Declare(declaration(32).c_str(), m_Foo), nullptr);
  EXPECT_EQ(Declare(declaration(33).c_str(), m_Foo), nullptr);
  EXPECT_EQ(Declare(declaration(200).c_str(), m_Foo), nullptr);
  // One large object passes the limit as well: 250 + 8 is 258 even before any rounding to slots.
  DeclareClass("Big", nullptr, nullptr, 250);
  EXPECT_EQ(Declare("void Huge(Big iB, int iN)", m_Foo), nullptr);
}

// Bad input must leave the log silent, every module of it.
TEST_F(Declarations, MalformedTextsAreRefused) {
  LogCapture log(nullptr);
  const char* texts[] = {
      "void Broken(int iX",               // missing parenthesis
      "void Broken int iX)",              // missing parenthesis
      "void Broken(int iX) const",        // stray tokens
      "void Broken(int iX) extra",        //
      "void Broken(int iX))",             //
      "void (int iX)",                    // no name
      "Broken(int iX)",                   // no return type
      "Unknown Broken()",                 // unknown return type
      "void Broken(Unknown iX)",          // unknown parameter type
      "void Broken(int iX = )",           // empty default
      "void Broken(int iX = abc)",        // default that does not parse
      "void Broken(int iX = 1, int iY)",  // defaults must be trailing
      "void Broken(int, )",               // empty parameter
      "void Broken(void iX)",             // void parameter
      "void Broken(Foo iX = Foo())",      // objects by value have no literal default
      "double Broken() = 0",              // pure without virtual
      "virtual double Broken() = 1",      //
      "emulated double Broken()",         // an emulated function takes the instance
      "void 9Broken()",                   // not an identifier
      "",                                 //
  };
  for (const char* text : texts) EXPECT_EQ(Declare(text, m_Foo), nullptr) << text;
  EXPECT_EQ(Declare(nullptr, m_Foo), nullptr);
  // virtual needs a class owner.
  EXPECT_EQ(Declare("virtual void Broken()", m_Geometry), nullptr);
  EXPECT_EQ(Declare("virtual void Broken()", nullptr), nullptr);
  // Owners must be registered class types of this context.
  EXPECT_EQ(Declare("void Fine()", m_Types->GetType("int32")), nullptr);
  // Foo* is found by name, but a pointer type cannot hold functions.
  EXPECT_EQ(Declare("void Fine()", m_Types->GetType("Foo*")), nullptr);
  // A refused text must not leave a half-made function behind on its owner.
  EXPECT_EQ(m_Foo->GetFunctionCount(), 0u);
  EXPECT_EQ(log.Records().size(), 0u);
}

// Accepted and valid are two things: these declarations parse and give a signature, but without a
// function to call, or with a parameter type that is still incomplete, IsValid is false.
TEST_F(Declarations, ValidityNeedsAFunctionAndCompleteTypes) {
  qnSignature* noFunction =
      m_Types->DeclareCFunction("void Fine()", qnFunctionPtr(), qnFunctionPtr::kMemberCall, m_Foo, 0xFFFFFF);
  ASSERT_NE(noFunction, nullptr);
  EXPECT_FALSE(noFunction->IsValid());
  m_Types->DeclareIncompleteType("Later", nullptr);
  qnSignature* forward = Declare("void Use(Later* iLater)", m_Foo);
  ASSERT_NE(forward, nullptr);
  EXPECT_FALSE(forward->IsValid());
  EXPECT_EQ(noFunction->GetAccess(), 0xFFFFFFu);
  EXPECT_EQ(forward->GetCallType(), qnFunctionPtr::kMemberCall);
}

TEST_F(Declarations, SameNamesChainAsOverloads) {
  qnSignature* first = Declare("int Get(int iIndex)", m_Foo);
  qnSignature* second = Declare("static int Get(double iX)", m_Foo);
  qnSignature* third = Declare("int Get()", m_Foo);
  ASSERT_TRUE(first && second && third);
  // The owner counts names, not signatures: three overloads of Get make one entry. Asked on the
  // first, GetOverloadCount gives the other two, and the chain follows the order of declaration.
  EXPECT_EQ(m_Foo->GetFunctionCount(), 1u);
  EXPECT_EQ(m_Foo->GetFunction("Get"), first);
  EXPECT_EQ(first->GetOverloadCount(), 2u);
  EXPECT_EQ(first->GetNextOverload(), second);
  EXPECT_EQ(second->GetNextOverload(), third);
  EXPECT_EQ(third->GetNextOverload(), nullptr);

  // Taking out the middle of the chain joins first to third; taking out the head later makes third
  // the one GetFunction finds.
  EXPECT_TRUE(m_Types->RemoveFunction(second));
  EXPECT_EQ(first->GetNextOverload(), third);
  EXPECT_FALSE(second->IsRegistered());
  EXPECT_FALSE(m_Types->RemoveFunction(second));
  EXPECT_TRUE(m_Types->RemoveFunction(first));
  EXPECT_EQ(m_Foo->GetFunction("Get"), third);
  EXPECT_TRUE(m_Types->RemoveFunction("Get", m_Foo));
  EXPECT_EQ(m_Foo->GetFunction("Get"), nullptr);
  EXPECT_FALSE(third->IsRegistered());
  EXPECT_STREQ(third->GetName(), "Get");  // removed signatures stay readable
  EXPECT_FALSE(m_Types->RemoveFunction("Get", m_Foo));
}

TEST_F(Declarations, FreeFunctionsAreApartFromTheGlobalNamespace) {
  // A null owner puts a function on the manager's own list, which is separate from that of the
  // global namespace. GetFunction with just a name searches the former, so Answer is found only
  // when the global namespace is passed.
  qnSignature* constructor = Declare("Foo* __newFoo()", nullptr, qnFunctionPtr::kFunctionCall);
  qnSignature* global = Declare("int Answer()", m_Types->GetGlobalNamespace(), qnFunctionPtr::kFunctionCall);
  ASSERT_TRUE(constructor && global);
  EXPECT_EQ(m_Types->GetFunction("__newFoo"), constructor);
  EXPECT_EQ(m_Types->GetFunction("Answer"), nullptr);
  EXPECT_EQ(m_Types->GetFunction("Answer", m_Types->GetGlobalNamespace()), global);
  EXPECT_EQ(m_Types->GetFunctionCount(), 1u);
  EXPECT_EQ(m_Types->GetFunctionByIndex(0), constructor);
  EXPECT_EQ(m_Types->GetGlobalNamespace()->GetFunctionCount(), 1u);
  // Both names are built from the complete type name with :: turned into _, so Foo's constructor
  // goes by the __newFoo declared above and Circle gives __deleteGeometry_Shapes_Circle.
  EXPECT_EQ(m_Foo->GetConstructorName(), "__newFoo");
  EXPECT_EQ(m_Circle->GetDestructorName(), "__deleteGeometry_Shapes_Circle");
  EXPECT_TRUE(m_Types->RemoveFunction("__newFoo", nullptr));
  EXPECT_EQ(m_Types->GetFunction("__newFoo"), nullptr);
}

TEST_F(Declarations, MethodsAreInheritedAndFunctionsOwn) {
  qnClassType* derived = DeclareClass("Derived", m_Foo);
  qnSignature* base = Declare("int Base()", m_Foo);
  ASSERT_NE(base, nullptr);
  // GetFunction looks at the class itself, GetMethod goes on to its parents.
  EXPECT_EQ(derived->GetFunction("Base"), nullptr);
  EXPECT_EQ(derived->GetMethod("Base"), base);
  EXPECT_EQ(m_Foo->GetFunctionByIndex(0), base);
  EXPECT_EQ(m_Foo->GetFunctionByIndex(1), nullptr);
}

TEST_F(Declarations, SignatureFlagsAndHostData) {
  qnSignature* signature = Declare("int Flagged()", m_Foo);
  ASSERT_NE(signature, nullptr);
  EXPECT_TRUE(signature->IsMethod());
  signature->SetThrowable(true);
  // Sets a bit of its own and leaves kSignatureMethod in place, so both show up in the flags
  // below.
  signature->SetNotAMethod(true);
  signature->SetPublished(true);
  EXPECT_EQ(signature->GetFlags(),
            unsigned(kSignatureMethod | kSignatureThrowable | kSignatureNotAMethod | kSignaturePublished));
  signature->SetThrowable(false);
  signature->SetMOXThrowable(true);
  EXPECT_TRUE(signature->IsMOXThrowable());
  EXPECT_FALSE(signature->IsThrowable());
  signature->SetPublished(false);
  EXPECT_FALSE(signature->IsPublished());
  signature->SetV8EditFlags(16);
  signature->SetNLSKey("nls.flagged");
  EXPECT_EQ(signature->GetV8EditFlags(), 16u);
  EXPECT_STREQ(signature->GetNLSKey(), "nls.flagged");
  qnSignature* function = Declare("int Free()", m_Shapes, qnFunctionPtr::kFunctionCall);
  EXPECT_FALSE(function->IsMethod());
}

TEST_F(Declarations, PropertiesFindTheirAccessors) {
  ASSERT_NE(Declare("int _GetX()", m_Foo), nullptr);
  ASSERT_NE(Declare("void _SetX(int param0)", m_Foo), nullptr);
  ASSERT_NE(Declare("Foo* _GetNext()", m_Foo), nullptr);
  // The property takes the type its getter returns: _GetX returns int, so x is int32, and next
  // becomes Foo* in the same way.
  qnMember* x = m_Types->DeclareProperty("x", "_GetX", "_SetX", 0, m_Foo, "", nullptr, "", false, false);
  // _SetNext is not declared anywhere in this test. A read-only property can do without it, and
  // its record then has a null setter.
  qnMember* next = m_Types->DeclareProperty("next", "_GetNext", "_SetNext", kMemberReadOnly, m_Foo, "", nullptr,
                                            "nls.next", true, false);
  ASSERT_TRUE(x && next);
  EXPECT_EQ(x->GetType(), m_Types->GetType("int32"));
  EXPECT_EQ(next->GetType(), m_Types->GetType("Foo*"));
  EXPECT_EQ(x->GetFlags(), unsigned(kMemberProperty));
  EXPECT_EQ(next->GetFlags(), unsigned(kMemberProperty | kMemberReadOnly | kMemberGetterEmulated));
  EXPECT_STREQ(next->GetDescription(), "nls.next");
  EXPECT_EQ(x->GetOwner(), m_Foo);

  // Accessors are looked up by name. For the writable x both must be there, so removing _SetX
  // below makes the same call give null.
  const qnMemberEx* accessors = x->EnsureMemberEx();
  ASSERT_NE(accessors, nullptr);
  EXPECT_EQ(accessors->getter, m_Foo->GetFunction("_GetX"));
  EXPECT_EQ(accessors->setter, m_Foo->GetFunction("_SetX"));
  ASSERT_NE(next->EnsureMemberEx(), nullptr);
  EXPECT_EQ(next->EnsureMemberEx()->setter, nullptr);
  // A removed accessor leaves the property without its record.
  EXPECT_TRUE(m_Types->RemoveFunction("_SetX", m_Foo));
  EXPECT_EQ(x->EnsureMemberEx(), nullptr);

  // Three refusals: x is already taken, _GetY does not exist to give a type, and Geometry is a
  // namespace without a _GetX of its own.
  EXPECT_EQ(m_Types->DeclareProperty("x", "_GetX", "", 0, m_Foo, "", nullptr, "", false, false), nullptr);
  EXPECT_EQ(m_Types->DeclareProperty("y", "_GetY", "", 0, m_Foo, "", nullptr, "", false, false), nullptr);
  EXPECT_EQ(m_Types->DeclareProperty("y", "_GetX", "", 0, m_Geometry, "", nullptr, "", false, false), nullptr);
  // With its type spelled out, a property may come before its getter. The missing record is not
  // remembered: once _GetLate is declared, the same call finds it.
  qnMember* typed =
      m_Types->DeclareProperty("late", "_GetLate", "", kMemberReadOnly, m_Foo, "double", nullptr, "", false, false);
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->GetType(), m_Types->GetType("double"));
  EXPECT_EQ(typed->EnsureMemberEx(), nullptr);  // no getter yet
  Declare("double _GetLate()", m_Foo);
  EXPECT_NE(typed->EnsureMemberEx(), nullptr);
}

TEST_F(Declarations, MembersIterateOwnThenInherited) {
  qnClassType* derived = DeclareClass("Derived", m_Foo);
  ASSERT_NE(m_Types->DeclareMember("a", "int", 0, 0, m_Foo), nullptr);
  ASSERT_NE(m_Types->DeclareMember("b", "double", 8, 0, m_Foo), nullptr);
  ASSERT_NE(m_Types->DeclareMember("c", "Foo*", 16, 0, derived), nullptr);
  EXPECT_EQ(m_Types->DeclareMember("d", "Unknown", 0, 0, derived), nullptr);
  EXPECT_EQ(derived->GetSelfMemberCount(), 1u);
  EXPECT_EQ(derived->GetMemberCount(), 3u);
  // The walk gives c from Derived, then a and b from Foo in order of declaration. Indexes follow
  // the same order, c = 0, a = 1, b = 2, so 3 is the end.
  std::string walk;
  for (qnMemberIterator it = derived->GetMemberIterator(); !it.IsEnd(); ++it) walk += it->GetName();
  EXPECT_EQ(walk, "cab");
  EXPECT_EQ(derived->GetMemberIterator(2u)->GetName(), std::string("b"));
  EXPECT_TRUE(derived->GetMemberIterator(3u).IsEnd());
  EXPECT_EQ(derived->GetMemberIterator("a").Get(), m_Foo->GetMember("a"));
  EXPECT_TRUE(derived->GetSelfMemberIterator("a").IsEnd());
  EXPECT_EQ(m_Foo->GetMember("b")->GetOffset(), 8u);
  EXPECT_EQ(m_Foo->GetMember("b")->EnsureMemberEx(), nullptr);  // a data member has no accessors

  qnMember* a = m_Foo->GetMember("a");
  EXPECT_TRUE(m_Types->RemoveMember(m_Foo, 0));
  EXPECT_FALSE(a->IsRegistered());
  EXPECT_STREQ(m_Foo->GetSelfMemberIterator(0u)->GetName(), "b");
  // Indexes close up after a removal: b has moved to 0 and 1 is now out of range. The derived
  // class counts through its parent, so its total falls from 3 to 2.
  EXPECT_FALSE(m_Types->RemoveMember(m_Foo, 1));
  EXPECT_EQ(derived->GetMemberCount(), 2u);
}

// The types a refused text missed are found once registered, and missed again once removed; a
// registered name with a blank takes the whole parameter text as its type.
TEST_F(Declarations, TextsFollowTypesRegisteredAndRemovedAfterThem) {
  // The texts are declared before, during and after the life of their types. A remembered failure
  // must not outlast a registration, nor a remembered success a removal. In the last text, Wide
  // Thing first reads as type Wide with the name Thing, and Wide is unknown.
  const char* const texts[] = {"void Place(Later* iWhere, double iX)", "Later& Next()", "void Take(Wide Thing)"};
  for (const char* text : texts) EXPECT_EQ(Declare(text, m_Foo), nullptr) << text;

  qnClassType* later = DeclareClass("Later");
  qnClassType* wide = DeclareClass("Wide Thing");
  ASSERT_NE(later, nullptr);
  ASSERT_NE(wide, nullptr);
  qnSignature* place = Declare(texts[0], m_Foo);
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->GetArgument(0)->GetType()->GetDeRefType(), later);
  EXPECT_STREQ(place->GetArgument(0)->GetName(), "iWhere");
  qnSignature* next = Declare(texts[1], m_Foo);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetReturnType()->GetDeRefType(), later);
  qnSignature* take = Declare(texts[2], m_Foo);
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->GetArgument(0)->GetType(), wide);
  EXPECT_STREQ(take->GetArgument(0)->GetName(), "");
  EXPECT_EQ(take->GetCompleteName(true, true, false), "void Take(Wide Thing)");

  EXPECT_TRUE(m_Types->UnregisterType(later));
  EXPECT_TRUE(m_Types->UnregisterType(wide));
  for (const char* text : texts) EXPECT_EQ(Declare(text, m_Foo), nullptr) << text;
}

TEST_F(Declarations, RemovedTypesTakeTheirDeclarationsOffTheLists) {
  qnSignature* method = Declare("int Size()", m_Circle);
  ASSERT_NE(method, nullptr);
  // Circle lies two levels below Geometry, inside Shapes, so unregistering the outer namespace has
  // to reach nested namespaces and the functions of their classes.
  EXPECT_TRUE(m_Types->UnregisterType(m_Geometry));
  EXPECT_FALSE(method->IsRegistered());
  EXPECT_STREQ(method->GetOwner()->GetName(), "Circle");  // still readable
  EXPECT_EQ(Declare("int Size()", m_Circle), nullptr);    // not a registered owner any more
}

}  // namespace
}  // namespace EST
