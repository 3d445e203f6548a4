// The script value types and primitive aliases that every world's kernel context holds.
#include <map>

#include "ES/ValueTypes.h"
#include "ESTestSupport.h"

namespace EST {
namespace {

// The helpers look everything up afresh through the world's kernel context on each call and keep
// no pointers, so a test can ask for the same name before and after a disposal and see the answer
// change from a type to null.
class ValueTypesTest : public WorldTest {
 protected:
  // The downcast is unchecked: it holds as long as the fixture's world is a V8World. The type and
  // record lookups both go through here.
  unsigned int Context() { return static_cast<ES::V8World*>(world)->GetKernelContext(); }
  Quarn::qnTypeManager* Manager() { return Quarn::qnTypeManager::Instance(Context()); }
  Quarn::qnType* Type(const char* name) { return Manager()->GetType(name); }
  const Quarn::qnRTTI* Record(const char* name) { return Quarn::qnDynamicModule::FindRTTI(Context(), name); }
  ES::V8Binder* Binder() { return static_cast<ES::V8World*>(world)->GetV8Binder(); }
};

struct RecordRow {
  const char* name;
  const char* parent;  // null: the kernel's class-type record
};

// Row order matters: the position of a row is the numeric value of its ES::EValueRecord, so
// ESObjectType is 1 and ESIntegerType is 6. A parent stands before its children, as
// ESArrayBufferViewType at 9 does before ESInt8ArrayType at 18. A record added to the enumeration
// needs its row at the same place, or the rows after it are compared with the wrong names.
const RecordRow kRecordRows[] = {
    {"ESValueType", nullptr},
    {"ESObjectType", "ESValueType"},
    {"ESNumberType", "ESValueType"},
    {"ESStringType", "ESValueType"},
    {"ESBooleanType", "ESValueType"},
    {"ESSymbolType", "ESValueType"},
    {"ESIntegerType", "ESNumberType"},
    {"ESArrayType", "ESObjectType"},
    {"ESArrayBufferType", "ESObjectType"},
    {"ESArrayBufferViewType", "ESObjectType"},
    {"ESDateType", "ESObjectType"},
    {"ESFunctionType", "ESObjectType"},
    {"ESMapType", "ESObjectType"},
    {"ESNativeObjectType", "ESObjectType"},
    {"ESPromiseType", "ESObjectType"},
    {"ESProxyType", "ESObjectType"},
    {"ESRegExpType", "ESObjectType"},
    {"ESSetType", "ESObjectType"},
    {"ESInt8ArrayType", "ESArrayBufferViewType"},
    {"ESUint8ArrayType", "ESArrayBufferViewType"},
    {"ESUint8ClampedArrayType", "ESArrayBufferViewType"},
    {"ESInt16ArrayType", "ESArrayBufferViewType"},
    {"ESUint16ArrayType", "ESArrayBufferViewType"},
    {"ESInt32ArrayType", "ESArrayBufferViewType"},
    {"ESUint32ArrayType", "ESArrayBufferViewType"},
    {"ESFloat32ArrayType", "ESArrayBufferViewType"},
    {"ESFloat64ArrayType", "ESArrayBufferViewType"},
    {"MOXUnicodeStringType", nullptr},
    {"MOXSysTSUnicodeStringType", nullptr},
};

TEST_F(ValueTypesTest, TheModuleHandsTheKernelEveryRecordWithItsParent) {
  Quarn::qnDynamicModule* module = Quarn::qnDynamicModule::Find(Context(), "ECMAScriptModule");
  ASSERT_NE(module, nullptr);
  const std::vector<const Quarn::qnRTTI*>& list = module->GetRTTIList();
  // An assertion and not an expectation, because the loop runs to the list's length and must not
  // index past the 29 rows.
  ASSERT_EQ(list.size(), std::size(kRecordRows));
  for (size_t index = 0; index < list.size(); ++index) {
    const RecordRow& row = kRecordRows[index];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(list[index]->GetName(), row.name);
    EXPECT_EQ(list[index], ES::GetValueRecord(static_cast<ES::EValueRecord>(index)));
    // A row without a parent expects the class-type record itself, so row 0 compares with
    // ClassRTTI(), while row 6 compares with what Record("ESNumberType") finds. Either way the
    // chain of parents ends at that record, which the next check confirms.
    EXPECT_EQ(list[index]->GetParent(), row.parent ? Record(row.parent) : Quarn::qnClassType::ClassRTTI());
    EXPECT_TRUE(list[index]->IsKindOf(Quarn::qnClassType::ClassRTTI()));
  }
  // The count itself is one past the last record, here 29, and is answered with null.
  EXPECT_EQ(ES::GetValueRecord(ES::kValueRecordCount), nullptr);
}

// Joins two separate ancestries: that of the record, listed in kRecordRows, and that of the kernel
// type. They may differ, as for Int8Array, whose record descends from ESArrayBufferViewType while
// its kernel parent is Object.
struct TypeRow {
  const char* name;
  const char* record;
  // Null stands for no kernel parent at all, which holds for Value alone.
  const char* parent;  // simple name of the kernel parent
};

// Rows follow the index order of namespace ES, parents ahead of children. There are 27, two fewer
// than the records, since the two MOX string records have no type here.
// DisposeRemovesNamespaceESWithItsTypes counts these rows as well.
const TypeRow kTypeRows[] = {
    {"Value", "ESValueType", nullptr},
    {"Object", "ESObjectType", "Value"},
    {"NativeObject", "ESNativeObjectType", "Object"},
    {"Number", "ESNumberType", "Value"},
    {"Integer", "ESIntegerType", "Number"},
    {"String", "ESStringType", "Value"},
    {"Boolean", "ESBooleanType", "Value"},
    {"Date", "ESDateType", "Object"},
    {"Proxy", "ESProxyType", "Object"},
    {"Promise", "ESPromiseType", "Object"},
    {"Array", "ESArrayType", "Object"},
    {"RegExp", "ESRegExpType", "Object"},
    {"Function", "ESFunctionType", "Object"},
    {"ArrayBuffer", "ESArrayBufferType", "Object"},
    {"ArrayBufferView", "ESArrayBufferViewType", "Object"},
    {"Int8Array", "ESInt8ArrayType", "Object"},
    {"Uint8Array", "ESUint8ArrayType", "Object"},
    {"Int16Array", "ESInt16ArrayType", "Object"},
    {"Uint16Array", "ESUint16ArrayType", "Object"},
    {"Int32Array", "ESInt32ArrayType", "Object"},
    {"Uint32Array", "ESUint32ArrayType", "Object"},
    {"Float32Array", "ESFloat32ArrayType", "Object"},
    {"Float64Array", "ESFloat64ArrayType", "Object"},
    {"Uint8ClampedArray", "ESUint8ClampedArrayType", "Object"},
    {"Set", "ESSetType", "Object"},
    {"Map", "ESMapType", "Object"},
    {"Symbol", "ESSymbolType", "Object"},
};

TEST_F(ValueTypesTest, NamespaceESHoldsTheTypesInOrderWithTheirKernelParents) {
  Quarn::qnClassType* ns = Quarn::qnClassType::DynamicCast(Type("ES"));
  ASSERT_NE(ns, nullptr);
  EXPECT_TRUE(ns->IsNamespace());
  ASSERT_EQ(ns->GetTypeCount(), std::size(kTypeRows));
  for (unsigned int index = 0; index < ns->GetTypeCount(); ++index) {
    const TypeRow& row = kTypeRows[index];
    SCOPED_TRACE(row.name);
    Quarn::qnClassType* type = Quarn::qnClassType::DynamicCast(ns->GetTypeByIndex(index));
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetName(), row.name);
    EXPECT_EQ(std::string(type->GetCompleteName()), std::string("ES::") + row.name);
    EXPECT_EQ(type->GetRTTI(), Record(row.record));
    EXPECT_TRUE(type->IsComplete());
    EXPECT_FALSE(type->IsNamespace());
    // Row parents are simple names, so the prefix is added before the lookup: Integer's Number
    // becomes ES::Number. Comparing pointers demands the very type of this context, not just one
    // of the same name.
    EXPECT_EQ(type->GetParentType(), row.parent ? Type((std::string("ES::") + row.parent).c_str()) : nullptr);
    // The binder takes the simple name without ES:: and must give the same pointer as the kernel's
    // index.
    EXPECT_EQ(Binder()->GetValueType(row.name), type);
  }
  EXPECT_EQ(Binder()->GetValueType("Nothing"), nullptr);
}

TEST_F(ValueTypesTest, InstanceSizesAreThoseOfTheValueClasses) {
  // sizeof comes from the C++ classes at compile time, so a field added to one of them shows up
  // here if the size given to the kernel does not follow.
  const std::pair<const char*, size_t> sizes[] = {
      {"ES::Value", sizeof(ES::Value)},
      {"ES::Object", sizeof(ES::Object)},
      {"ES::Integer", sizeof(ES::Integer)},
      {"ES::String", sizeof(ES::String)},
      {"ES::Function", sizeof(ES::Function)},
      {"ES::Map", sizeof(ES::Map)},
      {"ES::ArrayBuffer", sizeof(ES::ArrayBuffer)},
      {"ES::ArrayBufferView", sizeof(ES::ArrayBufferView)},
      {"ES::Uint8Array", sizeof(ES::Uint8Array)},
      {"ES::Float64Array", sizeof(ES::Float64Array)},
  };
  for (const auto& row : sizes) {
    SCOPED_TRACE(row.first);
    EXPECT_EQ(Type(row.first)->GetSize(), row.second);
  }
  // The views carry one field more than the other value classes.
  EXPECT_GT(Type("ES::Uint8Array")->GetSize(), Type("ES::Object")->GetSize());
}

TEST_F(ValueTypesTest, IntegerIsANumberAndAValue) {
  Quarn::qnType* integer = Type("ES::Integer");
  ASSERT_NE(integer, nullptr);
  // The record chain is ESIntegerType, ESNumberType, ESValueType, then the kernel's class-type
  // record. ESObjectType is not on it, hence the false answer in the third check.
  EXPECT_TRUE(integer->IsKindOf(Record("ESNumberType")));
  EXPECT_TRUE(integer->IsKindOf(Record("ESValueType")));
  EXPECT_FALSE(integer->IsKindOf(Record("ESObjectType")));
  // Still a class type for the kernel, though not a plain one.
  EXPECT_NE(Quarn::qnClassType::DynamicCast(integer), nullptr);
  EXPECT_NE(integer->GetRTTI(), Quarn::qnClassType::ClassRTTI());
}

TEST_F(ValueTypesTest, TypedArraysAreViewsThoughTheirKernelParentIsObject) {
  Quarn::qnClassType* uint8 = Quarn::qnClassType::DynamicCast(Type("ES::Uint8Array"));
  ASSERT_NE(uint8, nullptr);
  // IsKindOf follows the records, where ESUint8ArrayType reaches ESObjectType through
  // ESArrayBufferViewType.
  EXPECT_TRUE(uint8->IsKindOf(Record("ESArrayBufferViewType")));
  EXPECT_TRUE(uint8->IsKindOf(Record("ESObjectType")));
  EXPECT_EQ(uint8->GetParentType(), Type("ES::Object"));
  // IsDerivedFrom follows the kernel parents instead: Uint8Array, Object, Value. ArrayBufferView
  // is a sibling under Object, so it is not found.
  EXPECT_FALSE(uint8->IsDerivedFrom(Quarn::qnClassType::DynamicCast(Type("ES::ArrayBufferView"))));
}

TEST_F(ValueTypesTest, SymbolIsAValueThoughItsKernelParentIsObject) {
  Quarn::qnClassType* symbol = Quarn::qnClassType::DynamicCast(Type("ES::Symbol"));
  ASSERT_NE(symbol, nullptr);
  EXPECT_TRUE(symbol->IsKindOf(Record("ESValueType")));
  // The reverse of the typed arrays: here the record chain leaves Object out while the kernel
  // chain goes through it, so code that tests for objects must choose which of the two it means.
  EXPECT_FALSE(symbol->IsKindOf(Record("ESObjectType")));
  EXPECT_TRUE(symbol->IsDerivedFrom(Quarn::qnClassType::DynamicCast(Type("ES::Object"))));
}

TEST_F(ValueTypesTest, DeclarationTextsNameThem) {
  // GetDeRefType strips the pointer here, and the const and the reference in the next check, down
  // to the very type registered under the plain name.
  EXPECT_EQ(Type("ES::Value*")->GetDeRefType(), Type("ES::Value"));
  EXPECT_EQ(Type("const ES::Array&")->GetDeRefType(), Type("ES::Array"));
  // The form of a generic function.
  Quarn::qnSignature* generic =
      Manager()->DeclareCFunction("ES::Value* Name(const ES::Array& iParams)", Quarn::qnFunctionPtr(),
                                  Quarn::qnFunctionPtr::kFunctionCall, Manager()->GetGlobalNamespace(), 0xFFFFFF);
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->GetReturnType()->GetDeRefType(), Type("ES::Value"));
  ASSERT_EQ(generic->GetArgumentCount(), 1u);
  // Matching by record and not by pointer works for whichever world's ES::Array a signature names,
  // as the records are shared.
  EXPECT_TRUE(generic->GetArgument(0)->GetType()->GetDeRefType()->IsKindOf(Record("ESArrayType")));
}

