// Types, enumerations, flag sets, classes and properties declared in a real world and read back.
#include "DeclarationsTest.h"

namespace EST {
namespace {

using TypesTest = DeclarationsTest;

// Each handle here is default-constructed, so no world or kernel record stands behind it. Queries
// must then give a neutral answer (empty text, 0, null or kOther), declarations must report
// failure, and neither may log.
TEST_F(TypesTest, UnvaluedHandlesAnswerEmptyWithoutLogging) {
  ES::Type type;
  ES::Enum values;
  ES::Flag flags;
  ES::Class point;
  ES::Namespace space;
  ES::Signature signature;
  ES::Property property;
  EXPECT_FALSE(type.IsValued());
  EXPECT_EQ(Text(type.GetName()), "");
  EXPECT_EQ(Text(type.GetCompleteName()), "");
  EXPECT_EQ(Text(type.GetNLSKey()), "");
  EXPECT_EQ(type.GetSize(), 0u);
  EXPECT_EQ(type.GetEditFlags(), 0u);
  EXPECT_EQ(type.GetTypeKind(), ES::Type::kOther);
  EXPECT_FALSE(type.IsClass() || type.IsEnum() || type.IsFlag() || type.IsPrimitive());
  EXPECT_FALSE(type.IsKindOf("int32"));
  EXPECT_FALSE(type.IsSealed());
  EXPECT_FALSE(type.Seal());
  EXPECT_FALSE(type.GetFunction().IsValued());
  // These two setters return nothing. The test can only show that they do no harm on an empty
  // handle and, through the final log check, that they stay silent.
  type.SetNLSKey("key");
  type.SetEditFlags(3);
  EXPECT_FALSE(values.AddMember("A", 1));
  EXPECT_EQ(values.GetMemberCount(), 0u);
  EXPECT_EQ(values.GetMember("A"), 0);
  EXPECT_EQ(Text(values.GetMemberName(0)), "");
  EXPECT_FALSE(values.GetOwnerNamespace().IsValued());
  EXPECT_FALSE(flags.AddMember("A", 1));
  EXPECT_FALSE(flags.GetOwnerType().IsValued());
  EXPECT_FALSE(point.GetParent().IsValued());
  // A usable native function is passed, so the refusal comes from the empty class handle and not
  // from a missing callback.
  EXPECT_FALSE(point.AddMethod("void", "F", Quarn::qnFunctionPtr(&Point::GetX), ES::Class::kNormal).IsValued());
  EXPECT_FALSE(point.SetConstructor(Quarn::qnFunctionPtr(&NewDefaultPoint)));
  EXPECT_FALSE(point.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint)));
  EXPECT_FALSE(point.SetSize(8));
  EXPECT_FALSE(point
                   .AddProperty("x", "double", Quarn::qnFunctionPtr(&Point::GetX), Quarn::qnFunctionPtr(),
                                ES::Class::kNormal, ES::Class::kNormal)
                   .IsValued());
  EXPECT_FALSE(point.GetConstructor().IsValued());
  EXPECT_EQ(point.GetMethodCount(), 0u);
  EXPECT_FALSE(space.AddFunction("void", "F", Quarn::qnFunctionPtr(&Twice)).IsValued());
  EXPECT_FALSE(space.Commit());
  EXPECT_FALSE(space.DeepSeal());
  EXPECT_EQ(space.GetTypeCount(), 0u);
  EXPECT_FALSE(space.GetTypeByIndex(0).IsValued());
  EXPECT_FALSE(signature.SetThrowable(true));
  EXPECT_FALSE(signature.SetReturnValueDestructor(&ReleaseResult));
  EXPECT_EQ(signature.GetReturnValueDestructor(), nullptr);
  EXPECT_TRUE(signature.GetFunctionPtr().IsNull());
  EXPECT_EQ(signature.GetArgumentCount(), 0u);
  EXPECT_EQ(Text(property.GetName()), "");
  EXPECT_FALSE(property.GetGetter().IsValued());
  // The three dumps share one string, so the single comparison below shows that none of them added
  // text.
  MOXUnicodeString dump;
  values.Dump(dump);
  point.Dump(dump);
  space.Dump(dump);
  EXPECT_EQ(Text(dump), "");
  ExpectNothingLogged();
}

