// What a host or a script may push past the engine's limits: the process survives, the caller
// gets the failure value and the log says why, once.
#include <pthread.h>

#include <memory>
#include <string>

#include "ESTestSupport.h"

namespace EST {
namespace {

// One text just past the engine's maximum string length (about 1 GiB of UTF-16), shared by the
// operations that take host text.
TEST_F(WorldTest, TextLongerThanTheEngineAllowsIsAFailureValue) {
  MOXUnicodeString huge;
  {
    std::u16string chars(static_cast<size_t>(v8::String::kMaxLength) + 1, u'1');
    huge.BuildFromWChar(chars.data(), static_cast<int>(chars.size()));
  }
  ES::Object object = ES::Object::New(world);
  ASSERT_TRUE(object.IsValued());
  ES::Exception exception;

  EXPECT_FALSE(ES::String::New(world, huge).IsValued());
  EXPECT_FALSE(object.Set(huge, 1));
  EXPECT_FALSE(object.Set("name", huge));
  EXPECT_FALSE(world->Evaluate(huge, &exception).IsValued());
  EXPECT_FALSE(world->Compile("huge.js", huge, &exception).IsValued());
  EXPECT_FALSE(ES::Value::FromJSON(world, huge, &exception).IsValued());
  EXPECT_FALSE(exception.IsValued()) << "nothing ran, so there is no script error";
  EXPECT_EQ(log.Starting("V8World", "Text of ").size(), 2u);
  EXPECT_EQ(log.Starting("ESValue", "Text of ").size(), 4u);

  EXPECT_EQ(Eval("6 * 7").ToInt32(), 42) << "the world is still usable";
}

}  // namespace
}  // namespace EST

namespace EST {
namespace {

// Runs body on a thread with a stack of the given size.
void OnSmallStack(size_t bytes, void (*body)(void*), void* data) {
  struct Call {
    void (*body)(void*);
    void* data;
  } call{body, data};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* raw) -> void* {
                  Call* call = static_cast<Call*>(raw);
                  call->body(call->data);
                  return nullptr;
                },
                &call),
            0);
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

// Deep recursion on a host thread with a small stack raises a RangeError instead of overflowing
// the thread's stack.
TEST_F(WorldTest, DeepRecursionOnASmallStackIsARangeError) {
  for (size_t kilobytes : {256, 512}) {
    struct Outcome {
      ES::World* world;
      std::string message;
      int after;
    } outcome{world, "", 0};
    OnSmallStack(
        kilobytes * 1024,
        [](void* raw) {
          Outcome* outcome = static_cast<Outcome*>(raw);
          ES::Exception exception;
          outcome->world->Evaluate("function down(n) { return down(n + 1) + 1; } down(0)", &exception);
          outcome->message = Text(exception.Get());
          outcome->after = outcome->world->Evaluate("1 + 1", nullptr).ToInt32();
        },
        &outcome);
    EXPECT_EQ(outcome.message, "Uncaught RangeError: Maximum call stack size exceeded") << kilobytes << " KB";
    EXPECT_EQ(outcome.after, 2) << kilobytes << " KB";
  }
}

}  // namespace
}  // namespace EST

namespace EST {
namespace {

// A script that fills the heap is stopped near the limit: the caller gets a failure and a
// RangeError saying so, the log says it once, and the isolate runs scripts again. The isolate
// is the host's own, with a small heap, adopted as a world.
TEST(HeapLimit, AScriptThatExhaustsTheHeapIsStopped) {
  UseDefaultInstallPath();
  LogCapture log;
  ES::Universe::Factory factory;
  ES::Universe* owner = factory.New();  // brings V8 up
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  params.constraints.ConfigureDefaultsFromHeapSize(0, 64 * 1024 * 1024);
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    v8::Locker locker(isolate);
    v8::Isolate::Scope entered(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    ES::ChromiumWorldFactory chromium;
    ES::World* world = chromium.Get("small", context);
    ASSERT_NE(world, nullptr);
    for (int round = 0; round < 2; ++round) {
      ES::Exception exception;
      ES::Value result = world->Evaluate("var hoard = []; for (;;) hoard.push(new Array(1000).fill(1.5));", &exception);
      EXPECT_FALSE(result.IsValued());
      EXPECT_EQ(Text(exception.Get()), "Uncaught RangeError: Script terminated: the heap limit was reached") << round;
      EXPECT_EQ(world->Evaluate("hoard = null; 6 * 7", nullptr).ToInt32(), 42) << "the isolate recovers";
    }
    EXPECT_EQ(log.Starting("V8Universe", "Script terminated: the heap limit of ").size(), 2u);
    ES::Universe* adopted = world->GetUniverse();
    EXPECT_TRUE(adopted->DisposeWorld("small"));
    EXPECT_TRUE(adopted->Dispose());
    chromium.Delete(context);
    delete adopted;
  }
  isolate->Dispose();
  factory.Delete(owner);
}

}  // namespace
}  // namespace EST
