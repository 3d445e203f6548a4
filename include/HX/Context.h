// The node bus's context: what ties a hypervisor to the launchers that bring nodes onto it.
#pragma once

#include <memory>

namespace HX {

class Bus;

class Context {
 public:
  // iId labels the context; contexts with the same id are still separate buses.
  explicit Context(int iId = 0);
  Context(const Context& iOther);
  Context& operator=(const Context& iOther);
  ~Context();

  int GetId() const;

 private:
  friend class Hypervisor;
  friend class NodesLauncher;
  struct State;
  std::shared_ptr<State> state_;  // shared by copies: a hypervisor made on one copy serves all
};

}  // namespace HX
