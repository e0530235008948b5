#include "hv_rating/ratings.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "hv_json/control_chars.hpp"
#include "hv_json/record.hpp"

namespace hv::rating {

const hv::json::RecordSpec& json_record(hv::json::Tag<Record>) {
  using namespace hv::json;
  // Every key is required so that a file of some other shape is caught, not read as defaults.
  static const RecordSpec spec("Record",
                               {
                                   field<&Record::rating>("rating").required(),
                                   field<&Record::matches>("matches").required(),
                                   field<&Record::wins>("wins").required(),
                                   field<&Record::kills>("kills").required(),
                                   field<&Record::deaths>("deaths").required(),
                                   field<&Record::last_delta>("last_delta").required(),
                                   field<&Record::seen>("seen").required(),
                               },
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}

namespace {

constexpr double kStartRating = 1000.0;
constexpr double kFloorRating = 800.0;

std::string sibling_with_extension(const std::string& path, const char* extension) {
  std::filesystem::path p(path);
  p.replace_extension(extension);
  return p.string();
}

uint32_t add_saturating(uint32_t a, uint32_t b) {
  const uint32_t sum = a + b;
  return sum < a ? std::numeric_limits<uint32_t>::max() : sum;
}

std::string in_use_text(const std::string& path, const std::string& lock_path) {
  return fmt::format("{}: in use by another server process (lock file {} is held)", path, lock_path);
}

// Takes the file's lock unless it is held already. A missing folder is no error here: there is
// nothing to protect yet, and the save that needs the folder will report it.
std::expected<void, std::string> ensure_lock(Ratings& ratings, bool folder_may_be_missing) {
  if (!ratings.path || ratings.lock.held()) return {};
  const std::string lock_path = ratings_lock_path(*ratings.path);
  auto lock = FileLock::acquire(lock_path);
  if (!lock) {
    if (lock.error().kind == FileLock::Failure::HeldElsewhere)
      return std::unexpected(in_use_text(*ratings.path, lock_path));
    if (lock.error().kind == FileLock::Failure::NoFolder && folder_may_be_missing) return {};
    return std::unexpected(lock.error().text);
  }
  ratings.lock = std::move(*lock);
  return {};
}

bool is_finite_record(const Record& r) { return std::isfinite(r.rating) && std::isfinite(r.last_delta); }

// "pilot <id>", the id shown escaped: ids reach this table from files and from the network.
std::string pilot_text(std::string_view pilot_id) {
  return fmt::format("pilot {}", hv::escape_control_chars(pilot_id));
}

// The file writes a number that is not finite as null, which the loader refuses: such a record
// must never be in the table when it is saved, or the server would not start again.
std::expected<void, std::string> check_finite(const RecordMap& records) {
  for (const auto& [id, r] : records) {
    if (!is_finite_record(r)) {
      return std::unexpected(fmt::format("{}: a record holds a number that is not finite", pilot_text(id)));
    }
  }
  return {};
}

// The file's one object of pilot id to record. Written by hand rather than as a plain map so that a
// pilot id given twice is refused: a plain map would keep the last record and drop the other
// without a word.
std::expected<RecordMap, std::string> read_record_map(std::string_view text) {
  using namespace hv::json;
  Parser p(text);
  RecordMap out;
  if (detail::begin_map(p, "a map")) {
    bool first = true;
    std::string scratch;
    std::string_view key;
    for (;;) {
      if (p.next_key(first, scratch, key) <= 0) break;
      std::string id(key);
      if (out.contains(id)) {
        p.fail(fmt::format("duplicate pilot id `{}`", hv::escape_control_chars(id)));
        p.fix_position();  // just after the repeated id
        break;
      }
      if (!p.parse_colon()) break;
      Record record;
      if (!Codec<Record>::read(p, record)) break;
      out.emplace(std::move(id), record);
    }
    p.leave();
    p.end_object();
  }
  if (p.failed() || !p.end_document()) {
    p.fix_position();
    return std::unexpected(p.error());
  }
  return out;
}

double expected_score(double own, double other) { return 1.0 / (1.0 + std::pow(10.0, (other - own) / 400.0)); }

double floor_rating(double r) { return r >= kFloorRating ? r : kFloorRating; }  // NaN becomes the floor

}  // namespace

std::string ratings_temp_path(const std::string& path) { return sibling_with_extension(path, "json.tmp"); }
std::string ratings_lock_path(const std::string& path) { return sibling_with_extension(path, "json.lock"); }

std::expected<RecordMap, std::string> parse_ratings(std::string_view text) {
  auto records = read_record_map(text);
  if (!records) return std::unexpected(std::move(records.error()));
  if (auto ok = check_finite(*records); !ok) return std::unexpected(std::move(ok.error()));
  return records;
}

std::string write_ratings_text(const RecordMap& records) { return hv::json::write_compact(records); }

std::expected<Ratings, std::string> load_ratings(const std::string& path) {
  Ratings ratings;
  ratings.path = path;
  // Locked before reading, so that what is read is not half of another server's save.
  if (auto locked = ensure_lock(ratings, true); !locked) return std::unexpected(std::move(locked.error()));

  auto text = read_whole_file(path, kMaxRatingsFileBytes);
  if (!text) {
    if (text.error().kind == ReadFailure::Kind::Missing) return ratings;
    return std::unexpected(std::move(text.error().text));
  }
  auto records = parse_ratings(*text);
  if (!records) return std::unexpected(fmt::format("{}: not a ratings file: {}", path, records.error()));
  ratings.records = std::move(*records);
  for (const auto& [id, r] : ratings.records) ratings.change_counter = std::max(ratings.change_counter, r.seen);
  return ratings;
}

std::expected<void, std::string> save_ratings(Ratings& ratings) {
  if (!ratings.path || !ratings.dirty) return {};
  if (auto locked = ensure_lock(ratings, false); !locked) return std::unexpected(std::move(locked.error()));
  // upsert_rating_record keeps such records out; `records` is open to anyone, so the writer checks
  // once more rather than write a file that no longer loads.
  if (auto finite = check_finite(ratings.records); !finite) {
    return std::unexpected(fmt::format("{}: not saved: {}", *ratings.path, finite.error()));
  }
  const std::string text = write_ratings_text(ratings.records);
  auto written = write_file_durably(*ratings.path, ratings_temp_path(*ratings.path), text, FileAccess::Shared);
  if (!written) return written;
  ratings.dirty = false;
  return {};
}

Record find_rating_record(const Ratings& ratings, std::string_view pilot_id) {
  const auto it = ratings.records.find(std::string(pilot_id));
  return it == ratings.records.end() ? Record{} : it->second;
}

bool has_rating_record(const Ratings& ratings, std::string_view pilot_id) {
  return ratings.records.contains(std::string(pilot_id));
}

std::optional<std::string> oldest_rating_record(const Ratings& ratings) {
  const std::string* oldest = nullptr;
  uint64_t oldest_seen = 0;
  for (const auto& [id, r] : ratings.records) {
    if (oldest == nullptr || r.seen < oldest_seen) {
      oldest = &id;
      oldest_seen = r.seen;
    }
  }
  if (oldest == nullptr) return std::nullopt;
  return *oldest;
}

std::expected<void, std::string> upsert_rating_record(Ratings& ratings, std::string_view pilot_id, Record record) {
  if (!is_finite_record(record)) {
    return std::unexpected(fmt::format("{}: refusing a rating record that is not finite (rating {}, last_delta {})",
                                       pilot_text(pilot_id), record.rating, record.last_delta));
  }
  std::string id(pilot_id);
  if (!ratings.records.contains(id) && ratings.records.size() >= kMaxRatingRecords) {
    if (auto oldest = oldest_rating_record(ratings)) ratings.records.erase(*oldest);
  }
  // Saturates rather than wrapping to 0, which would make the newest record look the oldest.
  if (ratings.change_counter < std::numeric_limits<uint64_t>::max()) ++ratings.change_counter;
  record.seen = ratings.change_counter;
  ratings.records.insert_or_assign(std::move(id), record);
  ratings.dirty = true;
  return {};
}

RecordMap update_ratings(std::span<const RatedPilot> pilots, MatchOutcome outcome, uint8_t winning_team,
                         const RecordMap& records) {
  RecordMap result;
  const size_t n = pilots.size();
  if (n < 2) return result;

  struct Known {
    double rating = kStartRating;
    bool seasoned = false;  // 10 matches or more: counts fully as an opponent
    const Record* record = nullptr;
  };
  std::vector<Known> known(n);
  for (size_t i = 0; i < n; ++i) {
    const auto it = records.find(pilots[i].pilot_id);
    if (it == records.end()) continue;
    known[i] = Known{it->second.rating, it->second.matches >= 10, &it->second};
  }
  const auto score = [&](size_t i) {
    return static_cast<int64_t>(pilots[i].kills) - static_cast<int64_t>(pilots[i].deaths);
  };
  const auto mean_rating_where = [&](auto&& pick) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!pick(i)) continue;
      sum += known[i].rating;
      ++count;
    }
    return count == 0 ? kStartRating : sum / static_cast<double>(count);
  };

  for (size_t p = 0; p < n; ++p) {
    const RatedPilot& pilot = pilots[p];
    const double r = known[p].rating;
    const Record old = known[p].record ? *known[p].record : Record{};

    size_t beaten = 0;
    size_t ties = 0;
    for (size_t x = 0; x < n; ++x) {
      if (score(x) < score(p)) ++beaten;
      else if (score(x) == score(p) && pilots[x].pilot_id != pilot.pilot_id) ++ties;
    }
    const double perf = (static_cast<double>(beaten) + 0.5 * static_cast<double>(ties)) / static_cast<double>(n - 1);

    double expected = 0.0;
    double actual = 0.0;
    if (pilot.team != 0) {
      const double own = mean_rating_where([&](size_t i) { return pilots[i].team == pilot.team; });
      const double other =
          mean_rating_where([&](size_t i) { return pilots[i].team != 0 && pilots[i].team != pilot.team; });
      expected = expected_score(own, other);
      actual = 0.5;
      if (outcome == MatchOutcome::TeamWin) actual = 0.15 * perf + (pilot.team == winning_team ? 0.85 : 0.0);
    } else {
      double sum = 0.0;
      size_t count = 0;
      for (size_t x = 0; x < n; ++x) {
        if (pilots[x].pilot_id == pilot.pilot_id) continue;
        sum += expected_score(r, known[x].rating);
        ++count;
      }
      expected = count == 0 ? 0.0 : sum / static_cast<double>(count);
      actual = outcome == MatchOutcome::NoWinner ? 0.5 : perf;
    }

    double weight_sum = 0.0;
    size_t opponents = 0;
    for (size_t x = 0; x < n; ++x) {
      if (x == p) continue;
      if (pilot.team != 0 && pilots[x].team == pilot.team) continue;
      weight_sum += known[x].seasoned ? 1.0 : 0.25;
      ++opponents;
    }
    const double w = opponents == 0 ? 1.0 : weight_sum / static_cast<double>(opponents);
    const double k = old.matches < 10 ? 48.0 : old.matches < 30 ? 32.0 : 20.0;
    const double updated = floor_rating(r + k * w * (actual - expected));

    const bool won = (outcome == MatchOutcome::TeamWin && pilot.team == winning_team) ||
                     (outcome == MatchOutcome::SoloWin && perf >= 1.0);
    Record next = old;
    next.rating = updated;
    next.last_delta = updated - r;
    next.matches = add_saturating(old.matches, 1);
    if (won) next.wins = add_saturating(old.wins, 1);
    next.kills = add_saturating(old.kills, pilot.kills);
    next.deaths = add_saturating(old.deaths, pilot.deaths);
    result.insert_or_assign(pilot.pilot_id, next);
  }
  return result;
}

std::expected<void, std::string> apply_rating_updates(Ratings& ratings, const RecordMap& updates) {
  // A refused record leaves that pilot as they were; the others are stored and saved all the same.
  std::optional<std::string> refused;
  for (const auto& [id, record] : updates) {
    if (auto stored = upsert_rating_record(ratings, id, record); !stored && !refused) refused = stored.error();
  }
  auto saved = save_ratings(ratings);
  if (refused) return std::unexpected(std::move(*refused));
  return saved;
}

Record leave_penalty_record(const Record& record) {
  const double penalty = record.matches < 10 ? -24.0 : record.matches < 30 ? -16.0 : -10.0;
  Record next = record;
  next.rating = floor_rating(record.rating + penalty);
  next.last_delta = next.rating - record.rating;
  next.matches = add_saturating(record.matches, 1);
  return next;
}

std::expected<void, std::string> charge_leave_penalty(Ratings& ratings, std::string_view pilot_id) {
  const auto it = ratings.records.find(std::string(pilot_id));
  if (it == ratings.records.end()) return {};
  if (auto stored = upsert_rating_record(ratings, pilot_id, leave_penalty_record(it->second)); !stored) return stored;
  return save_ratings(ratings);
}

}  // namespace hv::rating
