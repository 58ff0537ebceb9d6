#include "testing/fake_feedback_desk.h"

#include <ctime>

#include "base/clock.h"
#include "base/uuid.h"
#include "testing/fake_official_service.h"

namespace larkwell::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kFeedbackPath = "/v1/larkwell/feedback";

std::vector<std::string> segments_of(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    out.emplace_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::optional<std::string> canonical_uuid(const std::string& text) {
  auto bytes = parse_uuid(text);
  if (!bytes) return std::nullopt;
  return format_uuid(*bytes);
}

}  // namespace

std::string FakeFeedbackDesk::stamp() {
  const std::time_t t =
      std::chrono::system_clock::to_time_t(wall_now()) + static_cast<std::time_t>(++counter_);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::optional<std::string> FakeFeedbackDesk::reply(const std::string& ticket_id, const std::string& body,
                                                   const std::vector<std::string>& screenshots) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto ticket = tickets_.find(ticket_id);
  if (ticket == tickets_.end()) return std::nullopt;
  Message message{new_uuid_v4(), "admin", body, stamp(), {}};
  for (const std::string& png : screenshots) {
    const std::string id = "att-" + std::to_string(++counter_) + "-admin";
    attachments_[id] = {ticket_id, png};
    message.attachment_ids.push_back(id);
  }
  ticket->second.messages.push_back(message);
  return message.id;
}

std::vector<std::string> FakeFeedbackDesk::tickets_of(const std::string& account_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const std::string& id : ticket_order_) {
    if (tickets_.at(id).account_id == account_id) out.push_back(id);
  }
  return out;
}

std::size_t FakeFeedbackDesk::sends_of(const std::string& request_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sends_.find(request_id);
  return it == sends_.end() ? 0 : it->second;
}

std::size_t FakeFeedbackDesk::unread_of(const Ticket& ticket) const {
  std::size_t unread = 0;
  for (const Message& message : ticket.messages) {
    if (ticket.read_up_to && message.id == *ticket.read_up_to)
      unread = 0;
    else if (message.sender_type == "admin")
      ++unread;
  }
  return unread;
}

json FakeFeedbackDesk::ticket_json(const std::string& id, const Ticket& ticket) const {
  json messages = json::array();
  for (const Message& m : ticket.messages) {
    json attachments = json::array();
    for (const std::string& a : m.attachment_ids) attachments.push_back(json{{"id", a}});
    messages.push_back(json{{"id", m.id},
                            {"senderType", m.sender_type},
                            {"body", m.body},
                            {"createdAt", m.created_at},
                            {"attachments", attachments}});
  }
  return json{
      {"id", id},
      {"ticketNo", ticket.ticket_no},
      {"status", "open"},
      {"unreadCount", unread_of(ticket)},
      {"lastMessageAt", ticket.messages.empty() ? json(nullptr) : json(ticket.messages.back().created_at)},
      {"messages", messages}};
}

ScriptedAnswer FakeFeedbackDesk::send(const std::string& account, const json& body,
                                      const std::optional<std::string>& ticket_id) {
  if (!body.is_object() || !body.contains("requestId") || !body["requestId"].is_string() ||
      !body.contains("message")) {
    return refuse(400, "invalid_input");
  }
  const std::string request_id = body["requestId"].get<std::string>();
  std::lock_guard<std::mutex> lock(mutex_);
  ++sends_[request_id];
  // A request id seen again is the same submission: the same receipt, nothing stored twice.
  if (auto known = receipts_.find(request_id); known != receipts_.end())
    return json_answer(200, known->second);
  std::string id;
  if (ticket_id) {
    auto found = tickets_.find(*ticket_id);
    if (found == tickets_.end() || found->second.account_id != account) return refuse(404, "not_found");
    id = *ticket_id;
  } else {
    id = "ticket-" + std::to_string(++counter_) + "-fake";
    tickets_[id] = Ticket{account, "FB-" + std::to_string(1000 + counter_), {}, std::nullopt};
    ticket_order_.push_back(id);
  }
  Message message{new_uuid_v4(),
                  "user",
                  body["message"].is_string() ? body["message"].get<std::string>() : "",
                  stamp(),
                  {}};
  if (body.contains("attachments") && body["attachments"].is_array()) {
    for (const json& a : body["attachments"]) {
      const std::string attachment = "att-" + std::to_string(++counter_) + "-user";
      attachments_[attachment] = {id, a.value("dataBase64", std::string())};
      message.attachment_ids.push_back(attachment);
    }
  }
  tickets_[id].messages.push_back(message);
  json receipt{{"ok", true}, {"ticketId", id}, {"ticketNo", tickets_[id].ticket_no}};
  receipts_[request_id] = receipt;
  return json_answer(200, receipt);
}