// Compares two ways of asking what a type is, GetTypeKind and the Is... predicates, which do not
// always agree, and then checks how the Cast functions use the distinction.
TEST_F(TypesTest, KindsFollowTheKernelsRecords) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Class point = Binder()->RegisterClass(geo, "Point", ES::Class());
  ES::Enum color = Binder()->RegisterEnum(geo, "Color");
  ES::Flag style = Binder()->RegisterFlag(geo, "Style");
  // A namespace reports the same kind as a class, so GetTypeKind alone cannot separate them.
  // IsClass does: it is false for Geo and true for Point.
  EXPECT_EQ(geo.GetTypeKind(), ES::Type::kClass);
  EXPECT_FALSE(geo.IsClass());
  EXPECT_EQ(point.GetTypeKind(), ES::Type::kClass);
  EXPECT_TRUE(point.IsClass());
  EXPECT_EQ(color.GetTypeKind(), ES::Type::kEnum);
  EXPECT_TRUE(color.IsEnum());
  EXPECT_FALSE(color.IsFlag());
  EXPECT_EQ(style.GetTypeKind(), ES::Type::kFlag);
  EXPECT_TRUE(style.IsFlag());
  EXPECT_FALSE(style.IsEnum());

  // The reverse of the namespace case: the kind of a script value type is kOther, and yet IsClass
  // is true and IsKindOf follows its bases.
  ES::Type integer = Binder()->GetType("ES::Integer");
  EXPECT_EQ(integer.GetTypeKind(), ES::Type::kOther);
  EXPECT_TRUE(integer.IsClass());
  EXPECT_TRUE(integer.IsKindOf("ES::Number"));
  EXPECT_TRUE(integer.IsKindOf("ES::Value"));
  EXPECT_FALSE(integer.IsKindOf("ES::String"));
  // An unknown type name is simply answered with false, and the final log check shows that it
  // leaves no message.
  EXPECT_FALSE(integer.IsKindOf("Nothing"));
  EXPECT_TRUE(Binder()->GetType("int32").IsPrimitive());
  EXPECT_TRUE(Binder()->GetType("unsigned long").IsPrimitive());
  EXPECT_EQ(Binder()->GetType("double").GetSize(), 8u);
  // An enumeration counts as an int32 for IsKindOf, here asked with a type handle instead of a
  // name.
  EXPECT_TRUE(color.IsKindOf(Binder()->GetType("int32")));

  // A refused cast gives a handle that keeps the world of its source but has no type. Test the
  // result of Cast with IsValued; a non-null world proves nothing.
  ES::Enum fromClass = ES::Enum::Cast(point);
  EXPECT_EQ(fromClass.GetWorld(), world);
  EXPECT_FALSE(fromClass.IsValued());
  EXPECT_FALSE(ES::Flag::Cast(color).IsValued());
  EXPECT_TRUE(ES::Enum::Cast(color).IsValued());
  // The namespace is refused although its kind is kClass, so the cast to a class needs more than
  // the kind.
  EXPECT_FALSE(ES::Class::Cast(geo).IsValued());
  EXPECT_TRUE(ES::Class::Cast(point).IsValued());
  ExpectNothingLogged();
}

// In these rows the owner's low bits join the result only when the owner holds 8 and the member is
// not 0. Owner 9 with member 2 gives 1 | 2 = 3, but 9 with 0 gives 0, and owner 1 with member 16
// gives 0. The bits 8 and 16 appear in no result.
TEST_F(TypesTest, EditFlagsCombineOwnerWithMember) {
  struct Row {
    unsigned int owner, member, combined;
  };
  const Row rows[] = {{8 | 1, 16, 1}, {8 | 1, 2, 3}, {8 | 1, 0, 0}, {1, 16, 0}, {1, 2 | 8, 2}, {8, 16, 0}, {0, 7, 7}};
  // The inputs are streamed into the message because a failure in any row reports the same source
  // line.
  for (const Row& row : rows)
    EXPECT_EQ(ES::CombineEditFlags(row.owner, row.member), row.combined) << row.owner << " " << row.member;
}

