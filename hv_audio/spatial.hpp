// Sounds placed in space: a gain that falls with distance and a stereo pan from the listener's
// orientation, worked out on the game thread when a voice starts. The mixer only ever sees a fixed
// gain and pan, so positions never cross to the render thread.
#pragma once

namespace hv::audio {

// Metres, in the listener's frame of reference.
struct AudioVec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// A unit quaternion; the listener's local +x axis is heard on the right.
struct AudioQuat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};

struct SpatialGainPan {
  float gain = 0.0f;  // 0..1
  float pan = 0.0f;   // -1 left .. 1 right
};

// Full gain within 30 m; beyond it an inverse-distance curve times a linear fade that reaches 0 at
// 1500 m. The pan is the cosine of the angle between the direction to the emitter and the
// listener's right; 0 within 1 m. Positions or an orientation that are not finite give silence and
// the centre.
SpatialGainPan spatial_gain_pan(const AudioVec3& listener_position, const AudioQuat& listener_orientation,
                                const AudioVec3& emitter_position);

}  // namespace hv::audio
