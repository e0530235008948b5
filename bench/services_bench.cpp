// The online services' HTTP path against the development service over loopback TLS (certificates
// made at start with the openssl program, as the tests make them):
//   - one match-service request (GET, 2xx, body read) over a connection kept from the call before:
//     the goal is 1 ms or less;
//   - a large body streamed through the agent in pieces: the goal is 200 MB/s or more, with the
//     heap growing by less than 2 MiB while it streams (the counter `heap_growth_bytes`, sampled
//     through the whole stream, from glibc's accounting of every allocated byte, curl's and
//     OpenSSL's included).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <array>
#include <cstdio>
#include <memory>

#include "devservice/dev_service.hpp"
#include "hv_client/services/http_agent.hpp"
#include "hv_client/services/http_match_service.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace {

using hv::devservice::ScriptedAnswer;

struct Loopback {
  hv::server::test::ScratchDir dir;
  std::optional<hv::server::test::TestCertificates> certs;
  std::unique_ptr<hv::devservice::DevService> service;
};

Loopback& loopback() {
  static Loopback* l = [] {
    auto* out = new Loopback;
    out->certs = hv::server::test::make_test_certificates(out->dir);
    if (!out->certs) return out;
    hv::devservice::DevServiceOptions options;
    options.cert_file = out->certs->server_cert;
    options.key_file = out->certs->server_key;
    options.max_recorded = 16;
    auto started = hv::devservice::DevService::start(options);
    if (started) out->service = std::move(*started);
    return out;
  }();
  return *l;
}

std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_ServiceRequestOverAKeptConnection(benchmark::State& state) {
  Loopback& l = loopback();
  if (!l.service) {
    state.SkipWithError("no loopback service (is openssl installed?)");
    return;
  }
  l.service->answer_all(ScriptedAnswer{.headers = {{"Content-Type", "application/json"}},
                                       .body = R"({"maps":["arena","duel"],"max_players":16})"});
  auto service = hv::client::new_http_match_service(l.service->url("/api"), "bench", {.ca_file = l.certs->ca_cert});
  const auto call = [&] {
    auto reply = hv::client::service_request(*service, service->agent(), "GET", "/v1/options", std::nullopt, {});
    if (!reply) return false;
    auto body = hv::client::read_reply_body(*reply);
    benchmark::DoNotOptimize(body);
    return body.has_value();
  };
  if (!call()) {
    state.SkipWithError("the first call failed");
    return;
  }
  const std::uint64_t connections = l.service->connections_accepted();
  for (auto _ : state) {
    if (!call()) {
      state.SkipWithError("a call failed");
      return;
    }
  }
  state.counters["new_connections"] = static_cast<double>(l.service->connections_accepted() - connections);
}
BENCHMARK(BM_ServiceRequestOverAKeptConnection)->Unit(benchmark::kMicrosecond);

void BM_StreamALargeBody(benchmark::State& state) {
  Loopback& l = loopback();
  if (!l.service) {
    state.SkipWithError("no loopback service (is openssl installed?)");
    return;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) << 20;
  l.service->answer_all(ScriptedAnswer{.generated_bytes = size});
  hv::client::HttpAgent agent({.timeout = std::chrono::minutes(2), .body_cap = size, .ca_file = l.certs->ca_cert});
  std::array<char, 256 * 1024> buffer;
  std::size_t growth = 0;
  std::uint64_t total = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    auto answer = agent.send(hv::client::HttpRequest{"GET", l.service->url("/pack"), {}, std::nullopt});
    if (!answer) {
      state.SkipWithError("the call failed");
      return;
    }
    std::uint64_t got = 0;
    for (std::uint64_t reads = 0;; ++reads) {
      const auto n = answer->read(buffer);
      if (!n) {
        state.SkipWithError("the body broke off");
        return;
      }
      if (*n == 0) break;
      got += *n;
      if (reads % 16 == 0) {
        const std::size_t now = heap_in_use();
        if (now > before) growth = std::max(growth, now - before);
      }
    }
    if (got != size) {
      state.SkipWithError("the body was short");
      return;
    }
    total += got;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["heap_growth_bytes"] = static_cast<double>(growth);
}
BENCHMARK(BM_StreamALargeBody)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
