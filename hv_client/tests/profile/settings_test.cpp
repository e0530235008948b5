/*
 * Tests the client settings store, which splits one ClientSettings record across settings.json and
 * a machine.json beside it. settings_save writes both files and settings_load reads and merges
 * both. load_settings_at_start wraps the load so a broken pair is set aside and defaults are used.
 * Files gives each test a fresh folder and writes only the texts it is given. The golden texts fix
 * the exact output. The other tests cover which file an error names, clamping and rounding, keys
 * moving between files, save failures, folder permissions, and the server, window-size, reset and
 * quality helpers.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "hv_client/profile/settings.hpp"
#include "hv_rating/tests/temp_dir.hpp"

namespace hv::client {
namespace profile_settings_test {
namespace {

using rating::testing::read_file;
using rating::testing::TempDir;
using rating::testing::write_file;

// Keys are written in sorted order with a trailing newline. A float field set to 0.8 appears as
// the double the float widens to, 0.800000011920929. The lists show menu, flight and idle with
// gaps 15, 90 and 0.
constexpr const char* kDefaultSettingsJson = R"({
  "announcer_text": true,
  "audio_ambience": 0.800000011920929,
  "audio_effects": 1.0,
  "audio_foreground_only": false,
  "audio_master": 1.0,
  "audio_music": 0.699999988079071,
  "audio_voice": 1.0,
  "brightness": 1.0,
  "chromatic_aberration": false,
  "community_url": "",
  "feedback_prompt": true,
  "film_grain": false,
  "find_ping_filter": true,
  "fov_deg": 80.0,
  "hud_scale": 1.0,
  "match_service_url": "",
  "music": {
    "crossfade_s": 0,
    "lists": {
      "flight": {
        "first": null,
        "gap_s": 90,
        "mode": "in_order",
        "off": [],
        "on": [],
        "order": []
      },
      "idle": {
        "first": null,
        "gap_s": 0,
        "mode": "in_order",
        "off": [],
        "on": [],
        "order": []
      },
      "menu": {
        "first": null,
        "gap_s": 15,
        "mode": "in_order",
        "off": [],
        "on": [],
        "order": []
      }
    },
    "resume": true,
    "resume_s": null,
    "resume_track": null,
    "trim_db": {}
  },
  "name_labels": true,
  "news_url": "",
  "pack_service_url": "",
  "quick_fight_ping_ceiling_ms": 120,
  "recent_servers": [],
  "reduce_motion": false,
  "registry_url": "",
  "report_service_url": "",
  "server": "",
  "site_url": "",
  "subtitle_size": 1.0,
  "supporter_url": "",
  "ui_scale": 1.0,
  "vignette": true
}
)";

// The keys that belong to this machine, in the same layout. Null marks a window position, window
// size or resolution that has not been set.
constexpr const char* kDefaultMachineJson = R"({
  "ao": "high",
  "bloom": true,
  "borderless": true,
  "client_id": "",
  "exclusive_fullscreen": false,
  "fog": "high",
  "lens_flare": true,
  "msaa": 4,
  "resolution": null,
  "shadows": "high",
  "window_pos": null,
  "window_size": null
}
)";

struct Files {
  TempDir dir;
  std::string settings = dir.file("settings.json");
  std::string machine = dir.file("machine.json");

  // A null text leaves that file unwritten, so the load finds it absent. Only the settings path is
  // passed, and the machine file is read from the same folder.
  std::expected<ClientSettings, std::string> load(const char* settings_text, const char* machine_text = nullptr) {
    if (settings_text != nullptr) write_file(settings, settings_text);
    if (machine_text != nullptr) write_file(machine, machine_text);
    return settings_load(settings);
  }
};

TEST(Settings, DefaultsAreSavedAsTheTwoGoldenFiles) {
  Files f;
  // Saving defaults must produce both golden texts and leave no .tmp file behind. Loading them
  // back must give defaults again.
  ASSERT_TRUE(settings_save(ClientSettings{}, f.settings));
  EXPECT_EQ(read_file(f.settings), kDefaultSettingsJson);
  EXPECT_EQ(read_file(f.machine), kDefaultMachineJson);
  EXPECT_FALSE(std::filesystem::exists(f.settings + ".tmp"));
  const auto back = settings_load(f.settings);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, ClientSettings{});
}

TEST(Settings, EveryFailureNamesTheFileOfTheKeyItReports) {
  struct Case {
    const char* settings;
    const char* machine;  // null: no file
    bool machine_path;    // the message begins with the machine path
    std::string message;
  };
  const std::string long_text(300, 'a');
  const std::string long_registry = R"({"registry_url": ")" + long_text + R"("})";
  // Machine keys such as msaa, ao, resolution, window_pos and client_id are reported against
  // machine.json even when they appear in settings.json. An unknown key is reported against
  // settings.json even when it came from machine.json. With msaa and ao both wrong, only ao is
  // reported. Bad values are echoed as written, so 4.0 stays 4.0. The two-array case blames
  // machine.json, and invalid UTF-8 gives the reader's message with no settings: prefix.
  const Case cases[] = {
      {R"({"msaa": 2})", nullptr, true, "settings: `msaa` must be 1 or 4, got 2"},
      {R"({"msaa": 4.0})", nullptr, true, "settings: `msaa` must be 1 or 4, got 4.0"},
      {R"({"msaa": 2, "ao": "mid"})", nullptr, true, R"(settings: `ao` must be "off", "low" or "high", got "mid")"},
      {R"({"bogus": 1})", nullptr, false, "settings: unknown field `bogus`"},
      {"{}", R"({"bogus": 1})", false, "settings: unknown field `bogus`"},
      {R"({"fullscreen": "yes"})", nullptr, false, R"(settings: `fullscreen` must be true or false, got "yes")"},
      {R"({"ui_scale": "big"})", nullptr, false, R"(settings: `ui_scale` must be a number, got "big")"},
      {R"({"fov_deg": 49.9})", nullptr, false, "settings: `fov_deg` must be a number from 50 to 120, got 49.9"},
      {R"({"subtitle_size": 2})", nullptr, false,
       "settings: `subtitle_size` must be a number from 0.800000011920929 to 1.600000023841858, got 2"},
      {R"({"quick_fight_ping_ceiling_ms": 29})", nullptr, false,
       "settings: `quick_fight_ping_ceiling_ms` must be a number from 30 to 400, got 29"},
      {R"({"quick_fight_ping_ceiling_ms": true})", nullptr, false,
       "settings: `quick_fight_ping_ceiling_ms` must be a number from 30 to 400, got true"},
      {R"({"resolution": [100, 100]})", nullptr, true,
       "settings: `resolution` must be a number from 320 to 16384, got 100"},
      {R"({"resolution": [1920]})", nullptr, true, "settings: `resolution` must be [x, y] or null, got [1920]"},
      {R"({"window_pos": [5, "x"]})", nullptr, true,
       R"(settings: `window_pos` must be a number from -32768 to 32768, got "x")"},
      {R"({"client_id": "a-b"})", nullptr, true, R"(settings: `client_id` must be up to 64 letters and digits, got "a-b")"},
      {R"({"registry_url": "ftp://x"})", nullptr, false,
       R"(settings: `registry_url` must be "off", empty or start with https://, got "ftp://x")"},
      {long_registry.c_str(), nullptr, false,
       "settings: `registry_url` must be text up to 255 characters, got \"" + long_text + "\""},
      {R"({"match_service_url": "off"})", nullptr, false,
       R"(settings: `match_service_url` must be empty or start with https:// (http:// is used only on this machine), got "off")"},
      // The link addresses are opened in the system browser: secure addresses only.
      {R"({"site_url": "http://x"})", nullptr, false,
       R"(settings: `site_url` must be empty or start with https://, got "http://x")"},
      {R"x({"community_url": "javascript:alert(1)"})x", nullptr, false,
       R"x(settings: `community_url` must be empty or start with https://, got "javascript:alert(1)")x"},
      {R"({"supporter_url": "file:///etc/passwd"})", nullptr, false,
       R"(settings: `supporter_url` must be empty or start with https://, got "file:///etc/passwd")"},
      {R"({"news_url": "ftp://x/news.md"})", nullptr, false,
       R"(settings: `news_url` must be empty or start with https:// (http:// is used only on this machine), got "ftp://x/news.md")"},
      {R"({"news_url": 3})", nullptr, false, "settings: `news_url` must be text up to 255 characters, got 3"},
      // The pack and report services follow the news feed's rule.
      {R"({"pack_service_url": "ftp://x"})", nullptr, false,
       R"(settings: `pack_service_url` must be empty or start with https:// (http:// is used only on this machine), got "ftp://x")"},
      {R"({"report_service_url": "HTTPS://x"})", nullptr, false,
       R"(settings: `report_service_url` must be empty or start with https:// (http:// is used only on this machine), got "HTTPS://x")"},
      {R"({"report_service_url": null})", nullptr, false,
       "settings: `report_service_url` must be text up to 255 characters, got null"},
      {R"({"recent_servers": ["a","b","c","d","e","f"]})", nullptr, false,
       R"(settings: `recent_servers` must be a list of up to 5 texts of up to 255 characters, got ["a","b","c","d","e","f"])"},
      {R"({"server": 5})", nullptr, false, "settings: `server` must be text up to 255 characters, got 5"},
      {R"({"music": {"lists": {"flight": {"gap_s": 601}}}})", nullptr, false,
       "settings: `music` list `flight` `gap_s` must be whole seconds up to 600"},
      {"[1]", nullptr, false, "settings: the file must be a JSON object"},
      {"[1]", "[2]", true, "settings: the file must be a JSON object"},
      {"\"x\xff\"", nullptr, false, "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Files f;
    const auto got = f.load(c.settings, c.machine);
    ASSERT_FALSE(got);
    // Every message starts with the path of the file it blames, then a colon and a space.
    EXPECT_EQ(got.error(), (c.machine_path ? f.machine : f.settings) + ": " + c.message);
  }
}

TEST(Settings, AnEmptyFileFailsWithTheReadersPositionedMessage) {
  Files f;
  const auto got = f.load("");
  ASSERT_FALSE(got);
  // An empty file is refused by the JSON reader itself, whose message carries a line and column.
  // Only the prefix and that position text are checked.
  EXPECT_TRUE(got.error().starts_with(f.settings + ": settings: ")) << got.error();
  EXPECT_NE(got.error().find(" at line 1 column "), std::string::npos) << got.error();
}

TEST(Settings, AHugeFileIsReadInOnePassAndRefusedAtItsFirstUnknownKey) {
  // 20,000 members in each file, 500 times a real one: a merge that compares members pairwise
  // would take seconds here.
  std::string settings = "{";
  std::string machine = "{";
  for (int k = 0; k < 20'000; ++k) {
    // Keys s000000 onward go to settings.json and m000000 onward to machine.json, all unknown. The
    // reported key, m000000, sorts before every s key and is named against the settings path.
    settings += fmt::format("{}\"s{:06}\": 1", k ? "," : "", k);
    machine += fmt::format("{}\"m{:06}\": 1", k ? "," : "", k);
  }
  settings += "}";
  machine += "}";
  Files f;
  const auto got = f.load(settings.c_str(), machine.c_str());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), f.settings + ": settings: unknown field `m000000`");
}

TEST(Settings, ValuesAreClampedRoundedAndCutAsTheirRulesSay) {
  Files f;
  // Each value tests one rule. ui_scale 3 clamps to 1.0, hud_scale 0.1 rises to 0.75, 123.5 ms
  // rounds to 124, and window_pos 1.9 and -1.9 truncate to 1 and -1. window_size 800.7 becomes
  // 800, and msaa 1 in settings.json loses to 4 in machine.json. A fullscreen key and an empty
  // recent server are accepted.
  const auto s = f.load(R"({"ui_scale": 3, "hud_scale": 0.1, "quick_fight_ping_ceiling_ms": 123.5,
                           "window_pos": [1.9, -1.9], "resolution": [1920, 1080], "msaa": 1, "fullscreen": true,
                           "recent_servers": [""], "client_id": "", "registry_url": "http://x"})",
                        R"({"msaa": 4, "window_size": [800.7, 600]})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->ui_scale, 1.0f);
  EXPECT_EQ(s->hud_scale, 0.75f);
  EXPECT_EQ(s->quick_fight_ping_ceiling_ms, 124u);
  EXPECT_EQ(s->window_pos, (PosPair{1, -1}));
  EXPECT_EQ(s->resolution, (SizePair{1920, 1080}));
  EXPECT_EQ(s->window_size, (SizePair{800, 600}));
  EXPECT_EQ(s->msaa, 4u);  // machine.json wins
  EXPECT_EQ(s->recent_servers, std::vector<std::string>{""});

  // settings_parse reads a single text with no files; a null ping ceiling becomes nullopt.
  const auto none = settings_parse(R"({"quick_fight_ping_ceiling_ms": null, "window_pos": null})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->quick_fight_ping_ceiling_ms, std::nullopt);
}

TEST(Settings, KeysMoveToTheirOwnFileAtTheNextSave) {
  Files f;
  // Each file holds a key that belongs to the other. Loading accepts this, and the save writes
  // each key into its own file.
  auto s = f.load(R"({"msaa": 1, "fullscreen": false})", R"({"ui_scale": 0.8})");
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE(settings_save(*s, f.settings));
  const std::string settings = read_file(f.settings);
  const std::string machine = read_file(f.machine);
  // The saved ui_scale 0.8 shows as the widened double, as in the golden file.
  EXPECT_NE(settings.find("\"ui_scale\": 0.800000011920929"), std::string::npos);
  EXPECT_NE(machine.find("\"msaa\": 1,"), std::string::npos);
  EXPECT_EQ(settings.find("msaa"), std::string::npos);
  EXPECT_EQ(settings.find("fullscreen"), std::string::npos);
  EXPECT_EQ(machine.find("ui_scale"), std::string::npos);
}

TEST(Settings, OnlyAMachineFileAppliesItsKeysOverTheDefaults) {
  Files f;
  // With no settings.json, the machine keys still apply and every other field keeps its default.
  const auto s = f.load(nullptr, R"({"bloom": false})");
  ASSERT_TRUE(s) << s.error();
  ClientSettings expected;
  expected.bloom = false;
  EXPECT_EQ(*s, expected);
}

TEST(Settings, ASavedRecordLoadsBackFieldForField) {
  // Sets fields to edge values, such as a window_size of 1 by 16384 and a window_pos of -32768 and
  // 32768. window_size is not held to the 320 minimum that resolution has. The record also uses
  // every URL form the rules allow, including http on this machine for the news and report
  // services, and requires an equal record back.
  ClientSettings s;
  s.ui_scale = 0.8f;
  s.fov_deg = 97.3f;
  s.msaa = 1;
  s.shadows = QualityLevel::Off;
  s.ao = QualityLevel::Low;
  s.audio_music = 0.33f;
  s.music.crossfade_s = 7;
  s.music.lists[1].order = {"battle_theme", "idle_theme"};
  s.music.lists[2].first = "idle_theme";
  s.music.lists[0].mode = PlaylistMode::Shuffle;
  s.music.trim_db = {{"a", -24}, {"b", 12}};
  s.music.resume_track = "menu_theme";
  s.music.resume_s = 42;
  s.server = "host:1";
  s.recent_servers = {"a", "b"};
  s.registry_url = "off";
  s.match_service_url = "https://m";
  s.news_url = "http://127.0.0.1:9000/news.md";
  s.site_url = "https://halvane.example/";
  s.community_url = "https://chat.example/invite/hv";
  s.supporter_url = "https://support.example/hv";
  s.pack_service_url = "https://packs.example/api";
  s.report_service_url = "http://localhost:9100/";
  s.client_id = "abc123";
  s.quick_fight_ping_ceiling_ms = std::nullopt;
  s.borderless = false;
  s.resolution = SizePair{2560, 1440};
  s.window_size = SizePair{1, 16384};
  s.window_pos = PosPair{-32768, 32768};
  Files f;
  ASSERT_TRUE(settings_save(s, f.settings));
  const auto back = settings_load(f.settings);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(Settings, AFailedMachineWriteLeavesTheSettingsFileAsItWas) {
  Files f;
  ASSERT_TRUE(settings_save(ClientSettings{}, f.settings));
  std::filesystem::remove(f.machine);
  std::filesystem::create_directory(f.machine);  // a folder in the way of the rename
  ClientSettings changed;
  changed.fov_deg = 100.0f;
  // machine.json cannot be replaced while a folder is in the way. The save fails naming
  // machine.json, settings.json still holds the defaults, and no machine .tmp is left.
  const auto saved = settings_save(changed, f.settings);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with(f.machine + ": ")) << saved.error();
  EXPECT_EQ(read_file(f.settings), kDefaultSettingsJson);
  EXPECT_FALSE(std::filesystem::exists(f.machine + ".tmp"));
}

TEST(Settings, SavingMakesTheMissingFolderPrivate) {
  TempDir dir;
  // The parent folder does not exist yet, and the save creates it with owner-only 0700
  // permissions.
  const auto path = dir.path() / "Halvane" / "settings.json";
  ASSERT_TRUE(settings_save(ClientSettings{}, path));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "Halvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Settings, AFailedStartLoadKeepsBothFilesAsideAndSaysSo) {
  Files f;
  write_file(f.settings, R"({"fov_deg": 20, "server": "mine"})");
  write_file(f.machine, R"({"msaa": 1})");
  // The fov_deg of 20 fails, so both files get a .bad suffix and defaults are used, including an
  // empty server. The notice gives the error followed by the names the files were kept under.
  const StartSettings start = load_settings_at_start(std::filesystem::path(f.settings));
  EXPECT_EQ(start.settings, ClientSettings{});
  ASSERT_TRUE(start.notice);
  EXPECT_EQ(*start.notice, f.settings +
                               ": settings: `fov_deg` must be a number from 50 to 120, got 20 (the files were kept "
                               "as settings.json.bad and machine.json.bad)");
  EXPECT_EQ(read_file(f.settings + ".bad"), R"({"fov_deg": 20, "server": "mine"})");
  EXPECT_EQ(read_file(f.machine + ".bad"), R"({"msaa": 1})");

  Files fine;
  // A folder with no files loads defaults with no notice and no .bad file. No path at all also
  // gives no notice.
  EXPECT_EQ(load_settings_at_start(std::filesystem::path(fine.settings)).notice, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(fine.settings + ".bad"));
  EXPECT_EQ(load_settings_at_start(std::nullopt).notice, std::nullopt);
}

TEST(Settings, RecentServersKeepFiveNewestFirstWithoutRepeats) {
  struct Case {
    std::vector<std::string> before;
    std::string address;
    std::vector<std::string> after;
  };
  const std::string too_long(256, 'h');
  // The address moves to the front, any existing copy is removed, and the list keeps five.
  // Matching is case-sensitive, so A and a both stay. A 256-character address is ignored, while
  // 255 characters are kept.
  const Case cases[] = {
      {{"a", "b", "c", "d", "e"}, "c", {"c", "a", "b", "d", "e"}},
      {{"a", "b", "c", "d", "e"}, "f", {"f", "a", "b", "c", "d"}},
      {{"a"}, "A", {"A", "a"}},
      {{"a"}, too_long, {"a"}},
      {{"a"}, std::string(255, 'h'), {std::string(255, 'h'), "a"}},
  };
  for (const Case& c : cases) {
    ClientSettings s;
    s.recent_servers = c.before;
    remember_recent_server(s, c.address);
    EXPECT_EQ(s.recent_servers, c.after) << c.address;
  }
  ClientSettings s;
  // set_last_server likewise ignores the 256-character address and keeps the earlier value.
  set_last_server(s, too_long);
  EXPECT_EQ(s.server, "");
  set_last_server(s, "host:27015");
  EXPECT_EQ(s.server, "host:27015");
  // What is stored always loads back.
  remember_recent_server(s, too_long);
  Files f;
  ASSERT_TRUE(settings_save(s, f.settings));
  EXPECT_TRUE(settings_load(f.settings));
}

TEST(Settings, WindowSizeAtStart) {
  EXPECT_EQ(default_window_size(SizePair{800, 600}, SizePair{1920, 1080}), (SizePair{800, 600}));
  // A saved size is used as it is. Otherwise the size is 90% of the screen, so 1920 by 1080 gives
  // 1728 by 972, with a floor of 640 by 360. With no screen known it is 1280 by 720. The widest
  // screen gives a value near 90% of UINT32_MAX rather than a wrapped small number.
  EXPECT_EQ(default_window_size(std::nullopt, SizePair{1920, 1080}), (SizePair{1728, 972}));
  EXPECT_EQ(default_window_size(std::nullopt, SizePair{600, 300}), (SizePair{640, 360}));
  EXPECT_EQ(default_window_size(std::nullopt, std::nullopt), (SizePair{1280, 720}));
  EXPECT_EQ(default_window_size(std::nullopt, SizePair{UINT32_MAX, UINT32_MAX}).first, 3865470464u);
}

TEST(Settings, ResetsRestoreOnlyTheirOwnFields) {
  ClientSettings s;
  s.audio_music = 0.1f;
  s.audio_foreground_only = true;
  s.subtitle_size = 1.5f;
  s.fov_deg = 60.0f;
  s.msaa = 1;
  s.ui_scale = 0.8f;
  s.window_size = SizePair{10, 10};
  // reset_audio_settings restores the audio fields but leaves subtitle_size and fov_deg.
  // reset_video_settings restores fov_deg and msaa but leaves ui_scale and window_size.
  reset_audio_settings(s);
  EXPECT_EQ(s.audio_music, 0.7f);
  EXPECT_FALSE(s.audio_foreground_only);
  EXPECT_EQ(s.subtitle_size, 1.5f);
  EXPECT_EQ(s.fov_deg, 60.0f);
  reset_video_settings(s);
  EXPECT_EQ(s.fov_deg, 80.0f);
  EXPECT_EQ(s.msaa, 4u);
  EXPECT_EQ(s.ui_scale, 0.8f);
  EXPECT_EQ(s.window_size, (SizePair{10, 10}));
}

TEST(Settings, QualityWordsAreExact) {
  // Only the exact lower-case words parse; High and the empty text give nullopt.
  EXPECT_EQ(parse_quality_level("off"), QualityLevel::Off);
  EXPECT_EQ(parse_quality_level("low"), QualityLevel::Low);
  EXPECT_EQ(parse_quality_level("high"), QualityLevel::High);
  EXPECT_EQ(parse_quality_level("High"), std::nullopt);
  EXPECT_EQ(parse_quality_level(""), std::nullopt);
}

}  // namespace
}  // namespace profile_settings_test
}  // namespace hv::client
