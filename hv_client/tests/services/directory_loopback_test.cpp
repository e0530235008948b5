// The server directory end to end on this machine: the development directory takes dedicated
// servers' registrations over plain http, the menu's browser lists them through the real lookup,
// and a quick fight picks from what it lists.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devservice/directory_routes.hpp"
#include "hv_client/menu/server_browser.hpp"
#include "hv_client/services/directory_lookup.hpp"
#include "hv_client/services/quick_pick.hpp"
#include "hv_client/tests/loopback_server.hpp"
#include "hv_client/tests/services/loopback_service.hpp"
#include "hv_net/tests/query_responders.hpp"
#include "hv_server/program/server_list.hpp"

namespace hv::client {
namespace services_directory_loopback_test {
namespace {

using namespace std::chrono_literals;
using net::test::QueryResponders;
using net::test::ResponderSpec;

// The development service over plain http with its directory.
struct DevDirectory {
  // Declared before `service` so that it already exists when the constructor hands it to the
  // responder. The tests also read its listings directly to see which registrations arrived.
  std::shared_ptr<devservice::DirectoryState> state = std::make_shared<devservice::DirectoryState>();
  // Null when the service could not start, which is why the constructor checks it and each test
  // asserts it before use. `url()` needs it to be non-null.
  std::unique_ptr<devservice::DevService> service = loopback_kit::start_service(std::nullopt);