// Values set through a handle are read back through it, then the handle is copied, assigned and
// cleared to show that copies refer to the same kernel type.
TEST_F(TypesTest, HandleDataGoesToTheKernel) {
  ES::Class point = DeclarePoint();
  point.SetNLSKey("geo.point");
  point.SetEditFlags(8 | 1);
  EXPECT_EQ(Text(point.GetNLSKey()), "geo.point");
  EXPECT_EQ(point.GetEditFlags(), 9u);
  // The size can be set because the class is still open; after Seal the same call returns false
  // and logs.
  EXPECT_TRUE(point.SetSize(sizeof(Point)));
  EXPECT_EQ(point.GetSize(), sizeof(Point));
  ES::Class copy(point);
  ES::Class assigned;
  assigned = copy;
  // Self-assignment must leave the handle intact, which the comparison of kernel types on the next
  // line confirms.
  assigned = assigned;
  EXPECT_EQ(assigned.GetKernelType(), point.GetKernelType());
  // Clear drops the world along with the type, unlike a refused cast, which keeps its world.
  assigned.Clear();
  EXPECT_FALSE(assigned.IsValued());
  EXPECT_EQ(assigned.GetWorld(), nullptr);
}

TEST_F(TypesTest, EnumerationsKeepTheirValuesInOrder) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Enum color = Binder()->RegisterEnum(geo, "Color");
  EXPECT_TRUE(color.AddMember("Red", 1));
  EXPECT_TRUE(color.AddMember("Green", -2));
  // Two members may share a value, as Blue and Red do here. Only the name has to be unique, as the
  // second Red below shows.
  EXPECT_TRUE(color.AddMember("Blue", 1));
  EXPECT_EQ(color.GetMemberCount(), 3u);
  EXPECT_EQ(Text(color.GetMemberName(1)), "Green");
  // Index 3 equals the member count, so it is the first one out of range and gives an empty name
  // without a log entry.
  EXPECT_EQ(Text(color.GetMemberName(3)), "");
  EXPECT_EQ(color.GetMember("Green"), -2);
  // An unknown name reads as 0, which is also a legal member value, so the result alone does not
  // tell whether the member exists.
  EXPECT_EQ(color.GetMember("Purple"), 0);
  EXPECT_EQ(Text(color.GetOwnerNamespace().GetCompleteName()), "Geo");
  // An enumeration registered in a namespace has no owner type. One registered in a class has an
  // owner type and no owner namespace, as ClassesReadBackWhatWasDeclared checks.
  EXPECT_FALSE(color.GetOwnerType().IsValued());
  // Checked before the deliberate failures, so that the messages expected next can only come from
  // them.
  ExpectNothingLogged();
  EXPECT_FALSE(color.AddMember("Red", 4));
  ExpectOnly("ESEnum", "Can not declare value 'Red' in type Geo::Color");
  // A null name is refused like a duplicate and shows up as empty text in the message.
  EXPECT_FALSE(color.AddMember(nullptr, 4));
  ExpectOnly("ESEnum", "Can not declare value '' in type Geo::Color");

  // The qualified name alone places the flag set in Geo, with no namespace handle passed.
  ES::Flag style = Binder()->RegisterFlag("Geo::Style");
  EXPECT_TRUE(style.AddMember("Bold", 1u));
  // The top bit does not fit a signed 32-bit integer, so this shows that flag values are kept
  // unsigned on the native side.
  EXPECT_TRUE(style.AddMember("High", 0x80000000u));
  EXPECT_EQ(style.GetMember("High"), 0x80000000u);
  EXPECT_EQ(style.GetMemberCount(), 2u);

  MOXUnicodeString dump;
  // Dump appends to the string. The result holds both type names in call order, and the members
  // are not listed.
  color.Dump(dump);
  style.Dump(dump);
  EXPECT_EQ(Text(dump), "Geo::Color\nGeo::Style\n");
}

