/*
 * Turns the JSON text of one legacy request into a LegacyRequest and decides whether its envelope
 * allows dispatch. ParseLegacyRequest comes first and records what it finds, reporting only a
 * syntax error itself; CheckLegacyRequest then reads that result and returns the first envelope
 * failure. ReadInt and IsTruthy hold the protocol's lenient rules for single values. No state
 * outlives a call.
 */
#include "debugger/legacy/LegacyRequest.h"

#include <cctype>
#include <climits>
#include <exception>

namespace ES {

bool IsTruthy(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return false;
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return value.get<long long>() != 0;
    case nlohmann::json::value_t::number_unsigned:
      return value.get<unsigned long long>() != 0;
    case nlohmann::json::value_t::number_float: {
      double number = value.get<double>();
      // NaN is the one number unequal to itself, so it counts as falsy, like 0.
      return number == number && number != 0;
    }
    case nlohmann::json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    default:
      return true;
  }
}

bool ReadInt(const nlohmann::json& value, int& out) {
  if (value.is_number_integer() || value.is_number_unsigned()) {
    long long number = value.get<long long>();
    if (number < INT32_MIN || number > INT32_MAX) return false;
    out = static_cast<int>(number);
    return true;
  }
  if (value.is_number_float()) {
    double number = value.get<double>();
    // The range test is negated so that NaN, which fails both comparisons, is refused too. The
    // cast then drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (!(number >= INT32_MIN && number <= INT32_MAX)) return false;
    out = static_cast<int>(number);
    return true;
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // Ten characters are enough for 2147483647 and too few to overflow stoll.
    if (text.empty() || text.size() > 10) return false;
    size_t used = 0;
    try {
      long long number = std::stoll(text, &used);
      // stoll stops at the first character it cannot use: "12px" leaves used at 2 of 4 and is
      // refused.
      if (used != text.size() || number < INT32_MIN || number > INT32_MAX) return false;
      out = static_cast<int>(number);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

LegacyRequest ParseLegacyRequest(const std::string& text) {
  LegacyRequest request;
  nlohmann::json value;
  bool tooDeep = false;
  // Containers past the bound are left out as they are read: the parsed value is never deeper.
  nlohmann::json::parser_callback_t bound = [&tooDeep](int depth, nlohmann::json::parse_event_t event,
                                                       nlohmann::json&) {
    // The request object has depth 0, so a container at depth 63 is kept and one at 64 dropped.
    // Parsing goes on, so the fields around it are still read.
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= kMaxRequestDepth) {
      tooDeep = true;
      return false;
    }
    return true;
  };
  try {
    value = nlohmann::json::parse(text, bound);
  } catch (const nlohmann::json::exception& error) {
    request.parseError = std::string("SyntaxError: ") + error.what();
    return request;
  }
  request.parsed = true;
  request.tooDeep = tooDeep;
  // A bare value such as 5 counts as parsed, but its type stays null and CheckLegacyRequest
  // refuses it.
  if (!value.is_object()) return request;
  if (value.contains("seq")) request.seq = value["seq"];
  if (value.contains("type")) request.type = value["type"];
  if (value.contains("command")) request.command = value["command"];
  if (request.command.is_string()) {
    request.commandName = request.command.get<std::string>();
    for (char& c : request.commandName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  auto arguments = value.find("arguments");
  if (arguments != value.end() && arguments->is_object()) {
    request.hasArguments = true;
    request.arguments = *arguments;
  }
  return request;
}

std::string CheckLegacyRequest(const LegacyRequest& request) {
  if (!IsTruthy(request.type)) return "Error: Debugger: Type not specified";
  if (request.type != "request") {
    // dump() would put quotes around a string, so it serves only the other kinds of value.
    std::string type = request.type.is_string() ? request.type.get<std::string>() : request.type.dump();
    return "Error: Debugger: Illegal type '" + type + "' in request";
  }
  if (!IsTruthy(request.command)) return "Error: Debugger: Command not specified";
  if (request.tooDeep) return "Error: Debugger: Request nested too deeply";
  return std::string();
}

}  // namespace ES