TEST_F(ValueTypesTest, EachWorldHasTypesOfItsOwn) {
  ES::World* other = universe->CreateWorld("other", nullptr);
  ASSERT_NE(other, nullptr);
  unsigned int otherContext = static_cast<ES::V8World*>(other)->GetKernelContext();
  // Kernel lookups are bound to a context, so the same name is asked of the second world's manager
  // and must give a different pointer.
  Quarn::qnType* otherInteger = Quarn::qnTypeManager::Instance(otherContext)->GetType("ES::Integer");
  ASSERT_NE(otherInteger, nullptr);
  EXPECT_NE(otherInteger, Type("ES::Integer"));
  // The records are the library's, shared by every world.
  EXPECT_EQ(otherInteger->GetRTTI(), Type("ES::Integer")->GetRTTI());
  EXPECT_TRUE(universe->DisposeWorld("other"));
  // Disposing the second world must leave this world's types registered.
  EXPECT_NE(Type("ES::Integer"), nullptr);
}

// Counts the types removed from a kernel context.
class RemovalCounter : public Quarn::qnEventsListener {
 public:
  // The cast is unchecked and relies on the registration below, which asks for events of the
  // qnTypeEvent class. Names are copied into strings at once, so the list stays readable after the
  // types are gone.
  bool OnEvent(const Quarn::qnEvent& event) override {
    const auto& typeEvent = static_cast<const Quarn::qnTypeEvent&>(event);
    if (typeEvent.GetKind() == Quarn::qnTypeEvent::kTypeRemoved)
      removed.push_back(typeEvent.GetType()->GetCompleteName());
    return false;
  }
  std::vector<std::string> removed;
};

