#pragma once
// The headless host's routes, one group per file, installed by the host in the order below (the
// serving route last: it takes every GET that no other route took). A route group needs only the
// server and the host.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/invoke.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace larkwell::platform {

class HeadlessApp;
class Window;

struct Routes {
  httplib::Server& server;
  HeadlessApp& app;
};

// auth.cpp: the server, which serves no other local user, and the token (bearer header, or ?token=
// for an event stream), the host's own address and origin, before any route.
std::unique_ptr<httplib::Server> make_server();
void install_auth(Routes& routes);
// Whether the body of the request this thread is answering went over the largest a request may
// have, and was not read further.
bool body_refused();
// Lets many connections wait to be taken at once, once the server is bound.
void widen_backlog(httplib::Server& server);
// Ends the server's open connections, once it has stopped accepting new ones.
void end_connections(httplib::Server& server);
// The user on this machine who opened the other end of a loopback TCP connection.
std::optional<uid_t> loopback_peer_uid(int sock);
// ipc.cpp: POST /ipc/<command>.
void install_ipc(Routes& routes);
// events.cpp: GET /events.
void install_events(Routes& routes);
// simulation/simulation.cpp: every /host/ route.
void install_simulation(Routes& routes);
// serving.cpp: the embedded files.
void install_serving(Routes& routes);
// Whether an Accept-Encoding header lets a file go out as Brotli: "br", or "*" when br is not
// named, with a quality above 0.
bool accepts_brotli(std::string_view accept_encoding);

// ---- answers, shared by the routes

// JSON text as the body. With the charset named the HTTP library leaves the body as it is: it
// would otherwise Brotli a task list of megabytes at its slowest setting for a page on the same
// machine.
void send_json_text(httplib::Response& res, int status, std::string text);
void send_json(httplib::Response& res, int status, const Json& body);
// The text as a JSON string.
void send_error(httplib::Response& res, int status, const std::string& text);

// The request's body as a JSON object; otherwise nothing, and 400 has been answered.
std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res);
// The window that the body's member "window" names; otherwise nothing, and 404 has been answered.
std::shared_ptr<Window> window_named(HeadlessApp& app, const Json& body, httplib::Response& res);

// The compact text of a value; text that is not UTF-8 is replaced, never refused.
std::string json_text(const Json& value);

}  // namespace larkwell::platform
