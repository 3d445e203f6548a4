/*
 * Creates script proxies over a target and a handler object, reads both back and revokes the
 * proxy. The methods that work on an existing proxy share one pattern: check the handle, enter its
 * world, fetch the proxy with Held, and fall back to an empty or false result when there is none.
 */
#include <v8.h>

#include "ES/Proxy.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "values/HeldKinds.h"

namespace ES {

Proxy::Proxy(World* world, ProxyHolder* handle) : Object(world, reinterpret_cast<ObjectHolder*>(handle)) {}

Proxy Proxy::New(World* world, const Object& target, const Object& handler) {
  Proxy result(world, nullptr);
  if (!world || !IsOfWorld(target, world) || !IsOfWorld(handler, world)) return result;
  WorldScope scope(world);
  v8::Local<v8::Object> targetObject = HeldObject(scope, target);
  v8::Local<v8::Object> handlerObject = HeldObject(scope, handler);
  v8::Local<v8::Proxy> proxy;
  // The order matters: the engine is asked for a proxy only once both objects are known to be
  // present.
  if (targetObject.IsEmpty() || handlerObject.IsEmpty() ||
      !v8::Proxy::New(scope.GetContext(), targetObject, handlerObject).ToLocal(&proxy))
    return result;
  return FillHandle<Proxy>(world, scope.GetIsolate(), proxy);
}

Proxy* Proxy::NewPtr(World* world, const Object& target, const Object& handler) {
  return new Proxy(New(world, target, handler));
}

Proxy Proxy::Cast(const Value& value) { return CheckedCast<Proxy>(value, &Value::IsProxy, false); }

Object Proxy::GetTarget() const {
  if (!IsValued()) return Object(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Proxy> proxy = Held<v8::Proxy>(scope, *this);
  if (proxy.IsEmpty()) return Object(world_, nullptr);
  v8::Local<v8::Value> target = proxy->GetTarget();
  // The engine gives the target as a general value, so it is tested before it goes into an Object
  // handle.
  if (!target->IsObject()) return Object(world_, nullptr);
  return FillHandle<Object>(world_, isolate_, target);
}

Value Proxy::GetHandler() const {
  if (!IsValued()) return Value(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Proxy> proxy = Held<v8::Proxy>(scope, *this);
  if (proxy.IsEmpty()) return Value(world_, nullptr);
  // A revoked proxy has null for its handler, so the result is a Value and not an Object.
  return FillHandle<Value>(world_, isolate_, proxy->GetHandler());
}

bool Proxy::IsRevoked() const {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Proxy> proxy = Held<v8::Proxy>(scope, *this);
  // False also covers a handle without a proxy, so it does not prove that a usable proxy is there.
  return !proxy.IsEmpty() && proxy->IsRevoked();
}

void Proxy::Revoke() const {
  if (!IsValued()) return;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Proxy> proxy = Held<v8::Proxy>(scope, *this);
  // Revoking is final: later script operations on the proxy throw a TypeError.
  if (!proxy.IsEmpty()) proxy->Revoke();
}

}  // namespace ES
