#include <cstring>
#include <limits>
#include <string>

#include "KernelContext.h"

using namespace Quarn;

namespace EST {
namespace {

// A call buffer on the stack, as a caller reserves it.
struct Buffer {
  alignas(16) unsigned char storage[256];
  // Points into this object's own storage, so a copied Buffer would still refer to the original's
  // bytes; use it in place.
  qnCallBuffer buffer{storage, sizeof(storage)};
};

// These cover each width with and without sign, and are simple enough for the result to show how
// it was widened.
int8_t Negate8(int8_t iValue) { return static_cast<int8_t>(-iValue); }
uint8_t Next8(uint8_t iValue) { return static_cast<uint8_t>(iValue + 1); }
int16_t Negate16(int16_t iValue) { return static_cast<int16_t>(-iValue); }
uint16_t Next16(uint16_t iValue) { return static_cast<uint16_t>(iValue + 1); }
int32_t Negate32(int32_t iValue) { return -iValue; }
uint32_t Next32(uint32_t iValue) { return iValue + 1; }
int64_t Negate64(int64_t iValue) { return -iValue; }
uint64_t Next64(uint64_t iValue) { return iValue + 1; }
bool Not(bool iValue) { return !iValue; }
char16_t Upper16(char16_t iValue) { return static_cast<char16_t>(iValue - 32); }

enum class Width { I8, I16, I32, I64 };

struct IntegerRow {
  const char* name;
  qnFunctionPtr function;
  Width width;
  uint64_t argument;   // slot bits
  int64_t expected;    // the call form's result, widened with its sign
  int64_t expected64;  // the same function through CallI64
};

// For uint8, 199 + 1 is 200, whose bits read as int8 give -56, while CallI64 widens by the
// function's own unsigned type and keeps 200. In the same way 65535 is -1 in 16 bits, and
// 4000000000 - 2^32 is -294967296. For uint64 there is no wider form, so 2^64 - 1 shows as -1 in
// both columns.
const IntegerRow kIntegerCalls[] = {
    {"int8 sign", qnFunctionPtr(&Negate8), Width::I8, 5, -5, -5},
    {"uint8 zero", qnFunctionPtr(&Next8), Width::I8, 199, -56, 200},
    {"uint8 wrap", qnFunctionPtr(&Next8), Width::I8, 255, 0, 0},
    {"int16 sign", qnFunctionPtr(&Negate16), Width::I16, 300, -300, -300},
    {"uint16 zero", qnFunctionPtr(&Next16), Width::I16, 65534, -1, 65535},
    {"int32 sign", qnFunctionPtr(&Negate32), Width::I32, 7, -7, -7},
    {"int32 from negative bits", qnFunctionPtr(&Negate32), Width::I32, 0xFFFFFFFFu, 1, 1},
    {"uint32 zero", qnFunctionPtr(&Next32), Width::I32, 3999999999u, -294967296, 4000000000},
    {"int64", qnFunctionPtr(&Negate64), Width::I64, 1ull << 40, -(1ll << 40), -(1ll << 40)},
    {"uint64", qnFunctionPtr(&Next64), Width::I64, 0xFFFFFFFFFFFFFFFEull, -1, -1},
    {"bool", qnFunctionPtr(&Not), Width::I8, 0, 1, 1},
    {"char16", qnFunctionPtr(&Upper16), Width::I16, u'a', u'A', u'A'},
};

class IntegerCalls : public ::testing::TestWithParam<IntegerRow> {};

TEST_P(IntegerCalls, EveryWidthExtendsBySignedness) {
  const IntegerRow& row = GetParam();
  Buffer b;
  ASSERT_TRUE(b.buffer.Push(row.argument));
  const unsigned int bytes = b.buffer.GetUsedSize();
  int64_t result = 0;
  switch (row.width) {
    case Width::I8:
      result = row.function.CallI8(nullptr, b.storage, bytes);
      break;
    case Width::I16:
      result = row.function.CallI16(nullptr, b.storage, bytes);
      break;
    case Width::I32:
      result = row.function.CallI(nullptr, b.storage, bytes);
      break;
    case Width::I64:
      result = row.function.CallI64(nullptr, b.storage, bytes);
      break;
  }
  EXPECT_EQ(result, row.expected) << row.name;
  EXPECT_EQ(row.function.CallI64(nullptr, b.buffer), row.expected64) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Kernel, IntegerCalls, ::testing::ValuesIn(kIntegerCalls));

float Scale(float iValue, int8_t iBy, float iOffset) { return iValue * iBy + iOffset; }
double Mix(double iA, float iB, int64_t iC, double iD) { return iA + iB + double(iC) + iD; }
size_t Length(const char* iText) { return std::strlen(iText); }
const char* Echo(const char* iText) { return iText; }
void Increment(int& ioValue) { ++ioValue; }
int& Pick(int* iValues, int iIndex) { return iValues[iIndex]; }

TEST(Calls, FloatsSitInTheLowBytesOfTheirSlot) {
  Buffer b;
  b.buffer.Push(1.5f);
  b.buffer.Push(int8_t(-2));
  b.buffer.Push(0.25f);
  // 1.5 * -2 + 0.25 is -2.75; the int form below drops the fraction.
  EXPECT_EQ(qnFunctionPtr(&Scale).CallF(nullptr, b.buffer), -2.75f);
  EXPECT_EQ(qnFunctionPtr(&Scale).CallD(nullptr, b.buffer), -2.75);
  EXPECT_EQ(qnFunctionPtr(&Scale).CallI(nullptr, b.buffer), -2);  // converted by value

  Buffer m;
  m.buffer.Push(1.0);
  m.buffer.Push(0.5f);
  m.buffer.Push(int64_t(-4));
  m.buffer.Push(10.0);
  // 1 + 0.5 - 4 + 10. Integers and floating values share one run of slots in parameter order.
  EXPECT_EQ(qnFunctionPtr(&Mix).CallD(nullptr, m.buffer), 7.5);
}

TEST(Calls, PointersAndReferencesTravelAsAddresses) {
  Buffer b;
  const char* text = "hello";
  b.buffer.Push(text);
  EXPECT_EQ(qnFunctionPtr(&Length).CallI64(nullptr, b.buffer), 5);
  EXPECT_EQ(qnFunctionPtr(&Echo).CallI64(nullptr, b.buffer), reinterpret_cast<intptr_t>(text));
  EXPECT_EQ(qnFunctionPtr(&Echo).CallD(nullptr, b.buffer), 0.0);  // no address in a floating form

  int cell = 41;
  Buffer r;
  // A reference parameter takes the address of its object, so the function changes cell itself.
  r.buffer.Push(&cell);
  qnFunctionPtr(&Increment).CallV(nullptr, r.buffer);
  EXPECT_EQ(cell, 42);

  int values[] = {1, 2, 3};
  Buffer p;
  p.buffer.Push(values);
  p.buffer.Push(2);
  EXPECT_EQ(qnFunctionPtr(&Pick).CallI64(nullptr, p.buffer), reinterpret_cast<intptr_t>(&values[2]));
}

struct Triple {
  double a, b, c;
};
double SumTriple(Triple iTriple, int iScale) { return (iTriple.a + iTriple.b + iTriple.c) * iScale; }

TEST(Calls, ObjectsByValueFillWholeSlots) {
  Buffer b;
  const Triple triple{1, 2, 3};
  // The 24-byte object takes three slots of 8, and the int after it a whole one, which makes 32
  // bytes.
  void* slots = b.buffer.Reserve(3);
  ASSERT_NE(slots, nullptr);
  std::memcpy(slots, &triple, sizeof(triple));
  b.buffer.Push(2);
  EXPECT_EQ(b.buffer.GetUsedSize(), 32u);
  EXPECT_EQ(qnFunctionPtr(&SumTriple).GetArgumentsSize(), 32u);
  EXPECT_EQ(qnFunctionPtr(&SumTriple).CallD(nullptr, b.buffer), 12.0);
}

class Shape {
 public:
  virtual ~Shape() = default;
  virtual double Area(double iScale) const { return 0.0 * iScale; }
  int Resize(int iBy) { return m_Size += iBy; }
  int Size() const { return m_Size; }
  static int Count(int iBase) { return iBase + 100; }

