// What a careless or hostile host may pass: null and empty texts, unvalued and foreign handles,
// huge texts, targets of another world. Nothing crashes; refusals are values.
#include "DeclarationsTest.h"

namespace EST {
namespace {

using HostileInputTest = DeclarationsTest;

// Null is treated like an empty text: lookups give unvalued handles, registrations are refused,
// removals report false, and messages show nothing where the text would stand.
TEST_F(HostileInputTest, NullTextsAreRefusedOrEmpty) {
  ES::Binder* binder = Binder();
  EXPECT_FALSE(binder->GetType(nullptr).IsValued());
  EXPECT_FALSE(binder->GetNamespace(nullptr).IsValued());
  EXPECT_FALSE(binder->RegisterNamespace(nullptr).IsValued());
  EXPECT_FALSE(binder->RegisterClass(nullptr, ES::Class()).IsValued());
  EXPECT_FALSE(binder->RegisterEnum(nullptr).IsValued());
  EXPECT_FALSE(binder->RegisterFlag(binder->GetGlobalNamespace(), nullptr).IsValued());
  // Adding a null alias reports success, unlike the registrations around it, and resolving null
  // still gives an empty text.
  EXPECT_TRUE(binder->AddNameAlias(nullptr, nullptr));
  EXPECT_EQ(Text(binder->ResolveAliases(nullptr)), "");
  EXPECT_FALSE(binder->UnregisterType(nullptr));
  EXPECT_FALSE(binder->UnregisterNamespace(nullptr));
  binder->RemoveListener(nullptr);

  ES::Class point = DeclarePoint();
  // Drops what the binder calls above have logged, so the checks below see one message at a time.
  Logged();
  // Return type, name and parameter are all null, and the message is about the return type: it is
  // resolved first. With "void" in its place the next call gets as far as the parameter.
  EXPECT_FALSE(
      point.AddMethod(nullptr, nullptr, Quarn::qnFunctionPtr(&Point::GetX), {nullptr}, ES::Class::kNormal).IsValued());
  ExpectOnly("ESClass", "Unknown type ");
  EXPECT_FALSE(
      point.AddMethod("void", nullptr, Quarn::qnFunctionPtr(&Point::GetX), {nullptr}, ES::Class::kNormal).IsValued());
  ExpectOnly("ESClass", "Unknown argument type ");
  EXPECT_FALSE(point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), nullptr));
  ExpectOnly("ESClass", "Unknown type ''");
  // The null type is reported ahead of the null name, so the type is checked before the property
  // is declared.
  EXPECT_FALSE(point
                   .AddProperty(nullptr, nullptr, Quarn::qnFunctionPtr(&Point::GetX), Quarn::qnFunctionPtr(),
                                ES::Class::kNormal, ES::Class::kNormal)
                   .IsValued());
  ExpectOnly("ESClass", "Unknown type ");
  EXPECT_FALSE(point.GetMethod(nullptr).IsValued());
  EXPECT_FALSE(point.GetType(nullptr).IsValued());
  EXPECT_FALSE(point.GetPropertyByName(nullptr).IsValued());
  // The cast picks the overload that takes a type name.
  EXPECT_FALSE(point.IsKindOf(static_cast<const char*>(nullptr)));
  point.SetNLSKey(nullptr);
  EXPECT_EQ(Text(point.GetNLSKey()), "");
  ES::Namespace geo = Binder()->GetNamespace("Geo");
  EXPECT_FALSE(geo.AddFunction(nullptr, nullptr, Quarn::qnFunctionPtr(&Twice)).IsValued());
  ExpectOnly("ESNamespace", "Unknown type ");
  EXPECT_FALSE(geo.GetFunction(nullptr).IsValued());
  OpenNamespace open(geo);
  EXPECT_FALSE(open.RemoveFunction(nullptr));
  OpenClass openClass(point);
  EXPECT_FALSE(openClass.RemoveMethod(nullptr));
  EXPECT_FALSE(openClass.RemoveProperty(nullptr));
  ES::Enum color = Binder()->RegisterEnum(geo, "Color");
  // An unknown member is answered with 0, which a caller can not tell from a member whose value is
  // 0.
  EXPECT_EQ(color.GetMember(MOXUnicodeString()), 0);
  ExpectNothingLogged();
}