TEST_F(ValueTypesTest, DisposeRemovesNamespaceESWithItsTypes) {
  RemovalCounter counter;
  Quarn::qnEventsManager* events = Quarn::qnEventsManager::Instance(Context());
  // Registered ahead of Dispose, or the removals would pass unheard.
  ASSERT_TRUE(events->RegisterEventsListener(&counter, Quarn::qnTypeEvent::ClassRTTI(), 0));
  ASSERT_TRUE(Binder()->Dispose());
  // The 27 types and the namespace itself make 28.
  EXPECT_EQ(counter.removed.size(), std::size(kTypeRows) + 1);
  // The namespace goes last, after the types it holds.
  EXPECT_EQ(counter.removed.back(), "ES");
  EXPECT_EQ(Type("ES::Integer"), nullptr);
  EXPECT_EQ(Binder()->GetValueType("Integer"), nullptr);
  // The counter lives in this stack frame, so the manager must drop its pointer before the test
  // returns.
  events->UnregisterEventsListener(&counter);
}

TEST_F(ValueTypesTest, UnregisterNamespaceOnlyRemovesNamespaces) {
  // Three refusals: an empty name, a type that is no namespace, and a path through an unknown
  // namespace. The lookup after them shows that ES::Integer survived all three.
  EXPECT_FALSE(Binder()->UnregisterNamespace(""));
  EXPECT_FALSE(Binder()->UnregisterNamespace("ES::Integer"));
  EXPECT_FALSE(Binder()->UnregisterNamespace("Nowhere::ES"));
  EXPECT_NE(Type("ES::Integer"), nullptr);
  // Succeeds once; the name is gone afterwards, so the same call is then refused.
  EXPECT_TRUE(Binder()->UnregisterNamespace("ES"));
  EXPECT_EQ(Type("ES"), nullptr);
  EXPECT_FALSE(Binder()->UnregisterNamespace("ES"));
}

