/*
 * Turns each frame's match snapshot into announcer event names by comparing it with what the
 * detector remembered from earlier frames. detect_announcer_events finds the own pilot and resets
 * the memory when the match id changes. It then tracks damage, warm-up, kills and deaths per pilot
 * id, streaks, hull, map edge, missiles and idleness, appending events in that order. During live
 * play it ends with detect_commentary, which adds at most one commentary event. Chances come only
 * from the caller's AnnouncerDraws, so the same draws give the same events.
 */
#include <algorithm>
#include <cstdlib>

#include "hv_audio/announcer/announcer.hpp"

namespace hv::audio {

namespace {

// Hull or shield must fall by more than this between frames to count as damage, so tiny float
// changes do not reset since_damage.
constexpr float kDetectorDamageEpsilon = 0.001f;
constexpr float kDetectorHullCritical = 0.25f;
// A missile that stops coming counts as evaded only if no damage was seen for at least this many
// seconds.
constexpr float kDetectorEvadeCalm = 1.5f;
constexpr float kDetectorAfk = 20.0f;
constexpr float kDetectorAfkRepeat = 60.0f;
// Commentary gates: a check every 45 s of live time, at least 10 s of announcer quiet and 8 s of
// calm, at most two per match, and 90 s of match time between them.
constexpr float kDetectorCommentaryEvery = 45.0f;
constexpr float kDetectorCommentaryQuiet = 10.0f;
constexpr float kDetectorCommentaryCalm = 8.0f;
constexpr float kDetectorCommentaryGap = 90.0f;
constexpr std::uint32_t kDetectorCommentaryMax = 2;
constexpr float kDetectorShortChance = 0.6f;

struct CommentaryTopic {
  std::string_view short_event;
  std::string_view long_event;  // empty: none
  float long_chance = 0.0f;
};

// Order is priority: the first unused topic whose condition holds wins. A topic's index is both
// its bit in topics_used and its slot in detect_commentary's holds array. An empty long_event
// means short form only.
constexpr CommentaryTopic kCommentaryTopics[] = {
    {"react_lead", "speech_ahead", 0.15f},
    {"react_behind", "speech_behind", 0.15f},
    {"react_no_kills", "speech_no_kills", 0.15f},
    {"react_death_streak", {}, 0.0f},
    {"react_uneven", "speech_uneven", 0.15f},
    {"react_quiet", {}, 0.0f},
    {"react_close", "speech_close", 0.25f},
    {"react_comeback", {}, 0.0f},
    {"react_black_hole", "speech_black_hole", 0.25f},
};

// The seen vector is moved out and back so its storage survives the wholesale reset; left empty,
// it makes the next pass a baseline pass.
void reset_announcer_detector(AnnouncerDetector& d, std::uint32_t match_id) {
  std::vector<AnnouncerDetector::SeenPilot> seen = std::move(d.seen);
  seen.clear();
  d = AnnouncerDetector{};
  d.seen = std::move(seen);
  d.initialised = true;
  d.match_id = match_id;
}

// The commentary of one check: the first topic not yet used whose condition holds, as its long
// or short form by chance, or nothing.
void detect_commentary(AnnouncerDetector& d, const AnnouncerSnapshot& s, const SnapshotPilot& own, float dt,
                       AnnouncerDraws& draws, float quiet_s, std::vector<std::string_view>& out) {
  std::uint32_t team1 = 0;
  std::uint32_t team2 = 0;
  for (const SnapshotPilot& p : s.pilots) {
    if (!p.present) continue;
    team1 += p.team == 1;
    team2 += p.team == 2;
  }
  // uneven_time grows only while team headcounts differ by more than one. `uneven` is taken before
  // the reset, and the uneven topic also requires gap > 1.
  const std::uint32_t gap = team1 > team2 ? team1 - team2 : team2 - team1;
  const float uneven = d.uneven_time + dt;
  d.uneven_time = gap > 1 ? uneven : 0.0f;

  const bool two_teams = s.team_scores.size() >= 2;
  const std::uint64_t s1 = two_teams ? s.team_scores[0] : 0;
  const std::uint64_t s2 = two_teams ? s.team_scores[1] : 0;
  // A lead of five or more is latched with its team; comeback then holds once that team falls
  // behind, e.g. team 1 at 10–5, later 11–12.
  if (two_teams) {
    if (s1 >= s2 + 5) {
      d.lead_seen = true;
      d.leader = 1;
    }
    if (s2 >= s1 + 5) {
      d.lead_seen = true;
      d.leader = 2;
    }
  }
  const bool comeback = d.lead_seen && ((d.leader == 1 && s1 < s2) || (d.leader == 2 && s2 < s1));

  d.commentary_time += dt;
  // commentary_time keeps growing while a gate fails and restarts only when every gate passes,
  // even if no topic then holds.
  if (!(d.commentary_time >= kDetectorCommentaryEvery && quiet_s >= kDetectorCommentaryQuiet &&
        s.calm_s >= kDetectorCommentaryCalm && d.commentary_count < kDetectorCommentaryMax &&
        (d.commentary_count == 0 || d.match_time - d.commentary_last >= kDetectorCommentaryGap))) {
    return;
  }
  d.commentary_time = 0.0f;

  // Without two team scores or an own team, both scores stay 0 and the score topics cannot hold.
  const bool scored = two_teams && own.team != 0;
  std::uint64_t own_score = 0;
  std::uint64_t other_score = 0;
  if (own.team == 1) {
    own_score = s1;
    other_score = s2;
  } else if (own.team == 2) {
    own_score = s2;
    other_score = s1;
  }
  const std::uint64_t lead_score = std::max(own_score, other_score);
  const std::uint64_t score_diff = own_score > other_score ? own_score - other_score : other_score - own_score;

  // Example for the ahead topic: 9 to 3 holds (9 ≥ 3+6 and 9 ≥ 3·3), 10 to 4 fails (10 < 12).
  // Close: with a limit of 50, a lead score of 40 and a difference of 0 or 1 holds.
  const bool holds[] = {
      scored && own_score >= other_score + 6 && own_score >= 3 * other_score,
      scored && other_score >= own_score + 6 && other_score >= 3 * own_score,
      d.match_time >= 180.0f && own.kills == 0,
      d.deaths_in_row > 2,
      gap > 1 && uneven >= 60.0f,
      d.since_kill >= 90.0f,
      scored && s.score_limit != 0 && static_cast<double>(lead_score) >= 0.8 * s.score_limit && !s.result_known &&
          score_diff < 2,
      scored && comeback,
      s.black_hole_count >= 3,
  };
  // A holding topic is marked used even when its draw fails, so each topic is tried at most once
  // per match. Because of short-circuiting, the long form consumes a draw only when it exists and
  // no speech was used this match.
  for (std::size_t topic = 0; topic < std::size(kCommentaryTopics); ++topic) {
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << topic);
    if ((d.topics_used & bit) || !holds[topic]) continue;
    d.topics_used |= bit;
    const CommentaryTopic& t = kCommentaryTopics[topic];
    if (!t.long_event.empty() && !d.speech_used && draws.next() < t.long_chance) {
      d.speech_used = true;
      ++d.commentary_count;
      d.commentary_last = d.match_time;
      out.push_back(t.long_event);
      return;
    }
    if (draws.next() < kDetectorShortChance) {
      ++d.commentary_count;
      d.commentary_last = d.match_time;
      out.push_back(t.short_event);
    }
    return;
  }
}

}  // namespace

