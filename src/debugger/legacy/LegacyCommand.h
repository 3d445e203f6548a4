// One legacy request while it is answered: its envelope, the mirror writer of its answer, and the
// answer's outcome (success or failure message, body). Every command handler takes one.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "debugger/legacy/LegacyMirrors.h"
#include "debugger/legacy/LegacyRequest.h"

namespace ES {

struct LegacyCommand {
  LegacyRequest envelope;
  MirrorWriter writer;
  bool success = true;
  std::string message;
  bool hasBody = false;
  OJson body;

  LegacyCommand(LegacyRequest parsed, MirrorTable& table, const MirrorOptions& options)
      : envelope(std::move(parsed)), writer(table, options) {}

  // The arguments object; an empty one when the request has none.
  const nlohmann::json& Arguments() const {
    static const nlohmann::json kNone = nlohmann::json::object();
    return envelope.hasArguments ? envelope.arguments : kNone;
  }
  bool HasArguments() const { return envelope.hasArguments; }
  void Fail(const std::string& text) {
    success = false;
    message = text;
  }
  void Body(OJson value) {
    hasBody = true;
    body = std::move(value);
  }
};

}  // namespace ES
