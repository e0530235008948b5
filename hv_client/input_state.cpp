#include "hv_client/input_state.hpp"

#include <utility>

namespace hv::client {

InputState new_input_runtime(Profile profile) {
  InputState s;
  s.profile = std::move(profile);
  return s;
}

double set_input_throttle(InputState& state, double value) {
  // Written so that NaN fails both comparisons and lands on 0.
  double v = 0.0;
  if (value >= 1.0) {
    v = 1.0;
  } else if (value > 0.0) {
    v = value;
  }
  state.throttle = v;
  return v;
}

}  // namespace hv::client
