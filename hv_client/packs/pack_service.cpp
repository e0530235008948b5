/*
 * Implements PackSource over HTTPS with two agents. The link agent posts a pack name to the link
 * service and turns the JSON answer into an https download address or a PackError. The store agent
 * fetches that address and streams the body to the caller's PackWriter, one buffer at a time.
 * Answer statuses and transport failures are mapped to codes from net::errors. Only a short,
 * code-like "error" member from the link service is quoted in the detail text. The class keeps no
 * state between calls beyond its agents.
 */
#include "hv_client/packs/pack_service.hpp"

#include <array>
#include <chrono>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "hv_json/utf8.hpp"
#include "hv_json/value.hpp"
#include "hv_json/writer.hpp"

namespace hv::client {

namespace {

namespace errs = net::errors;

// download_pack allocates one buffer of this size and reuses it for every read.
constexpr std::size_t kDownloadReadBytes = 64 * 1024;

// An "error" member worth quoting to the player: a short lower-case code, nothing a store could use
// to put arbitrary text on the screen.
bool is_quotable_error_code(std::string_view code) {
  // For example, "no_such_pack" passes, while "Bad Code" fails on the capital letter and the
  // space. Any code longer than 40 characters fails.
  if (code.empty() || code.size() > 40) return false;
  for (const char c : code) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

class HttpPackSource final : public PackSource {
 public:
  // The link agent allows 10 s, follows no redirect and caps the answer at kPackLinkAnswerCap. The
  // store agent allows 1800 s and follows up to five redirects. Both refuse plain http and share
  // the optional certificate authority file.
  HttpPackSource(std::string base, const PackServiceOptions& options)
      : base_(std::move(base)),
        link_agent_({.timeout = std::chrono::seconds(10),
                     .max_redirects = 0,
                     .body_cap = kPackLinkAnswerCap,
                     .plain_http = PlainHttp::Never,
                     .ca_file = options.ca_file}),
        // The size guard of the download is the manifest's own; the agent sets no cap of its own.
        store_agent_({.timeout = std::chrono::seconds(1800),
                      .max_redirects = 5,
                      .body_cap = std::numeric_limits<std::uint64_t>::max(),
                      .plain_http = PlainHttp::Never,
                      .ca_file = options.ca_file}) {}

  std::expected<std::string, PackError> request_pack_link(std::string_view name) override {
    // The name must be valid UTF-8 before it goes into the JSON body. Otherwise the call fails as
    // internal and nothing is sent.
    if (!is_valid_utf8(name)) return std::unexpected(pack_error(errs::internal, "request body"));
    json::Writer w(false);
    w.begin_object();
    w.key("object");
    w.string(name);
    w.end_object();
    HttpRequest request{"POST", base_ + "/v1/pack-url", {{"Content-Type", "application/json"}}, w.take()};
    auto answer = link_agent_.send(request);
    if (!answer) {
      // The agent refusing to build the request is taken to mean the base address is unusable, and
      // this is reported as pack_no_issuer.
      if (answer.error().kind == HttpFailure::InvalidRequest)
        return std::unexpected(pack_error(errs::pack_no_issuer, "issuer address"));
      return std::unexpected(pack_transport_error(answer.error()));
    }
    const long status = answer->status();
    // The body is read even for a non-200 answer, so that its "error" member can be quoted. If the
    // read fails, only the status is reported, as pack_interrupted.
    auto body = answer->read_all();
    if (!body) return std::unexpected(pack_error(errs::pack_interrupted, fmt::format("HTTP {}", status)));
    json::Value doc;
    // A body that does not parse leaves doc as a default value. Then url and error are both null,
    // so a 200 answer becomes pack_no_link and any other status reports only "HTTP n".
    if (auto parsed = json::parse_value(*body)) doc = std::move(*parsed);
    const json::Value* url = doc.as_object() ? doc.find("url") : nullptr;
    const json::Value* error = doc.as_object() ? doc.find("error") : nullptr;
    if (status == 200) {
      const auto text = url ? url->as_string() : std::nullopt;
      if (!text || text->size() < 8 || !text->starts_with("https://")) return std::unexpected(pack_error(errs::pack_no_link));
      return std::string(*text);
    }
    std::string detail = fmt::format("HTTP {}", status);
    // For example, status 404 with {"error":"no_such_pack"} gives "HTTP 404 no_such_pack". An
    // unquotable code leaves just "HTTP 404".
    if (const auto code = error ? error->as_string() : std::nullopt; code && is_quotable_error_code(*code)) {
      detail += ' ';
      detail += *code;
    }
    // Statuses 400, 404 and 5xx get their own codes, and every other status, including 3xx,
    // becomes pack_http.
    if (status == 400) return std::unexpected(pack_error(errs::pack_request_refused, std::move(detail)));
    if (status == 404) return std::unexpected(pack_error(errs::pack_unknown, std::move(detail)));
    if (status >= 500 && status <= 599) return std::unexpected(pack_error(errs::pack_server_error, std::move(detail)));
    return std::unexpected(pack_error(errs::pack_http, std::move(detail)));
  }

  std::expected<void, PackError> download_pack(std::string_view address, const PackWriter& writer,
                                               const std::atomic<bool>* cancel) override {
    // The cancel flag travels with the request, so the agent can stop during the transfer. A null
    // pointer means no cancelling.
    HttpRequest request{"GET", std::string(address), {}, std::nullopt, cancel};
    auto answer = store_agent_.send(request);
    if (!answer) return std::unexpected(pack_transport_error(answer.error()));
    const long status = answer->status();
    if (status != 200) {
      // A refused answer's body is abandoned unread. Statuses 401 and 403 mean the link itself was
      // refused.
      answer->abandon();
      const std::string detail = fmt::format("HTTP {}", status);
      if (status == 401 || status == 403) return std::unexpected(pack_error(errs::pack_link_refused, detail));
      if (status == 404) return std::unexpected(pack_error(errs::pack_missing, detail));
      return std::unexpected(pack_error(errs::pack_http, detail));
    }
    std::vector<char> buffer(kDownloadReadBytes, '\0');
    while (true) {
      // Each read fills up to the whole buffer, and a read of 0 bytes marks the end of the body,
      // which is success. Any failed read abandons the answer and maps the failure kind to an
      // error code.
      const auto n = answer->read(buffer);
      if (!n) {
        answer->abandon();
        switch (n.error().kind) {
          case HttpFailure::Cancelled: return std::unexpected(pack_error(errs::pack_interrupted, "cancelled"));
          case HttpFailure::Timeout: return std::unexpected(pack_error(errs::pack_timeout));
          default: return std::unexpected(pack_error(errs::pack_interrupted));
        }
      }
      if (*n == 0) return {};
      // The writer sees each chunk in arrival order. Anything it returns stops the download and
      // becomes the error through pack_write_error.
      if (const auto refused = writer(std::span<const char>(buffer.data(), *n))) {
        answer->abandon();
        return std::unexpected(pack_write_error(*refused));
      }
    }
  }

 private:
  std::string base_;
  HttpAgent link_agent_;
  HttpAgent store_agent_;
};

}  // namespace

// This serves both agents. InvalidRequest and TooLarge leave the switch and become the internal
// error below.
PackError pack_transport_error(const HttpError& failure) {
  switch (failure.kind) {
    case HttpFailure::Broken: return pack_error(errs::pack_no_network, "network error");
    case HttpFailure::Timeout: return pack_error(errs::pack_timeout);
    case HttpFailure::Connect:
      // curl names a failed look-up of the host ("Could not resolve host: ...").
      if (failure.detail.find("resolve") != std::string::npos) return pack_error(errs::pack_no_network, "name lookup failed");
      return pack_error(errs::pack_no_network, "connection failed");
    case HttpFailure::Tls: return pack_error(errs::pack_tls);
    case HttpFailure::Cancelled: return pack_error(errs::pack_interrupted, "cancelled");
    case HttpFailure::InvalidRequest:
    case HttpFailure::TooLarge: break;
  }
  return pack_error(errs::internal, "request could not be made");
}

std::shared_ptr<PackSource> new_http_pack_source(std::string base, PackServiceOptions options) {
  return std::make_shared<HttpPackSource>(std::move(base), options);
}

}  // namespace hv::client