// Values are dealt from the back, index 3 first. The 1.0 that follows is never below any chance,
// so later chances all fail.
float AnnouncerDraws::next() {
  if (left <= 0) return 1.0f;
  return values[static_cast<std::size_t>(--left)];
}

void detect_announcer_events(AnnouncerDetector& d, const AnnouncerSnapshot& s, float dt, AnnouncerDraws& draws,
                             float quiet_s, std::vector<std::string_view>& out) {
  // Without an own pilot the frame changes nothing, not even the match reset.
  const auto own_it = std::ranges::find_if(s.pilots, [](const SnapshotPilot& p) { return p.own; });
  if (own_it == s.pilots.end()) return;
  const SnapshotPilot& own = *own_it;
  if (!d.initialised || d.match_id != s.match_id) reset_announcer_detector(d, s.match_id);
  const bool baseline = d.seen.empty();

  d.since_damage += dt;
  if (s.hull < d.prev_hull - kDetectorDamageEpsilon || s.shield < d.prev_shield - kDetectorDamageEpsilon) {
    d.since_damage = 0.0f;
  }
  d.prev_hull = s.hull;
  d.prev_shield = s.shield;
  d.black_hole_count = s.black_hole_count;

  // warmup_open is pushed once per match, on the first frame seen in warm-up.
  if (s.warmup_s > 0.0 && !s.ended && !d.warmup_done) {
    d.warmup_done = true;
    out.push_back("warmup_open");
  }
  // match_time and since_kill advance only in live play, so warm-up and the end screen do not
  // count towards the timed topics.
  const bool live = !(s.warmup_s > 0.0) && !s.ended;
  if (live) {
    d.match_time += dt;
    d.since_kill += dt;
  }

  std::uint32_t own_kills = 0;
  for (const SnapshotPilot& p : s.pilots) {
    if (!p.present) continue;
    // The own pilot is recognised by address, being the element found above.
    const bool is_own = &p == &own;
    auto seen = std::ranges::find_if(d.seen, [&p](const AnnouncerDetector::SeenPilot& e) { return e.id == p.id; });
    const bool known = seen != d.seen.end();
    // A pilot first seen mid-match is stored with its current kills and alive flag, so neither its
    // earlier kills nor a death this frame is announced.
    if (!known) {
      d.seen.push_back({p.id, p.kills, p.alive});
      seen = d.seen.end() - 1;
    }
    // The baseline frame only sums existing kills and marks first blood if anyone already has one.
    if (baseline) {
      d.total_kills += p.kills;
      if (p.kills != 0) d.first_blood_done = true;
    } else if (known && p.kills > seen->kills) {
      const std::uint32_t grew = p.kills - seen->kills;
      d.since_kill = 0.0f;
      // First blood goes to the own pilot, to an ally when both share a nonzero team, and
      // otherwise to the enemy.
      if (d.total_kills == 0 && !d.first_blood_done) {
        if (is_own) {
          out.push_back("first_blood_you");
        } else if (p.team != 0 && p.team == own.team) {
          out.push_back("first_blood_ally");
        } else {
          out.push_back("first_blood_enemy");
        }
      }
      d.first_blood_done = true;
      d.total_kills += grew;
      if (is_own) own_kills = grew;
    }
    seen->kills = p.kills;
    const bool was_alive = seen->alive;
    seen->alive = p.alive;
    // Only an alive-to-dead change is a death. An own death clears the streak, counts towards the
    // death run and re-arms the hull warning.
    if (!baseline && was_alive && !p.alive) {
      if (is_own) {
        out.push_back("player_death");
        d.streak = 0;
        ++d.deaths_in_row;
        d.hull_latched = false;
      } else if (own.team != 0 && p.team == own.team) {
        out.push_back("teammate_down");
      }
    }
  }

  if (own_kills > 0) {
    const std::uint32_t old = d.streak;
    d.streak += own_kills;
    d.deaths_in_row = 0;
    // Streak example: 4 plus 1 gives kill_streak_5; 2 plus 1 gives kill_streak_3; 3 plus 1 gives
    // nothing; 1 plus 4 gives kill_streak_5.
    if (old < 5 && d.streak >= 5) {
      out.push_back("kill_streak_5");
    } else if (old <= 2 && d.streak >= 3) {
      out.push_back("kill_streak_3");
    }
  }

  if (own.alive) {
    // hull_critical fires once per dip into (0, 0.25]; it is re-armed when the hull rises above
    // 0.25 or the player dies.
    if (s.hull > 0.0f && s.hull <= kDetectorHullCritical && !d.hull_latched) {
      d.hull_latched = true;
      out.push_back("hull_critical");
    } else if (s.hull > kDetectorHullCritical) {
      d.hull_latched = false;
    }
    if (s.near_edge && !d.prev_edge) out.push_back("map_edge");
    // Edge, lock and missile events fire only on rising changes against the previous frame.
    // Lock-on is not announced while a missile is already incoming. An evasion is announced only
    // after a missile warning, when the missile stops without recent damage.
    if (s.missile_incoming) {
      if (!d.prev_missile) {
        d.missile_warned = true;
        out.push_back("missile_incoming");
      }
    } else {
      if (s.locked_on && !d.prev_lock) out.push_back("missile_lock_on_you");
      if (d.prev_missile && d.missile_warned) {
        d.missile_warned = false;
        if (d.since_damage >= kDetectorEvadeCalm) out.push_back("missile_evaded");
      }
    }
    d.prev_edge = s.near_edge;
    d.prev_lock = s.locked_on;
    d.prev_missile = s.missile_incoming;
    // afk_latched is never cleared within a match: after the first idle call, repeats come at most
    // every 60 s of match time while afk_s stays at or above 20.
    if (live && s.afk_s >= kDetectorAfk && !(d.afk_latched && d.match_time - d.afk_last < kDetectorAfkRepeat)) {
      d.afk_latched = true;
      d.afk_last = d.match_time;
      out.push_back("idle_afk");
    }
  } else {
    // While dead, the missile warning is dropped so no evasion follows respawn. The previous flags
    // still track, so a state already true at respawn is not announced as new.
    d.missile_warned = false;
    d.prev_edge = s.near_edge;
    d.prev_lock = s.locked_on;
    d.prev_missile = s.missile_incoming;
  }

  if (!live) return;
  detect_commentary(d, s, own, dt, draws, quiet_s, out);
}

}  // namespace hv::audio
