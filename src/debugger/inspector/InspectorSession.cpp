/*
 * Turns the inspector's message channel into plain function calls. Call sends a JSON request,
 * sendResponse stores the answer under its id while the dispatch is still running, and Call then
 * picks it up. Notifications go straight to the listener. Script URLs are translated on the way in
 * and out, so the caller sees only the names scripts were given.
 */
#include "debugger/inspector/InspectorSession.h"

#include "debugger/inspector/InspectorHost.h"

namespace ES {

InspectorSession::InspectorSession(InspectorHost& host, Listener* listener)
    : host_(host), listener_(listener), session_(host.Connect(this)) {}

// Ends the session while the members its last messages may use still exist.
InspectorSession::~InspectorSession() { host_.Disconnect(std::move(session_)); }

nlohmann::json InspectorSession::Call(const std::string& method, const nlohmann::json& params, std::string* error) {
  int id = nextCallId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
  // This session's scripts keep the names they were given; the inspector knows those from files
  // by their URLs.
  if (method == "Debugger.setBreakpointByUrl") {
    // Changes the message's own copy; the caller's params stay as they were.
    nlohmann::json& sent = message["params"];
    if (sent.contains("url") && sent["url"].is_string())
      sent["url"] = host_.Urls().UrlOf(sent["url"].get<std::string>());
    if (sent.contains("urlRegex") && sent["urlRegex"].is_string())
      sent["urlRegex"] = ResourceUrls::UrlRegex(sent["urlRegex"].get<std::string>());
  }
  std::u16string text = Utf8ToUtf16(message.dump());
  // A count and not a flag, since a call that stops in a script can have another Call made during
  // the pause.
  ++callDepth_;
  session_->dispatchProtocolMessage(View(text));
  --callDepth_;
  // Looked up by id, so answers of nested calls do not mix.
  auto found = responses_.find(id);
  if (found == responses_.end()) {
    if (error) *error = "No answer to " + method;
    return nullptr;
  }
  nlohmann::json response = std::move(found->second);
  responses_.erase(found);
  if (response.contains("error")) {
    // *error is written only on failure; success leaves its old content.
    if (error) *error = response["error"].value("message", std::string("Internal error"));
    return nullptr;
  }
  nlohmann::json result = response.value("result", nlohmann::json::object());
  return result;
}

void InspectorSession::sendResponse(int callId, std::unique_ptr<v8_inspector::StringBuffer> message) {
  nlohmann::json response = nlohmann::json::parse(ToUtf8(message->string()), nullptr, false);
  // Stored as an error, so that Call reports it instead of finding no answer.
  if (response.is_discarded()) response = {{"error", {{"message", "Unreadable inspector answer"}}}};
  responses_[callId] = std::move(response);
}

void InspectorSession::sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) {
  // Parsed without exceptions; a notification that is not a JSON object is dropped.
  nlohmann::json notification = nlohmann::json::parse(ToUtf8(message->string()), nullptr, false);
  if (notification.is_discarded() || !notification.is_object()) return;
  std::string method = notification.value("method", std::string());
  nlohmann::json params = notification.value("params", nlohmann::json::object());
  if ((method == "Debugger.scriptParsed" || method == "Debugger.scriptFailedToParse") && params.is_object() &&
      params.contains("url") && params["url"].is_string())
    params["url"] = host_.Urls().NameOf(params["url"].get<std::string>());
  listener_->OnNotification(method, params);
}

}  // namespace ES
