// The binder registry: registration in its three shapes, look-ups, aliases, listeners,
// unregistering, namespaces published to scripts, and what Dispose leaves.
#include "DeclarationsTest.h"

namespace EST {
namespace {

using BinderTest = DeclarationsTest;

// Complete names join the owners with two colons, and looking one up leads to the same kernel type
// that registration returned. Handles are compared through GetKernelType because each look-up
// returns a handle of its own.
TEST_F(BinderTest, LookUpsByCompleteName) {
  ES::Namespace global = Binder()->GetGlobalNamespace();
  ASSERT_TRUE(global.IsValued());
  EXPECT_EQ(Text(global.GetCompleteName()), "");
  EXPECT_EQ(Binder()->GetNamespace("").GetKernelType(), global.GetKernelType());
  EXPECT_FALSE(global.GetOwnerNamespace().IsValued());
  EXPECT_EQ(Binder()->GetWorld(), world);

  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Namespace shapes = Binder()->RegisterNamespace(geo, "Shapes");
  ASSERT_TRUE(shapes.IsValued());
  EXPECT_EQ(Text(shapes.GetCompleteName()), "Geo::Shapes");
  EXPECT_EQ(shapes.GetOwnerNamespace().GetKernelType(), geo.GetKernelType());
  EXPECT_EQ(Binder()->GetNamespace("Geo::Shapes").GetKernelType(), shapes.GetKernelType());
  EXPECT_TRUE(shapes.GetKernelType()->GetFlags() & Quarn::kTypeDeclaredByBinder);

  ES::Class circle = Binder()->RegisterClass("Geo::Shapes::Circle", ES::Class());
  // Circle exists, but as a class, so the namespace look-up yields a handle without a value. That
  // handle still carries the world, as does the one for the unknown type further down.
  EXPECT_FALSE(Binder()->GetNamespace("Geo::Shapes::Circle").IsValued());
  EXPECT_EQ(Binder()->GetNamespace("Geo::Shapes::Circle").GetWorld(), world);
  EXPECT_EQ(Binder()->GetType("Geo::Shapes::Circle").GetKernelType(), circle.GetKernelType());
  ES::Type unknown = Binder()->GetType("Geo::Nothing");
  EXPECT_FALSE(unknown.IsValued());
  EXPECT_EQ(unknown.GetWorld(), world);
  // The const and reference marks are part of the type that comes back, not dropped on the way to
  // Circle.
  EXPECT_EQ(Text(Binder()->GetType("const Geo::Shapes::Circle&").GetCompleteName()), "const Geo::Shapes::Circle&");
  ExpectNothingLogged();
}

TEST_F(BinderTest, PrimitiveAliasesResolve) {
  // The trailing space does not spoil the match: the name still leads to int16, whose size is two
  // bytes.
  EXPECT_EQ(Binder()->GetType("signed short ").GetSize(), 2u);
  EXPECT_EQ(Text(Binder()->GetType("signed short ").GetName()), "int16");
  EXPECT_EQ(Text(Binder()->ResolveAliases("HRESULT")), "int32");
  EXPECT_EQ(Text(Binder()->ResolveAliases("int32")), "int32");
  // An added alias may itself point at another spelling: Count leads to unsigned long, and the
  // type found is uint32.
  EXPECT_TRUE(Binder()->AddNameAlias("Count", "unsigned long"));
  EXPECT_EQ(Text(Binder()->GetType("Count").GetName()), "uint32");
}

// The owner can be passed as a namespace, passed as a class, or spelled out in front of the name;
// a name without an owner goes to the global namespace. Classes, enumerations and flag sets are
// registered in these ways and then checked by one loop.
TEST_F(BinderTest, RegistrationsInEachShape) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Class base = Binder()->RegisterClass(geo, "Base", ES::Class());
  ES::Class derived = Binder()->RegisterClass(geo, "Derived", base);
  ES::Class inner = Binder()->RegisterClass(derived, "Inner", ES::Class());
  ES::Class byName = Binder()->RegisterClass("Geo::Derived::ByName", base);
  ES::Class global = Binder()->RegisterClass("Global", ES::Class());
  ES::Enum e1 = Binder()->RegisterEnum(geo, "E1");
  ES::Enum e2 = Binder()->RegisterEnum(derived, "E2");
  ES::Enum e3 = Binder()->RegisterEnum("Geo::E3");
  ES::Flag f1 = Binder()->RegisterFlag(geo, "F1");
  ES::Flag f2 = Binder()->RegisterFlag(derived, "F2");
  ES::Flag f3 = Binder()->RegisterFlag("F3");
  ExpectNothingLogged();
  const std::pair<ES::Type, const char*> rows[] = {
      {base, "Geo::Base"},
      {derived, "Geo::Derived"},
      {inner, "Geo::Derived::Inner"},
      {byName, "Geo::Derived::ByName"},
      {global, "Global"},
      {e1, "Geo::E1"},
      {e2, "Geo::Derived::E2"},
      {e3, "Geo::E3"},
      {f1, "Geo::F1"},
      {f2, "Geo::Derived::F2"},
      {f3, "F3"},
  };
  // Registration alone, before any seal or commit, must leave a type flagged as declared by the
  // binder and provided with an engine template. The template has to be the same whether it is
  // found by kernel type or by complete name.
  for (const auto& row : rows) {
    ASSERT_TRUE(row.first.IsValued()) << row.second;
    EXPECT_EQ(Text(row.first.GetCompleteName()), row.second);
    EXPECT_TRUE(row.first.GetKernelType()->GetFlags() & Quarn::kTypeDeclaredByBinder) << row.second;
    EXPECT_NE(V8()->FindTemplate(row.first.GetKernelType()), nullptr) << row.second;
    EXPECT_EQ(V8()->FindTemplate(row.second), V8()->FindTemplate(row.first.GetKernelType()));
  }
  EXPECT_EQ(derived.GetParent().GetKernelType(), base.GetKernelType());
  EXPECT_EQ(byName.GetParent().GetKernelType(), base.GetKernelType());
  EXPECT_EQ(Text(inner.GetOwnerType().GetCompleteName()), "Geo::Derived");
  // Base, Derived, E1, E3 and F1 make five. The types nested in Derived are not counted as Geo's
  // own, and Global and F3 belong to the global namespace.
  EXPECT_EQ(geo.GetTypeCount(), 5u);
  EXPECT_EQ(Text(geo.GetType("E3").GetCompleteName()), "Geo::E3");
}

// Each refused call must return a handle without a value, and the log is checked straight after
// it, so a message is tied to the call that caused it.
TEST_F(BinderTest, RegistrationRefusals) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Class point = Binder()->RegisterClass(geo, "Point", ES::Class());
  Logged();
  EXPECT_FALSE(Binder()->RegisterClass(ES::Namespace(), "Point", ES::Class()).IsValued());
  ExpectOnly("V8Binder", "Invalid owner namespace.");
  EXPECT_FALSE(Binder()->RegisterClass(ES::Class(), "Point", ES::Class()).IsValued());
  ExpectOnly("V8Binder", "Invalid owner namespace.");
  EXPECT_FALSE(Binder()->RegisterEnum(ES::Namespace(), "E").IsValued());
  ExpectOnly("V8Binder", "Invalid owner namespace.");
  EXPECT_FALSE(Binder()->RegisterFlag(ES::Class(), "F").IsValued());
  ExpectOnly("V8Binder", "Invalid owner namespace.");
  EXPECT_FALSE(Binder()->RegisterNamespace(ES::Namespace(), "N").IsValued());
  ExpectOnly("V8Binder", "Invalid owner namespace.");
  // The handle has the namespace class but wraps the kernel type of Point. What it wraps decides,
  // so it is refused like an empty owner.
  EXPECT_FALSE(Binder()->RegisterNamespace(ES::Namespace(world, point.GetKernelType()), "N").IsValued());
  ExpectOnly("V8Binder", "Invalid owner namespace.");

