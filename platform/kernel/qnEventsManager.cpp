/*
 * Delivers events to the listeners of one context. Each event carries a static qnRTTI record, and
 * listeners subscribe to a record with a priority. Registration keeps the subscription list
 * sorted, so Notify can walk it from front to back and call the listeners whose record matches.
 * Records and listeners are compared by address.
 */
#include "Quarn/qnEventsManager.h"

#include <algorithm>

#include "Quarn/qnType.h"
#include "qnContextRegistry.h"

namespace Quarn {

namespace {
constexpr qnRTTI s_EventRTTI("Quarn::qnEvent", nullptr);
constexpr qnRTTI s_TypeEventRTTI("Quarn::qnTypeEvent", &s_EventRTTI);
}  // namespace

qnEvent::qnEvent(unsigned int iContext, int iKind) : m_Context(iContext), m_Kind(iKind) {}
qnEvent::~qnEvent() = default;
const qnRTTI* qnEvent::GetRTTI() const { return &s_EventRTTI; }
const qnRTTI* qnEvent::ClassRTTI() { return &s_EventRTTI; }
unsigned int qnEvent::GetContext() const { return m_Context; }
int qnEvent::GetKind() const { return m_Kind; }

// A null type is accepted and gives context 0, the id of the main context.
qnTypeEvent::qnTypeEvent(qnType* iType, EKind iKind) : qnEvent(iType ? iType->GetContext() : 0, iKind), m_Type(iType) {}
const qnRTTI* qnTypeEvent::GetRTTI() const { return &s_TypeEventRTTI; }
const qnRTTI* qnTypeEvent::ClassRTTI() { return &s_TypeEventRTTI; }
qnType* qnTypeEvent::GetType() const { return m_Type; }

qnEventsListener::~qnEventsListener() = default;

// Null when the context is not live. The entry owns the manager, so the pointer dies with
// DeleteContext.
qnEventsManager* qnEventsManager::Instance(unsigned int iContext) {
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  qnContextRegistry::Entry* entry = qnContextRegistry::Find(iContext);
  return entry ? entry->events.get() : nullptr;
}

qnEventsManager::qnEventsManager(unsigned int iContext) : m_Context(iContext) {}
unsigned int qnEventsManager::GetContext() const { return m_Context; }

// Refuses nulls and a listener and record pair that is already present, even with another
// priority; to change the priority, unregister first.
bool qnEventsManager::RegisterEventsListener(qnEventsListener* iListener, const qnRTTI* iEventRecord, int iPriority) {
  if (!iListener || !iEventRecord) return false;
  for (const Subscription& subscription : m_Subscriptions)
    if (subscription.listener == iListener && subscription.record == iEventRecord) return false;
  // Inserts before the first lower priority, so equal ones keep their order of registration. With
  // 5, 3, 3 in the list, a new 4 goes after the 5 and a new 3 goes last.
  auto position = std::find_if(m_Subscriptions.begin(), m_Subscriptions.end(),
                               [iPriority](const Subscription& s) { return s.priority < iPriority; });
  m_Subscriptions.insert(position, Subscription{iListener, iEventRecord, iPriority});
  return true;
}

// A null record removes every subscription of the listener. Returns false when nothing matched.
bool qnEventsManager::UnregisterEventsListener(qnEventsListener* iListener, const qnRTTI* iEventRecord) {
  const size_t before = m_Subscriptions.size();
  m_Subscriptions.erase(std::remove_if(m_Subscriptions.begin(), m_Subscriptions.end(),
                                       [&](const Subscription& s) {
                                         return s.listener == iListener && (!iEventRecord || s.record == iEventRecord);
                                       }),
                        m_Subscriptions.end());
  return m_Subscriptions.size() != before;
}

unsigned int qnEventsManager::GetListenerCount() const { return static_cast<unsigned int>(m_Subscriptions.size()); }

// Every matching listener is called, even after one has handled the event; the result tells
// whether at least one did. A listener subscribed under two matching records is called twice.
bool qnEventsManager::Notify(const qnEvent& iEvent) {
  const qnRTTI* record = iEvent.GetRTTI();
  bool handled = false;
  // A snapshot, since listeners may change the subscriptions while being called.
  const std::vector<Subscription> subscriptions = m_Subscriptions;
  for (const Subscription& subscription : subscriptions) {
    if (!record->IsKindOf(subscription.record)) continue;
    // Looks in the live list before each call, so a listener removed by an earlier one is not
    // touched, as it may no longer exist. Listeners added during the walk wait for the next event.
    const bool stillSubscribed = std::any_of(
        m_Subscriptions.begin(), m_Subscriptions.end(),
        [&](const Subscription& s) { return s.listener == subscription.listener && s.record == subscription.record; });
    if (stillSubscribed && subscription.listener->OnEvent(iEvent)) handled = true;
  }
  return handled;
}

}  // namespace Quarn
