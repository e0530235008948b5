// Sound files made in memory for the decoder tests: WAV by hand, Ogg Vorbis and FLAC by their
// libraries' encoders.
#pragma once

#include <FLAC/stream_encoder.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hv::audio::testing {

// Appends the low `bytes` bytes of value, least significant first: 0x1234 with 2 gives 0x34, 0x12.
// A negative sample cast to uint64 wraps, so its low bytes are its two's-complement form: -1 at 16
// bits gives 0xFF, 0xFF.
inline void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A WAV file of `samples` (interleaved, -1..1) as 8, 16, 24 or 32-bit integers (tag 1) or 32-bit
// floats (tag 3); `extensible` writes the WAVE_FORMAT_EXTENSIBLE header form.
inline std::string wav_file(const std::vector<double>& samples, std::uint16_t channels, std::uint32_t rate,
                            std::uint16_t tag, std::uint16_t bits, bool extensible = false) {
  std::string data;
  for (double s : samples) {
    if (tag == 3) {
      const float f = static_cast<float>(s);
      std::uint32_t u;
      // Copies the float's bit pattern into an integer so it can be written byte by byte in
      // little-endian order.
      std::memcpy(&u, &f, 4);
      put_le(data, u, 4);
    } else if (bits == 8) {
      // 8-bit WAV samples are unsigned with 128 as silence: 1.0 gives 255, 0 gives 128, -1.0 gives
      // 1.
      put_le(data, static_cast<std::uint64_t>(std::lround(s * 127.0) + 128), 1);
    } else {
      // The largest positive value of the width, 2^(bits-1) - 1: 32767 for 16 bits, 8388607 for
      // 24.
      const double scale = std::ldexp(1.0, bits - 1) - 1.0;
      put_le(data, static_cast<std::uint64_t>(std::llround(s * scale)), bits / 8);
    }
  }
  std::string fmt_chunk;
  // The extensible form puts 0xFFFE here and carries the real tag in the sub-format field further
  // down.
  put_le(fmt_chunk, extensible ? 0xFFFE : tag, 2);
  put_le(fmt_chunk, channels, 2);
  put_le(fmt_chunk, rate, 4);
  // Bytes per second, computed in 64 bits before the 4 bytes are taken: 48000 Hz stereo 16-bit is
  // 48000 * 2 * 2 = 192000.
  put_le(fmt_chunk, std::uint64_t{rate} * channels * (bits / 8), 4);
  put_le(fmt_chunk, channels * (bits / 8), 2);
  put_le(fmt_chunk, bits, 2);
  if (extensible) {
    // Extension size: 2 (valid bits) + 4 (channel mask) + 16 (sub-format) = 22 bytes.
    put_le(fmt_chunk, 22, 2);
    put_le(fmt_chunk, bits, 2);
    // Only two masks are written, 4 for one channel and 3 for any other count.
    put_le(fmt_chunk, channels == 1 ? 4 : 3, 4);
    // The tag is the first 2 bytes of the 16-byte sub-format, and the 14 fixed bytes after it
    // complete it.
    put_le(fmt_chunk, tag, 2);
    fmt_chunk += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string file = "RIFF";
  // The RIFF size counts everything after this field: "WAVE" (4), each chunk's 8-byte header, the
  // fmt and data bodies and the LIST body of 4 bytes.
  put_le(file, 4 + 8 + fmt_chunk.size() + 8 + data.size() + 8 + 4, 4);
  file += "WAVE";
  // A chunk the reader must step over, with an odd size and its pad byte.
  file += "LIST";
  // The size is 3 but 4 bytes follow: the fourth is the pad that keeps the next chunk on an even
  // offset.
  put_le(file, 3, 4);
  file += std::string("abc\0", 4);
  file += "fmt ";
  put_le(file, fmt_chunk.size(), 4);
  file += fmt_chunk;
  file += "data";
  put_le(file, data.size(), 4);
  file += data;
  return file;
}

// Interleaved frames of a sine advancing 0.05 radians per frame; channel c is shifted by c
// radians, so the channels differ.
inline std::vector<double> tone(std::size_t frames, std::uint16_t channels, double amplitude = 0.5) {
  std::vector<double> s;
  for (std::size_t n = 0; n < frames; ++n) {
    for (std::uint16_t c = 0; c < channels; ++c) s.push_back(amplitude * std::sin(0.05 * static_cast<double>(n) + c));
  }
  return s;
}

inline std::string ogg_vorbis_file(const std::vector<double>& samples, int channels, long rate) {
  std::string file;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // VBR at quality 0.4; the stream below uses serial number 1.
  vorbis_encode_init_vbr(&vi, channels, rate, 0.4f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);
  ogg_page og;
  const auto take_page = [&file](const ogg_page& page) {
    file.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
    file.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
  };
  ogg_packet header, comments, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  // The three header packets are flushed before any audio, so the audio begins on a page of its
  // own.
  ogg_stream_packetin(&os, &code);
  while (ogg_stream_flush(&os, &og) != 0) take_page(og);
  // A trailing partial frame, if samples is not a multiple of channels, is dropped.
  const int frames = static_cast<int>(samples.size()) / channels;
  float** buffer = vorbis_analysis_buffer(&vd, frames);
  for (int n = 0; n < frames; ++n) {
    // libvorbis takes one buffer per channel, so the interleaved samples are split out here.
    for (int c = 0; c < channels; ++c) buffer[c][n] = static_cast<float>(samples[static_cast<std::size_t>(n * channels + c)]);
  }
  vorbis_analysis_wrote(&vd, frames);
  // Writing zero frames marks the end of input, letting blockout drain the final blocks.
  vorbis_analysis_wrote(&vd, 0);
  ogg_packet packet;
  while (vorbis_analysis_blockout(&vd, &vb) == 1) {
    vorbis_analysis(&vb, nullptr);
    vorbis_bitrate_addblock(&vb);
    // The bitrate manager may hold packets back; each ready one is paged out before the next
    // block.
    while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
      ogg_stream_packetin(&os, &packet);
      while (ogg_stream_pageout(&os, &og) != 0) take_page(og);
    }
  }
  while (ogg_stream_flush(&os, &og) != 0) take_page(og);
  // Cleared in the reverse of the init order.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return file;
}

// client is the std::string given at init; every encoded buffer is appended to it and reported as
// written.
inline FLAC__StreamEncoderWriteStatus flac_file_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                      std::size_t bytes, std::uint32_t, std::uint32_t, void* client) {
  static_cast<std::string*>(client)->append(reinterpret_cast<const char*>(buffer), bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// 16-bit FLAC of `samples`.
inline std::string flac_file(const std::vector<double>& samples, std::uint32_t channels, std::uint32_t rate) {
  std::string file;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, channels);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, rate);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  FLAC__stream_encoder_init_stream(encoder, flac_file_write, nullptr, nullptr, nullptr, &file);
  std::vector<FLAC__int32> ints;
  // Scaled to the 16-bit range set above; FLAC takes 32-bit ints holding each 16-bit value.
  for (double s : samples) ints.push_back(static_cast<FLAC__int32>(std::lround(s * 32767.0)));
  // The count is frames per channel, not total samples.
  FLAC__stream_encoder_process_interleaved(encoder, ints.data(), static_cast<std::uint32_t>(samples.size() / channels));
  // Finishing pushes the last frames through flac_file_write before the encoder is freed.
  FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  return file;
}

}  // namespace hv::audio::testing
