// What a host or a script may push past the engine's limits: the process survives, the caller
// gets the failure value and the log says why, once.
#include "ESTestSupport.h"

#include <pthread.h>

#include <string>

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
  ASSERT_EQ(pthread_create(&thread, &attributes,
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
    OnSmallStack(kilobytes * 1024, [](void* raw) {
      Outcome* outcome = static_cast<Outcome*>(raw);
      ES::Exception exception;
      outcome->world->Evaluate("function down(n) { return down(n + 1) + 1; } down(0)", &exception);
      outcome->message = Text(exception.Get());
      outcome->after = outcome->world->Evaluate("1 + 1", nullptr).ToInt32();
    }, &outcome);
    EXPECT_EQ(outcome.message, "Uncaught RangeError: Maximum call stack size exceeded") << kilobytes << " KB";
    EXPECT_EQ(outcome.after, 2) << kilobytes << " KB";
  }
}

}  // namespace
}  // namespace EST