  EXPECT_FALSE(Binder()->RegisterClass(geo, "Point", ES::Class()).IsValued());
  ExpectOnly("V8Binder", "Type 'Point' redefinition.");
  // Names are shared between kinds: an enumeration or flag set cannot reuse the name of a class.
  // The message quotes the name as it was passed, Point with a separate owner and Geo::Point
  // without.
  EXPECT_FALSE(Binder()->RegisterEnum(geo, "Point").IsValued());
  ExpectOnly("V8Binder", "Type 'Point' redefinition.");
  EXPECT_FALSE(Binder()->RegisterFlag("Geo::Point").IsValued());
  ExpectOnly("V8Binder", "Type 'Geo::Point' redefinition.");
  EXPECT_FALSE(Binder()->RegisterNamespace("Geo").IsValued());
  ExpectOnly("V8Binder", "Type 'Geo' redefinition.");

  // The owner path is resolved from the left and the message gives the first part that fails.
  // A::B::Foo stops at A, Geo::B::Foo gets past Geo and stops at B, and Geo::::E stops at the
  // empty part between the colons.
  EXPECT_FALSE(Binder()->RegisterClass("A::B::Foo", ES::Class()).IsValued());
  ExpectOnly("V8Binder", "Unknown type 'A'.");
  EXPECT_FALSE(Binder()->RegisterClass("Geo::B::Foo", ES::Class()).IsValued());
  ExpectOnly("V8Binder", "Unknown type 'B'.");
  EXPECT_FALSE(Binder()->RegisterEnum("Geo::::E").IsValued());
  ExpectOnly("V8Binder", "Unknown type ''.");
  // Here the owner Geo is found and the part left to register is empty, so the failure comes from
  // registration and not from the owner search.
  EXPECT_FALSE(Binder()->RegisterClass("Geo::", ES::Class()).IsValued());
  ExpectOnly("V8Binder", "Failed to register type ''");
  EXPECT_FALSE(Binder()->RegisterClass(geo, "", ES::Class()).IsValued());
  ExpectOnly("V8Binder", "Failed to register type ''");
  EXPECT_FALSE(
      Binder()->RegisterClass(geo, "Child", ES::Class(world, Binder()->GetType("Geo").GetKernelType())).IsValued());
  ExpectOnly("V8Binder", "Failed to register type 'Child'");
  EXPECT_FALSE(Binder()->RegisterNamespace("").IsValued());
  ExpectOnly("V8Binder", "Failed to register namespace ''");
  // With the owner given separately the name has to be a single part; A::B is not split into
  // nested namespaces.
  EXPECT_FALSE(Binder()->RegisterNamespace(geo, "A::B").IsValued());
  ExpectOnly("V8Binder", "Failed to register namespace 'A::B'");
}

