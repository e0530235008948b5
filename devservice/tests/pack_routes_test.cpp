// The development pack service, request by request, on an injected clock: links name only files
// of its folder, are signed and run out, and the store refuses any link it did not make.
#include "devservice/pack_routes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hv_json/value.hpp"

namespace hv::devservice {
namespace pack_routes_test {
namespace {

namespace fs = std::filesystem;

// Makes a fresh folder under the system temporary directory with mkdtemp. On destruction it
// removes the folder and all its files, ignoring errors so the destructor cannot throw.
struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "hv_pack_routes_XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

RecordedRequest request(std::string method, std::string target, std::string body = {}) {
  RecordedRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.body = std::move(body);
  return r;
}

// A declined request becomes status 0, which no real answer has.
ScriptedAnswer ask(PackStoreState& s, const RecordedRequest& r) {
  const std::string path = r.target.substr(0, r.target.find('?'));
  auto a = s.answer(r, path);
  return a ? *a : ScriptedAnswer{.status = 0};
}

// Keeps the part from /store/ on, dropping scheme and host, so the link can be asked as a request
// target. A url without /store/ would make substr throw.
std::string target_of(const std::string& url) { return url.substr(url.find("/store/")); }

TEST(DevPackService, HandsOutSignedLinksThatRunOutAndServesTheFile) {
  Folder dir;
  std::ofstream(dir.path / "a.hvpack", std::ios::binary) << "pack bytes";
  fs::create_directories(dir.path / "sub");
  std::int64_t now = 1000;
  // The clock counts whole seconds from 1000, so a 60 s life gives the expires=1060 seen in the
  // link.
  PackStoreState s(PackStoreOptions{.folder = dir.path, .link_life = std::chrono::seconds(60)}, [&] { return now; });
  s.set_base("https://127.0.0.1:5");

  const ScriptedAnswer link = ask(s, request("POST", "/api/v1/pack-url", R"({"object":"a.hvpack"})"));
  ASSERT_EQ(link.status, 200);
  const auto doc = json::parse_value(link.body);
  ASSERT_TRUE(doc);
  const std::string url(doc->find("url")->as_string().value());
  EXPECT_TRUE(url.starts_with("https://127.0.0.1:5/store/a.hvpack?expires=1060&sig=")) << url;
  EXPECT_EQ(ask(s, request("GET", target_of(url))).body, "pack bytes");

  s.set_fault(PackStoreFault::short_by_one);
  // The ten bytes come back as nine or eleven under the two faults.
  EXPECT_EQ(ask(s, request("GET", target_of(url))).body, "pack byte");
  s.set_fault(PackStoreFault::long_by_one);
  EXPECT_EQ(ask(s, request("GET", target_of(url))).body.size(), 11u);

  std::string forged = target_of(url);
  // Flipping the last signature character gets the link refused, and so does dropping the
  // signature.
  forged[forged.size() - 1] = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(ask(s, request("GET", forged)).status, 403);
  EXPECT_EQ(ask(s, request("GET", "/store/a.hvpack?expires=1060")).status, 403);
  // A link the store signs itself, but whose file is absent, gets 404, not 403.
  EXPECT_EQ(ask(s, request("GET", target_of(s.link_for("b.hvpack", 1060)))).status, 404);
  // One second past its expiry, the same link is refused.
  now = 1061;
  EXPECT_EQ(ask(s, request("GET", target_of(url))).status, 403) << "a link runs out";

  // A missing file, a path out of the folder and a directory all get the same no_such_pack answer.
  for (const char* body : {R"({"object":"missing.hvpack"})", R"({"object":"../a.hvpack"})", R"({"object":"sub"})"}) {
    const ScriptedAnswer a = ask(s, request("POST", "/v1/pack-url", body));
    EXPECT_EQ(a.status, 404) << body;
    EXPECT_EQ(a.body, R"({"error":"no_such_pack"})") << body;
  }
  EXPECT_EQ(ask(s, request("POST", "/v1/pack-url", "{}")).status, 400);
  EXPECT_EQ(ask(s, request("GET", "/v1/pack-url")).status, 405);
  EXPECT_EQ(ask(s, request("GET", "/v1/other")).status, 0) << "other paths are left to other routes";
}

}  // namespace
}  // namespace pack_routes_test
}  // namespace hv::devservice
