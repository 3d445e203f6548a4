#include "ESValueTypes.h"

#include "ES/Collections.h"
#include "ES/Object.h"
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

// Every value class is one handle: world, cell and isolate. The buffer views add the buffer
// they were made on.
constexpr size_t kHandleSize = sizeof(Value);
constexpr size_t kViewSize = sizeof(Value) + sizeof(void*);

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
    {"NativeObject", kNativeObjectRecord, "Object", kHandleSize},
    {"Number", kNumberRecord, "Value", kHandleSize},
    {"Integer", kIntegerRecord, "Number", kHandleSize},
    {"String", kStringRecord, "Value", kHandleSize},
    {"Boolean", kBooleanRecord, "Value", kHandleSize},
    {"Date", kDateRecord, "Object", kHandleSize},
    {"Proxy", kProxyRecord, "Object", kHandleSize},
    {"Promise", kPromiseRecord, "Object", kHandleSize},
    {"Array", kArrayRecord, "Object", sizeof(Array)},
    {"RegExp", kRegExpRecord, "Object", kHandleSize},
    {"Function", kFunctionRecord, "Object", kHandleSize},
    {"ArrayBuffer", kArrayBufferRecord, "Object", kHandleSize},
    {"ArrayBufferView", kArrayBufferViewRecord, "Object", kViewSize},
    {"Int8Array", kInt8ArrayRecord, "Object", kViewSize},
    {"Uint8Array", kUint8ArrayRecord, "Object", kViewSize},
    {"Int16Array", kInt16ArrayRecord, "Object", kViewSize},
    {"Uint16Array", kUint16ArrayRecord, "Object", kViewSize},
    {"Int32Array", kInt32ArrayRecord, "Object", kViewSize},
    {"Uint32Array", kUint32ArrayRecord, "Object", kViewSize},
    {"Float32Array", kFloat32ArrayRecord, "Object", kViewSize},
    {"Float64Array", kFloat64ArrayRecord, "Object", kViewSize},
    {"Uint8ClampedArray", kUint8ClampedArrayRecord, "Object", kViewSize},
    {"Set", kSetRecord, "Object", kHandleSize},
    {"Map", kMapRecord, "Object", kHandleSize},
    {"Symbol", kSymbolRecord, "Object", kHandleSize},
};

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