// Follows one enumeration from open to sealed. Before Seal its function is refused; afterwards
// scripts can read it and no further member is accepted.
TEST_F(TypesTest, SealingPublishesAndClosesAnEnumeration) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Enum color = Binder()->RegisterEnum(geo, "Color");
  color.AddMember("Red", 1);
  color.AddMember("Green", 2);
  EXPECT_FALSE(color.IsSealed());
  // Asking for the function too early gives an empty handle and a log entry, so callers must seal
  // first.
  EXPECT_FALSE(color.GetFunction().IsValued());
  ExpectOnly("ESType", "Can only call GetFunction on a sealed type.");

  EXPECT_TRUE(color.Seal());
  EXPECT_TRUE(color.IsSealed());
  // Sealing twice returns false but logs nothing, so a false result from Seal does not always come
  // with a message.
  EXPECT_FALSE(color.Seal());
  ExpectNothingLogged();
  // No Commit is called in this test: sealing the enumeration is enough for scripts to reach it.
  EXPECT_EQ(Run("Geo.Color.Green"), "2");
  ES::Function function = color.GetFunction();
  ASSERT_TRUE(function.IsValued());
  // The native handle and the script expression must name the very same object, hence strict
  // equality.
  EXPECT_TRUE(function.StrictEquals(Eval("Geo.Color")));

  EXPECT_FALSE(color.AddMember("Blue", 3));
  ExpectOnly("ESEnum", "Type Color has already been sealed, no more modifications are allowed.");
  // The refused Blue has left the member count unchanged.
  EXPECT_EQ(color.GetMemberCount(), 2u);

  ES::Flag style = Binder()->RegisterFlag(geo, "Style");
  style.AddMember("High", 0x80000000u);
  EXPECT_TRUE(style.Seal());
  // Scripts read the value as a signed 32-bit number: 2147483648 - 4294967296 = -2147483648. The
  // native GetMember returns the same bits unsigned.
  EXPECT_EQ(Run("Geo.Style.High"), "-2147483648");
  EXPECT_FALSE(style.AddMember("Low", 1u));
  ExpectOnly("ESFlag", "Type Style has already been sealed, no more modifications are allowed.");
}

TEST_F(TypesTest, TypesWithoutRecordSayWhatIsMissing) {
  // The script value types are made before the binder listens: they have no record.
  ES::Type integer = Binder()->GetType("ES::Integer");
  // Even this query logs, whereas an empty handle stays silent: here there is a type to name, but
  // no record for it.
  EXPECT_FALSE(integer.IsSealed());
  ExpectOnly("ESType", "Can not find registered type ES::Integer");
  EXPECT_FALSE(integer.Seal());
  ExpectOnly("ESType", "Can not find registered type ES::Integer");
  EXPECT_FALSE(integer.GetFunction().IsValued());
  ExpectOnly("ESType", "Can not find registered type ES::Integer");
  EXPECT_FALSE(Binder()->GetNamespace("ES").Commit());
  ExpectOnly("ESNamespace", "Can not find registered type ES");
}

// A class scripts could construct but never free is said at Seal, naming it, with the warning
// level; the script's `new` still fails as before. A class with both, or without a
// constructor, seals without a word.
TEST_F(TypesTest, SealWarnsOfAConstructorWithoutADestructor) {
  // Only a constructor is declared. That is allowed and silent until Seal, where the missing
  // destructor is noticed.
  ES::Class point = DeclarePoint();
  ASSERT_TRUE(point.SetConstructor(Quarn::qnFunctionPtr(&NewDefaultPoint)));
  ExpectNothingLogged();
  // The missing destructor is a warning and no failure: Seal still returns true and the class is
  // published.
  EXPECT_TRUE(point.Seal());
  // Logged hands out the collected records and empties the log, so the later checks in this test
  // start afresh.
  std::vector<LogRecord> records = Logged();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 8);
  EXPECT_EQ(records[0].source, "ESType");
  EXPECT_EQ(records[0].text, "Class Geo::MyPoint has a constructor but no destructor : scripts can not instantiate it");
  // The script catches the exception itself, so that its message becomes the result of Run.
  EXPECT_EQ(Run("try { new Geo.MyPoint(); } catch (e) { e.message }"),
            "Can not instantiate class Geo::MyPoint : no destructor defined.");

  ES::Class whole = Binder()->RegisterClass(Binder()->GetNamespace("Geo"), "Whole", ES::Class());
  ASSERT_TRUE(whole.SetConstructor(Quarn::qnFunctionPtr(&NewDefaultPoint)));
  ASSERT_TRUE(whole.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint)));
  ES::Class bare = Binder()->RegisterClass(Binder()->GetNamespace("Geo"), "Bare", ES::Class());
  // Drops whatever the declarations may have logged, so that the check after the two seals speaks
  // for the seals alone.
  Logged();
  EXPECT_TRUE(whole.Seal());
  EXPECT_TRUE(bare.Seal());
  ExpectNothingLogged();
}

