/*
 * Keeps the server listed in a registry over HTTP with libcurl. start_server_list starts a thread
 * that POSTs one registration body to the registry's "/v1/servers" address, then again after every
 * interval, sleeping in short steps so a stop request is seen within about 100 ms.
 * stop_server_list sets the shared stop flag, joins that thread, then sends a DELETE naming the
 * game port. Each request builds and frees its own curl handle; only curl's global initialisation
 * is shared, and it runs once, before the thread starts.
 */
#include "hv_server/program/server_list.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>

#include <mutex>

#include <fmt/format.h>

#include "hv_json/fatal.hpp"
#include "hv_json/log.hpp"
#include "hv_json/reader.hpp"
#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"

namespace hv::server {
namespace {

void init_curl_once() {
  static std::once_flag once;
  // call_once runs curl_global_init once per process however many callers arrive; its failure ends
  // the program.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) hv::fatal("curl could not be initialised");
  });
}

struct Answer {
  long status = 0;
  std::string body;
  bool too_large = false;
};

// Returning fewer bytes than curl handed over makes curl abort the transfer, which request then
// reports as too large.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  const size_t n = size * count;
  if (answer->body.size() + n > kRegistryAnswerMax) {
    answer->too_large = true;
    return 0;  // ends the transfer
  }
  answer->body.append(data, n);
  return n;
}

// Takes the DELETE answer and drops it, so curl's default of writing it to standard output never
// applies.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// One request with its own client. `body` set: a JSON POST; else a DELETE whose answer is ignored.
std::expected<Answer, std::string> request(const RegistryClient& client, const std::string& url,
                                           const std::string* body) {
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected("registry unreachable: no HTTP client");
  Answer answer;
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // The directory is spoken to over HTTPS with its certificate checked; only a directory on this
  // machine may use plain http, and then never through a proxy. An http address elsewhere is
  // refused by curl before anything is sent. No redirect is ever followed.
  const bool plain = registry_allows_plain_http(url);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (plain) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!client.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, client.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.timeout.count()));
  // request runs on the registration thread, and without this libcurl may use signals for its
  // time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, fmt::format("hv_server/{}", kServerVersion).c_str());
  if (body) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl does not copy the POST data; body is held by the caller until curl_easy_perform
    // returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  }
  const CURLcode code = curl_easy_perform(curl);
  // The status stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Checked before the curl code, because the aborted transfer also ends with a curl write error.
  if (answer.too_large) return std::unexpected("registry answer too large");
  if (code != CURLE_OK) {
    return std::unexpected(fmt::format("registry unreachable: {}", error[0] ? error : curl_easy_strerror(code)));
  }
  // Only 400 and above fail; a 3xx is not followed and passes as an answer.
  if (answer.status >= 400) return std::unexpected(fmt::format("registry answered {}", answer.status));
  return answer;
}

}  // namespace

bool registry_allows_plain_http(std::string_view registry_url) {
  // Read the way curl will read it, so that the host judged is the host reached.
  CURLU* url = curl_url();
  if (url == nullptr) return false;
  const std::string text(registry_url);
  char* scheme = nullptr;
  char* host = nullptr;
  bool local = false;
  if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && std::string_view(scheme) == "http") {
    std::string_view h(host);
    // curl gives an IPv6 host in brackets, which inet_pton would not accept.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    const std::string name(h);
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) {
      local = (ntohl(v4.s_addr) >> 24) == 127;
    } else if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
      local = IN6_IS_ADDR_LOOPBACK(&v6);
    } else {
      local = name.size() == 9 && ::strncasecmp(name.c_str(), "localhost", 9) == 0;
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(url);
  return local;
}

std::string registry_servers_url(std::string_view registry_url) {
  while (registry_url.ends_with('/')) registry_url.remove_suffix(1);
  return fmt::format("{}/v1/servers", registry_url);
}

