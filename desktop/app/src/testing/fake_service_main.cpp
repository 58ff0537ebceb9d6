// larkwell-fake-service: the fake official service and the fake AI providers as a program, for the
// end-to-end specs and for tests that drive the whole program. It prints one line once it serves:
//   {"officialBaseUrl":"https://127.0.0.1:P/","providerOrigin":"https://127.0.0.1:Q",
//    "control":"http://127.0.0.1:R/","caFile":"/path/ca.pem"}
// and runs until SIGTERM, SIGINT or SIGHUP (or, with --exit-on-stdin-close, until its input closes).
// The program under test gets LARKWELL_API_BASE_URL, LARKWELL_TEST_AI_ORIGIN and
// LARKWELL_TEST_CA_FILE from that line. The control server (plain HTTP on 127.0.0.1) plays the
// phone and the services' knobs:
//   POST /confirm {"accountId","loginId"?}     POST /expire {"loginId"?}
//   POST /token-lifetime {"seconds"}            POST /clock {"advanceSeconds"}
//   POST /extraction {"path":"extract"|"extract-batch","task":{...}}
//   POST /refuse-key {"key"}                   POST /sign-out-devices {"accountId"}
//   POST /sync-task {"accountId","task":{...}}  (a task as another client pushed it)
//   POST /sync-families {"steps","repeat","workflow"}  (null: the family is not taken)
//   POST /script {"service":"official"|"providers","path","once","status","body","headers",
//                 "stallBeforeHead","stallAfterBytes","declaredLength"}
//   POST /feedback-reply {"ticketId","body","screenshots"?}  (a developer's reply: {"messageId"})
//   GET /feedback-tickets?accountId=...         (the account's ticket ids)
//   GET /requests?service=official|providers    POST /clear    POST /release    GET /devices

#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "json/writer.h"
#include "platform/termination_signals.h"
#include "testing/fake_official_service.h"
#include "testing/fake_providers.h"

namespace {

using nlohmann::json;
using namespace larkwell::testing;

json request_list(const std::vector<LoggedRequest>& requests) {
  json out = json::array();
  for (const LoggedRequest& r : requests) {
    json headers = json::object();
    for (const auto& [name, value] : r.headers) headers[name] = value;
    out.push_back(json{{"method", r.method},
                       {"target", r.target},
                       {"path", r.path},
                       {"headers", headers},
                       {"body", r.body}});
  }
  return out;
}

void reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(larkwell::json::to_text(body), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  std::string ca_file;
  bool exit_on_stdin_close = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--ca-file" && i + 1 < argc)
      ca_file = argv[++i];
    else if (arg == "--exit-on-stdin-close")
      exit_on_stdin_close = true;
  }
  if (ca_file.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    ca_file =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/larkwell-fake-ca-" + std::to_string(getpid()) + ".pem";
  }

  signal(SIGPIPE, SIG_IGN);

  TestAuthority authority;
  {
    std::ofstream out(ca_file, std::ios::trunc);
    out << authority.pem();
    if (!out) {
      larkwell::log_error("larkwell-fake-service: cannot write " + ca_file);
      return 1;
    }
  }
  FakeOfficialService official(authority);
  FakeProviders providers(authority);

