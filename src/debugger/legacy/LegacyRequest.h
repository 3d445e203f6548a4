// A legacy debug request as it arrives (JSON text) and the envelope checks made before dispatch.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ES {

struct LegacyRequest {
  bool parsed = false;      // the text was a JSON value
  std::string parseError;   // the parser's message when it was not
  nlohmann::json seq;       // null when absent
  nlohmann::json type;      // null when absent
  nlohmann::json command;   // null when absent
  std::string commandName;  // command lower-cased, for dispatch
  bool hasArguments = false;
  nlohmann::json arguments;  // an object when hasArguments
  // Containers nested deeper than kMaxRequestDepth were met and left out: the request fails.
  bool tooDeep = false;
};

// The deepest nesting of containers a request may have (the request object is depth 0). Legacy
// requests need a handful of levels; far deeper ones would make every copy of the request recurse
// as deep.
constexpr int kMaxRequestDepth = 64;

LegacyRequest ParseLegacyRequest(const std::string& text);
// The failure message of the envelope checks (type, command, depth), empty when the request may
// be dispatched.
std::string CheckLegacyRequest(const LegacyRequest& request);
// The protocol's truthiness of a JSON value (0, "", false, null are falsy).
bool IsTruthy(const nlohmann::json& value);
// Reads a 32-bit integer given as a number or as decimal text, as requests and the inspector's
// ids give them; false (out unchanged) for anything else or a value out of range.
bool ReadInt(const nlohmann::json& value, int& out);

}  // namespace ES