 protected:
  int m_Size = 1;
};

class Square : public Shape {
 public:
  explicit Square(double iSide) : m_Side(iSide) {}
  double Area(double iScale) const override { return m_Side * m_Side * iScale; }

 private:
  double m_Side;
};

double Perimeter(Square& iSquare, double iSide) { return iSquare.Area(1.0) * 0 + 4 * iSide; }

TEST(Calls, MemberFunctionsDispatchThroughTheInstance) {
  Square square(3.0);
  Shape* shape = &square;
  Buffer b;
  b.buffer.Push(2.0);
  const qnFunctionPtr area(&Shape::Area);
  EXPECT_EQ(area.GetCallType(), qnFunctionPtr::kMemberCall);
  EXPECT_EQ(area.GetAddress(), nullptr);
  EXPECT_EQ(area.CallD(shape, b.buffer), 18.0);  // virtual: the square's area

  Buffer i;
  i.buffer.Push(4);
  EXPECT_EQ(qnFunctionPtr(&Shape::Resize).CallI(shape, i.buffer), 5);
  EXPECT_EQ(qnFunctionPtr(&Shape::Size).CallI(shape, nullptr, 0), 5);     // const
  EXPECT_EQ(qnFunctionPtr(&Shape::Count).CallI(nullptr, i.buffer), 104);  // static: a plain call
  EXPECT_EQ(qnFunctionPtr(&Shape::Count).GetCallType(), qnFunctionPtr::kFunctionCall);
}

TEST(Calls, EmulatedFunctionsTakeTheInstanceFirst) {
  Square square(2.0);
  Buffer b;
  // The instance travels as the first argument here, and the call itself gets null for it. The
  // result is 0 + 4 * 5.
  b.buffer.Push(&square);
  b.buffer.Push(5.0);
  EXPECT_EQ(qnFunctionPtr(&Perimeter).CallD(nullptr, b.buffer), 20.0);
}

int s_Destroyed = 0;
// Adding the byte it is given shows both that the call happened and which object it got.
void Destroy(uint8_t* iThis) { s_Destroyed += *iThis; }

TEST(Calls, TheFirstWordIsTheRawAddress) {
  const qnFunctionPtr destructor(&Destroy);
  void* first = nullptr;
  // Reading the raw memory pins the layout: for a plain function the address must stay the first
  // word of the pointer object.
  std::memcpy(&first, &destructor, sizeof(first));
  EXPECT_EQ(first, reinterpret_cast<void*>(&Destroy));
  EXPECT_EQ(destructor.GetAddress(), first);
  uint8_t object = 7;
  s_Destroyed = 0;
  reinterpret_cast<void (*)(void*)>(destructor.GetAddress())(&object);
  EXPECT_EQ(s_Destroyed, 7);

  const qnFunctionPtr null;
  std::memcpy(&first, &null, sizeof(first));
  EXPECT_EQ(first, nullptr);
  const qnFunctionPtr method(&Shape::Area);
  std::memcpy(&first, &method, sizeof(first));
  // For a member function the first word only tells that the pointer is not null; it is not an
  // address to call.
  EXPECT_NE(first, nullptr);
}

TEST(Calls, UncallableCallsMakeNoCallAndGiveZero) {
  const qnFunctionPtr null;
  EXPECT_TRUE(null.IsNull());
  Buffer b;
  b.buffer.Push(1.0);
  null.CallV(nullptr, b.buffer);
  EXPECT_EQ(null.CallI8(nullptr, b.buffer), 0);
  EXPECT_EQ(null.CallI16(nullptr, b.buffer), 0);
  EXPECT_EQ(null.CallI(nullptr, b.buffer), 0);
  EXPECT_EQ(null.CallI64(nullptr, b.buffer), 0);
  EXPECT_EQ(null.CallF(nullptr, b.buffer), 0.0f);
  EXPECT_EQ(null.CallD(nullptr, b.buffer), 0.0);
  // A typed null must count as null too, although the pointer then knows a signature.
  EXPECT_EQ(qnFunctionPtr(static_cast<void (*)(uint8_t*)>(nullptr)).IsNull(), true);
  EXPECT_EQ(qnFunctionPtr(static_cast<int (Shape::*)(int)>(nullptr)).IsNull(), true);
  // A member function without instance.
  EXPECT_EQ(qnFunctionPtr(&Shape::Area).CallD(nullptr, b.buffer), 0.0);
  // Fewer bytes than the parameters take.
  s_Destroyed = 0;
  // Too few bytes, or no buffer at all, must stop the call before an argument is read; the counter
  // staying at 0 proves it. Mix needs 32 bytes, so 24 are refused below.
  qnFunctionPtr(&Destroy).CallV(nullptr, b.storage, 0);
  qnFunctionPtr(&Destroy).CallV(nullptr, nullptr, 8);
  EXPECT_EQ(s_Destroyed, 0);
  EXPECT_EQ(qnFunctionPtr(&Mix).CallD(nullptr, b.storage, 24), 0.0);
}

TEST(Calls, CopiesCompareEqual) {
  const qnFunctionPtr area(&Shape::Area);
  qnFunctionPtr copy = area;
  EXPECT_EQ(copy, area);
  EXPECT_NE(copy, qnFunctionPtr(&Shape::Resize));
  EXPECT_NE(qnFunctionPtr(&Negate8), qnFunctionPtr(&Negate16));
}

TEST(Calls, BufferRefusesWhatDoesNotFit) {
  // Room for exactly two slots. A refused push or reserve must leave the used size as it was.
  alignas(16) unsigned char storage[16];
  qnCallBuffer buffer(storage, sizeof(storage));
  EXPECT_TRUE(buffer.Push(1));
  EXPECT_TRUE(buffer.Push(2.0));
  EXPECT_FALSE(buffer.Push(3));
  EXPECT_EQ(buffer.Reserve(1), nullptr);
  EXPECT_EQ(buffer.GetUsedSize(), 16u);
  EXPECT_EQ(buffer.capacity, 16u);
  EXPECT_EQ(buffer.end, storage + 16);
  // Without storage even the first push has to fail.
  qnCallBuffer empty;
  EXPECT_FALSE(empty.Push(1));
  EXPECT_EQ(empty.GetUsedSize(), 0u);
}

// Declared functions called as a dispatcher does: defaults for missing arguments.
int Combine(int iA, int iB, double iScale, bool iNegate) {
  const double value = (iA + iB) * iScale;
  return static_cast<int>(iNegate ? -value : value);
}

class DeclaredCalls : public KernelContext {};

TEST_F(DeclaredCalls, MissingArgumentsTakeTheDeclaredDefaults) {
  // The defaults come from this text; the C++ function itself has none.
  qnSignature* signature = m_Types->DeclareCFunction(
      "int Combine(int iA, int iB = 4, double iScale = 0.5, bool iNegate = true)", qnFunctionPtr(&Combine),
      qnFunctionPtr::kFunctionCall, m_Types->GetGlobalNamespace(), 0xFFFFFF);
  ASSERT_NE(signature, nullptr);
  alignas(16) unsigned char storage[255];
  // Capacity is what the signature asks for, not the whole storage, so one push too many would be
  // refused.
  qnCallBuffer buffer(storage, signature->GetArgumentsSize());
  buffer.Push(10);
  for (unsigned int i = 1; i < signature->GetArgumentCount(); ++i) {
    const qnArgument* argument = signature->GetArgument(i);
    // A default may be shorter than a slot, so the copy may fill only part of it; the rest must be
    // zero and not leftover stack bytes.
    uint64_t slot = 0;
    std::memcpy(&slot, argument->GetDefault(), argument->GetSize());
    buffer.Push(slot);
  }
  // (10 + 4) * 0.5 is 7, negated by the last default.
  EXPECT_EQ(signature->GetFunctionPtr().CallI(nullptr, buffer), -7);
}

class Counter {
 public:
  int Add(int iBy) { return m_Value += iBy; }

