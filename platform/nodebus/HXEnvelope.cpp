/*
 * Turns envelopes into JSON text and back. A table states which members a kind must have; the
 * decoder enforces it, and the encoder uses it to decide whether an empty text is written.
 * Decoding parses without exceptions, reads the kind first and then checks the other members
 * against that kind's rule, giving a reason on the first failure.
 */
#include "HXEnvelope.h"

#include <nlohmann/json.hpp>

namespace HX {

namespace {

using Json = nlohmann::json;

// Which members each kind must carry, besides "kind".
struct KindRule {
  const char* kind;
  bool node, from, topic, text, id;
};

// The flags follow the order node, from, topic, text, id. A "subscribe" thus needs the first
// three, and an "error" only its text.
const KindRule kKinds[] = {
    {"connect", true, false, false, false, true},   {"connected", true, false, false, false, true},
    {"error", false, false, false, true, false},    {"subscribe", true, true, true, false, false},
    {"subscribed", true, false, true, false, true}, {"unsubscribe", true, true, true, false, false},
    {"text", true, true, false, true, false},       {"event", true, true, true, true, false},
};

const KindRule* FindKind(const std::string& iKind) {
  for (const KindRule& rule : kKinds)
    if (iKind == rule.kind) return &rule;
  return nullptr;
}

// A missing optional member succeeds and leaves oValue as it was, but a member that is present
// must be a string even when optional.
bool ReadText(const Json& iObject, const char* iName, bool iRequired, std::string& oValue, std::string& oReason) {
  auto member = iObject.find(iName);
  if (member == iObject.end()) {
    if (iRequired) oReason = std::string("no \"") + iName + "\" member";
    return !iRequired;
  }
  if (!member->is_string()) {
    oReason = std::string("\"") + iName + "\" is not a text";
    return false;
  }
  oValue = member->get<std::string>();
  return true;
}

}  // namespace

std::string EncodeEnvelope(const Envelope& iEnvelope) {
  Json object = Json::object();
  object["kind"] = iEnvelope.kind;
  if (!iEnvelope.node.empty()) object["node"] = iEnvelope.node;
  if (!iEnvelope.from.empty()) object["from"] = iEnvelope.from;
  if (!iEnvelope.topic.empty()) object["topic"] = iEnvelope.topic;
  const KindRule* rule = FindKind(iEnvelope.kind);
  // An empty text is still written for kinds that require one, or the receiver would refuse the
  // message for lacking it.
  if (!iEnvelope.text.empty() || (rule && rule->text)) object["text"] = iEnvelope.text;
  if (iEnvelope.id >= 0) object["id"] = iEnvelope.id;
  // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool DecodeEnvelope(const std::string& iJson, Envelope& oEnvelope, std::string& oReason) {
  // Nested values have no place in an envelope: they are skipped while parsing, so no depth of
  // nesting costs more than its bytes.
  Json object = Json::parse(
      iJson,
      [](int depth, Json::parse_event_t event, Json&) {
        // Depth 0 is the outermost value. It is kept even when it is an array, so that the check
        // below can refuse it.
        return depth == 0 || (event != Json::parse_event_t::object_start && event != Json::parse_event_t::array_start);
      },
      false);
  if (object.is_discarded() || !object.is_object()) {
    oReason = "not a JSON object";
    return false;
  }
  if (!ReadText(object, "kind", true, oEnvelope.kind, oReason)) return false;
  const KindRule* rule = FindKind(oEnvelope.kind);
  if (!rule) {
    oReason = "unknown kind \"" + oEnvelope.kind + "\"";
    return false;
  }
  // Members are filled in as they pass, so after a failure oEnvelope may be partly set and should
  // not be used.
  if (!ReadText(object, "node", rule->node, oEnvelope.node, oReason) ||
      !ReadText(object, "from", rule->from, oEnvelope.from, oReason) ||
      !ReadText(object, "topic", rule->topic, oEnvelope.topic, oReason) ||
      !ReadText(object, "text", rule->text, oEnvelope.text, oReason))
    return false;
  auto id = object.find("id");
  if (id != object.end()) {
    // Id 0 is valid. 1.0 is refused, since it parses as a floating-point number.
    if (!id->is_number_integer() || id->get<long long>() < 0) {
      oReason = "\"id\" is not a whole number from 0 up";
      return false;
    }
    oEnvelope.id = id->get<long long>();
  } else if (rule->id) {
    oReason = "no \"id\" member";
    return false;
  }
  return true;
}

}  // namespace HX
