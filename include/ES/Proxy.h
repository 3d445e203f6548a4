// Script proxies.
#pragma once

#include "ES/ESExport.h"
#include "ES/Object.h"

namespace v8 {
class Proxy;
}

namespace ES {

class ES_EXPORT Proxy : public Object {
 public:
  typedef CopyablePersistent<v8::Proxy> ProxyHolder;

  Proxy(World* world = nullptr, ProxyHolder* handle = nullptr);
  Proxy(const Proxy& other) : Object(other) {}
  Proxy& operator=(const Proxy& other) {
    Value::operator=(other);
    return *this;
  }

  // target and handler must be valued and of world; each is converted with ToObject first.
  static Proxy New(World* world, const Object& target, const Object& handler);
  static Proxy* NewPtr(World* world, const Object& target, const Object& handler);
  // Checking: the same proxy; otherwise unvalued without world.
  static Proxy Cast(const Value& value);

  // Unvalued (naming this world) after revocation: the target is then no object.
  Object GetTarget() const;
  // null after revocation.
  Value GetHandler() const;
  bool IsRevoked() const;
  // Later property access through the proxy throws in scripts.
  void Revoke() const;
};

}  // namespace ES