 private:
  int m_Value = 0;
};
// Holds the object NewCounter made last. DeleteCounter sets it back to null, which lets the test
// see that it ran.
Counter* s_Created = nullptr;
Counter* NewCounter() { return s_Created = new Counter(); }
void DeleteCounter(uint8_t* iThis) {
  // The parameter is a raw byte pointer, so the cast restores the real type; deleting through
  // uint8_t would be undefined.
  delete reinterpret_cast<Counter*>(iThis);
  s_Created = nullptr;
}

TEST_F(DeclaredCalls, ClassInstancesComeFromTheirDeclaredFunctions) {
  qnClassType* counter = DeclareClass("Counter", nullptr, nullptr, sizeof(Counter));
  ASSERT_NE(m_Types->DeclareCFunction("Counter* __newCounter()", qnFunctionPtr(&NewCounter),
                                      qnFunctionPtr::kFunctionCall, nullptr, 0xFFFFFF),
            nullptr);
  ASSERT_NE(m_Types->DeclareCFunction("void __deleteCounter(uint8* iThis)", qnFunctionPtr(&DeleteCounter),
                                      qnFunctionPtr::kFunctionCall, nullptr, 0xFFFFFF),
            nullptr);
  qnSignature* add = m_Types->DeclareCFunction("int Add(int iBy)", qnFunctionPtr(&Counter::Add),
                                               qnFunctionPtr::kMemberCall, counter, 0xFFFFFF);
  void* instance = counter->New();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance, s_Created);
  Buffer b;
  b.buffer.Push(3);
  EXPECT_EQ(add->GetFunctionPtr().CallI(instance, b.buffer), 3);
  EXPECT_EQ(add->GetFunctionPtr().CallI(instance, b.buffer), 6);
  counter->Delete(instance);
  EXPECT_EQ(s_Created, nullptr);
}

TEST(Strings, CopiesBelongToTheCaller) {
  // The caller owns the copy and hands it back with qnStrFree, or qnStrFreeW for wide text.
  char* copy = qnStrDup("héllo");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "héllo");
  qnStrFree(copy);
  char* part = qnStrDup("abcdef", 3);
  EXPECT_STREQ(part, "abc");
  qnStrFree(part);
  char16_t* wide = qnStrDupW(u"wide");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide), u"wide");
  qnStrFreeW(wide);
  EXPECT_EQ(qnStrDup(nullptr), nullptr);
  EXPECT_EQ(qnStrDupW(nullptr), nullptr);

  int value = 0;
  char word[8] = {};
  // Both conversions succeed. The width 7 leaves room for the terminator in the 8 characters of
  // word.
  EXPECT_EQ(qnSScanf("42 abc", "%d %7s", &value, word), 2);
  EXPECT_EQ(value, 42);
  EXPECT_STREQ(word, "abc");
  EXPECT_EQ(qnSScanf(nullptr, "%d", &value), -1);

  qnString text("abc");
  text.Append("def");
  EXPECT_STREQ(text.c_str(), "abcdef");
  EXPECT_EQ(text.GetLength(), 6u);
  EXPECT_TRUE(qnString("a") < qnString("b"));
  // Null is taken as empty text.
  EXPECT_EQ(qnString(nullptr), qnString(""));
}

}  // namespace
}  // namespace EST