  httplib::Server control;
  auto body_of = [](const httplib::Request& req) {
    try {
      return json::parse(req.body.empty() ? "{}" : req.body);
    } catch (const json::exception&) {
      return json::object();
    }
  };
  control.Post("/confirm", [&](const httplib::Request& req, httplib::Response& res) {
    json b = body_of(req);
    std::optional<std::string> login;
    if (b.contains("loginId") && b["loginId"].is_string()) login = b["loginId"].get<std::string>();
    reply(res, 200, json{{"confirmed", official.confirm_login(b.value("accountId", "account-1"), login)}});
  });
  control.Post("/expire", [&](const httplib::Request& req, httplib::Response& res) {
    json b = body_of(req);
    std::optional<std::string> login;
    if (b.contains("loginId") && b["loginId"].is_string()) login = b["loginId"].get<std::string>();
    reply(res, 200, json{{"expired", official.expire_login(login)}});
  });
  control.Post("/token-lifetime", [&](const httplib::Request& req, httplib::Response& res) {
    official.set_token_lifetime(std::chrono::seconds(body_of(req).value("seconds", 3600)));
    reply(res, 200, json{{"ok", true}});
  });
  control.Post("/clock", [&](const httplib::Request& req, httplib::Response& res) {
    official.advance_clock(std::chrono::seconds(body_of(req).value("advanceSeconds", 0)));
    reply(res, 200, json{{"ok", true}});
  });
  control.Post("/extraction", [&](const httplib::Request& req, httplib::Response& res) {
    json b = body_of(req);
    official.script_extraction(b.value("path", "extract"), b.value("task", json::object()));
    reply(res, 200, json{{"ok", true}});
  });
  control.Post("/refuse-key", [&](const httplib::Request& req, httplib::Response& res) {
    providers.refuse_key(body_of(req).value("key", ""));
    reply(res, 200, json{{"ok", true}});
  });
  control.Post("/sign-out-devices", [&](const httplib::Request& req, httplib::Response& res) {
    reply(res, 200, json{{"signedOut", official.sign_out_devices(body_of(req).value("accountId", ""))}});
  });
  control.Post("/sync-task", [&](const httplib::Request& req, httplib::Response& res) {
    json b = body_of(req);
    official.sync().put_task(b.value("accountId", ""), b.value("task", json::object()));
    reply(res, 200, json{{"ok", true}});
  });
  control.Post("/sync-families", [&](const httplib::Request& req, httplib::Response& res) {
    json b = body_of(req);
    auto version = [&](const char* name) -> std::optional<std::uint32_t> {
      if (!b.contains(name) || !b[name].is_number_unsigned()) return std::nullopt;
      return b[name].get<std::uint32_t>();
    };
    official.sync().set_families({version("steps"), version("repeat"), version("workflow")});
    reply(res, 200, json{{"ok", true}});
  });
  control.Post("/script", [&](const httplib::Request& req, httplib::Response& res) {
    json b = body_of(req);
    ScriptedAnswer answer;
    answer.status = b.value("status", 200);
    answer.body = b.contains("body") && !b["body"].is_string() ? larkwell::json::to_text(b["body"])
                                                               : b.value("body", std::string());
    if (b.contains("headers") && b["headers"].is_object()) {
      for (const auto& [name, value] : b["headers"].items())
        answer.headers.emplace_back(name, value.get<std::string>());
    }
    answer.stall_before_head = b.value("stallBeforeHead", false);
    if (b.contains("stallAfterBytes")) answer.stall_after_bytes = b["stallAfterBytes"].get<std::size_t>();
    if (b.contains("declaredLength")) answer.declared_length = b["declaredLength"].get<std::size_t>();
    LoopbackHttpsServer& server =
        b.value("service", "official") == "providers" ? providers.server() : official.server();
    if (b.value("once", false))
      server.script_once(b.value("path", "/"), answer);
    else
      server.script(b.value("path", "/"), answer);
    reply(res, 200, json{{"ok", true}});
  });
  control.Get("/requests", [&](const httplib::Request& req, httplib::Response& res) {
    LoopbackHttpsServer& server =
        req.get_param_value("service") == "providers" ? providers.server() : official.server();
    reply(res, 200, request_list(server.requests()));
  });
  control.Post("/clear", [&](const httplib::Request&, httplib::Response& res) {
    official.server().clear_log();
    providers.server().clear_log();
    reply(res, 200, json{{"ok", true}});
  });
  control.Post("/release", [&](const httplib::Request&, httplib::Response& res) {
    official.server().release_stalls();
    providers.server().release_stalls();
    reply(res, 200, json{{"ok", true}});
  });
  control.Post("/feedback-reply", [&](const httplib::Request& req, httplib::Response& res) {
    json b = body_of(req);
    std::vector<std::string> screenshots;
    if (b.contains("screenshots") && b["screenshots"].is_array()) {
      for (const json& png : b["screenshots"]) screenshots.push_back(png.get<std::string>());
    }
    auto id = official.feedback().reply(b.value("ticketId", ""), b.value("body", ""), screenshots);
    reply(res, id ? 200 : 404, json{{"messageId", id ? json(*id) : json(nullptr)}});
  });
  control.Get("/feedback-tickets", [&](const httplib::Request& req, httplib::Response& res) {
    reply(res, 200, official.feedback().tickets_of(req.get_param_value("accountId")));
  });
  control.Get("/devices", [&](const httplib::Request&, httplib::Response& res) {
    json out = json::object();
    for (const auto& [id, device] : official.devices()) {
      out[id] =
          json{{"accountId", device.account_id}, {"label", device.label}, {"signedOut", device.signed_out}};
    }
    reply(res, 200, out);
  });
  const int control_port = control.bind_to_any_port("127.0.0.1");
  if (control_port <= 0) {
    larkwell::log_error("larkwell-fake-service: no control port");
    return 1;
  }
  std::atomic<bool> control_ended{false};
  std::thread control_thread([&] {
    control.listen_after_bind();
    control_ended = true;
  });
  // Serving before the line is out: a stop that came before the loop had begun would find nothing
  // to stop, and the loop would then run on for ever.
  while (!control.is_running() && !control_ended) std::this_thread::yield();

  json ready{{"officialBaseUrl", official.base_url()},
             {"providerOrigin", providers.origin()},
             {"control", "http://127.0.0.1:" + std::to_string(control_port) + "/"},
             {"caFile", ca_file}};
  std::cout << larkwell::json::to_text(ready) << std::endl;

  std::thread stdin_watch;
  if (exit_on_stdin_close) {
    stdin_watch = std::thread([] {
      char buffer[256];
      while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
      kill(getpid(), SIGTERM);
    });
    stdin_watch.detach();
  }
  // Blocked since the program started: they wait here for the end.
  (void)larkwell::platform::wait_for_termination_signal();
  control.stop();
  control_thread.join();
  official.server().release_stalls();
  providers.server().release_stalls();
  std::remove(ca_file.c_str());
  return 0;
}