// A handle is tied to the world it came from. A foreign owner is turned down by the owner check,
// while a foreign parent gets past that check and fails in registration, hence the different
// message.
TEST_F(BinderTest, OwnersOfAnotherWorldAreRefused) {
  ES::World* other = universe->CreateWorld("other", nullptr);
  ASSERT_NE(other, nullptr);
  ES::Namespace foreign = other->GetBinder()->RegisterNamespace("Foreign");
  ES::Class foreignClass = other->GetBinder()->RegisterClass(foreign, "Thing", ES::Class());
  Logged();
  EXPECT_FALSE(Binder()->RegisterClass(foreign, "Thing", ES::Class()).IsValued());
  ExpectOnly("V8Binder", "Invalid owner namespace.");
  EXPECT_FALSE(Binder()->RegisterNamespace(foreign, "Inner").IsValued());
  ExpectOnly("V8Binder", "Invalid owner namespace.");
  EXPECT_FALSE(Binder()->RegisterClass(Binder()->GetGlobalNamespace(), "Thing", foreignClass).IsValued());
  ExpectOnly("V8Binder", "Failed to register type 'Thing'");
  universe->DisposeWorld("other");
}

// Removal works on two sides, the binder's registry and the properties scripts see, and both are
// checked. The refused calls give only false: the final log check also covers them, so they must
// not log.
TEST_F(BinderTest, UnregisteringRemovesTypesAndTheirScriptProperties) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Class point = Binder()->RegisterClass(geo, "Point", ES::Class());
  ASSERT_TRUE(point.SetConstructor(Quarn::qnFunctionPtr(&NewDefaultPoint)));
  ASSERT_TRUE(point.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint)));
  ASSERT_TRUE(point.Seal());
  ES::Namespace sub = Binder()->RegisterNamespace(geo, "Sub");
  ES::Enum color = Binder()->RegisterEnum(sub, "Color");
  ASSERT_TRUE(color.Seal());
  ASSERT_TRUE(geo.Commit());
  EXPECT_EQ(Run("typeof Geo.Point"), "function");
  EXPECT_EQ(Run("typeof Geo.Sub.Color"), "function");

  EXPECT_FALSE(Binder()->UnregisterType(""));
  EXPECT_FALSE(Binder()->UnregisterType("Geo::Nothing"));
  EXPECT_FALSE(Binder()->UnregisterType("Nowhere::Point"));
  EXPECT_FALSE(Binder()->UnregisterNamespace("Geo::Point"));
  const Quarn::qnType* pointType = point.GetKernelType();
  EXPECT_TRUE(Binder()->UnregisterType("Geo::Point"));
  EXPECT_EQ(V8()->FindTemplate(pointType), nullptr);
  EXPECT_FALSE(Binder()->GetType("Geo::Point").IsValued());
  EXPECT_EQ(Run("typeof Geo.Point"), "undefined");

  const Quarn::qnType* subType = sub.GetKernelType();
  // Removing a namespace takes its types along, so Color can no longer be found by name.
  EXPECT_TRUE(Binder()->UnregisterNamespace("Geo::Sub"));
  EXPECT_EQ(V8()->FindTemplate(subType), nullptr);
  EXPECT_FALSE(Binder()->GetType("Geo::Sub::Color").IsValued());
  EXPECT_FALSE(Binder()->UnregisterType("int32"));
  ExpectNothingLogged();
}

