/*
 * Exercises the array, map, set, promise and proxy wrappers against live script values. A test
 * makes its value through New or casts the result of Eval, drives it through the wrapper, and then
 * checks both the wrapper's answers and, in places, what script itself sees. Failure shows in two
 * separate signs: IsValued tells whether a value came back, and GetWorld tells whether the empty
 * result still belongs to a world, which differs between wrappers. Fixtures built on TwoWorldTest
 * pass handles from a second world and expect refusal. Promise handlers run only once
 * RunMicrotasks is called, so checks on their effects come after it.
 */
#include "TwoWorldTest.h"

namespace EST {
namespace {

class ArrayTest : public WorldTest {};

TEST_F(ArrayTest, IndexWritesGrowTheLength) {
  ES::Array array = ES::Array::New(world);
  ASSERT_TRUE(array.IsValued());
  EXPECT_EQ(array.Length(), 0u);
  // Writing index 4 of an empty array makes the length 5, the highest index plus one. The skipped
  // indexes 0 to 3 then read as undefined.
  EXPECT_TRUE(array.Set(4u, "e"));
  EXPECT_EQ(array.Length(), 5u);
  EXPECT_TRUE(array.Get(0u).IsUndefined());
  EXPECT_EQ(Text(array.Get(4u).ToString()), "e");

  // The caller owns what NewPtr returns and has to delete it.
  ES::Array* allocated = ES::Array::NewPtr(world);
  EXPECT_EQ(allocated->Length(), 0u);
  delete allocated;
  EXPECT_FALSE(ES::Array::New(nullptr).IsValued());
  EXPECT_EQ(ES::Array().Length(), 0u);
}

TEST_F(ArrayTest, CastChecksTheKind) {
  ES::Value array = Eval("[1, 2, 3]");
  ES::Array cast = ES::Array::Cast(array);
  EXPECT_EQ(cast.Length(), 3u);
  EXPECT_TRUE(cast.StrictEquals(array));

  // Each of these has a length of its own (3, 3, 2 and 1) but is not a true array, so having a
  // length is not enough to pass the cast. The refused handle keeps the world of its source.
  for (const char* source :
       {"({ length: 3 })", "'abc'", "new Uint8Array(2)", "(function () { return arguments; })(1)"}) {
    ES::Array refused = ES::Array::Cast(Eval(source));
    EXPECT_FALSE(refused.IsValued()) << source;
    EXPECT_EQ(refused.GetWorld(), world) << source;
  }
  // An unvalued source without a world has none to pass on, so here even the refused handle has no
  // world.
  EXPECT_EQ(ES::Array::Cast(ES::Value()).GetWorld(), nullptr);
}

TEST_F(ArrayTest, LengthOfAHandleOnSomethingElse) {
  ES::Value object = Eval("({ length: 3 })");
  // The reinterpret_cast goes round the kind test in Cast and yields an array handle on a plain
  // object. Length has to test the kind itself: it answers 0, not the 3 stored in the object's own
  // length property.
  ES::Array array(world, reinterpret_cast<ES::Array::ArrayHolder*>(object.GetInternalValue()));
  ASSERT_TRUE(array.IsValued());
  EXPECT_EQ(array.Length(), 0u) << "the engine is never handed a non-array as an array";
}

class MapTest : public WorldTest {};

TEST_F(MapTest, EntriesAndTheirOrder) {
  ES::Map map = ES::Map::New(world);
  // Object keys match by identity, so the later lookups must reuse this handle. Evaluating the
  // same literal again would make a different key.
  ES::Value key = Eval("({ id: 'k' })");
  ES::Value other = Eval("'second'");
  ES::Map same = map.Set(key, ES::Number::New(world, 1));
  EXPECT_TRUE(same.StrictEquals(map)) << "Set answers the map itself";
  map.Set(other, ES::Number::New(world, 2));
  EXPECT_EQ(map.Size(), 2u);
  EXPECT_EQ(map.Get(key).ToInt32(), 1);
  EXPECT_TRUE(map.Has(other));

  // A missing key gives a valued undefined, just as script does. An unvalued result would mean
  // that the lookup itself failed, so callers can tell the two apart.
  ES::Value absent = map.Get(Eval("'absent'"));
  EXPECT_TRUE(absent.IsValued());
  EXPECT_TRUE(absent.IsUndefined());

  // AsArray flattens the map into key, value, key, value in insertion order. Two entries give four
  // elements: the key object, 1, 'second' and 2.
  ES::Array entries = map.AsArray();
  ASSERT_EQ(entries.Length(), 4u);
  EXPECT_TRUE(entries.Get(0u).StrictEquals(key));
  EXPECT_EQ(Text(entries.Get(2u).ToString()), "second");
  EXPECT_EQ(entries.Get(3u).ToInt32(), 2);

  // Delete reports whether an entry was removed, so repeating it for the same key answers false.
  EXPECT_TRUE(map.Delete(key));
  EXPECT_FALSE(map.Delete(key));
  EXPECT_EQ(map.Size(), 1u);
}

TEST_F(MapTest, ClearEmptiesButAssignmentOnlyReleases) {
  // The script variable m keeps its own reference to the map, so its size can be checked
  // independently of what happens to the handles.
  ES::Map map = ES::Map::Cast(Eval("var m = new Map([[1, 'a'], [2, 'b']]); m"));
  ASSERT_TRUE(map.IsValued());

  ES::Map released = map;
  released = ES::Map();
  EXPECT_FALSE(released.IsValued());
  EXPECT_TRUE(Script("m.size === 2")) << "assignment never empties the script map";

  // Clear is called through a base reference to show that it acts on the object's real type: code
  // that knows only an ES::Value still empties the map.
  ES::Value& asValue = map;
  asValue.Clear();
  EXPECT_TRUE(map.IsValued()) << "a map's Clear empties the collection and keeps the handle";
  EXPECT_TRUE(Script("m.size === 0"));
  EXPECT_EQ(map.Size(), 0u);

  ES::Set set = ES::Set::Cast(Eval("var s = new Set([1, 2]); s"));
  ES::Set releasedSet = set;
  releasedSet = ES::Set();
  EXPECT_TRUE(Script("s.size === 2"));
  set.Clear();
  EXPECT_TRUE(set.IsValued());
  EXPECT_TRUE(Script("s.size === 0"));
}

TEST_F(MapTest, SetsKeepOneOfEachValue) {
  ES::Set set = ES::Set::New(world);
  ES::Value value = Eval("'v'");
  EXPECT_TRUE(set.Add(value).StrictEquals(set));
  // This string comes from a separate evaluation but equals the first by value, so it adds
  // nothing. Adding 'v', 'v' and 3 leaves a size of 2.
  set.Add(Eval("'v'"));
  set.Add(ES::Number::New(world, 3));
  EXPECT_EQ(set.Size(), 2u);
  EXPECT_TRUE(set.Has(value));
  // A set's array has one element for each value, not pairs as with a map.
  ES::Array values = set.AsArray();
  ASSERT_EQ(values.Length(), 2u);
  EXPECT_EQ(Text(values.Get(0u).ToString()), "v");
  EXPECT_EQ(values.Get(1u).ToInt32(), 3);
  EXPECT_TRUE(set.Delete(value));
  EXPECT_FALSE(set.Has(value));
}

TEST_F(MapTest, CastsRefuseOtherKindsWithoutWorld) {
  for (const char* source : {"new WeakMap()", "({})", "[]"}) {
    // Unlike the array cast, a refused map or set cast drops the world, even though the source
    // value has one.
    EXPECT_EQ(ES::Map::Cast(Eval(source)).GetWorld(), nullptr) << source;
    EXPECT_EQ(ES::Set::Cast(Eval(source)).GetWorld(), nullptr) << source;
  }
  EXPECT_TRUE(ES::Map::Cast(Eval("new Map()")).IsValued());
  EXPECT_FALSE(ES::Map::Cast(Eval("new Set()")).IsValued());
  EXPECT_TRUE(ES::Set::Cast(Eval("new Set()")).IsValued());
}

// A plain TEST without a fixture, so the test sets up no world. Every operation has to cope with
// handles that have neither value nor world, and the Clear calls pass simply by returning.
TEST(CollectionsUnvalued, EmptyResults) {
  ES::Map map;
  ES::Set set;
  ES::Value key;
  EXPECT_FALSE(map.Get(key).IsValued());
  EXPECT_FALSE(map.Set(key, key).IsValued());
  EXPECT_FALSE(map.Has(key));
  EXPECT_FALSE(map.Delete(key));
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_FALSE(map.AsArray().IsValued());
  map.Clear();
  EXPECT_FALSE(set.Add(key).IsValued());
  EXPECT_EQ(set.Size(), 0u);
  set.Clear();
  EXPECT_FALSE(ES::Map::New(nullptr).IsValued());
  EXPECT_FALSE(ES::Set::New(nullptr).IsValued());
}

class CollectionsOtherWorld : public TwoWorldTest {};

TEST_F(CollectionsOtherWorld, RefuseForeignKeysAndValues) {
  ES::Map map = ES::Map::New(world);
  ES::Set set = ES::Set::New(world);
  ES::Value foreign = ES::Number::New(other, 1);
  ES::Value mine = ES::Number::New(world, 1);
  // A key from another world gives an unvalued result, whereas a key that is merely absent gives
  // undefined. The empty result carries the map's world, not the key's.
  ES::Value got = map.Get(foreign);
  EXPECT_FALSE(got.IsValued());
  EXPECT_EQ(got.GetWorld(), world);
  ES::Map refused = map.Set(mine, foreign);
  EXPECT_FALSE(refused.IsValued());
  EXPECT_EQ(refused.GetWorld(), world);
  // The key and the value are checked separately: the foreign handle was the value in the call
  // before and is the key here.
  EXPECT_FALSE(map.Set(foreign, mine).IsValued());
  EXPECT_FALSE(map.Has(foreign));
  EXPECT_FALSE(set.Add(foreign).IsValued());
  EXPECT_FALSE(set.Has(foreign));
  // Sizes cannot be negative, so a sum of 0 proves that no refused call stored anything in either
  // collection.
  EXPECT_EQ(map.Size() + set.Size(), 0u);
}

class PromiseTest : public WorldTest {};

TEST_F(PromiseTest, ResolverStatesThroughMicrotasks) {
  ES::PromiseResolver resolver = ES::PromiseResolver::New(world);
  ES::Promise promise = resolver.GetPromise();
  ASSERT_TRUE(promise.IsValued());
  EXPECT_EQ(promise.State(), ES::Promise::kPending);
  EXPECT_FALSE(promise.Result().IsValued()) << "a pending promise has no result";
  EXPECT_EQ(promise.Result().GetWorld(), world);
  EXPECT_FALSE(promise.HasHandler());

  // Resolving settles the promise at once, so state and result can be read without running
  // microtasks. Only the handlers wait.
  EXPECT_TRUE(resolver.Resolve(ES::Number::New(world, 21)));
  EXPECT_EQ(promise.State(), ES::Promise::kFulfilled);
  EXPECT_EQ(promise.Result().ToInt32(), 21);
  // The answer is true even though the promise was already settled, so it does not tell whether
  // this value was taken.
  EXPECT_TRUE(resolver.Resolve(ES::Number::New(world, 99)));
  EXPECT_EQ(promise.Result().ToInt32(), 21) << "a second resolution changes nothing";

  ES::Object global = world->GetGlobal();
  // Seeding the variable makes a handler that has not run yet distinguishable from one that has.
  global.Set("seen", "nothing");
  ES::Function handler = ES::Function::Cast(Eval("(function (v) { seen = 'got ' + v; return v * 2; })"));
  // The promise is already fulfilled, yet Then only queues the handler. The derived promise stays
  // pending until the microtasks run.
  ES::Promise derived = promise.Then(handler);
  ASSERT_TRUE(derived.IsValued());
  EXPECT_TRUE(promise.HasHandler());
  EXPECT_EQ(derived.State(), ES::Promise::kPending);
  EXPECT_EQ(Text(global.Get("seen").ToString()), "nothing") << "the handler does not run inside Then";

  // Running the queue calls the handler with 21, and its return value, 21 * 2 = 42, fulfils the
  // derived promise.
  world->RunMicrotasks();
  EXPECT_EQ(Text(global.Get("seen").ToString()), "got 21");
  EXPECT_EQ(derived.State(), ES::Promise::kFulfilled);
  EXPECT_EQ(derived.Result().ToInt32(), 42);
}

TEST_F(PromiseTest, RejectionAndCatch) {
  ES::PromiseResolver* resolver = ES::PromiseResolver::NewPtr(world);
  ES::Promise promise = resolver->GetPromise();
  // The handler is attached before the rejection. What it returns fulfils the derived promise, so
  // caught ends with a result rather than a rejection.
  ES::Promise caught = promise.Catch(ES::Function::Cast(Eval("(function (e) { return 'caught ' + e; })")));
  EXPECT_TRUE(resolver->Reject(Eval("'why'")));
  EXPECT_EQ(promise.State(), ES::Promise::kRejected);
  EXPECT_EQ(Text(promise.Result().ToString()), "why");
  world->RunMicrotasks();
  EXPECT_EQ(Text(caught.Result().ToString()), "caught why");
  delete resolver;
}

TEST_F(PromiseTest, ChecksAndRefusals) {
  ES::Promise promise = ES::Promise::Cast(Eval("Promise.resolve(1)"));
  ASSERT_TRUE(promise.IsValued());
  // The function cast refuses the plain object, so Then receives an unvalued handler. HasHandler
  // staying false shows that nothing was attached.
  ES::Promise refused = promise.Then(ES::Function::Cast(Eval("({})")));
  EXPECT_FALSE(refused.IsValued());
  EXPECT_EQ(refused.GetWorld(), nullptr) << "a non-function handler gives no world";
  EXPECT_FALSE(promise.HasHandler());
  // An object with a then method is not a promise to the cast, although script would treat it as a
  // thenable.
  EXPECT_EQ(ES::Promise::Cast(Eval("({ then() {} })")).GetWorld(), nullptr);

  ES::Value notAResolver = Eval("({})");
  // This cast takes a pointer and accepts a plain object, so a valued resolver proves nothing
  // about its kind. The test happens later, in Resolve, Reject and GetPromise.
  ES::PromiseResolver fake = ES::PromiseResolver::Cast(&notAResolver);
  EXPECT_TRUE(fake.IsValued()) << "the cast makes no kind test";
  EXPECT_FALSE(fake.Resolve(Eval("1")));
  EXPECT_FALSE(fake.Reject(Eval("1")));
  EXPECT_FALSE(fake.GetPromise().IsValued());
  EXPECT_FALSE(ES::PromiseResolver::Cast(nullptr).IsValued());

  ES::Value scriptPromise = Eval("var settle; var p = new Promise(function (r) { settle = r; }); p");
  // A pending promise made by script can be adopted as its own resolver. The host settles it here
  // without the script's settle function ever being called.
  ES::PromiseResolver adopted = ES::PromiseResolver::Cast(&scriptPromise);
  EXPECT_TRUE(adopted.Resolve(Eval("'from host'")));
  EXPECT_EQ(Text(ES::Promise::Cast(scriptPromise).Result().ToString()), "from host");

  ES::Promise unvalued;
  // An unvalued promise also reports pending, so IsValued is what tells it from a real promise
  // that is still waiting.
  EXPECT_EQ(unvalued.State(), ES::Promise::kPending);
  EXPECT_FALSE(unvalued.Result().IsValued());
  EXPECT_FALSE(unvalued.HasHandler());
  EXPECT_FALSE(ES::PromiseResolver().Resolve(Eval("1")));
}

class PromiseOtherWorld : public TwoWorldTest {};

TEST_F(PromiseOtherWorld, RefusesForeignHandlersAndValues) {
  ES::PromiseResolver resolver = ES::PromiseResolver::New(world);
  ES::Promise promise = resolver.GetPromise();
  ES::Function foreignHandler = ES::Function::Cast(other->Evaluate("(function () {})", nullptr));
  // The handler is valued in its own world, which ties the refusals below to the world and not to
  // a missing function.
  ASSERT_TRUE(foreignHandler.IsValued());
  EXPECT_FALSE(promise.Then(foreignHandler).IsValued());
  EXPECT_FALSE(promise.Catch(foreignHandler).IsValued());
  EXPECT_FALSE(resolver.Resolve(ES::Number::New(other, 1)));
  EXPECT_EQ(promise.State(), ES::Promise::kPending);
}

class ProxyTest : public WorldTest {};

TEST_F(ProxyTest, TrapsAndRevocation) {
  ES::Object target = ES::Object::Cast(Eval("({ real: 1 })"));
  // The trap returns the target's own answer for names it has and a marker for others: "real"
  // gives 1 and "other" gives "trapped other".
  ES::Object handler = ES::Object::Cast(Eval("({ get(t, name) { return name in t ? t[name] : 'trapped ' + name; } })"));
  ES::Proxy proxy = ES::Proxy::New(world, target, handler);
  ASSERT_TRUE(proxy.IsValued());
  EXPECT_TRUE(proxy.IsProxy());
  EXPECT_EQ(proxy.Get("real").ToInt32(), 1);
  EXPECT_EQ(Text(proxy.Get("other").ToString()), "trapped other");
  EXPECT_TRUE(proxy.GetTarget().StrictEquals(target));
  EXPECT_TRUE(proxy.GetHandler().StrictEquals(handler));
  EXPECT_FALSE(proxy.IsRevoked());
  EXPECT_TRUE(ES::Proxy::Cast(proxy).IsValued());

  proxy.Revoke();
  EXPECT_TRUE(proxy.IsRevoked());
  // After revocation the two getters differ: the handler is a valued null, while the target,
  // returned as an object, is unvalued but keeps its world.
  ES::Value revokedHandler = proxy.GetHandler();
  EXPECT_TRUE(revokedHandler.IsValued());
  EXPECT_TRUE(revokedHandler.IsNull());
  ES::Object revokedTarget = proxy.GetTarget();
  EXPECT_FALSE(revokedTarget.IsValued());
  EXPECT_EQ(revokedTarget.GetWorld(), world);

  // A revoked proxy throws on every property access: the empty results, never a crash.
  ES::Value got = proxy.Get("real");
  EXPECT_FALSE(got.IsValued());
  EXPECT_EQ(got.GetWorld(), world);
  EXPECT_FALSE(proxy.Set("x", 1));
  EXPECT_FALSE(proxy.Has("real"));
  EXPECT_FALSE(proxy.GetOwnPropertyNames().IsValued());
  EXPECT_FALSE(proxy.SetPrototype(ES::Value::NewNull(world)));
  ES::Proxy overRevoked = ES::Proxy::New(world, proxy, handler);
  // Two outcomes pass: creation is refused, or it succeeds with the revoked proxy as its target.
  // Only a valued proxy over some other target fails.
  EXPECT_FALSE(overRevoked.IsValued() && !overRevoked.GetTarget().StrictEquals(proxy));
}

TEST_F(ProxyTest, CreationChecks) {
  ES::Object target = ES::Object::New(world);
  EXPECT_FALSE(ES::Proxy::New(world, target, ES::Object()).IsValued());
  EXPECT_FALSE(ES::Proxy::New(world, ES::Object(), target).IsValued());
  EXPECT_FALSE(ES::Proxy::New(nullptr, target, target).IsValued());
  ES::Value text = Eval("'wrapped'");
  // The reinterpret_cast puts a primitive string into an object handle. The target reads back as a
  // String object, since a proxy can only wrap objects.
  ES::Proxy overWrapper = ES::Proxy::New(
      world, ES::Object(world, reinterpret_cast<ES::Object::ObjectHolder*>(text.GetInternalValue())), target);
  ASSERT_TRUE(overWrapper.IsValued()) << "a held primitive is converted with ToObject first";
  EXPECT_EQ(Text(overWrapper.GetTarget().GetConstructorName()), "String");
  ES::Proxy* allocated = ES::Proxy::NewPtr(world, target, target);
  EXPECT_TRUE(allocated->IsValued());
  delete allocated;
  EXPECT_EQ(ES::Proxy::Cast(target).GetWorld(), nullptr);
  ES::Proxy unvalued;
  // False does not prove a live proxy, because a handle without any proxy answers the same.
  // Revoking such a handle does nothing.
  EXPECT_FALSE(unvalued.IsRevoked());
  unvalued.Revoke();
  EXPECT_FALSE(unvalued.GetHandler().IsValued());
}

class ProxyOtherWorld : public TwoWorldTest {};

TEST_F(ProxyOtherWorld, RefusesForeignObjects) {
  // Target and handler are each taken from the other world in turn, so a test of only one of them
  // would not pass.
  EXPECT_FALSE(ES::Proxy::New(world, ES::Object::New(other), ES::Object::New(world)).IsValued());
  EXPECT_FALSE(ES::Proxy::New(world, ES::Object::New(world), ES::Object::New(other)).IsValued());
}

}  // namespace
}  // namespace EST
