/*
 * Holds the session callsign and identity key in two function-local static slots, each behind its
 * own shared mutex: a writer replaces the text whole and a reader gets its own copy.
 */
#include "hv_client/profile/session_identity.hpp"

#include <mutex>
#include <shared_mutex>

namespace hv::client {
namespace {

struct Slot {
  std::shared_mutex lock;
  std::string value;

  void store(std::string_view v) {
    // The copy is made before the lock is taken, and the old text is freed after the unlock when
    // `copy` leaves scope, so the writer holds the lock only for the swap.
    std::string copy(v);
    std::unique_lock hold(lock);
    value.swap(copy);
  }
  std::string load() {
    std::shared_lock hold(lock);
    return value;
  }
};

Slot& callsign_slot() {
  static Slot slot;
  return slot;
}
Slot& key_slot() {
  static Slot slot;
  return slot;
}

}  // namespace

void publish_session_callsign(std::string_view callsign) { callsign_slot().store(callsign); }
void publish_session_identity_key(std::string_view key_text) { key_slot().store(key_text); }
std::string session_callsign() { return callsign_slot().load(); }
std::string session_identity_key() { return key_slot().load(); }

}  // namespace hv::client
