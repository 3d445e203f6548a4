#include "Quarn/qnRTTI.h"

namespace Quarn {

qnRTTI::qnRTTI(const char* iName, const qnRTTI* iParent)
    : m_Name(iName ? iName : ""), m_Parent(iParent) {}

const char* qnRTTI::GetName() const { return m_Name; }
const qnRTTI* qnRTTI::GetParent() const { return m_Parent; }

bool qnRTTI::IsKindOf(const qnRTTI* iOther) const {
  if (!iOther) return false;
  for (const qnRTTI* record = this; record; record = record->m_Parent)
    if (record == iOther) return true;
  return false;
}

}  // namespace Quarn