TEST_F(TypesTest, ClassesReadBackWhatWasDeclared) {
  ES::Class point = DeclarePoint();
  // The parent is given as a handle, and point3 adds no members of its own. Whatever it answers
  // below is inherited.
  ES::Class point3 = Binder()->RegisterClass("Geo::MyPoint3", point);
  ASSERT_TRUE(point3.IsValued());
  EXPECT_EQ(point3.GetParent().GetKernelType(), point.GetKernelType());
  EXPECT_FALSE(point.GetParent().IsValued());

  // Each parameter is declared by its own string, holding type and name.
  point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), "double iX", "double iY");
  point.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint));
  point.AddMethod("double", "Distance", Quarn::qnFunctionPtr(&Point::Distance), "const MyPoint& iOther",
                  ES::Class::kNormal);
  // Declaring the property also adds two accessor methods, _GetX and _SetX. The method count below
  // is therefore 3: Distance and these two.
  point.AddProperty("x", "double", Quarn::qnFunctionPtr(&Point::GetX), Quarn::qnFunctionPtr(&Point::SetX),
                    ES::Class::kNormal, ES::Class::kNormal);
  // The owner passed here is a class, which makes the enumeration a nested type of MyPoint.
  ES::Enum kind = Binder()->RegisterEnum(point, "Kind");
  ExpectNothingLogged();

  EXPECT_EQ(Text(point.GetConstructor().GetName()), "__newGeo_MyPoint");
  EXPECT_EQ(Text(point.GetDestructor().GetName()), "__deleteGeo_MyPoint");
  EXPECT_EQ(point.GetMethodCount(), 3u);
  EXPECT_EQ(Text(point.GetMethodByIndex(0).GetName()), "Distance");
  EXPECT_FALSE(point.GetMethodByIndex(3).IsValued());
  // Looking up a method by name on the derived class also searches the parent.
  EXPECT_EQ(Text(point3.GetMethod("Distance").GetName()), "Distance");
  // GetPropertyCount includes inherited properties, while the Self variants see only the class's
  // own. So point3 reports 1 and 0.
  EXPECT_EQ(point3.GetPropertyCount(), 1u);
  EXPECT_EQ(point3.GetSelfPropertyCount(), 0u);
  EXPECT_EQ(Text(point3.GetPropertyByIndex(0).GetName()), "x");
  EXPECT_FALSE(point3.GetSelfPropertyByIndex(0).IsValued());
  EXPECT_EQ(Text(point.GetPropertyByName("x").GetType().GetCompleteName()), "double");
  EXPECT_FALSE(point.GetPropertyByName("y").IsValued());
  EXPECT_EQ(point.GetTypeCount(), 1u);
  EXPECT_EQ(point.GetTypeByIndex(0).GetKernelType(), kind.GetKernelType());
  EXPECT_EQ(point.GetType("Kind").GetKernelType(), kind.GetKernelType());
  EXPECT_EQ(Text(kind.GetOwnerType().GetCompleteName()), "Geo::MyPoint");
  EXPECT_FALSE(kind.GetOwnerNamespace().IsValued());
  EXPECT_EQ(Text(point.GetOwnerNamespace().GetCompleteName()), "Geo");

  // The dump lists methods, then properties. The setter's parameter was declared without a name
  // and appears as param0; the nested Kind is not listed.
  MOXUnicodeString dump;
  point.Dump(dump);
  EXPECT_EQ(Text(dump),
            "Geo::MyPoint\n"
            "\tdouble Geo::MyPoint::Distance(const MyPoint& iOther)\n"
            "\tvoid Geo::MyPoint::_SetX(double param0)\n"
            "\tdouble Geo::MyPoint::_GetX()\n"
            "\tx\n");
}