std::optional<ScriptedAnswer> FakeFeedbackDesk::answer(const LoggedRequest& request) {
  if (!request.path.starts_with(kFeedbackPath)) return std::nullopt;
  std::optional<std::string> account = service_.authorised(request);
  if (!account) return refuse(401, "session_invalid");
  json body;
  if (request.method == "POST") {
    try {
      body = json::parse(request.body);
    } catch (const json::exception&) {
      return refuse(400, "invalid_input");
    }
  }
  const std::vector<std::string> parts =
      segments_of(std::string_view(request.path).substr(kFeedbackPath.size()));
  // parts[0] is empty: the path went on with "/" or ended.
  if (request.path == kFeedbackPath && request.method == "POST") return send(*account, body, std::nullopt);
  if (parts.size() == 2 && parts[1] == "unread-count" && request.method == "GET") {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t unread = 0;
    const Message* latest = nullptr;
    for (const std::string& id : ticket_order_) {
      const Ticket& ticket = tickets_.at(id);
      if (ticket.account_id != *account) continue;
      unread += unread_of(ticket);
      bool after_marker = !ticket.read_up_to;
      for (const Message& m : ticket.messages) {
        if (ticket.read_up_to && m.id == *ticket.read_up_to)
          after_marker = true;
        else if (after_marker && m.sender_type == "admin" && (!latest || m.created_at >= latest->created_at))
          latest = &m;
      }
    }
    return json_answer(200, json{{"unreadCount", unread},
                                 {"latestUnreadMessageId", latest ? json(latest->id) : json(nullptr)},
                                 {"latestReplyAt", latest ? json(latest->created_at) : json(nullptr)}});
  }
  if (parts.size() < 2 || parts[1] != "tickets") return refuse(404, "not_found");
  if (parts.size() == 4 && parts[3] == "messages" && request.method == "POST")
    return send(*account, body, parts[2]);
  std::lock_guard<std::mutex> lock(mutex_);
  if (parts.size() == 2 && request.method == "GET") {
    json list = json::array();
    for (const std::string& id : ticket_order_) {
      const Ticket& ticket = tickets_.at(id);
      if (ticket.account_id == *account) list.push_back(json{{"id", id}, {"ticketNo", ticket.ticket_no}});
    }
    return json_answer(200, list);
  }
  auto ticket = tickets_.find(parts.size() > 2 ? parts[2] : std::string());
  if (ticket == tickets_.end() || ticket->second.account_id != *account) return refuse(404, "not_found");
  if (parts.size() == 3 && request.method == "GET")
    return json_answer(200, ticket_json(ticket->first, ticket->second));
  if (parts.size() == 4 && parts[3] == "read" && request.method == "POST") {
    std::optional<std::string> message =
        body.is_object() && body.contains("messageId") && body["messageId"].is_string()
            ? canonical_uuid(body["messageId"].get<std::string>())
            : std::nullopt;
    if (!message) return refuse(400, "invalid_input");
    ticket->second.read_up_to = *message;
    return json_answer(200, json{{"ok", true}});
  }
  if (parts.size() == 5 && parts[3] == "attachments" && request.method == "GET") {
    auto attachment = attachments_.find(parts[4]);
    if (attachment == attachments_.end() || attachment->second.first != ticket->first)
      return refuse(404, "not_found");
    return json_answer(200, json{{"mimeType", "image/png"}, {"dataBase64", attachment->second.second}});
  }
  return refuse(404, "not_found");
}

}  // namespace larkwell::testing
