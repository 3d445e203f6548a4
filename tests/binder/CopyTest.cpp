// A world initialised from another world's binder starts with the same declarations, sealed and
// committed, and its scripts use them.
#include <algorithm>

#include "DeclarationsTest.h"

namespace EST {
namespace {

// Tests call DeclareSource to fill the base fixture's world, then Copy to create a second world
// from its binder. The pointer kept in copy is what tells TearDown to dispose of that world; it
// stays null in a test that makes none.
class CopyTest : public DeclarationsTest {
 protected:
  // Geo with a class hierarchy, a nested class and enumeration, an enumeration and a flag set in
  // a sub-namespace declared after a class that uses them, and functions at each level.
  void DeclareSource() {
    ES::Namespace geo = Binder()->RegisterNamespace("Geo");
    ES::Namespace sub = Binder()->RegisterNamespace(geo, "Sub");
    ES::Class point = Binder()->RegisterClass(geo, "MyPoint", ES::Class());
    // The alias comes before the members because their signatures write the bare MyPoint, as in
    // const MyPoint& iOther, and not the complete name.
    Binder()->AddNameAlias("MyPoint", "Geo::MyPoint");
    point.SetSize(sizeof(Point));
    point.SetEditFlags(8 | 4);
    point.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), "double iX", "double iY");
    point.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint));
    point.AddMethod("double", "Distance", Quarn::qnFunctionPtr(&Point::Distance), "const MyPoint& iOther",
                    ES::Class::kNormal);
    point.AddMethod("double", "Length", Quarn::qnFunctionPtr(&Point::Length), ES::Class::kVirtual);
    // A second Length with another return type and kind gives the name one overload, which the
    // copy has to keep.
    point.AddMethod("int", "Length", Quarn::qnFunctionPtr(&CountPoints), ES::Class::kStatic);
    ES::Signature self = point.AddMethod("MyPoint*", "Self", Quarn::qnFunctionPtr(&Point::GetSelf), ES::Class::kNormal);
    self.SetThrowable(true);
    self.SetReturnValueDestructor(&ReleaseResult);
    ES::Property x = point.AddProperty("x", "double", Quarn::qnFunctionPtr(&Point::GetX),
                                       Quarn::qnFunctionPtr(&Point::SetX), ES::Class::kNormal, ES::Class::kNormal);
    x.GetGetter().SetMOXThrowable(true);
    // The empty function pointer in the setter's place makes y a property without a setter.
    point.AddProperty("y", "double", Quarn::qnFunctionPtr(&EmulatedGetX), Quarn::qnFunctionPtr(), ES::Class::kEmulated,
                      ES::Class::kNormal);
    ES::Class derived = Binder()->RegisterClass("Geo::Sub::Derived", point);
    derived.SetConstructor(Quarn::qnFunctionPtr(&NewPoint), "double iX", "double iY");
    derived.SetDestructor(Quarn::qnFunctionPtr(&DeletePoint));
    ES::Class inner = Binder()->RegisterClass(point, "Inner", ES::Class());
    inner.SetConstructor(Quarn::qnFunctionPtr(&NewDefaultPoint));
    ES::Enum kind = Binder()->RegisterEnum(point, "Kind");
    kind.AddMember("Plain", 0);
    kind.AddMember("Fancy", 5);
    ES::Enum color = Binder()->RegisterEnum(sub, "Color");
    color.AddMember("Red", 1);
    color.AddMember("Green", 2);
    color.SetNLSKey("geo.color");
    ES::Flag style = Binder()->RegisterFlag(geo, "Style");
    style.AddMember("Bold", 1u);
    // The top bit of a 32-bit value shows whether flag members stay unsigned through the copy.
    style.AddMember("High", 0x80000000u);
    geo.AddFunction("double", "Twice", Quarn::qnFunctionPtr(&Twice), "double iValue = 1.5");
    sub.AddFunction("int", "Add", Quarn::qnFunctionPtr(&AddInts), "int", "int");
    ES::Signature make =
        Binder()->GetGlobalNamespace().AddFunction("MyPoint*", "Make", Quarn::qnFunctionPtr(&ReturnsPoint));
    // ReleaseOther differs from the ReleaseResult given to Self, so a copy that mixed up the two
    // signatures would be noticed.
    make.SetReturnValueDestructor(&ReleaseOther);
    ASSERT_TRUE(point.Seal());
    ASSERT_TRUE(derived.Seal());
    ASSERT_TRUE(color.Seal());
    ASSERT_TRUE(style.Seal());
    ASSERT_TRUE(geo.Commit());
    ASSERT_TRUE(sub.Commit());
    ASSERT_TRUE(Binder()->GetGlobalNamespace().Commit());
    ExpectNothingLogged();
  }

  ES::World* Copy() {
    copy = universe->CreateWorld("copy", Binder());
    return copy;
  }
  void TearDown() override {
    // The second world goes before the base TearDown runs, since disposing of it still needs the
    // inherited universe.
    if (copy) universe->DisposeWorld("copy");
    DeclarationsTest::TearDown();
  }
  std::string RunIn(ES::World* target, const char* source) {
    ES::Exception exception;
    ES::Value value = target->Evaluate(source, &exception);
    // A script that fails comes back as text starting with the word exception, so a failed
    // comparison shows its message instead of a bare mismatch.
    return value.IsValued() ? Text(value.ToString()) : "exception: " + Text(exception.Get());
  }

  ES::World* copy = nullptr;
};