// After Seal each declaring or removing call must fail with the same message and change nothing.
TEST_F(TypesTest, SealedClassesRefuseEveryDeclaration) {
  ES::Class point = DeclarePoint();
  ASSERT_TRUE(point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), "double iX", "double iY"));
  ASSERT_TRUE(point.Seal());
  // Sealing a class with a constructor but no destructor logs a warning. It is discarded here,
  // since ExpectOnly would otherwise find it beside the first refusal.
  Logged();
  const std::string sealed = "Type MyPoint has already been sealed, no more modifications are allowed.";
  EXPECT_FALSE(point.AddMethod("double", "GetX", Quarn::qnFunctionPtr(&Point::GetX), ES::Class::kNormal).IsValued());
  ExpectOnly("ESClass", sealed);
  EXPECT_FALSE(point.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint)));
  ExpectOnly("ESClass", sealed);
  EXPECT_FALSE(point.SetConstructor(Quarn::qnFunctionPtr(&NewDefaultPoint)));
  ExpectOnly("ESClass", sealed);
  EXPECT_FALSE(point.SetSize(4));
  ExpectOnly("ESClass", sealed);
  EXPECT_FALSE(point
                   .AddProperty("x", "double", Quarn::qnFunctionPtr(&Point::GetX), Quarn::qnFunctionPtr(),
                                ES::Class::kNormal, ES::Class::kNormal)
                   .IsValued());
  ExpectOnly("ESClass", sealed);
  // OpenClass gives the test access to the generic and removing calls. It is built from the sealed
  // handle and is bound by the same seal.
  OpenClass open(point);
  EXPECT_FALSE(open.AddGenericMethod("Call", Quarn::qnFunctionPtr(&Generic)).IsValued());
  ExpectOnly("ESClass", sealed);
  // Distance was never declared, yet the message speaks of the seal, so the seal is what decides
  // here and not the missing name.
  EXPECT_FALSE(open.RemoveMethod("Distance"));
  ExpectOnly("ESClass", sealed);
  EXPECT_FALSE(open.RemoveProperty("x"));
  ExpectOnly("ESClass", sealed);
  // The counts prove that the refused calls left no half-made member behind.
  EXPECT_EQ(point.GetMethodCount(), 0u);
  EXPECT_FALSE(point.GetDestructor().IsValued());
}

TEST_F(TypesTest, MethodsAndPropertiesCanBeRemovedWhileOpen) {
  OpenClass point(DeclarePoint());
  point.AddMethod("double", "Distance", Quarn::qnFunctionPtr(&Point::Distance), "const MyPoint& iOther",
                  ES::Class::kNormal);
  // A second Distance with another signature, and static, so that the removal below has two
  // overloads to deal with.
  point.AddMethod("int", "Distance", Quarn::qnFunctionPtr(&CountPoints), ES::Class::kStatic);
  point.AddProperty("x", "double", Quarn::qnFunctionPtr(&Point::GetX), Quarn::qnFunctionPtr(&Point::SetX),
                    ES::Class::kNormal, ES::Class::kNormal);
  // One call removes every overload of the name: no Distance is found afterwards, and a repeated
  // removal returns false without logging.
  EXPECT_TRUE(point.RemoveMethod("Distance"));
  EXPECT_FALSE(point.GetMethod("Distance").IsValued());
  EXPECT_FALSE(point.RemoveMethod("Distance"));
  EXPECT_FALSE(point.RemoveProperty("y"));
  // The handle is taken before the removal on purpose. It turns unvalued once the property is
  // gone, so it follows the class instead of keeping a snapshot.
  ES::Property x = point.GetPropertyByName("x");
  EXPECT_TRUE(x.IsValued());
  EXPECT_TRUE(point.RemoveProperty("x"));
  EXPECT_FALSE(x.IsValued());
  EXPECT_EQ(point.GetSelfPropertyCount(), 0u);
  // The accessors that came with the property went with it; otherwise _GetX and _SetX would still
  // be counted.
  EXPECT_EQ(point.GetMethodCount(), 0u);
  ExpectNothingLogged();
}