// Names far beyond usual lengths must neither be cut nor break the building of messages, so the
// texts are compared in full where that is practical.
TEST_F(HostileInputTest, HugeTextsAreHandledWhole) {
  ES::Class point = DeclarePoint();
  const std::string longName(10000, 'n');
  ES::Signature signature =
      point.AddMethod("double", longName.c_str(), Quarn::qnFunctionPtr(&Point::GetX), ES::Class::kNormal);
  ASSERT_TRUE(signature.IsValued());
  EXPECT_EQ(Text(signature.GetName()), longName);
  EXPECT_FALSE(
      point.AddMethod("double", longName.c_str(), Quarn::qnFunctionPtr(&Point::GetX), ES::Class::kNormal).IsValued());
  // The second declaration is recognised as the same 10000-character name, and the message repeats
  // all of it.
  ExpectOnly("ESClass", "function " + longName + " redefinition on class MyPoint");

  const std::string longType = "Geo::" + std::string(5000, 't');
  EXPECT_FALSE(
      point.AddMethod(longType.c_str(), "F", Quarn::qnFunctionPtr(&Point::GetX), ES::Class::kNormal).IsValued());
  ExpectOnly("ESClass", "Unknown type " + longType);
  // 300 parameters of 8 bytes need 2400 bytes, so the constructor and the function are both
  // refused at binding, with one message for each.
  std::vector<const char*> parameters(300, "double");
  EXPECT_FALSE(point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), parameters));
  std::vector<LogRecord> records = Logged();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text.rfind("Error during Geo::MyPoint* __newGeo_MyPoint(double param0,", 0), 0u);
  EXPECT_FALSE(
      Binder()->GetGlobalNamespace().AddFunction("void", "Wide", Quarn::qnFunctionPtr(&Twice), parameters).IsValued());
  records = Logged();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].source, "ESNamespace");

  const std::string deepName = std::string(4000, 'A') + "::B";
  EXPECT_FALSE(Binder()->RegisterClass(deepName.c_str(), ES::Class()).IsValued());
  // The refusal names the enclosing scope and not the class: a missing parent is not created on
  // the way.
  ExpectOnly("V8Binder", "Unknown type '" + std::string(4000, 'A') + "'.");
}

// The other world belongs to the same universe, so its global object is valid in itself; it is
// refused as a target because the types were registered in a different world.
TEST_F(HostileInputTest, TargetsOfAnotherWorldNeverReachTheEngine) {
  ES::World* other = universe->CreateWorld("other", nullptr);
  ASSERT_NE(other, nullptr);
  ES::Object foreign = other->GetGlobal();
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Enum color = Binder()->RegisterEnum(geo, "Color");
  Logged();
  EXPECT_FALSE(color.Seal(foreign));
  ExpectOnly("ESType", "Failed to seal class Geo::Color");
  // The refused attempt leaves the enumeration unsealed, and sealing into its own world's global
  // still works afterwards.
  EXPECT_FALSE(color.IsSealed());
  EXPECT_FALSE(geo.Commit(foreign));
  ExpectOnly("ESNamespace", "Failed to commit namespace Geo");
  EXPECT_TRUE(color.Seal(world->GetGlobal()));
  // Lets go of the handle into the other world before that world is disposed.
  foreign = ES::Object();
  universe->DisposeWorld("other");
}

// The script takes the name Geo before the namespace object exists. Sealing does not overwrite the
// script's value: it logs the clash, still succeeds, and the enumeration ends up on the global
// object, where Color.Red finds it.
TEST_F(HostileInputTest, AScriptThatReplacedANamespaceObject) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Enum color = Binder()->RegisterEnum(geo, "Color");
  color.AddMember("Red", 1);
  Eval("var Geo = 5;");
  Logged();
  EXPECT_TRUE(color.Seal());
  ExpectOnly("V8Binder", "Geo exists and is not an object");
  EXPECT_EQ(Run("Color.Red"), "1");
}