TEST_F(BinderTest, AConstructorAScriptKeptOutlivesItsUnregisteredType) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Class point = Binder()->RegisterClass(geo, "Point", ES::Class());
  ASSERT_TRUE(point.SetConstructor(Quarn::qnFunctionPtr(&NewDefaultPoint)));
  ASSERT_TRUE(point.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint)));
  ASSERT_TRUE(point.AddMethod("double", "GetX", Quarn::qnFunctionPtr(&Point::GetX), ES::Class::kNormal).IsValued());
  ASSERT_TRUE(point.Seal());
  // Sealing alone has put Geo.Point within reach of scripts, as nothing here commits Geo. The
  // script then keeps its own reference to the constructor.
  EXPECT_EQ(Run("var Kept = Geo.Point; new Kept().GetX()"), "0");
  EXPECT_TRUE(Binder()->UnregisterType("Geo::Point"));
  EXPECT_EQ(Run("typeof Geo.Point"), "undefined");
  // Unregistering removes the property but cannot take back the reference in Kept. What the
  // constructor and GetX need in order to run must therefore outlive the registration.
  EXPECT_EQ(Run("new Kept().GetX()"), "0");
}

TEST_F(BinderTest, ListenersHearSealsAndCommits) {
  CountingListener listener;
  Binder()->AddListener(&listener);
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Enum color = Binder()->RegisterEnum(geo, "Color");
  ES::Class point = Binder()->RegisterClass(geo, "Point", ES::Class());
  ASSERT_TRUE(color.Seal());
  ASSERT_TRUE(geo.Commit());
  EXPECT_EQ(listener.sealed, std::vector<std::string>({"Geo::Color"}));
  EXPECT_EQ(listener.committed, std::vector<std::string>({"Geo"}));
  // Color is sealed already, so only Point is added to the list. DeepSeal also commits Geo, which
  // makes the second entry in committed; the commit after RemoveListener is not heard.
  ASSERT_TRUE(geo.DeepSeal());
  EXPECT_EQ(listener.sealed, std::vector<std::string>({"Geo::Color", "Geo::Point"}));
  Binder()->RemoveListener(&listener);
  ASSERT_TRUE(geo.Commit());
  EXPECT_EQ(listener.committed.size(), 2u);
  ExpectNothingLogged();
}

TEST_F(BinderTest, ListenersAreToldInRegistrationOrder) {
  CountingListener first;
  CountingListener second;
  Binder()->AddListener(&first);
  Binder()->AddListener(&second);
  // A listener added twice is told twice, and a null one is ignored. One RemoveListener call drops
  // both entries: first stays at two events while second goes from one to two.
  Binder()->AddListener(&first);
  Binder()->AddListener(nullptr);
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  V8()->NotifyTypeSealed(geo.GetKernelType());
  V8()->NotifyNamespaceCommitted(geo.GetKernelType());
  EXPECT_EQ(first.sealed, std::vector<std::string>({"Geo", "Geo"}));
  EXPECT_EQ(second.committed, std::vector<std::string>({"Geo"}));
  Binder()->RemoveListener(&first);
  V8()->NotifyTypeSealed(geo.GetKernelType());
  EXPECT_EQ(first.sealed.size(), 2u);
  EXPECT_EQ(second.sealed.size(), 2u);
  Binder()->RemoveListener(&second);
}

