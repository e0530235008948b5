// The clients the menus and the joins really run with: the match-service factory and the service
// built from the settings file, and the news source's one GET, against the development service on
// loopback over plain HTTP.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hv_client/menu/news_feed.hpp"
#include "hv_client/profile/settings.hpp"
#include "hv_client/services/http_match_service.hpp"
#include "hv_client/services/match_service.hpp"
#include "hv_client/session/network_match.hpp"
#include "hv_client/tests/services/loopback_service.hpp"

namespace hv::client {
namespace services_menu_service_clients_test {
namespace {

const HttpMatchService* as_http(const std::shared_ptr<MatchService>& service) {
  return dynamic_cast<const HttpMatchService*>(service.get());
}

TEST(MenuServiceClients, TheFactoryAndTheSettingsBuildTheHttpClientOnlyForAcceptedAddresses) {
  struct Case {
    std::string url;
    std::string client_id;
    std::optional<std::string> forced;
    std::optional<std::string> want_base;  // none: no service at all
    std::string want_id;
  };
  const std::vector<Case> cases = {
      {"https://match.example.org/api/", "cid-1", {}, "https://match.example.org/api", "cid-1"},
      {"http://127.0.0.1:9/", "", {}, "http://127.0.0.1:9", "dial"},
      {"http://127.0.0.1:9", "cid-2", "join-ref", "http://127.0.0.1:9", "join-ref"},
      // No address set: no service, not a built-in one; an insecure far address is refused.
      {"", "cid-3", {}, {}, ""},
      {"", "", "join-ref", {}, ""},
      {"http://match.example.org", "cid-4", {}, {}, ""},
      {"ftp://127.0.0.1/", "cid-5", {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ClientSettings settings;
    settings.match_service_url = c.url;
    settings.client_id = c.client_id;
    const std::shared_ptr<MatchService> built = match_service_from_settings(&settings, c.forced);
    if (!c.want_base) {
      EXPECT_EQ(built, nullptr);
    } else {
      ASSERT_NE(as_http(built), nullptr);
      EXPECT_EQ(as_http(built)->base_url(), *c.want_base);
      EXPECT_EQ(as_http(built)->client_id(), c.want_id);
    }
    // The menu's factory is handed the id the menu made; it checks the address the same way.
    if (c.forced) continue;
    const std::shared_ptr<MatchService> menu = default_match_service_factory()(c.url, "menu-id");
    EXPECT_EQ(menu != nullptr, c.want_base.has_value());
    if (menu) {
      EXPECT_EQ(as_http(menu)->client_id(), "menu-id");
    }
  }
  // No settings file at all: no service either.
  EXPECT_EQ(match_service_from_settings(nullptr, std::nullopt), nullptr);
  EXPECT_EQ(match_service_from_settings(nullptr, "join-ref"), nullptr);
}

TEST(MenuServiceClients, TheHttpServiceSendsTheClientIdItWasBuiltWith) {
  auto dev = loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(dev);
  dev->answer_all(devservice::ScriptedAnswer{.status = 200, .body = R"({"lessons":[]})"});
  ClientSettings settings;
  settings.match_service_url = dev->url("/");
  const auto service = match_service_from_settings(&settings, std::nullopt);
  ASSERT_TRUE(service);
  (void)service->list_lessons();
  const auto requests = dev->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-HV-Client"), "dial");
}

TEST(NewsSource, OneGetWithinTheCapAndA2xxAnswerOnly) {
  auto dev = loopback_kit::start_service(std::nullopt);
  ASSERT_TRUE(dev);
  const std::string feed = "## 2026-12-01 | Patch notes\nFaster menus.\n";
  dev->set_routes({
      {"GET", "/news.md", {.status = 200, .body = feed}},
      {"GET", "/gone.md", {.status = 404, .body = "## a | not news\n"}},
      {"GET", "/moved.md", {.status = 302, .headers = {{"Location", "/news.md"}}}},
      {"GET", "/huge.md", {.status = 200, .generated_bytes = menu::kNewsMaxBytes + 1}},
      {"GET", "/edge.md", {.status = 200, .generated_bytes = menu::kNewsMaxBytes}},
  });
  const std::shared_ptr<menu::NewsSource> source = menu::default_news_source();
  ASSERT_TRUE(source);

  const auto ok = source->fetch_text(dev->url("/news.md"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, feed);
  EXPECT_EQ(menu::fetch_news(*source, dev->url("/news.md")),
            (std::optional<std::vector<menu::NewsItem>>{{{"2026-12-01", "Patch notes", "Faster menus."}}}));

  const auto edge = source->fetch_text(dev->url("/edge.md"));
  ASSERT_TRUE(edge) << edge.error();
  EXPECT_EQ(edge->size(), menu::kNewsMaxBytes);
  // A body that is not the answer asked for is no news, whatever it holds.
  for (const char* path : {"/gone.md", "/moved.md", "/huge.md", "/missing.md"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(source->fetch_text(dev->url(path)));
    EXPECT_FALSE(menu::fetch_news(*source, dev->url(path)));
  }
  EXPECT_EQ(dev->requests().size(), 11u);
}

}  // namespace
}  // namespace services_menu_service_clients_test
}  // namespace hv::client
