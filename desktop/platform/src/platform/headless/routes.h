#pragma once
// The headless host's routes, one group per file, installed by the host in the order below (the
// serving route last: it takes every GET that no other route took). A route group needs only the
// server and the host.

#include <netinet/in.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/context.h"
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

// connections.cpp: the server, which serves no other local user, reads each request's head whole
// and bounded and each body within what its command takes (`limit_of`, by the command's name;
// the empty name for every request that is no command).
std::unique_ptr<httplib::Server> make_server(std::function<BodyLimit(std::string_view command)> limit_of);
// Lets many connections wait to be taken at once, once the server is bound.
void widen_backlog(httplib::Server& server);
// Takes connections in until stop_accepting(), then waits for every one of them to end.
void accept_until_stopped(httplib::Server& server);
void stop_accepting(httplib::Server& server);
// Ends the server's open connections, once it has stopped accepting new ones.
void end_connections(httplib::Server& server);
// For the routes, about the request this thread is answering: the text that refuses its body
// when it is larger than its command takes (announced so, or found so while it was read).
std::optional<std::string> refused_body_text();
// The text that refuses its body when it broke the chunked coding as it was read.
std::optional<std::string> malformed_body_text();
// It carried the token: its connection keeps its place however many others wait.
void trust_connection();
// Its connection's socket, -1 on any other thread.
int serving_socket();

// auth.cpp: the token (bearer header, or ?token= for an event stream), the host's own address and
// origin, before any route.
void install_auth(Routes& routes);
// The user on this machine who opened the other end of a loopback TCP connection; `lookup` is a
// socket of open_peer_lookup(), kept for many look-ups (or -1).
std::optional<uid_t> loopback_peer_uid(int sock);
std::optional<uid_t> loopback_peer_uid(int sock, int lookup);
// The same for the two ends' addresses: this end's (`mine`) and the peer's.
std::optional<uid_t> loopback_peer_uid(int sock, const sockaddr_in& mine, const sockaddr_in& theirs,
                                       int lookup);
int open_peer_lookup();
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
