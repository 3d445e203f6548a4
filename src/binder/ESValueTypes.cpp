#include "binder/ESValueTypes.h"

#include "ES/ArrayBuffer.h"
#include "ES/Collections.h"
#include "ES/Function.h"
#include "ES/Object.h"
#include "ES/Primitives.h"
#include "ES/Promise.h"
#include "ES/Proxy.h"
#include "ES/Value.h"

namespace ES {

namespace {

// Parent index of the records that derive from the kernel's class-type record.
constexpr int ClassType = -1;

struct RecordRow {
  const char* name;
  int parent;
};

const RecordRow kRecordRows[] = {
#define ES_VALUE_RECORD_ROW(enumerator, name, parent) {name, parent},
    ES_VALUE_RECORD_LIST(ES_VALUE_RECORD_ROW)
#undef ES_VALUE_RECORD_ROW
};
static_assert(sizeof(kRecordRows) / sizeof(kRecordRows[0]) == kValueRecordCount, "one row per record");

const Quarn::qnRTTI* ParentRecord(const Quarn::qnRTTI* records, int parent) {
  return parent == ClassType ? Quarn::qnClassType::ClassRTTI() : &records[parent];
}

const Quarn::qnRTTI* Records() {
  // The list is in dependency order, so a record's parent is always built before it.
  static const Quarn::qnRTTI records[] = {
#define ES_VALUE_RECORD_OBJECT(enumerator, name, parent) {name, ParentRecord(records, parent)},
      ES_VALUE_RECORD_LIST(ES_VALUE_RECORD_OBJECT)
#undef ES_VALUE_RECORD_OBJECT
  };
  return records;
}

// Native objects are plain handles as well; their class comes with the native-object API.
constexpr size_t kNativeObjectSize = sizeof(Object);

// A script value type: a kernel class type that answers its own record.
class ValueKernelType : public Quarn::qnClassType {
 public:
  ValueKernelType(unsigned int context, const char* name, Quarn::qnClassType* parent, size_t size,
                  const Quarn::qnRTTI* record)
      : Quarn::qnClassType(context, name, parent, size), record_(record) {}
  const Quarn::qnRTTI* GetRTTI() const override { return record_; }

 private:
  const Quarn::qnRTTI* record_;
};

struct TypeRow {
  const char* name;
  EValueRecord record;
  const char* parent;  // simple name of the kernel parent, null for none
  size_t size;
};

// In creation order: a parent always comes before its children.
const TypeRow kTypeRows[] = {
    {"Value", kValueRecord, nullptr, sizeof(Value)},
    {"Object", kObjectRecord, "Value", sizeof(Object)},
    {"NativeObject", kNativeObjectRecord, "Object", kNativeObjectSize},
    {"Number", kNumberRecord, "Value", sizeof(Number)},
    {"Integer", kIntegerRecord, "Number", sizeof(Integer)},
    {"String", kStringRecord, "Value", sizeof(String)},
    {"Boolean", kBooleanRecord, "Value", sizeof(Boolean)},
    {"Date", kDateRecord, "Object", sizeof(Date)},
    {"Proxy", kProxyRecord, "Object", sizeof(Proxy)},
    {"Promise", kPromiseRecord, "Object", sizeof(Promise)},
    {"Array", kArrayRecord, "Object", sizeof(Array)},
    {"RegExp", kRegExpRecord, "Object", sizeof(RegExp)},
    {"Function", kFunctionRecord, "Object", sizeof(Function)},
    {"ArrayBuffer", kArrayBufferRecord, "Object", sizeof(ArrayBuffer)},
    {"ArrayBufferView", kArrayBufferViewRecord, "Object", sizeof(ArrayBufferView)},
    {"Int8Array", kInt8ArrayRecord, "Object", sizeof(Int8Array)},
    {"Uint8Array", kUint8ArrayRecord, "Object", sizeof(Uint8Array)},
    {"Int16Array", kInt16ArrayRecord, "Object", sizeof(Int16Array)},
    {"Uint16Array", kUint16ArrayRecord, "Object", sizeof(Uint16Array)},
    {"Int32Array", kInt32ArrayRecord, "Object", sizeof(Int32Array)},
    {"Uint32Array", kUint32ArrayRecord, "Object", sizeof(Uint32Array)},
    {"Float32Array", kFloat32ArrayRecord, "Object", sizeof(Float32Array)},
    {"Float64Array", kFloat64ArrayRecord, "Object", sizeof(Float64Array)},
    {"Uint8ClampedArray", kUint8ClampedArrayRecord, "Object", sizeof(Uint8ClampedArray)},
    {"Set", kSetRecord, "Object", sizeof(Set)},
    {"Map", kMapRecord, "Object", sizeof(Map)},
    {"Symbol", kSymbolRecord, "Object", sizeof(Symbol)},
};
// Every value record has its type, but the host strings', which stand for classes of the host.
static_assert(sizeof(kTypeRows) / sizeof(kTypeRows[0]) == kValueRecordCount - 2, "one type per value record");

}  // namespace

const Quarn::qnRTTI* GetValueRecord(EValueRecord record) {
  if (record < 0 || record >= kValueRecordCount) return nullptr;
  return &Records()[record];
}

void CreateValueTypes(unsigned int kernelContext, ValueTypeMap& types) {
  Quarn::qnTypeManager* manager = Quarn::qnTypeManager::Instance(kernelContext);
  if (!manager || !manager->BeginNamespace("ES")) return;
  for (const TypeRow& row : kTypeRows) {
    Quarn::qnClassType* parent = nullptr;
    if (row.parent) {
      auto found = types.find(row.parent);
      parent = found == types.end() ? nullptr : Quarn::qnClassType::DynamicCast(found->second.Get());
    }
    Quarn::qnTypePtr type(new ValueKernelType(kernelContext, row.name, parent, row.size, GetValueRecord(row.record)));
    if (manager->BeginCustomType(type.Get(), nullptr) && manager->EndCustomType(type.Get())) types[row.name] = type;
  }
  manager->EndNamespace();
}

}  // namespace ES
