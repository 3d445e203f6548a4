// The one message of the node bus on both transports: a JSON object (an "envelope") whose
// members are all texts except "id". README.md in this folder lists the kinds.
#pragma once

#include <string>

namespace HX {

struct Envelope {
  std::string kind;
  std::string node;  // the node addressed
  std::string from;  // the sending node, where answers go
  std::string topic;
  std::string text;
  long long id = -1;  // pairs a connect request with its reply; -1 for none
};

std::string EncodeEnvelope(const Envelope& iEnvelope);
// False, with why in oReason, when iJson is not an envelope of a known kind with the members
// that kind needs.
bool DecodeEnvelope(const std::string& iJson, Envelope& oEnvelope, std::string& oReason);

}  // namespace HX
