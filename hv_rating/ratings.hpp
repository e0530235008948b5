// Pilot ratings: the rating record of every pilot who proved an identity, the Elo update after a
// rated match, the leave penalty, and the ratings file.
//
// Ratings are Elo ratings: everyone starts at 1000, 400 points per factor of ten in expected score,
// a step that shrinks as a pilot plays more, team matches mixing the side's result with the pilot's
// own performance, opponents with few matches counting a quarter, and a floor of 800.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hv_json/tag.hpp"
#include "hv_rating/durable_file.hpp"

namespace hv::rating {

// One pilot's record; the field order is the order of the file.
struct Record {
  double rating = 1000.0;
  uint32_t matches = 0;  // rated matches counted
  uint32_t wins = 0;
  uint32_t kills = 0;   // summed over rated matches
  uint32_t deaths = 0;  // summed over rated matches
  double last_delta = 0.0;  // the change of `rating` at the last update
  uint64_t seen = 0;        // the table's change number of the last update: finds the stalest pilot
  bool operator==(const Record&) const = default;
};
const hv::json::RecordSpec& json_record(hv::json::Tag<Record>);

using RecordMap = std::map<std::string, Record>;  // pilot id -> record, ordered by the id's bytes

// The table stops growing here: a new pilot first evicts the least recently updated one. A file
// with more records still loads whole.
inline constexpr size_t kMaxRatingRecords = 100000;
// A ratings file larger than this is refused without being read (about 2 million records).
inline constexpr size_t kMaxRatingsFileBytes = size_t{256} << 20;

// The ratings table with its file. While `path` is set the table holds an exclusive lock on the
// sibling lock file (see ratings_lock_path), so that two server processes never rewrite one file
// and lose each other's updates. Move-only; the lock goes with the object.
struct Ratings {
  std::optional<std::string> path;  // none: the table lives in memory only and is never saved
  RecordMap records;
  uint64_t change_counter = 0;  // the last change number handed out
  bool dirty = false;           // changed since the last successful save: a save is pending
  FileLock lock;
};

// "ratings.json" -> "ratings.json.tmp"; a path without an extension gets ".json.tmp".
std::string ratings_temp_path(const std::string& path);
// "ratings.json" -> "ratings.json.lock", by the same rule as the temporary file, so that the lock
// also guards the one temporary file every server with that path would write.
std::string ratings_lock_path(const std::string& path);

// Loads the ratings file at `path`, taking its lock first. A missing file (or folder) gives an
// empty table. Errors: "{path}: {system error}", "{path}: not a ratings file: {JSON error}",
// "{path}: larger than {n} bytes", and when another process has the file,
// "{path}: in use by another server process (lock file {lock path} is held)".
std::expected<Ratings, std::string> load_ratings(const std::string& path);

// Reads the text of a ratings file: one JSON object mapping pilot ids to records (each an object
// with all seven keys, other keys ignored, or an array of the seven values). The error is the JSON
// reader's text with its line and column; a pilot id given twice is "duplicate pilot id `{id}`".
std::expected<RecordMap, std::string> parse_ratings(std::string_view text);
// The file's text: compact JSON, members in pilot-id order, no final line feed.
std::string write_ratings_text(const RecordMap& records);

// Saves the table when it has a path and a save is pending; otherwise does nothing. Writes a
// sibling temporary file, syncs it, renames it over the file and syncs the folder. On failure
// ("{file}: {system error}", the lock text of load_ratings, or "{path}: not saved: pilot {id}: a
// record holds a number that is not finite" for a record put in `records` by hand, which the file
// could not hold) `dirty` stays set, so the next save (the server also saves once more when it
// stops) writes again.
std::expected<void, std::string> save_ratings(Ratings& ratings);

// The pilot's record, or the default record (1000.0, all else 0) for a pilot not in the table.
Record find_rating_record(const Ratings& ratings, std::string_view pilot_id);
bool has_rating_record(const Ratings& ratings, std::string_view pilot_id);
// Stores a record under the next change number (its `seen`), evicting the oldest record first
// when a new pilot arrives at a full table; marks the table dirty. A record whose rating or
// last_delta is not finite is refused, and the table left as it was: the file could not hold it
// ("pilot {id}: refusing a rating record that is not finite (rating {}, last_delta {})").
std::expected<void, std::string> upsert_rating_record(Ratings& ratings, std::string_view pilot_id, Record record);
// The pilot id with the smallest `seen` (the first in id order among equals); none when empty.
std::optional<std::string> oldest_rating_record(const Ratings& ratings);

// ---- the update after a rated match ----

struct RatedPilot {
  std::string pilot_id;
  uint32_t kills = 0;   // in this match
  uint32_t deaths = 0;  // in this match
  uint8_t team = 0;     // 0 in a match without teams
};

enum class MatchOutcome : uint8_t {
  TeamWin = 0,   // a team won: the winning team is passed alongside
  SoloWin = 1,   // a free-for-all match ended with a winner
  NoWinner = 2,  // for example the time limit ran out
};

// The new record of every listed pilot (distinct ids), computed from `records` as they were before
// the match; `seen` keeps its old value. Fewer than two pilots give an empty result. Ratings never
// fall below 800 and are always finite.
RecordMap update_ratings(std::span<const RatedPilot> pilots, MatchOutcome outcome, uint8_t winning_team,
                         const RecordMap& records);

// Stores the results of update_ratings in pilot-id order, then saves. A refused record (see
// upsert_rating_record) is the error even when the save succeeds; the other records are stored.
std::expected<void, std::string> apply_rating_updates(Ratings& ratings, const RecordMap& updates);

// ---- leaving a rated match under way ----

// The record after the leave penalty: -24 under 10 matches, -16 under 30, else -10, never below
// 800; one more match; wins, kills and deaths unchanged.
Record leave_penalty_record(const Record& record);
// Charges the leave penalty to a pilot who has a record (a pilot without one is left alone), stores
// it and saves. Whether the match is rated and under way is for the caller to decide first. A save
// failure is returned; the penalty stays charged and the save pending.
std::expected<void, std::string> charge_leave_penalty(Ratings& ratings, std::string_view pilot_id);

}  // namespace hv::rating
