/*
 * Exercises array buffers, views and typed arrays through both sides that share them: native
 * handles and the scripts that Eval runs. The buffer tests follow one life cycle: a new buffer
 * reports no address, Externalize makes its bytes reachable through GetData, Neuter detaches them,
 * and Free hands them back. Collections are forced between steps, so bytes released too early or
 * kept too long show up in reads, in heap totals or under a sanitizer. The typed array tests are
 * tables of rows run by parameterized fixtures, with log lines checked where creation is refused.
 * The last test uses handles that belong to a second world.
 */
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "TwoWorldTest.h"

namespace EST {
namespace {

class BufferTest : public WorldTest {
 protected:
  // Works on the copy that Records() returns, so lines logged later don't appear in the result.
  // Other sources of the same log module are dropped, which lets a test count buffer messages
  // alone.
  std::vector<LogRecord> BufferLog() {
    std::vector<LogRecord> lines;
    for (const LogRecord& record : log.Records())
      if (record.source == "ESArrayBufferView") lines.push_back(record);
    return lines;
  }
};

TEST_F(BufferTest, ExternalizeHandsTheBytesToTheHost) {
  ES::ArrayBuffer buffer = ES::ArrayBuffer::New(world, 16);
  ASSERT_TRUE(buffer.IsValued());
  EXPECT_EQ(buffer.GetByteLength(), 16u);
  EXPECT_FALSE(buffer.IsExternal());
  // Before Externalize the engine still owns the bytes, and a null address is how a handle says
  // so. Later tests lean on this to tell the two states apart.
  EXPECT_EQ(buffer.GetData(), nullptr);

  buffer.Externalize();
  EXPECT_TRUE(buffer.IsExternal());
  void* data = buffer.GetData();
  ASSERT_NE(data, nullptr);
  buffer.Externalize();
  EXPECT_EQ(buffer.GetData(), data) << "a second Externalize changes nothing";

  // Publishing the buffer as a global lets the script reach the same object, so the handles below
  // come from four routes: copy construction, assignment, a cast of a script value and a view's
  // GetBuffer.
  world->GetGlobal().Set("b", buffer);
  ES::ArrayBuffer copy = buffer;
  ES::ArrayBuffer assigned;
  assigned = buffer;
  ES::ArrayBuffer fromScript = ES::ArrayBuffer::Cast(Eval("b"));
  ES::ArrayBuffer fromView = ES::Uint8Array::Cast(Eval("new Uint8Array(b)")).GetBuffer();
  for (ES::ArrayBuffer* handle : {&copy, &assigned, &fromScript, &fromView}) {
    EXPECT_TRUE(handle->IsExternal());
    EXPECT_EQ(handle->GetData(), data) << "every handle on the buffer gives the same address";
  }
  // Written through the host's pointer and read by the script: this passes only if both use the
  // same memory, not a copy made by Externalize.
  static_cast<unsigned char*>(data)[3] = 0xAB;
  EXPECT_TRUE(Script("new Uint8Array(b)[3] === 0xAB"));
}

TEST_F(BufferTest, ExternalizedBytesStayValidAfterNeuter) {
  ES::ArrayBuffer buffer = ES::ArrayBuffer::Cast(Eval("var kept = new ArrayBuffer(4096); kept"));
  buffer.Externalize();
  unsigned char* data = static_cast<unsigned char*>(buffer.GetData());
  ASSERT_NE(data, nullptr);
  // Detaching takes the length to 0 for scripts but must not release the memory. The collection
  // and the write over all 4096 bytes that follow would hit freed memory if it did.
  buffer.Neuter();
  EXPECT_EQ(buffer.GetByteLength(), 0u);
  universe->CollectGarbage();
  std::memset(data, 0x5A, 4096);
  EXPECT_EQ(data[4095], 0x5A) << "the bytes live as long as the buffer object";
}

// The host owns externalized bytes: they outlive the buffer object until handed back.
TEST_F(BufferTest, ExternalizedBytesOutliveTheirBuffer) {
  const size_t kBytes = 4096;
  unsigned char* data = nullptr;
  {
    // The buffer is created inside a function so that no script variable keeps it. Once this block
    // ends, the native handle is gone too and the buffer can be collected while data still points
    // at its bytes.
    ES::ArrayBuffer buffer = ES::ArrayBuffer::Cast(Eval("(function () { return new ArrayBuffer(4096); })()"));
    buffer.Externalize();
    data = static_cast<unsigned char*>(buffer.GetData());
    ASSERT_NE(data, nullptr);
  }
  std::memset(data, 0x5A, kBytes);
  universe->CollectGarbage();
  universe->CollectGarbage();
  EXPECT_EQ(data[0], 0x5A);
  EXPECT_EQ(data[kBytes - 1], 0x5A) << "the buffer object is gone, the host's bytes are not";
  bool freed = false;
  // The new thread has entered no isolate and holds no locker, so Free has to work without either.
  // The join comes before freed is read, which orders the two accesses.
  std::thread([&] { freed = ES::ArrayBuffer::Free(data); }).join();
  EXPECT_TRUE(freed) << "handed back from a thread without any scope";
  // The first call ended the host's claim, so the same address is refused from then on. From here
  // data may only be compared or passed on, not read.
  EXPECT_FALSE(ES::ArrayBuffer::Free(data)) << "handed back once";
}

// Handing the bytes back frees them; bytes the layer never handed out are not its to free.
TEST_F(BufferTest, BytesHandedBackAreFreed) {
  // 64 buffers of 1 MiB make 64 MiB in all. The limit below allows a quarter of that, 16 MiB,
  // above the starting point, so the test tolerates delayed release yet fails if the bytes pile
  // up.
  const size_t kBuffers = 64, kBytes = 1 << 20;
  size_t before = HeapInUse();
  for (size_t i = 0; i < kBuffers; ++i) {
    ES::ArrayBuffer buffer = ES::ArrayBuffer::New(world, kBytes);
    buffer.Externalize();
    void* data = buffer.GetData();
    ASSERT_NE(data, nullptr);
    // Free is called while the local handle still holds the buffer. The handle goes at the end of
    // each round, and the collections after the loop give the remaining buffers their chance to go
    // before the heap is measured.
    ASSERT_TRUE(ES::ArrayBuffer::Free(data));
  }
  universe->CollectGarbage();
  universe->CollectGarbage();
  EXPECT_LT(HeapInUse(), before + kBuffers * kBytes / 4) << "at most a few buffers' bytes may linger";

  unsigned char host[8] = {0};
  ES::ArrayBuffer overHost = ES::ArrayBuffer::New(world, host, sizeof host);
  EXPECT_FALSE(ES::ArrayBuffer::Free(host)) << "the host's own memory stays the host's";
  EXPECT_FALSE(ES::ArrayBuffer::Free(nullptr));
  ES::ArrayBuffer owned = ES::ArrayBuffer::New(world, 8);
  // This buffer was never externalized, so GetData gives null and the call repeats the null case
  // through a real handle.
  EXPECT_FALSE(ES::ArrayBuffer::Free(owned.GetData()));
}

// Bytes the host never gives back go with their universe.
TEST_F(BufferTest, KeptBytesGoWithTheirUniverse) {
  const size_t kBuffers = 16, kBytes = 1 << 20;
  size_t before = HeapInUse();
  std::vector<void*> kept;
  {
    // This has a universe of its own, apart from the fixture's, so it can be ended in mid-test
    // while the fixture's world stays usable.
    ShortLivedWorld shortLived;
    for (size_t i = 0; i < kBuffers; ++i) {
      ES::ArrayBuffer buffer = ES::ArrayBuffer::New(shortLived.world, kBytes);
      buffer.Externalize();
      kept.push_back(buffer.GetData());
    }
    shortLived.universe->CollectGarbage();
    // With 16 MiB externalized and not handed back, more than 8 MiB must still be in use after a
    // collection. Once the universe has ended, growth must be below 4 MiB, so the two limits can't
    // both hold unless the bytes are really released in between.
    EXPECT_GT(HeapInUse(), before + kBuffers * kBytes / 2) << "kept for the host";
    // Ended explicitly to mark the moment of release. The destructor calls End again, which
    // returns at once because universe is null by then.
    shortLived.End();
  }
  EXPECT_LT(HeapInUse(), before + kBuffers * kBytes / 4);
  // The addresses in kept are dangling here. They serve only as values for Free to refuse, and
  // must not be read.
  for (void* data : kept) EXPECT_FALSE(ES::ArrayBuffer::Free(data)) << "freed with the universe";
}

// Handed back while the buffer lives, the bytes stay with the buffer until it goes.
TEST_F(BufferTest, BytesHandedBackWhileTheBufferLives) {
  ES::ArrayBuffer buffer = ES::ArrayBuffer::Cast(Eval("var live = new ArrayBuffer(64); live"));
  buffer.Externalize();
  unsigned char* data = static_cast<unsigned char*>(buffer.GetData());
  ASSERT_NE(data, nullptr);
  data[63] = 7;
  // Free succeeds although the script variable still holds the buffer. It gives up the host's
  // claim, but the memory has to remain until the buffer itself is collected, or the read of index
  // 63 below would touch freed bytes.
  ASSERT_TRUE(ES::ArrayBuffer::Free(data));
  universe->CollectGarbage();
  EXPECT_TRUE(Script("new Uint8Array(live)[63] === 7")) << "the script's buffer keeps its bytes";
  // Every byte is written once more, then the last script reference is dropped, and Clear releases
  // the native one. Nothing is expected after the collections: releasing the bytes a second time
  // would show as a crash or a sanitizer report.
  Eval("new Uint8Array(live).fill(9); live = undefined");
  buffer.Clear();
  universe->CollectGarbage();
  universe->CollectGarbage();
}

// A handle gives the address of the buffer it holds now, however it came to hold it, inside a
// batch and outside, across collections, and nothing once its world is gone.
TEST_F(BufferTest, GetDataFollowsTheHeldBuffer) {
  ES::ArrayBuffer first = ES::ArrayBuffer::New(world, 16);
  ES::ArrayBuffer second = ES::ArrayBuffer::New(world, 32);
  first.Externalize();
  second.Externalize();
  void* firstData = first.GetData();
  void* secondData = second.GetData();
  ASSERT_NE(firstData, nullptr);
  ASSERT_NE(secondData, nullptr);
  for (bool batched : {false, true}) {
    // Null on the first pass, a real batch on the second, so the same steps run in both modes.
    // Being declared first in the loop body, it is destroyed last, after the handles made under
    // it.
    std::unique_ptr<ES::WorldBatch> batch(batched ? new ES::WorldBatch(world) : nullptr);
    ES::ArrayBuffer owned = ES::ArrayBuffer::New(world, 8);
    ES::ArrayBuffer handle = first;
    // Assignment through this reference is resolved against ES::Value, not ES::ArrayBuffer. An
    // address remembered by the derived class and refreshed only in its own assignment would be
    // stale afterwards.
    ES::Value& asValue = handle;
    EXPECT_EQ(handle.GetData(), firstData);
    asValue = second;
    EXPECT_EQ(handle.GetData(), secondData) << "assigned through the base class";
    universe->CollectGarbage();
    EXPECT_EQ(handle.GetData(), secondData) << "after a collection moved the buffers";
    asValue = owned;
    EXPECT_EQ(handle.GetData(), nullptr);
    // The temporary is a third handle on the buffer that owned and handle share. Its change has to
    // be visible through both, so ownership can't be a state private to one handle.
    ES::ArrayBuffer(owned).Externalize();
    EXPECT_NE(handle.GetData(), nullptr) << "externalized through another handle";
    EXPECT_EQ(handle.GetData(), owned.GetData());
    {
      v8::Isolate* isolate = Isolate();
      v8::Locker locker(isolate);
      v8::Isolate::Scope entered(isolate);
      v8::HandleScope handles(isolate);
      // Repoints the V8 global handle directly, with no assignment on the layer's handle that
      // could notice. Raw access needs the locker, the isolate scope and the handle scope above,
      // entered in that order.
      handle.GetInternalValue()->Reset(isolate, first.GetInternalValue()->Get(isolate));
    }
    EXPECT_EQ(handle.GetData(), firstData) << "the global handle reset by the host";
    // Hands back what this pass externalized. The address is taken from owned because handle now
    // holds first, whose bytes are needed again in the next pass.
    EXPECT_TRUE(ES::ArrayBuffer::Free(owned.GetData()));
  }
  ES::ArrayBuffer kept = first;
  // Asking once before disposal proves that the handle knew the address, so the null below comes
  // from the world's end and not from a lookup that never worked.
  ASSERT_EQ(kept.GetData(), firstData);
  // The fixture's DisposeWorld also sets world to null, which keeps TearDown from disposing the
  // same world twice.
  DisposeWorld();
  EXPECT_EQ(kept.GetData(), nullptr) << "a handle of a disposed world";
  EXPECT_EQ(first.GetData(), nullptr);
}

TEST_F(BufferTest, BuffersOverHostMemory) {
  unsigned char host[8] = {0};
  {
    ES::ArrayBuffer buffer = ES::ArrayBuffer::New(world, host, sizeof host);
    ASSERT_TRUE(buffer.IsValued());
    EXPECT_TRUE(buffer.IsExternal());
    EXPECT_EQ(buffer.GetData(), host);
    EXPECT_EQ(buffer.GetByteLength(), 8u);
    // Offset 0 with length 0 covers the whole buffer, not zero elements: the script's write to
    // index 7, the last of 8 bytes, reaches the host array.
    ES::Uint8Array view = ES::Uint8Array::New(world, buffer, 0, 0);
    world->GetGlobal().Set("view", view);
    Eval("view[2] = 7; view[7] = 9");
    // NewPtr returns a handle that the caller deletes. A second buffer over the same memory with a
    // shorter length, 4 of the 8 bytes, is allowed, and deleting its handle leaves the array
    // alone.
    ES::ArrayBuffer* allocated = ES::ArrayBuffer::NewPtr(world, host, 4);
    EXPECT_EQ(allocated->GetData(), host);
    delete allocated;
  }
  EXPECT_EQ(host[2], 7);
  EXPECT_EQ(host[7], 9);
  // Dropping the global removes the last script reference to the view, so the collection may take
  // the buffers. The host array is on the stack, and an attempt to free it would be fatal.
  Eval("view = undefined");
  universe->CollectGarbage();
  EXPECT_EQ(host[2], 7) << "the layer never frees the host's memory";

  EXPECT_FALSE(ES::ArrayBuffer::New(world, nullptr, 8).IsValued()) << "no bytes behind a length";
  ES::ArrayBuffer empty = ES::ArrayBuffer::New(world, nullptr, 0);
  EXPECT_TRUE(empty.IsValued());
  EXPECT_EQ(empty.GetByteLength(), 0u);
}

TEST_F(BufferTest, TheHiddenProperty) {
  ES::ArrayBuffer buffer = ES::ArrayBuffer::New(world, 8);
  buffer.Externalize();
  void* data = buffer.GetData();
  // The attributes leave out ReadOnly, so a script may assign to the property although it can
  // neither delete nor enumerate it. The next test depends on that.
  EXPECT_EQ(buffer.GetPropertyAttributes("__ArrayBufferData"), ES::Object::DontEnum | ES::Object::DontDelete);
  EXPECT_EQ(ES::Array::Cast(buffer.GetOwnPropertyNames()).Length(), 0u);
  world->GetGlobal().Set("b", buffer);
  // In sloppy mode a refused delete yields false instead of throwing, so the expression can be
  // compared directly.
  EXPECT_TRUE(Script("delete b.__ArrayBufferData === false"));
  EXPECT_TRUE(Script("'__ArrayBufferData' in b && Object.keys(b).length === 0"));
  EXPECT_EQ(buffer.GetData(), data) << "scripts cannot delete it";
  EXPECT_TRUE(Script("b.__ArrayBufferData === true")) << "the host owns the bytes: no address shown";
  world->GetGlobal().Set("owned", ES::ArrayBuffer::New(world, 8));
  EXPECT_TRUE(Script("owned.__ArrayBufferData === false"));
}

// Whatever a script stores under the hidden name, GetData, IsExternal and Neuter must follow the
// layer's own record, since a believed script value would become a pointer used by the host.
TEST_F(BufferTest, AScriptValueUnderTheNameIsNeverAnAddress) {
  ES::ArrayBuffer first = ES::ArrayBuffer::Cast(Eval("var b1 = new ArrayBuffer(4); b1"));
  ES::ArrayBuffer second = ES::ArrayBuffer::Cast(Eval("var b2 = new ArrayBuffer(64); b2"));
  first.Externalize();
  second.Externalize();
  void* firstData = first.GetData();
  void* secondData = second.GetData();
  ASSERT_NE(firstData, secondData);

  Eval("b1.__ArrayBufferData = 5");
  EXPECT_EQ(first.GetData(), firstData) << "the layer's record stands";
  Eval("b1.__ArrayBufferData = b2.__ArrayBufferData");
  EXPECT_EQ(first.GetData(), firstData) << "another buffer's address is not this buffer's";
  EXPECT_TRUE(first.IsExternal());
  EXPECT_EQ(ES::ArrayBuffer::Cast(Eval("b1")).GetData(), firstData);
  EXPECT_TRUE(Script("b1.__ArrayBufferData === true")) << "a new handle shows the record again";

  Eval("var plain = new ArrayBuffer(4); plain.__ArrayBufferData = b2.__ArrayBufferData;");
  ES::ArrayBuffer plain = ES::ArrayBuffer::Cast(Eval("plain"));
  EXPECT_EQ(plain.GetData(), nullptr) << "an engine-owned buffer has no address, whatever the script stored";
  EXPECT_FALSE(plain.IsExternal());
  // The script had overwritten the property, yet it reads false again after the cast above: taking
  // a handle on the buffer restores the true state.
  EXPECT_TRUE(Script("plain.__ArrayBufferData === false"));
  // Neuter must also ignore what the script stored: the length stays 4 because the engine still
  // owns these bytes.
  plain.Neuter();
  EXPECT_EQ(plain.GetByteLength(), 4u);

  // A property that can't be deleted may still be redefined while it is writable, so this succeeds
  // and makes the value 1 permanent. The cast that follows then can't write the property back, and
  // the address has to come from elsewhere.
  Eval("Object.defineProperty(b2, '__ArrayBufferData', { value: 1, writable: false })");
  EXPECT_EQ(ES::ArrayBuffer::Cast(Eval("b2")).GetData(), secondData) << "a read-only replacement changes nothing";
}

TEST_F(BufferTest, NeuterOnlyWhatTheHostOwns) {
  ES::ArrayBuffer owned = ES::ArrayBuffer::New(world, 16);
  owned.Neuter();
  EXPECT_EQ(owned.GetByteLength(), 16u) << "the engine's own bytes are left in place";

  ES::ArrayBuffer external = ES::ArrayBuffer::New(world, 16);
  ES::Float32Array view = ES::Float32Array::New(world, external, 0, 0);
  // 16 bytes at 4 per element give 4 elements. After Neuter the view must drop to 0 along with its
  // buffer, without being touched itself.
  EXPECT_EQ(view.GetLength(), 4u);
  external.Externalize();
  void* data = external.GetData();
  external.Neuter();
  EXPECT_EQ(external.GetByteLength(), 0u);
  EXPECT_EQ(view.GetLength(), 0u);
  EXPECT_EQ(view.GetByteLength(), 0u);
  EXPECT_EQ(external.GetData(), data) << "the recorded address stays";
  static_cast<char*>(data)[15] = 1;

  // One initial page is 65536 bytes. Externalize and Neuter must both return normally on such a
  // buffer, and the unchanged length shows that nothing was detached.
  ES::ArrayBuffer wasm = ES::ArrayBuffer::Cast(Eval("new WebAssembly.Memory({ initial: 1 }).buffer"));
  ASSERT_TRUE(wasm.IsValued());
  wasm.Externalize();
  wasm.Neuter();
  EXPECT_EQ(wasm.GetByteLength(), 65536u) << "a buffer the engine cannot detach is left as it is";
}

TEST_F(BufferTest, CastsAndUnvaluedHandles) {
  ES::ArrayBuffer refused = ES::ArrayBuffer::Cast(Eval("new Uint8Array(2)"));
  EXPECT_FALSE(refused.IsValued());
  EXPECT_EQ(refused.GetWorld(), world);
  ES::Value array = Eval("[1]");
  // Feeds the holder of a plain array straight to the constructor, bypassing Cast, to show that
  // the kind is checked there as well.
  ES::ArrayBuffer direct(world, reinterpret_cast<ES::Object::ObjectHolder*>(array.GetInternalValue()));
  EXPECT_FALSE(direct.IsValued()) << "the constructor tests the kind";

  ES::ArrayBuffer none;
  EXPECT_EQ(none.GetByteLength(), 0u);
  EXPECT_FALSE(none.IsExternal());
  EXPECT_EQ(none.GetData(), nullptr);
  // On a handle without a value both calls have to return quietly. Reaching the lines after them
  // is the check.
  none.Externalize();
  none.Neuter();
  EXPECT_FALSE(ES::ArrayBuffer::New(nullptr, 4).IsValued());

  ES::ArrayBufferView noView;
  EXPECT_EQ(noView.GetByteLength(), 0u);
  EXPECT_EQ(noView.GetByteOffset(), 0u);
  EXPECT_EQ(noView.GetLength(), 0u);
  EXPECT_EQ(noView.GetBytesPerElement(), 0u);
  EXPECT_EQ(noView.GetBuffer().GetWorld(), nullptr);

  ES::ArrayBufferView dataView = ES::ArrayBufferView::Cast(Eval("new DataView(new ArrayBuffer(10), 2)"));
  ASSERT_TRUE(dataView.IsValued());
  // A view from offset 2 to the end of 10 bytes spans 8, while GetBuffer below still reports all
  // 10.
  EXPECT_EQ(dataView.GetByteLength(), 8u);
  EXPECT_EQ(dataView.GetByteOffset(), 2u);
  EXPECT_EQ(dataView.GetLength(), 0u) << "a DataView has no elements";
  EXPECT_EQ(dataView.GetBytesPerElement(), 0u);
  EXPECT_EQ(dataView.GetBuffer().GetByteLength(), 10u);
  EXPECT_EQ(ES::ArrayBufferView::Cast(Eval("new ArrayBuffer(1)")).GetWorld(), world);
  EXPECT_FALSE(ES::ArrayBufferView::Cast(Eval("new ArrayBuffer(1)")).IsValued());
}

// The nine typed arrays, each through the same creation forms and checks.
struct TypedRow {
  // The class under test is hidden behind two std::function members, so one test body serves all
  // the rows. The name is compared with the script constructor's name and also becomes the test's
  // name, so it must be unique and alphanumeric.
  const char* name;
  unsigned int elementSize;
  std::function<bool(ES::World*, const ES::Value&)> check;  // casts value and verifies what it reports
  std::function<ES::ArrayBufferView(ES::World*, unsigned int)> make;
};

// X is known only here; the lambdas carry it into the row. The check also copies the cast handle,
// because the element size has to survive copying and not just the cast.
template <class X>
TypedRow Row(const char* name, unsigned int size) {
  return TypedRow{name, size,
                  [size](ES::World*, const ES::Value& value) {
                    X cast = X::Cast(value);
                    X copy = cast;
                    return cast.IsValued() && cast.GetBytesPerElement() == size && copy.GetBytesPerElement() == size;
                  },
                  [](ES::World* world, unsigned int length) { return X::New(world, length); }};
}

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// failures instead of its raw bytes.
void PrintTo(const TypedRow& row, std::ostream* out) { *out << row.name; }

class TypedArrays : public BufferTest, public ::testing::WithParamInterface<TypedRow> {};

TEST_P(TypedArrays, SizesAndKinds) {
  const TypedRow& row = GetParam();
  // The row returns the base class by value, so the typed handle is reduced to an ArrayBufferView.
  // The element size must still be right: for Int16Array, 3 elements of 2 bytes give a length of
  // 6.
  ES::ArrayBufferView made = row.make(world, 3);
  ASSERT_TRUE(made.IsValued());
  EXPECT_EQ(made.GetLength(), 3u);
  EXPECT_EQ(made.GetByteLength(), 3u * row.elementSize);
  EXPECT_EQ(made.GetBytesPerElement(), row.elementSize);
  EXPECT_TRUE(row.check(world, made));
  EXPECT_EQ(Text(made.GetConstructorName()), row.name);

  EXPECT_FALSE(row.check(world, Eval("new DataView(new ArrayBuffer(8))")));
  EXPECT_FALSE(row.check(world, Eval("[1, 2, 3]")));
  // Casting a value of the wrong kind is an ordinary answer, not an error, so the two refused
  // casts above leave no line in the log.
  EXPECT_TRUE(BufferLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Classes, TypedArrays,
                         ::testing::Values(Row<ES::Int8Array>("Int8Array", 1), Row<ES::Uint8Array>("Uint8Array", 1),
                                           Row<ES::Uint8ClampedArray>("Uint8ClampedArray", 1),
                                           Row<ES::Int16Array>("Int16Array", 2), Row<ES::Uint16Array>("Uint16Array", 2),
                                           Row<ES::Int32Array>("Int32Array", 4), Row<ES::Uint32Array>("Uint32Array", 4),
                                           Row<ES::Float32Array>("Float32Array", 4),
                                           Row<ES::Float64Array>("Float64Array", 8)),
                         [](const ::testing::TestParamInfo<TypedRow>& info) { return std::string(info.param.name); });

TEST_F(BufferTest, EachClassTakesItsOwnKindOnly) {
  ES::Value float64 = ES::Float64Array::New(world, 3);
  ES::Int32Array refused = ES::Int32Array::Cast(float64);
  EXPECT_FALSE(refused.IsValued());
  EXPECT_EQ(refused.GetWorld(), world);
  // Both kinds have elements of one byte, so a test by element size would accept either for the
  // other. The cast has to tell the exact kind.
  EXPECT_FALSE(ES::Uint8Array::Cast(Eval("new Uint8ClampedArray(1)")).IsValued());
  EXPECT_FALSE(ES::Uint8ClampedArray::Cast(Eval("new Uint8Array(1)")).IsValued());
  EXPECT_EQ(ES::Uint32Array().GetBytesPerElement(), 0u) << "unvalued handles report 0";

  ES::Value int16 = Eval("new Int16Array(2)");
  ES::Int32Array direct(world, reinterpret_cast<ES::Object::ObjectHolder*>(int16.GetInternalValue()));
  EXPECT_FALSE(direct.IsValued()) << "the constructor tests the kind";
  ES::ArrayBufferView view = ES::Int16Array::Cast(int16);
  EXPECT_EQ(view.GetBytesPerElement(), 2u) << "a copy keeps the class's element size";
}

TEST_F(BufferTest, CreationForms) {
  // Elements go through the script's number conversion: 2.7 is cut to 2 and the string '3' becomes
  // 3.
  ES::Uint8Array fromArray = ES::Uint8Array::New(world, ES::Array::Cast(Eval("[1, 2.7, '3']")));
  world->GetGlobal().Set("a", fromArray);
  EXPECT_TRUE(Script("a.length === 3 && a[0] === 1 && a[1] === 2 && a[2] === 3"));

  ES::Uint8Array copy = ES::Uint8Array::New(world, fromArray);
  world->GetGlobal().Set("c", copy);
  // The comma runs the write to a first, and the rest is the result. The copy still holding 1
  // proves that it has its own bytes.
  EXPECT_TRUE(Script("a[0] = 100, c[0] === 1 && c.buffer !== a.buffer"));

  ES::ArrayBuffer buffer = ES::ArrayBuffer::New(world, 16);
  // Length 0 means up to the end of the buffer: 16 bytes less the offset of 4 leave 12 elements.
  // The next form gives a length, 3 elements of 2 bytes from offset 2, and covers 6 bytes.
  ES::Uint8Array tail = ES::Uint8Array::New(world, buffer, 4, 0);
  EXPECT_EQ(tail.GetLength(), 12u);
  EXPECT_EQ(tail.GetByteOffset(), 4u);
  EXPECT_TRUE(tail.GetBuffer().StrictEquals(buffer));
  ES::Int16Array* middle = ES::Int16Array::NewPtr(world, buffer, 2, 3);
  EXPECT_EQ(middle->GetLength(), 3u);
  EXPECT_EQ(middle->GetByteLength(), 6u);
  delete middle;
  EXPECT_TRUE(BufferLog().empty());
  EXPECT_FALSE(ES::Uint8Array::New(nullptr, 1).IsValued());
  EXPECT_EQ(ES::Uint8Array::New(nullptr, 1).GetWorld(), nullptr);
}

// Refused creations: an unvalued handle naming the world and one line in the log.
struct RefusalRow {
  const char* label;
  std::function<ES::ArrayBufferView(ES::World*, const ES::ArrayBuffer&)> make;
  const char* logged;  // the start of the line
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.label; }

class TypedArrayRefusals : public BufferTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(TypedArrayRefusals, LogOneLine) {
  ES::ArrayBuffer buffer = ES::ArrayBuffer::New(world, 16);
  // Clears the log after the source buffer is made, so the single line counted below can only come
  // from the refused creation.
  log.Forget();
  ES::ArrayBufferView made = GetParam().make(world, buffer);
  EXPECT_FALSE(made.IsValued());
  EXPECT_EQ(made.GetWorld(), world);
  std::vector<LogRecord> lines = BufferLog();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 4);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The rest of the line is free to vary.
  EXPECT_EQ(lines[0].text.rfind(GetParam().logged, 0), 0u) << lines[0].text;
}

// The 16-byte buffer sets the limits: offset 1 is no multiple of 2, 8 + 4 * 4 = 24 runs past the
// end, and offset 17 lies outside. The length 2147483648 is 2^31, which reads as -2147483648 in a
// signed 32-bit integer, hence the negative number in the text. Int32Array created by length logs
// a longer prefix than the other rows, so it has a row for each wording.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedArrayRefusals,
    ::testing::Values(
        RefusalRow{"misaligned_offset",
                   [](ES::World* w, const ES::ArrayBuffer& b) { return ES::Int16Array::New(w, b, 1, 2); },
                   "Uncaught RangeError: start offset of Int16Array should be a multiple of 2"},
        RefusalRow{"beyond_the_end",
                   [](ES::World* w, const ES::ArrayBuffer& b) { return ES::Uint32Array::New(w, b, 8, 4); },
                   "Uncaught RangeError: Invalid typed array length: 4"},
        RefusalRow{"offset_past_the_end",
                   [](ES::World* w, const ES::ArrayBuffer& b) { return ES::Uint8Array::New(w, b, 17, 0); },
                   "Uncaught RangeError: Start offset 17 is outside the bounds of the buffer"},
        RefusalRow{"negative_length",
                   [](ES::World* w, const ES::ArrayBuffer&) { return ES::Float64Array::New(w, 2147483648u); },
                   "Uncaught RangeError: Invalid typed array length: -2147483648"},
        RefusalRow{"int32_long_form",
                   [](ES::World* w, const ES::ArrayBuffer&) { return ES::Int32Array::New(w, 2147483648u); },
                   "Uncaught exception: in undefined, line 0, Uncaught RangeError: Invalid typed array length: "
                   "-2147483648"},
        RefusalRow{"int32_other_forms_short",
                   [](ES::World* w, const ES::ArrayBuffer& b) { return ES::Int32Array::New(w, b, 2, 1); },
                   "Uncaught RangeError: start offset of Int32Array should be a multiple of 4"}),
    [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.label); });