// The lines of a dump in order; properties are declared before the other methods of a copied
// class, so its functions may be listed in another order.
std::vector<std::string> SortedLines(const MOXUnicodeString& dump) {
  std::vector<std::string> lines;
  std::string text = Text(dump);
  // Each pass resumes one character past the newline. "a\nb" gives a and b, as a last line without
  // a newline is ended at the text size, and "a\n" gives a alone, without an empty line after it.
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(CopyTest, TheNewWorldDumpsTheSameDeclarations) {
  DeclareSource();
  ASSERT_NE(Copy(), nullptr);
  ExpectNothingLogged();
  MOXUnicodeString original;
  MOXUnicodeString copied;
  Binder()->GetGlobalNamespace().Dump(original);
  copy->GetBinder()->GetGlobalNamespace().Dump(copied);
  // Sorting removes order only: a missing, extra or doubled line still makes the lists differ.
  EXPECT_EQ(SortedLines(copied), SortedLines(original));
  EXPECT_NE(Text(copied).find("Geo::Sub::Color"), std::string::npos);
  EXPECT_NE(Text(copied).find("\tdouble Geo::MyPoint::Distance(const MyPoint& iOther)"), std::string::npos);
}

TEST_F(CopyTest, CopiedTypesAreSealedWithTheirMembersAndAttributes) {
  DeclareSource();
  ASSERT_NE(Copy(), nullptr);
  ES::Binder* binder = copy->GetBinder();
  ES::Class point = ES::Class::Cast(binder->GetType("Geo::MyPoint"));
  ASSERT_TRUE(point.IsValued());
  // Each world has kernel types of its own, so the copy must not share the original's pointer. The
  // parent of Derived is checked further down for the same reason.
  EXPECT_NE(point.GetKernelType(), Binder()->GetType("Geo::MyPoint").GetKernelType());
  EXPECT_TRUE(point.IsSealed());
  EXPECT_EQ(point.GetSize(), sizeof(Point));
  EXPECT_EQ(point.GetEditFlags(), 12u);
  EXPECT_TRUE(point.GetKernelType()->GetFlags() & Quarn::kTypeHasVirtuals);
  // The generated name runs on from the complete name with the colons turned into an underscore:
  // Geo::MyPoint gives __newGeo_MyPoint.
  EXPECT_EQ(Text(point.GetConstructor().GetCompleteName()), "Geo::MyPoint* __newGeo_MyPoint(double iX, double iY)");
  EXPECT_TRUE(point.GetConstructor().GetKernelSignature()->IsNotAMethod());
  EXPECT_EQ(Text(point.GetDestructor().GetName()), "__deleteGeo_MyPoint");
  ES::Signature self = point.GetMethod("Self");
  EXPECT_TRUE(self.IsThrowable());
  EXPECT_EQ(self.GetReturnValueDestructor(), &ReleaseResult);
  EXPECT_TRUE(point.GetPropertyByName("x").GetGetter().IsMOXThrowable());
  EXPECT_TRUE(point.GetPropertyByName("y").GetGetter().IsEmulated());
  EXPECT_FALSE(point.GetPropertyByName("y").GetSetter().IsValued());
  // Two Length methods were declared; the count leaves out the first, so it is 1.
  EXPECT_EQ(point.GetMethod("Length").GetKernelSignature()->GetOverloadCount(), 1u);

  ES::Class derived = ES::Class::Cast(binder->GetType("Geo::Sub::Derived"));
  EXPECT_EQ(derived.GetParent().GetKernelType(), point.GetKernelType());
  EXPECT_TRUE(derived.IsSealed());
  // DeclareSource does not call Seal on Inner or Kind itself, yet their copies must be sealed.
  EXPECT_TRUE(binder->GetType("Geo::MyPoint::Inner").IsSealed());
  ES::Enum kind = ES::Enum::Cast(binder->GetType("Geo::MyPoint::Kind"));
  EXPECT_TRUE(kind.IsSealed());
  EXPECT_EQ(kind.GetMember("Fancy"), 5);
  ES::Enum color = ES::Enum::Cast(binder->GetType("Geo::Sub::Color"));
  EXPECT_TRUE(color.IsSealed());
  EXPECT_EQ(color.GetMemberCount(), 2u);
  EXPECT_EQ(Text(color.GetNLSKey()), "geo.color");
  EXPECT_EQ(ES::Flag::Cast(binder->GetType("Geo::Style")).GetMember("High"), 0x80000000u);
  EXPECT_EQ(binder->GetGlobalNamespace().GetFunction("Make").GetReturnValueDestructor(), &ReleaseOther);
  EXPECT_EQ(Text(binder->GetNamespace("Geo").GetFunction("Twice").GetCompleteName()),
            "double Geo::Twice(double iValue = 1.5)");
}

TEST_F(CopyTest, ScriptsOfTheNewWorldUseTheCopies) {
  DeclareSource();
  ASSERT_NE(Copy(), nullptr);
  EXPECT_EQ(RunIn(copy, "new Geo.MyPoint(1, 2).Distance(new Geo.MyPoint(4, 6))"), "25");
  EXPECT_EQ(RunIn(copy, "new Geo.Sub.Derived(1, 1) instanceof Geo.MyPoint"), "true");
  // Green is 2 and Fancy is 5.
  EXPECT_EQ(RunIn(copy, "Geo.Sub.Color.Green + Geo.MyPoint.Kind.Fancy"), "7");
  // Twice falls back on its default 1.5 and gives 3, and Add gives 5, which makes 8.
  EXPECT_EQ(RunIn(copy, "Geo.Twice() + Geo.Sub.Add(2, 3)"), "8");
  EXPECT_EQ(RunIn(copy, "typeof Geo.MyPoint.Inner"), "function");
}

TEST_F(CopyTest, CopyingAnEmptyWorldAddsNothing) {
  ASSERT_NE(Copy(), nullptr);
  ExpectNothingLogged();
  // The lists hold declared namespaces and types, so a world without declarations leads to two
  // zeros.
  EXPECT_EQ(copy->GetBinder()->GetGlobalNamespace().GetNamespaceCount(), 0u);
  EXPECT_EQ(copy->GetBinder()->GetGlobalNamespace().GetTypeCount(), 0u);
}

}  // namespace
}  // namespace EST