  DevDirectory() {
    if (service) service->set_responder(devservice::directory_responder(state));
  }
  std::string url() const { return service->url(); }
};

// Polls as the menu does each frame until the running lookup has been taken.
void poll_until_taken(menu::ServerBrowserState& browser) {
  // Gives the running lookup up to 20 seconds, polled every 2 ms, before the assertion below
  // fails.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (browser.lookup && std::chrono::steady_clock::now() < end) {
    menu::poll_server_lookup(browser, false, std::chrono::steady_clock::now());
    std::this_thread::sleep_for(2ms);
  }
  // A failing gtest assertion in a void helper only leaves the helper, so the calling test still
  // runs its own checks after this.
  ASSERT_FALSE(browser.lookup);
}

TEST(DirectoryLoopback, ARegistrationOverPlainHttpReachesTheBrowserAndADirectoryThatStopsEmptiesIt) {
  QueryResponders responders({ResponderSpec{.pilots = 2, .max_pilots = 6}});
  ASSERT_TRUE(responders.ok());
  DevDirectory dev;
  ASSERT_TRUE(dev.service);
  const server::RegistryClient registrar{"", 5000ms};
  auto ttl = server::register_server(registrar, dev.url() + "/",
                                     server::registration_body(27015, responders.port(0), "Den", "arena"));
  ASSERT_TRUE(ttl) << ttl.error();
  EXPECT_EQ(*ttl, 45u);

  // The directory address is padded with spaces on both sides, and the lookup still reaches the
  // directory, so the browser state tolerates them.
  menu::ServerBrowserState browser = menu::new_server_browser_state(
      fmt::format("  {}  ", dev.url()),
      [](std::string_view base) { return new_directory_lookup(base, DirectoryLookupOptions{.probe_timeout = 1s}); });
  ASSERT_EQ(browser.status.kind, menu::BrowserStatusKind::Idle);
  menu::start_server_lookup(browser, std::chrono::steady_clock::now());
  poll_until_taken(browser);
  ASSERT_EQ(browser.status.kind, menu::BrowserStatusKind::Loaded) << browser.status.text;
  ASSERT_EQ(browser.entries.size(), 1u);
  const BrowserEntry& den = browser.entries[0];
  // Compares every field of the listing as the browser shows it, including the 2 of 6 pilots that
  // the query responder reports rather than anything sent at registration.
  EXPECT_EQ(den.listing, (Listing{"127.0.0.1:27015", "Den", "arena", "0.1.0-alpha.12", 42, responders.port(0), 2, 6}));
  EXPECT_TRUE(den.ping);
  EXPECT_TRUE(den.joinable);

  // The directory stops answering: the next lookup fails with its text and the list goes.
  const std::string gone = dev.url();
  // Destroying the service stops it listening, so the next lookup cannot reach the directory.
  dev.service.reset();
  menu::start_server_lookup(browser, std::chrono::steady_clock::now());
  EXPECT_EQ(browser.status.kind, menu::BrowserStatusKind::Loaded) << "a refresh keeps the list on screen";
  poll_until_taken(browser);
  EXPECT_EQ(browser.status.kind, menu::BrowserStatusKind::Failed);
  EXPECT_TRUE(browser.status.text.starts_with("registry unreachable: ")) << browser.status.text;
  // Besides the failure text, the failed refresh also clears the entries that stayed on screen
  // while it ran.
  EXPECT_TRUE(browser.entries.empty());
}

TEST(DirectoryLoopback, TheDedicatedServerFollowsNoRedirectFromALoopbackDirectory) {
  auto service = loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(service);
  // The registration route answers 302 towards a second route that would accept it with a ttl for
  // any method. A client that followed the redirect would therefore see a success.
  service->set_routes({{"POST", "/v1/servers",
                        devservice::ScriptedAnswer{.status = 302, .headers = {{"Location", "/v1/elsewhere"}}}},
                       {"*", "/v1/elsewhere", devservice::ScriptedAnswer{.status = 200, .body = R"({"ttl_s":9})"}}});
  const server::RegistryClient registrar{"", 5000ms};
  // The base has no trailing slash here, unlike the first test, and the request target below is
  // still /v1/servers.
  auto ttl = server::register_server(registrar, service->url(), "{}");
  EXPECT_FALSE(ttl) << "a redirect is no registration";
  const auto requests = service->requests();
  // Exactly one recorded request proves the redirect target was never asked.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/servers");
}

TEST(DirectoryLoopback, TheDedicatedServerIsListedJoinablePickedAndGoneAfterItsEnd) {
  DevDirectory dev;
  ASSERT_TRUE(dev.service);
  // Another empty server, slower to answer than the real one.
  QueryResponders other({ResponderSpec{.pilots = 0, .max_pilots = 8, .delay = 60ms}});
  ASSERT_TRUE(other.ok());
  const server::RegistryClient registrar{"", 5000ms};
  ASSERT_TRUE(server::register_server(registrar, dev.url(),
                                      server::registration_body(27999, other.port(0), "Other", "arena")));

  // The server is given a configuration fragment naming the directory and registers there by
  // itself at start. For that reason the test waits on the directory's state instead of calling
  // `register_server`.
  testing::LoopbackServer server(
      fmt::format(R"("listing": {{"registry_url": "{}", "name": "Loopback den"}},)", dev.url()));
  const std::string address = server.address();
  ASSERT_FALSE(address.empty()) << server.banner();
  const auto listed = [&] {
    for (const services::Listing& l : dev.state->listings()) {
      if (l.address == address) return true;
    }
    return false;
  };
  // Waits up to 20 seconds, checking every 20 ms, for the server's own registration to land.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!listed() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(listed()) << "the server registered at its start";

  auto lookup = new_directory_lookup(dev.url());
  // An empty optional means the lookup stopped, as the failure message shows; otherwise the result
  // holds either the entries or an error text.
  const std::optional<LookupResult> result = lookup->lookup();
  ASSERT_TRUE(result && *result) << (result ? result->error() : "stopped");
  const std::vector<BrowserEntry>& entries = **result;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].listing.address, address);
  EXPECT_EQ(entries[0].listing.name, "Loopback den");
  EXPECT_EQ(entries[0].listing.max_players, 4);
  EXPECT_TRUE(entries[0].joinable);
  EXPECT_TRUE(entries[0].ping);
  // Given both entries, the quick pick chooses to join the real server rather than the empty one.
  EXPECT_EQ(pick_quick_match_server({}, entries, std::nullopt, true), QuickPick(quick_pick::Join{address}));

  EXPECT_EQ(server.stop(), 0) << server.log();
  // Checked with no wait after `stop` returns, so the server must have removed its listing before
  // it exited.
  EXPECT_FALSE(listed()) << "the server took its listing down";
  // Only the "Other" registration remains.
  EXPECT_EQ(dev.state->listings().size(), 1u);
}

}  // namespace
}  // namespace services_directory_loopback_test
}  // namespace hv::client
