#pragma once
// The feedback desk of the fake official service: tickets per account with their messages and
// screenshots, replies that a test writes as the developers would, read markers, the unread count,
// and every send it took by request id (a request id seen again is answered as the first time).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/loopback_https.h"

namespace larkwell::testing {

class FakeOfficialService;

class FakeFeedbackDesk {
 public:
  explicit FakeFeedbackDesk(FakeOfficialService& service) : service_(service) {}

  // A developer's reply to the ticket, with screenshots (PNG in Base64) of its own; the new
  // message's id, or none when there is no such ticket.
  std::optional<std::string> reply(const std::string& ticket_id, const std::string& body,
                                   const std::vector<std::string>& screenshots = {});
  // The ids of the account's tickets, oldest first.
  std::vector<std::string> tickets_of(const std::string& account_id) const;
  // How many sends arrived with this request id.
  std::size_t sends_of(const std::string& request_id) const;

  // Requests under "/v1/larkwell/feedback"; none for paths it does not know.
  std::optional<ScriptedAnswer> answer(const LoggedRequest& request);

 private:
  struct Message {
    std::string id;
    std::string sender_type;  // "user" or "admin"
    std::string body;
    std::string created_at;
    std::vector<std::string> attachment_ids;
  };
  struct Ticket {
    std::string account_id;
    std::string ticket_no;
    std::vector<Message> messages;
    std::optional<std::string> read_up_to;  // a message id
  };

  ScriptedAnswer send(const std::string& account, const nlohmann::json& body,
                      const std::optional<std::string>& ticket);
  std::size_t unread_of(const Ticket& ticket) const;
  nlohmann::json ticket_json(const std::string& id, const Ticket& ticket) const;
  std::string stamp();  // under the lock

  FakeOfficialService& service_;
  mutable std::mutex mutex_;
  std::uint64_t counter_ = 0;
  std::vector<std::string> ticket_order_;
  std::map<std::string, Ticket> tickets_;
  std::map<std::string, std::pair<std::string, std::string>> attachments_;  // id: ticket, Base64 PNG
  std::map<std::string, nlohmann::json> receipts_;                          // by request id
  std::map<std::string, std::size_t> sends_;
};

}  // namespace larkwell::testing