class BufferOtherWorld : public TwoWorldTest {};

TEST_F(BufferOtherWorld, UnvaluedAndForeignSourcesReachNoEngine) {
  ES::ArrayBuffer foreignBuffer = ES::ArrayBuffer::New(other, 16);
  ES::Array foreignArray = ES::Array::New(other);
  ES::Uint8Array foreignView = ES::Uint8Array::New(other, 4);
  log.Forget();
  // The first three sources hold values of the other world, the last two hold none. Each result
  // must be unvalued yet name the world that was asked, not the source's.
  for (const ES::Uint8Array& made :
       {ES::Uint8Array::New(world, foreignBuffer, 0, 0), ES::Uint8Array::New(world, foreignArray),
        ES::Uint8Array::New(world, foreignView), ES::Uint8Array::New(world, ES::Array()),
        ES::Uint8Array::New(world, ES::ArrayBuffer(), 0, 0)}) {
    EXPECT_FALSE(made.IsValued());
    EXPECT_EQ(made.GetWorld(), world);
  }
  // Looks at all the records of the module, not just BufferLog's source, so a message from
  // elsewhere in the layer would fail the test too.
  EXPECT_TRUE(log.Records().empty()) << "nothing was refused by a script constructor";
}

}  // namespace
}  // namespace EST