TEST_F(TypesTest, PropertyHandlesFollowTheirMember) {
  ES::Class point = DeclarePoint();
  std::string name = "x";
  ES::Property x = point.AddProperty(name.c_str(), "double", Quarn::qnFunctionPtr(&Point::GetX),
                                     Quarn::qnFunctionPtr(&Point::SetX), ES::Class::kNormal, ES::Class::kNormal);
  // The handle keeps the kernel's name, not the caller's text.
  name = "changed";
  ASSERT_TRUE(x.IsValued());
  EXPECT_EQ(Text(x.GetName()), "x");
  EXPECT_EQ(x.GetOwnerType().GetKernelType(), point.GetKernelType());
  x.SetEditFlags(2);
  x.SetNLSKey("geo.x");
  EXPECT_EQ(x.GetEditFlags(), 2u);
  EXPECT_EQ(Text(x.GetNLSKey()), "geo.x");

  // Built directly from a class and a name that was never declared. Such a handle is unvalued, and
  // its queries stay neutral.
  ES::Property missing(world, Quarn::qnClassType::DynamicCast(point.GetKernelType()), "y");
  EXPECT_FALSE(missing.IsValued());
  EXPECT_EQ(Text(missing.GetName()), "");
  EXPECT_FALSE(missing.GetGetter().IsValued());
  ES::Property copy(x);
  EXPECT_TRUE(copy.IsValued());
  // Self-assignment must not empty the handle. Assigning a default-made one, two lines further on,
  // does, and clears the world as well.
  copy = copy;
  EXPECT_TRUE(copy.IsValued());
  copy = ES::Property();
  EXPECT_FALSE(copy.IsValued());
  EXPECT_EQ(copy.GetWorld(), nullptr);
}

// Checks what the layer stores with a signature: the two exclusive throwable marks, the destructor
// for return values, the edit flags and the NLS key.
TEST_F(TypesTest, SignaturesKeepTheLayersAttributes) {
  ES::Class point = DeclarePoint();
  ES::Signature self = point.AddMethod("MyPoint*", "Self", Quarn::qnFunctionPtr(&Point::GetSelf), ES::Class::kNormal);
  ES::Signature x = point.AddMethod("double", "GetX", Quarn::qnFunctionPtr(&Point::GetX), ES::Class::kNormal);
  ES::Signature ref = point.AddMethod("MyPoint&", "Ref", Quarn::qnFunctionPtr(&Point::GetSelf), ES::Class::kNormal);

  // Clearing a mark that was not set succeeds too.
  EXPECT_TRUE(self.SetThrowable(false));
  EXPECT_TRUE(self.SetThrowable(true));
  EXPECT_TRUE(self.IsThrowable());
  // Throwable and MOXThrowable exclude each other. Setting the second while the first is on is
  // refused with a message, so the first must be cleared before switching.
  EXPECT_FALSE(self.SetMOXThrowable(true));
  ExpectOnly("ESSignature", "Signature 'Self' is already Throwable");
  EXPECT_TRUE(self.SetThrowable(false));
  EXPECT_TRUE(self.SetMOXThrowable(true));
  EXPECT_FALSE(self.SetThrowable(true));
  ExpectOnly("ESSignature", "Signature 'Self' is already MoxThrowable");
  EXPECT_TRUE(self.IsMOXThrowable());
  EXPECT_FALSE(self.IsThrowable());

  // A return value destructor needs something to release, so a method returning double refuses it
  // and keeps none.
  EXPECT_FALSE(x.SetReturnValueDestructor(&ReleaseResult));
  ExpectOnly("ESSignature",
             "Can not declare return value destructor if return type (double) neither a pointer nor a reference");
  EXPECT_EQ(x.GetReturnValueDestructor(), nullptr);
  EXPECT_TRUE(self.SetReturnValueDestructor(&ReleaseResult));
  // A second destructor replaces the first without complaint.
  EXPECT_TRUE(self.SetReturnValueDestructor(&ReleaseOther));
  EXPECT_EQ(self.GetReturnValueDestructor(), &ReleaseOther);
  EXPECT_TRUE(ref.SetReturnValueDestructor(&ReleaseResult));
  EXPECT_EQ(ref.GetReturnValueDestructor(), &ReleaseResult);
  // Passing null is accepted and takes the destructor away again.
  EXPECT_TRUE(ref.SetReturnValueDestructor(nullptr));
  EXPECT_EQ(ref.GetReturnValueDestructor(), nullptr);

  x.SetEditFlags(16);
  x.SetNLSKey("geo.getx");
  EXPECT_EQ(x.GetEditFlags(), 16u);
  EXPECT_EQ(Text(x.GetNLSKey()), "geo.getx");
  ES::Signature copy;
  copy = x;
  // Copies share one kernel signature, so an attribute stored there is not duplicated with the
  // handle.
  EXPECT_EQ(copy.GetKernelSignature(), x.GetKernelSignature());
  copy.Clear();
  EXPECT_FALSE(copy.IsValued());
}

}  // namespace
}  // namespace EST
