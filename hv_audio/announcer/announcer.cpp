/*
 * Chooses which announcer voice line plays each frame. `announcer_update` turns a snapshot into
 * events, and `announce_event` holds match start and end in a timed list while other events go
 * straight to `trigger_announcer_event`. That call checks caps, gaps, death, threat and the rate
 * limit, then speaks, interrupts a lower-priority line, or parks the event in the single pending
 * slot. All of this shares the `Announcer`'s busy window, `last_end`, recent-line timestamps and
 * each event's shuffled deck. Of everything chosen in one update, only the highest-priority line
 * is returned.
 */
#include "hv_audio/announcer/announcer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "hv_audio/audio_engine.hpp"
#include "hv_json/log.hpp"

namespace hv::audio {

namespace {

// Times in seconds: the length assumed for a line without one, the quiet gap after a line ends,
// how long a pending line of priority 3 or lower may wait, the rate-limit window, and the two
// match delays.
constexpr float kAnnouncerDefaultLength = 3.0f;
constexpr float kAnnouncerMinQuiet = 2.5f;
constexpr float kAnnouncerPendingWait = 3.0f;
constexpr float kAnnouncerRateWindow = 60.0f;
constexpr float kMatchStartDelay = 0.4f;
constexpr float kMatchEndDelay = 1.5f;

bool announcer_starts_with(std::string_view name, std::string_view prefix) { return name.starts_with(prefix); }

// Lines that may speak at once, without waiting for a quiet moment after the last one.
bool announcer_skips_gap(std::string_view name, std::uint8_t priority) {
  return priority == 5 || announcer_starts_with(name, "kill_streak_");
}

// The quiet gap is measured from when the line finished, not from when this runs. `max` keeps
// `last_end` from moving backwards.
void announcer_settle_busy(Announcer& a, float now) {
  if (a.busy && now >= a.busy_until) {
    a.last_end = std::max(a.last_end, a.busy_until);
    a.busy = false;
  }
}

// The higher priority wins; on a tie the one found first.
void announcer_keep_best(std::optional<ChosenLine>& best, const std::optional<ChosenLine>& candidate) {
  if (candidate && (!best || candidate->priority > best->priority)) best = candidate;
}

}  // namespace

// Returns {capped, cap, min_gap_s}. Once-per-match events and `react_`/`speech_` lines are capped
// at 1, `idle_afk` at 2 with a 60 s gap, a few others are uncapped but spaced, and anything else
// gets `EventRule`'s defaults.
EventRule announcer_event_rule(std::string_view e) {
  static constexpr std::string_view once[] = {"warmup_open",     "match_start",    "match_end_win",
                                              "match_end_lose",  "match_end_draw", "first_blood_you",
                                              "first_blood_ally", "first_blood_enemy"};
  if (std::ranges::find(once, e) != std::end(once) || e.starts_with("react_") || e.starts_with("speech_")) {
    return {true, 1, 0.0f};
  }
  if (e == "idle_afk") return {true, 2, 60.0f};
  if (e == "teammate_down") return {false, 0, 12.0f};
  if (e == "missile_incoming") return {false, 0, 6.0f};
  if (e == "capital_lost_ours" || e == "capital_lost_enemy") return {false, 0, 8.0f};
  if (e == "lance_warning" || e == "missile_lock_on_you") return {false, 0, 3.0f};
  return {};
}

// Xorshift32 step. A zero state would stay zero forever, which is why `new_announcer` sets the low
// bit of the seed.
std::uint32_t announcer_next_random(std::uint32_t& state) {
  std::uint32_t x = state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return x;
}

// The top 24 bits scaled into [0, 1). For example, 0x80000000 >> 8 = 8388608, which gives 0.5.
float announcer_chance(std::uint32_t value) { return static_cast<float>(value >> 8) / 16777216.0f; }

// Events with no lines are skipped, so every stored event has at least one line, which
// `announcer_pick_line`'s shuffle depends on. An event's priority is its first line's.
Announcer new_announcer(AnnouncerLines lines, std::uint32_t seed) {
  Announcer a;
  a.lines = std::move(lines.lines);
  for (auto& [name, indices] : lines.index) {
    if (indices.empty()) continue;
    AnnouncerEventState state;
    state.priority = a.lines[indices.front()].priority;
    state.lines = std::move(indices);
    state.bag.reserve(state.lines.size());
    a.events.emplace(name, std::move(state));
  }
  a.rng = seed | 1u;
  a.frame_events.reserve(32);
  a.scheduled.reserve(8);
  return a;
}

// Only per-match counts, gaps and the pending slot are cleared. Decks and rate-limit timestamps
// carry over.
void reset_announcer_match(Announcer& a) {
  for (auto& [name, state] : a.events) {
    state.spoken_count = 0;
    state.last_spoken.reset();
  }
  a.pending.reset();
}

// While the player's ship is dead, only death, match-end, `react_` and `speech_` events may speak.
// Lines of priority 3 or lower are muted while `suppress_low` is set.
bool announcer_can_speak(Announcer& a, std::string_view event, std::uint8_t p, float now) {
  if (a.own_dead && !(event == "player_death" || event.starts_with("match_end_") || event.starts_with("react_") ||
                      event.starts_with("speech_"))) {
    return false;
  }
  if (p <= 3 && a.suppress_low) return false;
  const EventRule rule = announcer_event_rule(event);
  auto it = a.events.find(event);
  if (it != a.events.end()) {
    if (rule.capped && it->second.spoken_count >= rule.cap) return false;
    if (it->second.last_spoken && now - *it->second.last_spoken < rule.min_gap_s) return false;
  } else if (rule.capped && rule.cap == 0) {
    return false;
  }
  // Lines of priority 4 or lower share one rate limit: up to four in the last 60 s.
  if (p <= 4) {
    std::size_t drop = 0;
    while (drop < a.recent_count && now - a.recent[drop] >= kAnnouncerRateWindow) ++drop;
    std::copy(a.recent.begin() + static_cast<std::ptrdiff_t>(drop),
              a.recent.begin() + static_cast<std::ptrdiff_t>(a.recent_count), a.recent.begin());
    a.recent_count -= drop;
    if (a.recent_count > 3) return false;
  }
  return true;
}

// Deals line indices from a shuffled deck through `cursor`, and reshuffles once the deck is used
// up. Each line plays once before any repeats.
ChosenLine announcer_pick_line(Announcer& a, AnnouncerEventState& ev, std::string_view name, float now,
                               bool interrupt) {
  std::size_t taken = 0;
  if (!ev.bag.empty() && ev.cursor < ev.bag.size()) {
    taken = ev.bag[ev.cursor++];
  } else {
    const bool had_bag = !ev.bag.empty();
    ev.bag.assign(ev.lines.begin(), ev.lines.end());
    // Fisher–Yates shuffle. j = floor((i+1)·c) lies in [0, i], and the modulo keeps it there. A
    // one-line deck skips the loop.
    for (std::size_t i = ev.bag.size() - 1; i >= 1; --i) {
      const float c = announcer_chance(announcer_next_random(a.rng));
      const auto j = static_cast<std::size_t>(static_cast<double>(i + 1) * static_cast<double>(c)) % (i + 1);
      std::swap(ev.bag[i], ev.bag[j]);
    }
    // A fresh deck never opens with the line that closed the last one.
    if (ev.bag.size() >= 2 && had_bag && ev.last && ev.bag.front() == *ev.last) std::swap(ev.bag.front(), ev.bag.back());
    taken = ev.bag.front();
    ev.cursor = 1;
  }
  ev.last = taken;
  const AnnouncerLine& line = a.lines[taken];
  // A non-positive length falls back to 3 s. `busy_until` and `busy_priority` decide whether a
  // later event waits or interrupts.
  const float length = line.length_s > 0.0f ? line.length_s : kAnnouncerDefaultLength;
  a.busy = true;
  a.busy_until = now + length;
  a.busy_priority = ev.priority;
  ev.last_spoken = now;
  ++ev.spoken_count;
  // Priority-5 lines are never counted toward the rate limit.
  if (ev.priority < 5) {
    // The rate check refuses a fifth line, so there is always room here; the oldest goes if not.
    if (a.recent_count == a.recent.size()) {
      std::copy(a.recent.begin() + 1, a.recent.end(), a.recent.begin());
      --a.recent_count;
    }
    a.recent[a.recent_count++] = now;
  }
  return ChosenLine{line.id, line.event, line.text, length, name.starts_with("speech_"), interrupt, ev.priority};
}

// There is one pending slot. A higher priority replaces its contents, and on a tie the earlier
// event stays.
void set_pending_event(Announcer& a, std::string_view event, float time, std::uint8_t priority) {
  if (a.pending && a.pending->priority >= priority) return;
  a.pending = PendingAnnouncerEvent{event, time, priority};
}

std::optional<ChosenLine> trigger_announcer_event(Announcer& a, std::string_view event, float now) {
  auto it = a.events.find(event);
  if (it == a.events.end()) return std::nullopt;
  AnnouncerEventState& ev = it->second;
  const std::string_view name = it->first;  // outlives the caller's text, for the pending slot
  const std::uint8_t p = ev.priority;
  if (!announcer_can_speak(a, name, p, now)) return std::nullopt;
  // During a line, a strictly higher priority interrupts at once and anything else waits. After
  // the line, the quiet gap applies: for example, with `last_end` 10 and now 11.5, 1.5 < 2.5 holds
  // the event unless it skips the gap.
  if (a.busy) {
    if (now < a.busy_until) {
      if (a.busy_priority >= p) {
        set_pending_event(a, name, now, p);
        return std::nullopt;
      }
      return announcer_pick_line(a, ev, name, now, true);
    }
    announcer_settle_busy(a, now);
  }
  if (announcer_skips_gap(name, p) || now - a.last_end >= kAnnouncerMinQuiet) {
    return announcer_pick_line(a, ev, name, now, false);
  }
  set_pending_event(a, name, now, p);
  return std::nullopt;
}

std::optional<ChosenLine> flush_pending_event(Announcer& a, float now) {
  announcer_settle_busy(a, now);
  if (!a.pending) return std::nullopt;
  const PendingAnnouncerEvent pending = *a.pending;
  // A pending line of priority 3 or lower is dropped after waiting more than 3 s. A
  // higher-priority one waits for as long as it takes.
  if (pending.priority <= 3 && now - pending.time > kAnnouncerPendingWait) {
    a.pending.reset();
    return std::nullopt;
  }
  if (a.busy) return std::nullopt;
  if (!announcer_skips_gap(pending.event, pending.priority) && now - a.last_end < kAnnouncerMinQuiet) {
    return std::nullopt;
  }
  // The slot is cleared before the speak check is repeated, so a refused pending event is lost
  // rather than retried.
  a.pending.reset();
  auto it = a.events.find(pending.event);
  if (it == a.events.end() || !announcer_can_speak(a, it->first, pending.priority, now)) return std::nullopt;
  return announcer_pick_line(a, it->second, it->first, now, false);
}

// Match start waits 0.4 s and match end 1.5 s, so that each goes through the scheduled list.
std::optional<ChosenLine> announce_event(Announcer& a, std::string_view event, float now) {
  if (event == "match_start") {
    a.scheduled.push_back({now + kMatchStartDelay, std::string(event)});
    return std::nullopt;
  }
  if (event == "match_end_win" || event == "match_end_lose" || event == "match_end_draw") {
    a.scheduled.push_back({now + kMatchEndDelay, std::string(event)});
    return std::nullopt;
  }
  return trigger_announcer_event(a, event, now);
}

std::optional<ChosenLine> take_due_announcer_lines(Announcer& a, float now) {
  std::optional<ChosenLine> best;
  std::size_t kept = 0;
  // Due entries are triggered in list order, and each one sees the busy state the previous one
  // left. Entries not yet due are compacted to the front in their original order, and `resize`
  // trims the remainder.
  for (std::size_t k = 0; k < a.scheduled.size(); ++k) {
    if (a.scheduled[k].due <= now) {
      announcer_keep_best(best, trigger_announcer_event(a, a.scheduled[k].event, now));
    } else {
      if (kept != k) std::swap(a.scheduled[kept], a.scheduled[k]);
      ++kept;
    }
  }
  a.scheduled.resize(kept);
  return best;
}

std::optional<ChosenLine> announcer_update(Announcer& a, const AnnouncerSnapshot* snapshot, float dt, float now) {
  std::optional<ChosenLine> best;
  if (snapshot) {
    // A new match id resets per-match state and drops lines scheduled for the old match.
    if (!a.match_known || a.match_id != snapshot->match_id) {
      a.match_known = true;
      a.match_id = snapshot->match_id;
      reset_announcer_match(a);
      a.scheduled.clear();
    }
    a.draw = snapshot->draw;
    const auto own = std::ranges::find_if(snapshot->pilots, [](const SnapshotPilot& p) { return p.own; });
    a.own_dead = own != snapshot->pilots.end() && !own->alive;
    a.suppress_low = snapshot->locked_on || snapshot->missile_incoming;
    AnnouncerDraws draws;
    // Random draws for the detector are taken before it runs, so the rng advances by the same
    // amount every frame.
    for (float& c : draws.values) c = announcer_chance(announcer_next_random(a.rng));
    const float quiet_s = (a.busy && now < a.busy_until) ? 0.0f : now - a.last_end;
    a.frame_events.clear();
    detect_announcer_events(a.detector, *snapshot, dt, draws, quiet_s, a.frame_events);
    for (std::string_view event : a.frame_events) announcer_keep_best(best, announce_event(a, event, now));
  } else {
    a.suppress_low = false;
    a.own_dead = false;
  }
  announcer_keep_best(best, take_due_announcer_lines(a, now));
  announcer_keep_best(best, flush_pending_event(a, now));
  return best;
}

// Whole seconds are XORed with the sub-second nanoseconds. A clock set before the epoch uses the
// fallback seed.
std::uint32_t announcer_clock_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return kAnnouncerFallbackSeed;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(secs.count())) ^
         static_cast<std::uint32_t>(nanos.count());
}

std::optional<Announcer> start_announcer(AudioEngine& engine, const std::filesystem::path& folder,
                                         std::uint32_t seed) {
  auto lines = load_announcer_lines(folder / "lines.json");
  if (!lines) {
    // A missing `lines.json` is silent, and any other load error is logged.
    if (!lines.error().file_missing) log_line(fmt::format("audio: announcer: {}", lines.error().message));
    return std::nullopt;
  }
  const std::size_t before = lines->lines.size();
  add_sounds(engine, folder, announcer_clip_entries(lines->lines));
  keep_voiced_lines(*lines, engine);
  // Lines whose clips did not load are removed, and their number is logged. If no lines are left,
  // no announcer is made.
  if (const std::size_t missing = before - lines->lines.size(); missing > 0) {
    log_line(fmt::format("audio: announcer: {} of {} clips missing, those lines stay silent", missing, before));
  }
  if (lines->lines.empty()) return std::nullopt;
  return new_announcer(std::move(*lines), seed);
}

}  // namespace hv::audio
