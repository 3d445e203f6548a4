#pragma once

#include <vector>

#include "Quarn/qnRTTI.h"

namespace Quarn {

class qnType;

// An event of one kernel context. Listeners subscribe by the event's record (or a parent record).
class qnEvent {
 public:
  qnEvent(unsigned int iContext, int iKind);
  virtual ~qnEvent();
  virtual const qnRTTI* GetRTTI() const;
  static const qnRTTI* ClassRTTI();
  unsigned int GetContext() const;
  int GetKind() const;

 private:
  unsigned int m_Context;
  int m_Kind;
};

// A type was created or completed (kind 1: once, when its declaration ends) or removed (kind 2:
// on UnregisterType, before the type leaves its owner). Forward declarations (qnIncompleteType)
// are announced too; qualified types never are.
class qnTypeEvent : public qnEvent {
 public:
  enum EKind { kTypeCreated = 1, kTypeRemoved = 2 };
  qnTypeEvent(qnType* iType, EKind iKind);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
  qnType* GetType() const;

 private:
  qnType* m_Type;
};

class qnEventsListener {
 public:
  virtual ~qnEventsListener();
  // Called on the thread that caused the event. Returns whether it handled the event; every
  // subscribed listener is called either way.
  virtual bool OnEvent(const qnEvent& iEvent) = 0;
};

// Delivers the events of one context to its listeners: higher priorities first, equal
// priorities in registration order. A listener may register or unregister listeners while
// being called; those unregistered are not called any more for that event.
class qnEventsManager {
 public:
  static qnEventsManager* Instance(unsigned int iContext);  // null for an unknown context

  explicit qnEventsManager(unsigned int iContext);
  qnEventsManager(const qnEventsManager&) = delete;
  qnEventsManager& operator=(const qnEventsManager&) = delete;
  unsigned int GetContext() const;

  // Subscribes iListener (not owned) to events of kind iEventRecord; false for null arguments
  // or when it is already subscribed to that record.
  bool RegisterEventsListener(qnEventsListener* iListener, const qnRTTI* iEventRecord, int iPriority);
  // Ends its subscription to iEventRecord, or to every record when iEventRecord is null; false
  // when it had none.
  bool UnregisterEventsListener(qnEventsListener* iListener, const qnRTTI* iEventRecord = nullptr);
  unsigned int GetListenerCount() const;

  // Delivers iEvent; true when a listener handled it.
  bool Notify(const qnEvent& iEvent);

 private:
  struct Subscription {
    qnEventsListener* listener;
    const qnRTTI* record;
    int priority;
  };
  unsigned int m_Context;
  std::vector<Subscription> m_Subscriptions;  // kept sorted by descending priority
};

}  // namespace Quarn