std::string registration_body(std::uint16_t port, std::uint16_t query_port, std::string_view name,
                              std::string_view map) {
  // fmt needs doubled braces for literal ones; name, map and version go through append_json_string
  // so they are escaped.
  std::string out = fmt::format(R"({{"port":{},"query_port":{},"name":)", port, query_port);
  hv::json::append_json_string(out, name);
  out += ",\"map\":";
  hv::json::append_json_string(out, map);
  out += ",\"version\":";
  hv::json::append_json_string(out, kServerVersion);
  out += '}';
  return out;
}

std::expected<std::uint64_t, std::string> register_server(const RegistryClient& client, std::string_view registry_url,
                                                          std::string_view body) {
  const std::string text(body);
  auto answer = request(client, registry_servers_url(registry_url), &text);
  if (!answer) return std::unexpected(answer.error());
  hv::json::Parser parser(answer->body);
  hv::json::Value doc;
  // The answer must be exactly one JSON document with nothing after it; an empty body fails here.
  if (!hv::json::Value::read(parser, doc) || !parser.end_document()) {
    return std::unexpected(fmt::format("registry answer is not JSON: {}", parser.error()));
  }
  // 45 seconds stands unless the answer holds a ttl_s that reads as an unsigned 64-bit number.
  std::uint64_t ttl_s = 45;
  if (const auto* ttl = doc.find("ttl_s")) {
    const auto number = ttl->as_number();
    if (number && number->kind == hv::json::Number::Kind::U64) ttl_s = number->u;
  }
  return ttl_s;
}

std::expected<void, std::string> deregister_server(const RegistryClient& client, std::string_view registry_url,
                                                   std::uint16_t port) {
  auto answer = request(client, fmt::format("{}?port={}", registry_servers_url(registry_url), port), nullptr);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

void log_to_stderr(std::string_view line) { hv::log_line(line); }

// Registers at once, then after every interval; failing keeps the last outcome, so a run of
// failures logs one line and the recovery one more.
void server_list_loop(const RegistryClient& client, std::string registry_url, std::string body,
                      std::chrono::milliseconds interval, std::shared_ptr<std::atomic<bool>> stop,
                      ServerListLog log) {
  constexpr std::chrono::milliseconds kStep{100};
  bool failing = false;
  while (!stop->load(std::memory_order_relaxed)) {
    auto result = register_server(client, registry_url, body);
    if (!result && !failing) {
      log(fmt::format("server list: {} (play is unaffected; will keep trying)", result.error()));
    } else if (result && failing) {
      log("server list: listed again");
    }
    failing = !result;
    // The last step is shortened: an interval of 250 ms sleeps 100, 100 and 50.
    for (std::chrono::milliseconds waited{0}; waited < interval; waited += kStep) {
      if (stop->load(std::memory_order_relaxed)) break;
      std::this_thread::sleep_for(std::min(kStep, interval - waited));
    }
  }
}

ServerListHandle start_server_list(const ListingConfig& listing, std::uint16_t port, std::uint16_t query_port,
                                   std::string_view map, std::chrono::milliseconds interval, RegistryClient client,
                                   ServerListLog log) {
  init_curl_once();  // before the thread: global initialisation is not thread-safe
  ServerListHandle handle;
  // The handle keeps its own copies of what the DELETE needs after the thread has ended.
  handle.client = client;
  handle.registry_url = listing.registry_url;
  handle.port = port;
  handle.stop = std::make_shared<std::atomic<bool>>(false);
  handle.log = log;
  // std::thread throws std::system_error when it cannot start a thread.
  try {
    handle.thread = std::thread(server_list_loop, client, listing.registry_url,
                                registration_body(port, query_port, listing.name, map), interval, handle.stop, log);
  } catch (const std::system_error& e) {
    hv::fatal(fmt::format("server list: the registration thread could not be started: {}", e.what()));
  }
  return handle;
}

void stop_server_list(ServerListHandle& handle) {
  handle.stop->store(true, std::memory_order_relaxed);
  if (handle.thread.joinable()) handle.thread.join();
  // The DELETE is sent only after the join, so no registration still in flight can list the server
  // again after it.
  auto result = deregister_server(handle.client, handle.registry_url, handle.port);
  if (!result) {
    handle.log(fmt::format("server list: could not deregister ({}); the listing will expire on its own",
                           result.error()));
  }
}

}  // namespace hv::server