TEST_F(BinderTest, NamespacesPublishTheirFunctionsOnEachCommit) {
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Namespace shapes = Binder()->RegisterNamespace(geo, "Shapes");
  ASSERT_TRUE(shapes.AddFunction("double", "Twice", Quarn::qnFunctionPtr(&Twice), "double iValue").IsValued());
  ASSERT_TRUE(shapes.Commit());
  EXPECT_EQ(Run("Geo.Shapes.Twice(4)"), "8");
  ASSERT_TRUE(shapes.AddFunction("int", "Add", Quarn::qnFunctionPtr(&AddInts), "int iA", "int iB").IsValued());
  // A function added after a commit stays out of the script's sight until the next commit. That
  // commit keeps Twice as well, so the sum is 5 + 2.
  EXPECT_EQ(Run("typeof Geo.Shapes.Add"), "undefined");
  ASSERT_TRUE(shapes.Commit());
  EXPECT_EQ(Run("Geo.Shapes.Add(2, 3) + Geo.Shapes.Twice(1)"), "7");
  EXPECT_TRUE(shapes.GetFunction("Twice").GetKernelSignature()->IsPublished());

  OpenNamespace open(shapes);
  EXPECT_FALSE(open.RemoveFunction("Nothing"));
  // Removal acts on the script and the declaration at once, with no further commit.
  EXPECT_TRUE(open.RemoveFunction("Twice"));
  EXPECT_EQ(Run("typeof Geo.Shapes.Twice"), "undefined");
  EXPECT_FALSE(shapes.GetFunction("Twice").IsValued());
  // A function never published has nothing in the script to take away.
  ASSERT_TRUE(shapes.AddFunction("double", "Later", Quarn::qnFunctionPtr(&Twice), "double").IsValued());
  EXPECT_TRUE(open.RemoveFunction("Later"));
  ExpectNothingLogged();
}

TEST_F(BinderTest, DeepSealSealsOwnTypesOnly) {
  ES::Namespace a = Binder()->RegisterNamespace("A");
  ES::Namespace b = Binder()->RegisterNamespace(a, "B");
  ES::Enum inA = Binder()->RegisterEnum(a, "InA");
  ES::Enum inB = Binder()->RegisterEnum(b, "InB");
  ASSERT_TRUE(b.AddFunction("double", "Twice", Quarn::qnFunctionPtr(&Twice), "double").IsValued());
  // DeepSeal leaves the types of nested namespaces unsealed but does publish their functions: InB
  // stays open while A.B.Twice can be called, although B was not committed directly.
  ASSERT_TRUE(a.DeepSeal());
  EXPECT_TRUE(inA.IsSealed());
  EXPECT_FALSE(inB.IsSealed());
  EXPECT_EQ(Run("A.B.Twice(2)"), "4");
  ExpectNothingLogged();
}

TEST_F(BinderTest, NamespaceListsAndDump) {
  ES::Namespace global = Binder()->GetGlobalNamespace();
  ES::Namespace geo = Binder()->RegisterNamespace("Geo");
  ES::Namespace sub = Binder()->RegisterNamespace(geo, "Sub");
  ES::Class point = Binder()->RegisterClass(geo, "Point", ES::Class());
  point.AddMethod("double", "GetX", Quarn::qnFunctionPtr(&Point::GetX), ES::Class::kNormal);
  ES::Enum color = Binder()->RegisterEnum(geo, "Color");
  // Declared by the host straight in the kernel: found by name, not listed.
  ASSERT_NE(Kernel()->BeginClass("Hidden", nullptr, 0, geo.GetKernelType(), nullptr, 0), nullptr);
  Kernel()->EndClass();
  global.AddFunction("int", "Count", Quarn::qnFunctionPtr(&CountPoints));
  geo.AddFunction("double", "Twice", Quarn::qnFunctionPtr(&Twice), "double iValue");
  sub.AddFunction("int", "Add", Quarn::qnFunctionPtr(&AddInts), "int", "int");

  // Only Point and Color are listed. Sub is counted among the namespaces, and an index equal to
  // the count gives a handle without a value.
  EXPECT_EQ(geo.GetTypeCount(), 2u);
  EXPECT_EQ(Text(geo.GetTypeByIndex(0).GetName()), "Point");
  EXPECT_EQ(Text(geo.GetTypeByIndex(1).GetName()), "Color");
  EXPECT_FALSE(geo.GetTypeByIndex(2).IsValued());
  EXPECT_TRUE(geo.GetType("Hidden").IsValued());
  EXPECT_EQ(geo.GetNamespaceCount(), 1u);
  EXPECT_EQ(geo.GetNamespaceByIndex(0).GetKernelType(), sub.GetKernelType());
  EXPECT_FALSE(geo.GetNamespaceByIndex(1).IsValued());
  EXPECT_EQ(geo.GetFunctionCount(), 1u);
  EXPECT_EQ(Text(geo.GetFunctionByIndex(0).GetName()), "Twice");
  EXPECT_FALSE(geo.GetFunctionByIndex(1).IsValued());

  MOXUnicodeString dump;
  // Nothing was sealed or committed, so the dump comes from the declarations alone. Functions of
  // the global namespace, Geo and Geo::Sub come first, then the class and the enumeration; unnamed
  // parameters appear as param0 and param1.
  global.Dump(dump);
  EXPECT_EQ(Text(dump),
            "[Global functions]\n"
            "\tint Count()\n"
            "\n"
            "Geo\n"
            "\tdouble Geo::Twice(double iValue)\n"
            "\n"
            "Geo::Sub\n"
            "\tint Geo::Sub::Add(int param0, int param1)\n"
            "\n"
            "\n"
            "\n"
            "Geo::Point\n"
            "\tdouble Geo::Point::GetX()\n"
            "\n\n"
            "Geo::Color\n"
            "\n\n"
            "\n");
}

