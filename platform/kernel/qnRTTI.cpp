/*
 * Reads back the name and parent link of a type record.
 */
#include "Quarn/qnRTTI.h"

namespace Quarn {

const char* qnRTTI::GetName() const { return m_Name; }
const qnRTTI* qnRTTI::GetParent() const { return m_Parent; }

}  // namespace Quarn