// --- aliases ----------------------------------------------------------------------------------

struct AliasRow {
  const char* alias;
  const char* resolved;
};

// Widths are fixed by this table and not by the host compiler: long is int32 here, although a C++
// long has 64 bits on 64-bit Linux, while ptrdiff is int64.
const AliasRow kAliasRows[] = {
    {"signed char", "int8"},
    {"unsigned char", "uint8"},
    {"short", "int16"},
    {"short int", "int16"},
    {"signed short ", "int16"},
    {"signed short int", "int16"},
    {"unsigned short ", "uint16"},
    {"unsigned short int", "uint16"},
    {"int", "int32"},
    {"signed int", "int32"},
    {"signed", "int32"},
    {"unsigned int", "uint32"},
    {"unsigned", "uint32"},
    {"long", "int32"},
    {"long int", "int32"},
    {"signed long", "int32"},
    {"signed long int", "int32"},
    {"unsigned long", "uint32"},
    {"unsigned long int", "uint32"},
    {"long long", "int64"},
    {"long long int", "int64"},
    {"signed long long", "int64"},
    {"signed long long int", "int64"},
    {"unsigned long long", "uint64"},
    {"unsigned long long int", "uint64"},
    {"MOXBoolean", "bool"},
    {"ptrdiff", "int64"},
    {"HRESULT", "int32"},
};

