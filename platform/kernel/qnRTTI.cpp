/*
 * Links type records to their parents, so a kind test walks up the chain comparing addresses, not
 * names.
 */
#include "Quarn/qnRTTI.h"

namespace Quarn {

const char* qnRTTI::GetName() const { return m_Name; }
const qnRTTI* qnRTTI::GetParent() const { return m_Parent; }

bool qnRTTI::IsKindOf(const qnRTTI* iOther) const {
  if (!iOther) return false;
  for (const qnRTTI* record = this; record; record = record->m_Parent)
    if (record == iOther) return true;
  return false;
}

}  // namespace Quarn
