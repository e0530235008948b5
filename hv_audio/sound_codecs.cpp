// Ogg Vorbis through libvorbisfile and FLAC through libFLAC, both reading from memory.
#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "hv_audio/sound_data.hpp"
#include "hv_audio/sound_decode_support.hpp"

namespace hv::audio {

namespace {

// The bytes of one file and how far the library has read.
struct CodecMemoryReader {
  // The whole file, borrowed: it must outlive the reader and every decoder handle that reads
  // through it.
  std::string_view bytes;
  // Offset of the next byte to hand out; read and seek_to keep it within 0..bytes.size().
  std::size_t pos = 0;

  // Copies at most what is left after pos and advances by the amount copied, so at the end it
  // returns 0, which the callbacks report as end of stream.
  std::size_t read(void* out, std::size_t want) {
    const std::size_t n = std::min(want, bytes.size() - pos);
    if (n != 0) std::memcpy(out, bytes.data() + pos, n);
    pos += n;
    return n;
  }
  // Any offset from 0 up to and including the size is accepted, the size meaning end of file;
  // anything outside leaves pos unchanged and reports failure.
  bool seek_to(std::int64_t target) {
    if (target < 0 || static_cast<std::uint64_t>(target) > bytes.size()) return false;
    pos = static_cast<std::size_t>(target);
    return true;
  }
};

// A zero size returns 0 rather than dividing by it; otherwise the reply counts whole items of size
// bytes.
std::size_t vorbis_read(void* out, std::size_t size, std::size_t count, void* source) {
  if (size == 0) return 0;
  return static_cast<CodecMemoryReader*>(source)->read(out, size * count) / size;
}
// Any whence other than SEEK_SET or SEEK_CUR is taken as measured from the end, that is, from the
// file's size.
int vorbis_seek(void* source, ogg_int64_t offset, int whence) {
  auto* r = static_cast<CodecMemoryReader*>(source);
  const std::int64_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? static_cast<std::int64_t>(r->pos)
                                                 : static_cast<std::int64_t>(r->bytes.size());
  // base lies in 0..size, so holding offset within half the int64 range keeps base + offset from
  // overflowing before seek_to checks it.
  if (offset > INT64_MAX / 2 || offset < INT64_MIN / 2) return -1;
  return r->seek_to(base + offset) ? 0 : -1;
}
long vorbis_tell(void* source) { return static_cast<long>(static_cast<CodecMemoryReader*>(source)->pos); }

// Turns the libvorbisfile error codes met here into one-line messages; any other code is shown as
// its number.
std::string vorbis_error_text(int code) {
  switch (code) {
    case OV_ENOTVORBIS: return "not an Ogg Vorbis stream";
    case OV_EVERSION: return "unsupported Vorbis version";
    case OV_EBADHEADER: return "broken Vorbis header";
    case OV_EREAD: return "read error in the Ogg stream";
    case OV_EFAULT: return "internal Vorbis decoder error";
    case OV_EBADLINK: return "broken link in the Ogg stream";
    default: return fmt::format("Vorbis decoder error {}", code);
  }
}

// Room for the samples a stream says it holds, so that a whole-file decode grows its buffer once;
// a header can lie, so the room is held to what the limits allow and to what so many compressed
// bytes could plausibly hold (a longer stream still decodes, growing as it goes).
void reserve_claimed_samples(SoundData& sound, std::uint64_t claimed, std::size_t file_bytes,
                             const DecodeLimits& limits) {
  // Example: a 2,000-byte file claiming 10 million samples reserves only 128,000, and a claim
  // under both caps is reserved as given. Reserving is only a hint, so a wrong claim costs memory
  // or regrowth, not correctness.
  constexpr std::uint64_t kMaxSamplesPerByte = 64;
  const std::uint64_t room = std::min({claimed, static_cast<std::uint64_t>(limits.max_samples),
                                       static_cast<std::uint64_t>(file_bytes) * kMaxSamplesPerByte});
  sound.samples.reserve(static_cast<std::size_t>(room));
}

// Built only after ov_open_callbacks has succeeded, so each later return clears the opened stream
// exactly once.
struct VorbisFileCloser {
  OggVorbis_File* file;
  ~VorbisFileCloser() { ov_clear(file); }
};

// Everything the FLAC callbacks share through their client pointer; error holds the first reason
// any callback gave, and decode_flac reports it in preference to the library's own result.
struct FlacDecodeState {
  CodecMemoryReader reader;
  const DecodeLimits* limits = nullptr;
  SoundData sound;
  std::string error;
};

// Fills as much of the library's buffer as is left and reports end of stream once nothing is.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes,
                                        void* client) {
  auto* s = static_cast<FlacDecodeState*>(client);
  *bytes = s->reader.read(buffer, *bytes);
  return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}
// Accepts offsets up to and including the size, the same rule as seek_to.
FLAC__StreamDecoderSeekStatus flac_seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
  auto* s = static_cast<FlacDecodeState*>(client);
  if (offset > s->reader.bytes.size()) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  s->reader.pos = static_cast<std::size_t>(offset);
  return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}
FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
  *offset = static_cast<FlacDecodeState*>(client)->reader.pos;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}
FLAC__StreamDecoderLengthStatus flac_length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
  *length = static_cast<FlacDecodeState*>(client)->reader.bytes.size();
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}
// True once every byte has been handed out.
FLAC__bool flac_eof(const FLAC__StreamDecoder*, void* client) {
  const auto* s = static_cast<FlacDecodeState*>(client);
  return s->reader.pos >= s->reader.bytes.size();
}
FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* client) {
  auto* s = static_cast<FlacDecodeState*>(client);
  const FLAC__FrameHeader& h = frame->header;
  // Zero channels means no frame has been taken yet: the first frame fixes the shape every later
  // frame must keep.
  if (s->sound.channels == 0) {
    if (auto checked = check_sound_shape(h.channels, h.sample_rate); !checked) {
      s->error = checked.error();
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    s->sound.channels = h.channels;
    s->sound.sample_rate = h.sample_rate;
  } else if (h.channels != s->sound.channels || h.sample_rate != s->sound.sample_rate) {
    s->error = "the FLAC stream changes its channels or sample rate";
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // Keeps the shift below within 3..31 bits.
  if (h.bits_per_sample < 4 || h.bits_per_sample > 32) {
    s->error = fmt::format("unsupported FLAC sample size of {} bits", h.bits_per_sample);
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const std::size_t count = static_cast<std::size_t>(h.blocksize) * h.channels;
  // Written as a subtraction because every earlier frame passed this test, so samples.size() never
  // exceeds max_samples and the difference cannot wrap.
  if (count > s->limits->max_samples - s->sound.samples.size()) {
    s->error = sound_too_long(*s->limits);
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // One over 2^(bits - 1) maps the signed range onto -1..1: at 16 bits the scale is 1/32768, so
  // -32768 becomes -1.0 and 16384 becomes 0.5.
  const double scale = 1.0 / static_cast<double>(std::uint64_t{1} << (h.bits_per_sample - 1));
  // The library hands over one array per channel; pushing every channel within each frame
  // interleaves them.
  for (unsigned i = 0; i < h.blocksize; ++i) {
    for (unsigned c = 0; c < h.channels; ++c) {
      s->sound.samples.push_back(static_cast<float>(buffer[c][i] * scale));
    }
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void flac_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
  auto* s = static_cast<FlacDecodeState*>(client);
  // Only STREAMINFO carries the length; every other block is ignored.
  if (metadata == nullptr || metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
  // Zero frames means the length is unknown; the channel count is at most 8 by the format.
  if (info.total_samples == 0 || info.channels == 0 || info.total_samples > (std::uint64_t{1} << 36)) return;
  // With total_samples at most 2^36 and at most 8 channels, the product stays far inside 64 bits.
  reserve_claimed_samples(s->sound, info.total_samples * info.channels, s->reader.bytes.size(), *s->limits);
}
void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
  auto* s = static_cast<FlacDecodeState*>(client);
  // An earlier message, such as the one flac_write set before aborting, is kept rather than
  // overwritten.
  if (!s->error.empty()) return;
  const char* why = "unknown error";
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: why = "lost sync"; break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: why = "bad frame header"; break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: why = "frame checksum mismatch"; break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: why = "unparseable stream"; break;
    default: break;
  }
  s->error = fmt::format("broken FLAC stream ({})", why);
}

// Lets unique_ptr delete the decoder on every return from decode_flac.
struct FlacDecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

}  // namespace

std::expected<SoundData, std::string> decode_ogg_vorbis(std::string_view bytes, const DecodeLimits& limits) {
  CodecMemoryReader reader{bytes};
  OggVorbis_File file;
  // No close callback: the reader owns nothing to release.
  const ov_callbacks callbacks{vorbis_read, vorbis_seek, nullptr, vorbis_tell};
  if (const int r = ov_open_callbacks(&reader, &file, nullptr, 0, callbacks); r < 0) {
    return std::unexpected(vorbis_error_text(r));
  }
  VorbisFileCloser closer{&file};
  // Link -1 asks for the current link's info; that first link fixes the sound's channels and rate.
  const vorbis_info* info = ov_info(&file, -1);
  if (info == nullptr) return std::unexpected(std::string("broken Vorbis header"));
  // Negative fields are clamped to zero so that they reach the check as zero rather than as huge
  // unsigned numbers.
  if (auto checked = check_sound_shape(static_cast<std::uint64_t>(std::max(info->channels, 0)),
                                       static_cast<std::uint64_t>(std::max(info->rate, 0L)));
      !checked) {
    return std::unexpected(checked.error());
  }
  SoundData sound;
  sound.channels = static_cast<std::uint32_t>(info->channels);
  sound.sample_rate = static_cast<std::uint32_t>(info->rate);
  // Only a positive total is used as a claim; zero or a negative error code just skips the
  // reservation.
  if (const ogg_int64_t frames = ov_pcm_total(&file, -1); frames > 0) {
    reserve_claimed_samples(sound, static_cast<std::uint64_t>(frames) * sound.channels, bytes.size(), limits);
  }
  for (;;) {
    float** pcm = nullptr;
    int link = 0;
    // Up to 4096 frames per call, one float array per channel; 0 means end of stream, and link
    // names the link those frames came from.
    const long got = ov_read_float(&file, &pcm, 4096, &link);
    if (got == 0) break;
    if (got == OV_HOLE) continue;  // a gap in the pages: what follows still decodes
    if (got < 0) return std::unexpected(vorbis_error_text(static_cast<int>(got)));
    // Every chained link must match the first link's channels and rate, because the samples are
    // stored as one interleaved stream.
    const vorbis_info* now = ov_info(&file, link);
    if (now == nullptr || static_cast<std::uint32_t>(now->channels) != sound.channels ||
        now->rate != static_cast<long>(sound.sample_rate)) {
      return std::unexpected(std::string("the Ogg stream changes its channels or sample rate"));
    }
    const std::size_t count = static_cast<std::size_t>(got) * sound.channels;
    // The same non-wrapping test as the FLAC path: samples.size() never passes max_samples.
    if (count > limits.max_samples - sound.samples.size()) return std::unexpected(sound_too_long(limits));
    for (long i = 0; i < got; ++i) {
      // Each float goes through finite_sample, in keeping with SoundData's rule that every sample
      // is finite.
      for (std::uint32_t c = 0; c < sound.channels; ++c) sound.samples.push_back(finite_sample(pcm[c][i]));
    }
  }
  return sound;
}

std::expected<SoundData, std::string> decode_flac(std::string_view bytes, const DecodeLimits& limits) {
  std::unique_ptr<FLAC__StreamDecoder, FlacDecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (!decoder) return std::unexpected(std::string("the FLAC decoder could not be made"));
  // The callbacks reach state through the client pointer passed below, so it must outlive the
  // decoder's use of it.
  FlacDecodeState state{CodecMemoryReader{bytes}, &limits, {}, {}};
  if (FLAC__stream_decoder_init_stream(decoder.get(), flac_read, flac_seek, flac_tell, flac_length, flac_eof,
                                       flac_write, flac_metadata, flac_error,
                                       &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return std::unexpected(std::string("the FLAC decoder could not start"));
  }
  // All decoding happens inside this call, through the callbacks above.
  const bool ok = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  FLAC__stream_decoder_finish(decoder.get());
  // A callback's own message is more precise than the bare failure, so it is checked first.
  if (!state.error.empty()) return std::unexpected(state.error);
  if (!ok) return std::unexpected(std::string("broken FLAC stream"));
  // Zero channels means flac_write never took a frame.
  if (state.sound.channels == 0) return std::unexpected(std::string("the FLAC file holds no audio"));
  return std::move(state.sound);
}

}  // namespace hv::audio