TEST_F(ValueTypesTest, PrimitiveAliasesResolveToTheKernelTypes) {
  for (const AliasRow& row : kAliasRows) {
    SCOPED_TRACE(row.alias);
    EXPECT_EQ(Text(Binder()->ResolveAliases(row.alias)), row.resolved);
    // Two unknown names would both give null and compare equal below, so the type must first be
    // shown to exist.
    ASSERT_NE(Type(row.alias), nullptr);
    EXPECT_EQ(Type(row.alias), Type(row.resolved));
  }
  // The trailing blank is part of the alias.
  EXPECT_EQ(Text(Binder()->ResolveAliases("signed short")), "signed short");
  // A name that is no alias comes back unchanged.
  EXPECT_EQ(Text(Binder()->ResolveAliases("int32")), "int32");
  // Aliases also resolve inside a longer text, here between const and the pointer sign.
  EXPECT_EQ(Type("const HRESULT*")->GetDeRefType(), Type("int32"));
}

TEST_F(ValueTypesTest, HostAliasesJoinThem) {
  // The target is itself an alias, and resolution runs through to the end: Count, unsigned long,
  // uint32.
  EXPECT_TRUE(Binder()->AddNameAlias("Count", "unsigned long"));
  EXPECT_EQ(Text(Binder()->ResolveAliases("Count")), "uint32");
  // A refused alias still answers true; the kernel keeps what it accepts.
  EXPECT_TRUE(Binder()->AddNameAlias("int32", "int64"));
  // The kernel's own type name keeps its meaning in spite of the call above.
  EXPECT_EQ(Text(Binder()->ResolveAliases("int32")), "int32");
}

}  // namespace
}  // namespace EST