TEST_F(HostileInputTest, AGetterOnTheObjectPathThatThrows) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Enum color = Binder()->RegisterEnum(geo, "Color");
  Eval("Object.defineProperty(this, 'Geo', { get: function() { throw new Error('no'); }, configurable: true });");
  Logged();
  // The result is left unchecked. What must hold is that the thrown error does not stay behind and
  // spoil the next script.
  color.Seal();
  EXPECT_EQ(Run("1 + 1"), "2");
}

// ES::Type can be laid over a kernel type that has no script class of its own, here a namespace
// and then a built-in number type.
TEST_F(HostileInputTest, SealingWhatIsNoClassEnumerationOrFlagSet) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Type asType(world, geo.GetKernelType());
  EXPECT_FALSE(asType.Seal());
  ExpectOnly("ESType", "Failed to seal class Geo");
  EXPECT_FALSE(asType.GetFunction().IsValued());
  ExpectOnly("ESType", "Can only call GetFunction on a sealed type.");
  ASSERT_TRUE(geo.Commit());
  // After the commit there is still no function to return, but the complaint about an unsealed
  // type is gone.
  EXPECT_FALSE(asType.GetFunction().IsValued());
  ExpectNothingLogged();
  EXPECT_FALSE(Binder()->GetType("int32").Seal());
  ExpectOnly("ESType", "Can not find registered type int32");
  EXPECT_EQ(Run("1 + 1"), "2");
}

TEST_F(HostileInputTest, CopyingFromAWorldOfAnotherUniverse) {
  ES::Universe::Factory otherFactory;
  ES::Universe* other = otherFactory.New();
  ASSERT_NE(other, nullptr);
  ES::World* source = other->CreateWorld("source", nullptr);
  ES::Namespace geo = source->GetBinder()->RegisterNamespace("Geo");
  ES::Enum color = source->GetBinder()->RegisterEnum(geo, "Color");
  color.AddMember("Red", 3);
  ASSERT_TRUE(color.Seal());
  // A new world can take its declarations from a binder, here one that lives in another universe.
  // The enumeration was sealed in the source first, and the value 3 must be readable in the copy.
  ES::World* copy = universe->CreateWorld("copy", source->GetBinder());
  ASSERT_NE(copy, nullptr);
  ES::Exception exception;
  EXPECT_EQ(Text(copy->Evaluate("Geo.Color.Red", &exception).ToString()), "3");
  // Teardown runs from the copy to its source and ends with the second universe, which goes back
  // to the factory that made it.
  universe->DisposeWorld("copy");
  other->DisposeWorld("source");
  otherFactory.Delete(other);
}

TEST_F(HostileInputTest, ForeignHandlesAsViews) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Enum color = Binder()->RegisterEnum(geo, "Color");
  // Views over a type of another kind answer as for any unsuitable type.
  ES::Class notAClass(world, color.GetKernelType());
  // The view refuses without a message, as the next ExpectOnly finds nothing but the enumeration's
  // text.
  EXPECT_FALSE(notAClass.AddMethod("void", "F", Quarn::qnFunctionPtr(&Point::GetX), ES::Class::kNormal).IsValued());
  EXPECT_EQ(notAClass.GetMethodCount(), 0u);
  ES::Enum notAnEnum(world, geo.GetKernelType());
  EXPECT_FALSE(notAnEnum.AddMember("A", 1));
  ExpectOnly("ESEnum", "Can not declare value 'A' in type Geo");
  EXPECT_EQ(notAnEnum.GetMemberCount(), 0u);
  ES::Namespace notANamespace(world, color.GetKernelType());
  EXPECT_FALSE(notANamespace.AddFunction("void", "F", Quarn::qnFunctionPtr(&Twice)).IsValued());
  EXPECT_EQ(notANamespace.GetTypeCount(), 0u);
  ExpectNothingLogged();
}

}  // namespace
}  // namespace EST
