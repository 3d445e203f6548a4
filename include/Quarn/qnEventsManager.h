#pragma once

namespace Quarn {

// Delivers the kernel's events of one context to its listeners.
class qnEventsManager {
public:
  static qnEventsManager* Instance(unsigned int iContext);  // null for an unknown context

  explicit qnEventsManager(unsigned int iContext);
  unsigned int GetContext() const;

private:
  unsigned int m_Context;
};

}  // namespace Quarn