TEST_F(BinderTest, AScriptUsesADeclaredClass) {
  ES::Class point = DeclarePoint();
  ASSERT_TRUE(point.SetSize(sizeof(Point)));
  ASSERT_TRUE(point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), "double iX", "double iY"));
  ASSERT_TRUE(point.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint)));
  ASSERT_TRUE(point
                  .AddMethod("double", "Distance", Quarn::qnFunctionPtr(&Point::Distance), "const MyPoint& iOther",
                             ES::Class::kNormal)
                  .IsValued());
  ASSERT_TRUE(point
                  .AddProperty("x", "double", Quarn::qnFunctionPtr(&Point::GetX), Quarn::qnFunctionPtr(&Point::SetX),
                               ES::Class::kNormal, ES::Class::kNormal)
                  .IsValued());
  ASSERT_TRUE(point.Seal());
  ExpectNothingLogged();
  // The offsets are 3 and 4, and 3 * 3 + 4 * 4 = 25, so Distance returns the squared length. The
  // variable a lives on into the next script.
  EXPECT_EQ(Run("var a = new Geo.MyPoint(1, 2); var b = new Geo.MyPoint(4, 6); a.Distance(b)"), "25");
  EXPECT_EQ(Run("a.x = 10; a.x"), "10");
  EXPECT_TRUE(point.GetFunction().StrictEquals(Eval("Geo.MyPoint")));
}

TEST_F(BinderTest, DisposeLeavesNothingRegistered) {
  Quarn::qnEventsManager* events = Quarn::qnEventsManager::Instance(KernelContext());
  const unsigned int listenersBefore = events->GetListenerCount();
  ES::Class point = DeclarePoint();
  ES::Signature self = point.AddMethod("MyPoint*", "Self", Quarn::qnFunctionPtr(&Point::GetSelf), ES::Class::kNormal);
  self.SetReturnValueDestructor(&ReleaseResult);
  ASSERT_TRUE(point.Seal());
  CountingListener listener;
  Binder()->AddListener(&listener);
  const Quarn::qnType* global = Binder()->GetGlobalNamespace().GetKernelType();
  Logged();

  ASSERT_TRUE(V8()->Dispose());
  // The listener is still registered when Dispose runs, which accounts for the message; Dispose
  // then drops it itself.
  ExpectOnly("V8Binder", "1 binder listener not unregistered!");
  EXPECT_EQ(events->GetListenerCount(), listenersBefore - 1);
  EXPECT_EQ(V8()->FindTemplate(global), nullptr);
  EXPECT_EQ(V8()->FindTemplate(point.GetKernelType()), nullptr);
  EXPECT_EQ(V8()->GetReturnValueDestructor(self.GetKernelSignature()), nullptr);
  EXPECT_EQ(V8()->GetValueType("Integer"), nullptr);
  EXPECT_TRUE(V8()->GetListeners().empty());
  EXPECT_FALSE(Binder()->GetType("ES::Integer").IsValued());
  {
    // The thread has to hold the isolate's lock before it opens a handle scope, and GetContext
    // needs that scope for the local handle it returns.
    v8::Isolate* isolate = IsolateOf(world);
    v8::Locker locker(isolate);
    v8::HandleScope handles(isolate);
    EXPECT_TRUE(V8()->GetContext(isolate).IsEmpty());
  }
  // A second dispose, as the world makes, finds nothing left.
  ASSERT_TRUE(V8()->Dispose());
  ExpectNothingLogged();
}

}  // namespace
}  // namespace EST
