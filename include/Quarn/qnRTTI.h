#pragma once

namespace Quarn {

// A run-time type record: one static instance per kind of kernel object, chained to its parent
// record. Kinds are compared by record identity; IsKindOf walks the parent chain.
class qnRTTI {
 public:
  // constexpr so that static records are ready before any dynamic initialisation reads them.
  constexpr qnRTTI(const char* iName, const qnRTTI* iParent) : m_Name(iName ? iName : ""), m_Parent(iParent) {}
  qnRTTI(const qnRTTI&) = delete;
  qnRTTI& operator=(const qnRTTI&) = delete;

  const char* GetName() const;
  const qnRTTI* GetParent() const;
  // True when this record is iOther or derives from it; false for a null iOther. Inline: kinds
  // are asked on every declaration and call plan.
  bool IsKindOf(const qnRTTI* iOther) const {
    if (!iOther) return false;
    for (const qnRTTI* record = this; record; record = record->m_Parent)
      if (record == iOther) return true;
    return false;
  }

 private:
  const char* m_Name;
  const qnRTTI* m_Parent;
};

}  // namespace Quarn
