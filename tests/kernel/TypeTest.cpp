/*
 * Checks the type manager: how texts such as "const Foo&" resolve to types, how declarations open
 * and close, and what aliases, removals and references do to the types found. Most tests declare
 * types through the manager, look them up by text and compare the objects or their names.
 * Declarations work as a stack, where each Begin call that succeeds needs its End call before the
 * enclosing scope is current again. Two tables drive the parameterized tests, one for the forms of
 * a text and one for lookups repeated after the names have changed.
 */
#include <cstring>
#include <string>

#include "KernelContext.h"

using namespace Quarn;

namespace EST {
namespace {

// The sizes matter to the tests: Foo has 24 bytes and Geo::Point 16, both unlike the 8 bytes of a
// pointer, so a size taken from the wrong level of a qualified type shows up.
class Types : public KernelContext {
 protected:
  void SetUp() override {
    KernelContext::SetUp();
    m_Foo = DeclareClass("Foo", nullptr, nullptr, 24);
    m_Geo = DeclareNamespace("Geo");
    m_Point = DeclareClass("Point", nullptr, m_Geo, 16);
  }
  qnClassType* m_Foo = nullptr;
  qnNamespaceType* m_Geo = nullptr;
  qnClassType* m_Point = nullptr;
};

struct TypeTextRow {
  const char* text;
  // 0 is a type without indirection, 1 a reference, 2 a pointer, 3 a pointer to a pointer, 4 a
  // reference to a pointer and 5 a triple pointer. Const does not change the number: "const Foo"
  // is 0 like "Foo".
  int kind;
  // True wherever the const stands in the text, also under two pointers as in "const char**".
  bool isConst;
  // References and pointers have 8 bytes whatever they lead to; a const type keeps the size of its
  // plain type, so "const Foo" has 24.
  size_t size;
  const char* completeName;
  // One level of indirection is taken off, and const goes with the last one: "const char**" gives
  // "const char*", which in turn gives "char". A type without indirection gives itself, const
  // included.
  const char* deRefName;
  // Only the const is dropped and the indirection stays, so "const Foo&" gives "Foo&".
  const char* deConstName;
};

// Several rows spell one type in different ways: "const Foo&" and "Foo const&" share a complete
// name, a blank before "*" or "&" is ignored, and "HRESULT*" passes through two aliases to become
// "int32*".
const TypeTextRow kTypeTexts[] = {
    {"int32", 0, false, 4, "int32", "int32", "int32"},
    {"int", 0, false, 4, "int32", "int32", "int32"},
    {"double", 0, false, 8, "double", "double", "double"},
    {"bool", 0, false, 1, "bool", "bool", "bool"},
    {"void", 0, false, 0, "void", "void", "void"},
    {"char16", 0, false, 2, "char16", "char16", "char16"},
    {"Foo", 0, false, 24, "Foo", "Foo", "Foo"},
    {"const Foo", 0, true, 24, "const Foo", "const Foo", "Foo"},
    {"const Foo&", 1, true, 8, "const Foo&", "Foo", "Foo&"},
    {"Foo const&", 1, true, 8, "const Foo&", "Foo", "Foo&"},
    {"Foo*", 2, false, 8, "Foo*", "Foo", "Foo*"},
    {"Foo *", 2, false, 8, "Foo*", "Foo", "Foo*"},
    {"const char*", 2, true, 8, "const char*", "char", "char*"},
    {"int&", 1, false, 8, "int32&", "int32", "int32&"},
    {"unsigned int &", 1, false, 8, "uint32&", "uint32", "uint32&"},
    {"Geo::Point*", 2, false, 8, "Geo::Point*", "Geo::Point", "Geo::Point*"},
    {"const Geo::Point&", 1, true, 8, "const Geo::Point&", "Geo::Point", "Geo::Point&"},
    {"Foo**", 3, false, 8, "Foo**", "Foo*", "Foo**"},
    {"Foo*&", 4, false, 8, "Foo*&", "Foo*", "Foo*&"},
    {"Foo***", 5, false, 8, "Foo***", "Foo**", "Foo***"},
    {"const char**", 3, true, 8, "const char**", "const char*", "char**"},
    {"HRESULT*", 2, false, 8, "int32*", "int32", "int32*"},
};

// A new fixture is made for each row, so no row sees types or lookups left by another.
class TypeTexts : public Types, public ::testing::WithParamInterface<TypeTextRow> {};

TEST_P(TypeTexts, ResolveWithQualifiersAndSizes) {
  const TypeTextRow& row = GetParam();
  qnType* type = m_Types->GetType(row.text);
  ASSERT_NE(type, nullptr) << row.text;
  EXPECT_EQ(type->GetQualifierKind(), row.kind) << row.text;
  EXPECT_EQ(type->IsIndirect(), row.kind != 0) << row.text;
  EXPECT_EQ(type->IsConst(), row.isConst) << row.text;
  EXPECT_EQ(type->GetSize(), row.size) << row.text;
  EXPECT_STREQ(type->GetCompleteName(), row.completeName) << row.text;
  EXPECT_STREQ(type->GetDeRefType()->GetCompleteName(), row.deRefName) << row.text;
  EXPECT_STREQ(type->GetDeConstType()->GetCompleteName(), row.deConstName) << row.text;
  EXPECT_TRUE(type->IsComplete()) << row.text;
  // One object per type text, whatever its spelling.
  EXPECT_EQ(m_Types->GetType(row.completeName), type) << row.text;
}

INSTANTIATE_TEST_SUITE_P(Kernel, TypeTexts, ::testing::ValuesIn(kTypeTexts));

TEST_F(Types, MalformedOrUnknownTypeTextsGiveNull) {
  // Refused here are a reference below another qualifier, a const with no type or given twice, a
  // word after the type, and empty parts around "::". "signed short" fails because the alias was
  // registered with a trailing blank.
  const char* texts[] = {"Unknown",      "Unknown*",         "Foo&*",        "Foo&&", "const",
                         "  ",           "const const Foo",  "Foo x",        "Geo::", "::Foo",
                         "signed short", "const Foo const&", "Geo::Nothing&"};
  for (const char* text : texts) EXPECT_EQ(m_Types->GetType(text), nullptr) << '"' << text << '"';
  // The cast chooses the const char* form of GetType, as a qnString is accepted too.
  EXPECT_EQ(m_Types->GetType(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(m_Types->GetType(qnString("Foo*")), m_Types->GetType("Foo*"));
}

TEST_F(Types, NamesAndOwners) {
  EXPECT_STREQ(m_Point->GetName(), "Point");
  EXPECT_STREQ(m_Point->GetCompleteName(), "Geo::Point");
  EXPECT_EQ(m_Point->GetOwnerNamespace(), m_Geo);
  // A namespace at the top has the global namespace as its owner, not null; the primitives are
  // found there as well.
  EXPECT_EQ(m_Geo->GetOwnerNamespace(), m_Types->GetGlobalNamespace());
  EXPECT_EQ(m_Geo->GetInnerType("Point"), m_Point);
  EXPECT_EQ(m_Types->GetGlobalNamespace()->GetInnerType("Geo"), m_Geo);
  EXPECT_EQ(m_Types->GetGlobalNamespace()->GetInnerType("int32"), m_Types->GetType("int32"));
  EXPECT_EQ(m_Types->GetType("Geo::Point"), m_Point);

  // Classes can own types just as namespaces do, and the owner's name becomes part of the complete
  // name.
  qnClassType* inner = DeclareClass("Inner", nullptr, m_Point);
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(inner->GetCompleteName(), "Geo::Point::Inner");
  EXPECT_EQ(inner->GetOwnerNamespace(), m_Point);
  ASSERT_EQ(m_Point->GetTypeCount(), 1u);
  EXPECT_EQ(m_Point->GetTypeByIndex(0), inner);
  // An index past the end gives null.
  EXPECT_EQ(m_Point->GetTypeByIndex(1), nullptr);
}

TEST_F(Types, ClassesHaveParentsAndFlags) {
  qnClassType* derived = DeclareClass("Derived", m_Foo);
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived->GetParentType(), m_Foo);
  EXPECT_TRUE(derived->IsDerivedFrom(m_Foo));
  EXPECT_FALSE(m_Foo->IsDerivedFrom(derived));
  EXPECT_FALSE(m_Foo->IsNamespace());
  EXPECT_TRUE(m_Geo->IsNamespace());
  // A namespace is a class type marked with this flag, which is what IsNamespace tells apart from
  // the class kind.
  EXPECT_EQ(m_Geo->GetFlags() & kTypeNamespace, unsigned(kTypeNamespace));
  derived->AddFlags(kTypeDeclaredByBinder | kTypeHasVirtuals);
  // An exact comparison: the class had no flags before the two were added.
  EXPECT_EQ(derived->GetFlags(), unsigned(kTypeDeclaredByBinder | kTypeHasVirtuals));
  derived->SetEditFlags(8 | 1);
  derived->SetNLSKey("key.derived");
  EXPECT_EQ(derived->GetEditFlags(), 9u);
  EXPECT_STREQ(derived->GetNLSKey(), "key.derived");
  derived->SetSize(40);
  EXPECT_EQ(derived->GetSize(), 40u);
  // A namespace cannot be a parent, and classes cannot hold namespaces.
  EXPECT_EQ(m_Types->BeginClass("Bad", m_Geo, 0, nullptr, nullptr, 0), nullptr);
  // Left open on purpose, so that the namespace below is attempted inside a class. EndClass giving
  // a type afterwards shows that the refused call did not disturb the open declaration.
  ASSERT_NE(m_Types->BeginClass("Open", nullptr, 0, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(m_Types->BeginNamespace("InsideClass"), nullptr);
  EXPECT_NE(m_Types->EndClass(), nullptr);
}

TEST_F(Types, RedefinitionsAreRefusedAndNamespacesReopen) {
  EXPECT_EQ(m_Types->BeginClass("Foo", nullptr, 0, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(m_Types->BeginEnum("Point", m_Geo), nullptr);
  EXPECT_EQ(m_Types->BeginFlags("Foo", nullptr), nullptr);
  EXPECT_EQ(m_Types->BeginClass("", nullptr, 0, nullptr, nullptr, 0), nullptr);
  // A name given to BeginClass is a single part; the owner comes from its own argument or from the
  // open scope, never from "::" in the name.
  EXPECT_EQ(m_Types->BeginClass("A::B", nullptr, 0, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(m_Types->BeginNamespace("Foo"), nullptr);  // a class of that name exists
  // Re-opening gives the existing object and makes it the current scope, so Sub below is created
  // inside Geo.
  EXPECT_EQ(m_Types->BeginNamespace("Geo"), m_Geo);
  qnNamespaceType* sub = m_Types->BeginNamespace("Sub");
  ASSERT_NE(sub, nullptr);
  // The End calls give back what they close, innermost first: Sub, then Geo, then null once the
  // stack is empty.
  EXPECT_EQ(m_Types->EndNamespace(), sub);
  EXPECT_EQ(m_Types->EndNamespace(), m_Geo);
  EXPECT_STREQ(sub->GetCompleteName(), "Geo::Sub");
  EXPECT_EQ(m_Types->EndNamespace(), nullptr);  // nothing left open
  EXPECT_EQ(m_Types->EndClass(), nullptr);
  // Re-opening by type, as a host does for a non-global owner.
  EXPECT_EQ(m_Types->BeginNamespace(sub), sub);
  qnNamespaceType* leaf = m_Types->BeginNamespace("Leaf");
  m_Types->EndNamespace();
  m_Types->EndNamespace();
  ASSERT_NE(leaf, nullptr);
  EXPECT_STREQ(leaf->GetCompleteName(), "Geo::Sub::Leaf");
  // Foo is a class and not a namespace, so it cannot be opened as one.
  EXPECT_EQ(m_Types->BeginNamespace(m_Foo), nullptr);
}

TEST_F(Types, CompletenessFollowsTheDeclaration) {
  qnClassType* open = m_Types->BeginClass("Open", nullptr, 8, nullptr, nullptr, 0);
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(open->IsComplete());
  // This lookup happens while the class is still open. The pointer's completeness has to follow
  // its base type, since the same text must give a complete type once the class has ended.
  EXPECT_FALSE(m_Types->GetType("Open*")->IsComplete());
  EXPECT_EQ(m_Types->EndClass(), open);
  EXPECT_TRUE(open->IsComplete());
  // Completing a type that is complete already still succeeds, which DeclareClass relies on after
  // EndClass.
  EXPECT_TRUE(m_Types->CompleteType(open));
  EXPECT_TRUE(m_Types->GetType("Open*")->IsComplete());
  EXPECT_FALSE(m_Types->CompleteType(nullptr));
}

TEST_F(Types, ForwardDeclarationsGiveWayToTheDefinition) {
  qnIncompleteType* forward = m_Types->DeclareIncompleteType("Later", m_Geo);
  ASSERT_NE(forward, nullptr);
  // Keeps the forward type alive, because the definition below takes its place in the manager and
  // the test still asks it whether it is registered.
  qnTypePtr keep(forward);
  EXPECT_EQ(forward->GetRTTI(), qnIncompleteType::ClassRTTI());
  EXPECT_FALSE(forward->IsComplete());
  // A forward declaration cannot be completed in place; only a definition of the same name
  // replaces it.
  EXPECT_FALSE(m_Types->CompleteType(forward));
  EXPECT_EQ(m_Types->GetType("Geo::Later"), forward);
  qnClassType* later = DeclareClass("Later", nullptr, m_Geo);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(m_Types->GetType("Geo::Later"), later);
  EXPECT_FALSE(forward->IsRegistered());
  // Once the class is defined, a new forward declaration of its name is refused.
  EXPECT_EQ(m_Types->DeclareIncompleteType("Later", m_Geo), nullptr);
}

TEST_F(Types, UnregisterRemovesTheTypeItsInnerTypesAndItsQualifiedForms) {
  qnClassType* inner = DeclareClass("Inner", nullptr, m_Point);
  qnType* pointer = m_Types->GetType("Geo::Point*");
  ASSERT_NE(pointer, nullptr);
  // These two references allow the types to be questioned after the removal. Geo has no such
  // reference, so m_Geo must not be used once it is unregistered.
  qnTypePtr keepPoint(m_Point), keepInner(inner);
  EXPECT_TRUE(m_Types->UnregisterType(m_Geo));
  EXPECT_EQ(m_Types->GetType("Geo"), nullptr);
  EXPECT_EQ(m_Types->GetType("Geo::Point"), nullptr);
  // The pointer form was looked up before the removal, so it must not survive as a remembered
  // answer.
  EXPECT_EQ(m_Types->GetType("Geo::Point*"), nullptr);
  EXPECT_EQ(m_Types->GetType("Geo::Point::Inner"), nullptr);
  EXPECT_EQ(m_Types->GetGlobalNamespace()->GetInnerType("Geo"), nullptr);
  EXPECT_FALSE(m_Point->IsRegistered());
  EXPECT_FALSE(inner->IsRegistered());
  // A removed type loses its link to the owner, even though the object itself lives on.
  EXPECT_EQ(m_Point->GetOwnerNamespace(), nullptr);
  EXPECT_FALSE(m_Types->UnregisterType(m_Point));  // already gone
  // The name is free again.
  EXPECT_NE(DeclareNamespace("Geo"), nullptr);
  // Built-ins stay.
  EXPECT_FALSE(m_Types->UnregisterType(m_Types->GetGlobalNamespace()));
  EXPECT_FALSE(m_Types->UnregisterType(m_Types->GetType("int32")));
  // Qualified forms go away with their base type and cannot be removed on their own.
  EXPECT_FALSE(m_Types->UnregisterType(m_Types->GetType("Foo*")));
  EXPECT_FALSE(m_Types->UnregisterType(nullptr));
}

TEST_F(Types, ReferencesKeepARemovedTypeAlive) {
  qnTypePtr reference(m_Foo);
  // One count is the manager's and one is the reference's. Unregistering takes away the manager's,
  // which leaves 1, and the copy below brings it back to 2.
  EXPECT_EQ(m_Foo->GetRefCount(), 2u);
  EXPECT_TRUE(m_Types->UnregisterType(m_Foo));
  EXPECT_EQ(reference->GetRefCount(), 1u);
  EXPECT_STREQ(reference->GetCompleteName(), "Foo");
  qnTypePtr copy = reference;
  EXPECT_EQ(copy.Get(), m_Foo);
  EXPECT_EQ(m_Foo->GetRefCount(), 2u);
}

TEST_F(Types, EnumerationsAndFlagSetsKeepTheirValuesInOrder) {
  qnEnumType* color = m_Types->BeginEnum("Color", m_Geo);
  ASSERT_NE(color, nullptr);
  // The declaration ends before any value is added: values go to the type passed in the call and
  // need no open scope.
  EXPECT_EQ(m_Types->EndEnum(), color);
  // Red and Crimson share the value 5, so GetNameOfValue has to choose, and it gives the one
  // declared first. The values are unsorted to show that the order of declaration is kept.
  const std::pair<const char*, int> colors[] = {{"Red", 5}, {"Green", -1}, {"Blue", 0}, {"Crimson", 5}};
  for (const auto& value : colors) EXPECT_TRUE(m_Types->DeclareEnumValue(value.first, value.second, color));
  EXPECT_FALSE(m_Types->DeclareEnumValue("Red", 9, color));  // names are unique
  EXPECT_FALSE(m_Types->DeclareEnumValue("", 9, color));
  // Still four, so the two refused values left nothing behind.
  ASSERT_EQ(color->GetValueCount(), 4u);
  for (unsigned int i = 0; i < 4; ++i) {
    EXPECT_STREQ(color->GetName(i), colors[i].first);
    EXPECT_EQ(color->GetValue(i), colors[i].second);
    EXPECT_EQ(color->GetValue(colors[i].first), colors[i].second);
  }
  EXPECT_EQ(color->GetName(4), nullptr);
  // Starts as true so that the false written by the lookup can be seen. The result 0 alone would
  // not do, since it is also the value of Blue.
  bool found = true;
  EXPECT_EQ(color->GetValue("Purple", &found), 0);
  EXPECT_FALSE(found);
  EXPECT_STREQ(color->GetNameOfValue(5), "Red");
  EXPECT_EQ(color->GetSize(), 4u);
  EXPECT_TRUE(color->IsSigned());

  qnFlagType* mode = m_Types->BeginFlags("Mode", nullptr);
  ASSERT_NE(mode, nullptr);
  m_Types->EndFlags();
  EXPECT_TRUE(m_Types->DeclareFlagsValue("Read", 1u, mode));
  // The top bit does not fit a signed int, which is why flag sets take and give unsigned values.
  EXPECT_TRUE(m_Types->DeclareFlagsValue("High", 0x80000000u, mode));
  EXPECT_FALSE(m_Types->DeclareFlagsValue("Other", 2u, color));  // not a flag set
  EXPECT_TRUE(m_Types->DeclareEnumValue("Write", 2, mode));      // a flag set is an enumeration
  EXPECT_EQ(mode->GetFlagValue(1), 0x80000000u);
  EXPECT_EQ(mode->GetFlagValue("High"), 0x80000000u);
  // Index 2 follows Read and High; the refused "Other" was aimed at Color and takes no place here.
  EXPECT_STREQ(mode->GetName(2), "Write");
  EXPECT_FALSE(mode->IsSigned());
  EXPECT_FALSE(m_Types->DeclareEnumValue("X", 1, m_Foo));
}

// Kind tests: the exact record and the kinds each type is.
struct KindRow {
  const char* text;
  // Held as a function, so the record is fetched while the test runs and not while this static
  // table is set up.
  const qnRTTI* (*exact)();
  // The first four narrow step by step: a flag set is an enum, an enum is an integer and an
  // integer is a base type. Mode therefore has all four set, and Color the first three.
  bool isBase, isInteger, isEnum, isFlag, isClass;
};

// Neither bool nor the character types count as integers. Geo has the same record as Foo, and
// qualified forms are not classes even when their base type is one.
const KindRow kKinds[] = {
    {"void", qnVoidType::ClassRTTI, true, false, false, false, false},
    {"bool", qnBoolType::ClassRTTI, true, false, false, false, false},
    {"int8", qnIntegerType::ClassRTTI, true, true, false, false, false},
    {"uint64", qnIntegerType::ClassRTTI, true, true, false, false, false},
    {"float", qnFloatType::ClassRTTI, true, false, false, false, false},
    {"double", qnDoubleType::ClassRTTI, true, false, false, false, false},
    {"char", qnChar8Type::ClassRTTI, true, false, false, false, false},
    {"char16", qnChar16Type::ClassRTTI, true, false, false, false, false},
    {"Color", qnEnumType::ClassRTTI, true, true, true, false, false},
    {"Mode", qnFlagType::ClassRTTI, true, true, true, true, false},
    {"Foo", qnClassType::ClassRTTI, false, false, false, false, true},
    {"Geo", qnClassType::ClassRTTI, false, false, false, false, true},
    {"Foo*", qnQualifiedType::ClassRTTI, false, false, false, false, false},
    {"const Foo", qnQualifiedType::ClassRTTI, false, false, false, false, false},
};

TEST_F(Types, KindTests) {
  // The table names Color and Mode, which the fixture does not declare.
  m_Types->BeginEnum("Color", nullptr);
  m_Types->EndEnum();
  m_Types->BeginFlags("Mode", nullptr);
  m_Types->EndFlags();
  for (const KindRow& row : kKinds) {
    qnType* type = m_Types->GetType(row.text);
    ASSERT_NE(type, nullptr) << row.text;
    // GetRTTI must be the exact record, while IsKindOf and DynamicCast below also accept the
    // records above it.
    EXPECT_EQ(type->GetRTTI(), row.exact()) << row.text;
    EXPECT_TRUE(type->IsKindOf(qnType::ClassRTTI())) << row.text;
    EXPECT_EQ(type->IsKindOf(qnBaseType::ClassRTTI()), row.isBase) << row.text;
    EXPECT_EQ(qnBaseType::DynamicCast(type) != nullptr, row.isBase) << row.text;
    EXPECT_EQ(qnIntegerType::DynamicCast(type) != nullptr, row.isInteger) << row.text;
    EXPECT_EQ(qnEnumType::DynamicCast(type) != nullptr, row.isEnum) << row.text;
    EXPECT_EQ(qnFlagType::DynamicCast(type) != nullptr, row.isFlag) << row.text;
    EXPECT_EQ(qnClassType::DynamicCast(type) != nullptr, row.isClass) << row.text;
  }
  EXPECT_TRUE(qnIntegerType::DynamicCast(m_Types->GetType("int16"))->IsSigned());
  EXPECT_FALSE(qnIntegerType::DynamicCast(m_Types->GetType("unsigned short int"))->IsSigned());
  EXPECT_EQ(qnFlagType::DynamicCast(static_cast<qnType*>(nullptr)), nullptr);
}

// A script value type as an embedding layer declares it: its own record, size and parent.
const qnRTTI s_ValueRecord("ESValueType", qnClassType::ClassRTTI());
// Its parent is the record defined just above, so the chain from a Number runs through the value
// record up to qnClassType.
const qnRTTI s_NumberRecord("ESNumberType", &s_ValueRecord);

// The record is a member of each object and not of the C++ class, so one class can stand for both
// Value and Number. The records themselves are static and must outlive the types that point to
// them.
class ValueType : public qnClassType {
 public:
  ValueType(unsigned int iContext, qnClassType* iParent, const char* iName, const qnRTTI* iRecord)
      : qnClassType(iContext, iName, iParent, 24), m_Record(iRecord) {}
  // Counts destructions, so the test can tell the moment when the last reference goes.
  ~ValueType() override { ++s_Deleted; }
  const qnRTTI* GetRTTI() const override { return m_Record; }
  static int s_Deleted;

 private:
  const qnRTTI* m_Record;
};
int ValueType::s_Deleted = 0;

TEST_F(Types, CustomTypesBringTheirOwnRecordAndSize) {
  ASSERT_NE(m_Types->BeginNamespace("ES"), nullptr);
  // Created by the test but never deleted by it: after registration the reference counts decide
  // when the object dies.
  auto* value = new ValueType(m_Context, nullptr, "Value", &s_ValueRecord);
  auto* number = new ValueType(m_Context, value, "Number", &s_NumberRecord);
  // No owner is passed, so the type goes into the open namespace and is found as "ES::Value".
  EXPECT_EQ(m_Types->BeginCustomType(value, nullptr), value);
  EXPECT_EQ(m_Types->EndCustomType(value), value);
  EXPECT_EQ(m_Types->BeginCustomType(number, nullptr), number);
  EXPECT_EQ(m_Types->EndCustomType(number), number);
  m_Types->EndNamespace();

  qnTypePtr held(m_Types->GetType("ES::Number"));  // as a host's value-type map holds them
  ASSERT_EQ(held.Get(), number);
  EXPECT_TRUE(held->IsKindOf(&s_ValueRecord));
  EXPECT_TRUE(held->IsKindOf(qnClassType::ClassRTTI()));
  EXPECT_EQ(held->GetSize(), 24u);
  EXPECT_EQ(number->GetParentType(), value);
  // Taking the pointer off must lead back to the custom object with its own record, not to a plain
  // class type.
  EXPECT_TRUE(m_Types->GetType("ES::Value*")->GetDeRefType()->IsKindOf(&s_ValueRecord));
  EXPECT_EQ(m_Types->BeginCustomType(value, nullptr), nullptr);  // already registered

  ValueType::s_Deleted = 0;
  EXPECT_TRUE(m_Types->UnregisterType(m_Types->GetType("ES")));
  // Nothing dies on removal: held keeps Number, and Number keeps Value because it is its parent.
  EXPECT_EQ(ValueType::s_Deleted, 0);  // still held, and Number holds its parent
  held = qnTypePtr();
  // Releasing the one reference destroys Number, which lets go of Value, so both are counted.
  EXPECT_EQ(ValueType::s_Deleted, 2);
}

TEST_F(Types, AliasesResolveThroughChains) {
  for (const AliasRow& row : kPrimitiveAliases) {
    qnType* type = m_Types->GetType(row.alias);
    ASSERT_NE(type, nullptr) << '"' << row.alias << '"';
    EXPECT_STREQ(type->GetCompleteName(), row.resolvedType) << row.alias;
    // The text form must reach the same end as the type lookup: "HRESULT" goes to "long" and from
    // there to "int32".
    EXPECT_STREQ(m_Types->ResolveAliases(row.alias).c_str(), row.resolvedType) << row.alias;
    EXPECT_TRUE(m_Types->IsAlias(row.alias));
  }
  EXPECT_STREQ(m_Types->ResolveAliases("int32").c_str(), "int32");
  // A name that is no alias comes back unchanged, whether or not a type has it; null becomes an
  // empty text.
  EXPECT_STREQ(m_Types->ResolveAliases("Nothing").c_str(), "Nothing");
  EXPECT_STREQ(m_Types->ResolveAliases(nullptr).c_str(), "");
  // Blanks are significant.
  EXPECT_EQ(m_Types->GetType("signed short"), nullptr);
  EXPECT_EQ(m_Types->GetType("unsigned short"), nullptr);
  // An alias may name a qualified text; qualifiers on top of it combine.
  EXPECT_TRUE(m_Types->AddNameAlias("LPCSTR", "const char*"));
  EXPECT_EQ(m_Types->GetType("LPCSTR"), m_Types->GetType("const char*"));
  // The alias stands for the whole text "const char*", so one more "*" makes "const char**", with
  // the const still on the char.
  EXPECT_EQ(m_Types->GetType("LPCSTR*"), m_Types->GetType("const char**"));
  // A repeated alias takes the new text; cycles and type names are refused.
  EXPECT_TRUE(m_Types->AddNameAlias("Handle", "int32"));
  EXPECT_TRUE(m_Types->AddNameAlias("Handle", "int64"));
  EXPECT_STREQ(m_Types->GetType("Handle")->GetCompleteName(), "int64");
  // Accepted although A2 names nothing yet. The reverse alias is then refused, because following
  // A1 would never end.
  EXPECT_TRUE(m_Types->AddNameAlias("A1", "A2"));
  EXPECT_FALSE(m_Types->AddNameAlias("A2", "A1"));
  EXPECT_FALSE(m_Types->AddNameAlias("Foo", "int32"));
  EXPECT_FALSE(m_Types->AddNameAlias("", "int32"));
  EXPECT_EQ(m_Types->GetType("A1"), nullptr);  // names nothing yet
}

// A lookup, a change of the context's names, the same lookup again: the second answer is what
// the text names after the change, however the first one was found.
enum class NameChange { kRegisterClass, kRemoveType, kSetAlias };

struct LookupChangeRow {
  // Becomes part of the test's name, so it has to be unique and made only of letters, digits and
  // underscores.
  const char* label;
  const char* text;
  NameChange change;
  const char* name;    // the class registered (in "Geo" when owner is set), the type removed or the alias
  const char* target;  // the alias's text
  bool inGeo;
  const char* before;  // complete name of the type found first, null for none
  // Read only when before is not null; the same goes for kindAfter and after.
  int kindBefore;
  const char* after;
  int kindAfter;
  // Stays false in the row where both lookups give null, as there is no object to compare.
  bool sameObject = false;  // the type found after the change is the one found before it
};

// An exact name wins over a parsed text: "Foo*" is a pointer of kind 2 until a class is registered
// under that very name, and then it is that class with kind 0. The rows that start from null cover
// answers remembered as unknown, which have to be dropped when a matching name appears.
const LookupChangeRow kLookupChanges[] = {
    {"UnknownNameRegistered", "Nope", NameChange::kRegisterClass, "Nope", nullptr, false, nullptr, 0, "Nope", 0},
    {"UnknownPointerRegistered", "Nope*", NameChange::kRegisterClass, "Nope", nullptr, false, nullptr, 0, "Nope*", 2},
    {"UnknownConstReferenceRegistered", "const Nope&", NameChange::kRegisterClass, "Nope", nullptr, false, nullptr, 0,
     "const Nope&", 1},
    {"NameWithABlankRegistered", "double iFactor", NameChange::kRegisterClass, "double iFactor", nullptr, false,
     nullptr, 0, "double iFactor", 0},
    {"InnerNameRegistered", "Geo::Inner*", NameChange::kRegisterClass, "Inner", nullptr, true, nullptr, 0,
     "Geo::Inner*", 2},
    {"AliasTargetRegistered", "Dangling*", NameChange::kRegisterClass, "Missing", nullptr, false, nullptr, 0,
     "Missing*", 2},
    {"ClassShadowsAnAlias", "HRESULT", NameChange::kRegisterClass, "HRESULT", nullptr, false, "int32", 0, "HRESULT",
     0},
    {"ClassNamedLikeAQualifiedText", "Foo*", NameChange::kRegisterClass, "Foo*", nullptr, false, "Foo*", 2, "Foo*", 0},
    {"ClassNamedWithALeadingBlank", " Foo", NameChange::kRegisterClass, " Foo", nullptr, false, "Foo", 0, " Foo", 0},
    {"DefinitionReplacesAForwardDeclaration", "Later*", NameChange::kRegisterClass, "Later", nullptr, false, "Later*",
     2, "Later*", 2},
    {"UnrelatedClassKeepsAFoundType", "Foo const&", NameChange::kRegisterClass, "Other", nullptr, false, "const Foo&",
     1, "const Foo&", 1, true},
    {"UnrelatedClassKeepsAnUnknownText", "Foo iX", NameChange::kRegisterClass, "Other", nullptr, false, nullptr, 0,
     nullptr, 0},
    {"UnknownTrailingConstRegistered", "Nope const", NameChange::kRegisterClass, "Nope", nullptr, false, nullptr, 0,
     "const Nope", 0},
    {"ClassNamedLikeAnUnknownQualifiedText", "Bar*", NameChange::kRegisterClass, "Bar*", nullptr, false, nullptr, 0,
     "Bar*", 0},
    {"UnknownMalformedTextRegistered", "Nope&*", NameChange::kRegisterClass, "Nope&*", nullptr, false, nullptr, 0,
     "Nope&*", 0},
    {"RemovedBase", "Foo*", NameChange::kRemoveType, "Foo", nullptr, false, "Foo*", 2, nullptr, 0},
    {"RemovedAliasTarget", "PFoo", NameChange::kRemoveType, "Foo", nullptr, false, "Foo*", 2, nullptr, 0},
    {"RemovedUnrelatedType", "const Foo*", NameChange::kRemoveType, "Geo", nullptr, false, "const Foo*", 2,
     "const Foo*", 2, true},
    {"NewAlias", "Zed&", NameChange::kSetAlias, "Zed", "Foo", false, nullptr, 0, "Foo&", 1},
    {"AliasOfANameTriedAsParameterName", "iX", NameChange::kSetAlias, "iX", "int", false, nullptr, 0, "int32", 0},
    {"RepeatedAliasTakesTheNewText", "HRESULT*", NameChange::kSetAlias, "HRESULT", "double", false, "int32*", 2,
     "double*", 2},
};

// Found by GoogleTest through the row's namespace; without it a failure would show the row as raw
// bytes.
void PrintTo(const LookupChangeRow& iRow, std::ostream* oStream) { *oStream << iRow.label; }

class TypeLookups : public Types, public ::testing::WithParamInterface<LookupChangeRow> {
 protected:
  // The names that some rows count on: a forward declaration, an alias whose target does not exist
  // yet and an alias for a pointer. They must be in place before the first lookup of the test.
  void SetUp() override {
    Types::SetUp();
    ASSERT_NE(m_Types->DeclareIncompleteType("Later", nullptr), nullptr);
    ASSERT_TRUE(m_Types->AddNameAlias("Dangling", "Missing"));
    ASSERT_TRUE(m_Types->AddNameAlias("PFoo", "Foo*"));
  }

  void ExpectType(qnType* iType, const char* iName, int iKind, const char* iWhen) {
    const LookupChangeRow& row = GetParam();
    if (!iName) {
      EXPECT_EQ(iType, nullptr) << '"' << row.text << "\" " << iWhen;
      return;
    }
    // Leaves only this helper when it fails, which protects the two lines below from a null type.
    ASSERT_NE(iType, nullptr) << '"' << row.text << "\" " << iWhen;
    EXPECT_STREQ(iType->GetCompleteName(), iName) << iWhen;
    EXPECT_EQ(iType->GetQualifierKind(), iKind) << iWhen;
  }
};

// The type under every qualifier.
qnType* PlainTypeOf(qnType* iType) {
  while (iType->IsIndirect()) iType = iType->GetDeRefType();
  // Needed when the loop had nothing to take off: "const Nope" has no indirection, so its const is
  // removed only here.
  return iType->GetDeConstType();
}

TEST_P(TypeLookups, FollowChangesOfNames) {
  const LookupChangeRow& row = GetParam();
  qnType* before = m_Types->GetType(row.text);
  ExpectType(before, row.before, row.kindBefore, "before");
  // The second answer may come from what the first lookup remembered and has to be the same, null
  // included.
  EXPECT_EQ(m_Types->GetType(row.text), before) << "asked twice";
  // Holds the old type through the change. Otherwise its memory could be reused for the new one,
  // and comparing the two addresses would mean nothing.
  qnTypePtr keepBefore(before);

  qnType* made = nullptr;
  switch (row.change) {
    case NameChange::kRegisterClass:
      made = DeclareClass(row.name, nullptr, row.inGeo ? m_Geo : nullptr);
      ASSERT_NE(made, nullptr) << row.name;
      break;
    case NameChange::kRemoveType:
      // Here name is looked up as a text of its own, so the base "Foo" is removed while row.text
      // may be "Foo*" or an alias.
      ASSERT_TRUE(m_Types->UnregisterType(m_Types->GetType(row.name))) << row.name;
      break;
    case NameChange::kSetAlias:
      ASSERT_TRUE(m_Types->AddNameAlias(row.name, row.target)) << row.name;
      break;
  }

  qnType* after = m_Types->GetType(row.text);
  ExpectType(after, row.after, row.kindAfter, "after");
  EXPECT_EQ(m_Types->GetType(row.text), after) << "asked twice";
  if (after) {
    // The complete name must lead to the same object as the row's text, however that text was
    // spelled.
    EXPECT_EQ(m_Types->GetType(after->GetCompleteName()), after);
    if (made) {
      // Under its qualifiers the type found must be the class just made, unless the row registers
      // an unrelated one: for "Nope*" it is Nope, but for "Foo const&" it is Foo and not Other.
      EXPECT_EQ(PlainTypeOf(after) == made, !row.sameObject);
    }
  }
  if (row.sameObject) {
    EXPECT_EQ(after, before);
  } else if (before && after) {
    // Names alone would not show the change in every row: "Later*" reads the same before and
    // after, but its base is first the forward declaration and then the class.
    EXPECT_NE(after, before);
  }
}

// Uses the labels as test names, so a failing row is reported by its label instead of its index in
// the table.
INSTANTIATE_TEST_SUITE_P(Kernel, TypeLookups, ::testing::ValuesIn(kLookupChanges),
                         [](const ::testing::TestParamInfo<LookupChangeRow>& info) { return info.param.label; });

// More texts than the lookups remembered: the unknown ones asked first are still found once their
// names are registered, and so are the last ones.
TEST_F(Types, UnknownTextsFollowRegistrationsPastTheRememberedCount) {
  // Asked before the 5000 texts below, so this answer is the oldest when Early is registered.
  EXPECT_EQ(m_Types->GetType("Early*"), nullptr);
  EXPECT_EQ(m_Types->GetType("Early iX"), nullptr);
  for (int index = 0; index < 5000; ++index)
    EXPECT_EQ(m_Types->GetType(("Unknown" + std::to_string(index) + "*").c_str()), nullptr) << index;
  ASSERT_NE(DeclareClass("Early"), nullptr);
  // The last text asked in the loop, so both the oldest and the newest unknown answers are put to
  // the test.
  ASSERT_NE(DeclareClass("Unknown4999"), nullptr);
  qnType* early = m_Types->GetType("Early*");
  ASSERT_NE(early, nullptr);
  EXPECT_STREQ(early->GetCompleteName(), "Early*");
  // Registering Early does not help here: the word after the type still makes the text unknown.
  EXPECT_EQ(m_Types->GetType("Early iX"), nullptr);
  qnType* last = m_Types->GetType("Unknown4999*");
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->GetCompleteName(), "Unknown4999*");
  // The neighbour was never registered, so a change of names must not turn its answer into a type.
  EXPECT_EQ(m_Types->GetType("Unknown4998*"), nullptr);
}

TEST_F(Types, InstancesForTemporaries) {
  qnType* integer = m_Types->GetType("int32");
  void* cell = integer->New();
  ASSERT_NE(cell, nullptr);
  // A new instance starts at zero and not with whatever the memory held.
  EXPECT_EQ(*static_cast<int32_t*>(cell), 0);
  const int32_t value = -7;
  EXPECT_TRUE(integer->CopyConstruct(cell, &value));
  EXPECT_EQ(*static_cast<int32_t*>(cell), -7);
  // The instance goes back to the type that made it.
  integer->Delete(cell);
  // An instance of a reference type is room for an address, not a Foo.
  void* address = m_Types->GetType("const Foo&")->New();
  ASSERT_NE(address, nullptr);
  m_Types->GetType("const Foo&")->Delete(address);
  // Void has size 0 and therefore no instances.
  EXPECT_EQ(m_Types->GetType("void")->New(), nullptr);
  EXPECT_FALSE(m_Foo->CopyConstruct(address, address));
}

}  // namespace
}  // namespace EST
