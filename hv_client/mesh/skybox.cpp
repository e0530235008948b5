/*
 * Loads a sky's images from a folder. A pack file there is read as block-compressed levels;
 * without one, six PNG faces are decoded into one RGBA8 level. A pack's header alone fixes the
 * file's exact length through `sky_pack_length`, and both `parse_skybox_pack` and
 * `read_skybox_pack` refuse any other length before `split_levels` cuts out levels without further
 * checks. Files are opened through `InFile`, which refuses anything but a regular file and reads
 * with `pread`; errors from path-taking functions are prefixed with the path.
 */
#include "hv_client/mesh/skybox.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "hv_client/ui/picture.hpp"

namespace hv::client {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> fail(const fs::path& path, std::string_view message) {
  return std::unexpected(fmt::format("{}: {}", path.string(), message));
}

std::string system_text(int code) { return std::generic_category().message(code); }

uint32_t u32_at(std::span<const std::byte> bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// A regular file opened for reading; a pipe or device is refused before it could block.
class InFile {
 public:
  explicit InFile(const fs::path& path) {
    // `O_NONBLOCK` keeps the open of a FIFO from waiting for a writer; the type check after
    // `fstat` then refuses it. `O_CLOEXEC` keeps the descriptor out of child processes.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      error_ = system_text(errno);
      return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      error_ = system_text(errno);
    } else if (S_ISDIR(st.st_mode)) {
      error_ = system_text(EISDIR);
    } else if (!S_ISREG(st.st_mode) || st.st_size < 0) {
      error_ = "not a regular file";
    } else {
      size_ = static_cast<uint64_t>(st.st_size);
    }
  }
  // Closes only a descriptor that was actually opened; with copying deleted, it is closed exactly
  // once.
  ~InFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  // Empty when the file opened as a regular file.
  const std::string& error() const { return error_; }
  uint64_t size() const { return size_; }

  // Up to `n` bytes from `offset`: fewer only at the file's end; the system's text on failure.
  std::expected<std::vector<std::byte>, std::string> read(uint64_t offset, size_t n) const {
    std::vector<std::byte> out(n);
    size_t got = 0;
    // `pread` may return fewer bytes than asked, so the loop goes on until `n` bytes are read, an
    // interrupted call is retried, and end of file (0) stops it. The vector is then shrunk, so
    // callers compare its size.
    while (got < n) {
      const ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(system_text(errno));
      }
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string error_;
};

// Cuts the levels out of a file whose length already matches its header.
SkyboxImages split_levels(std::span<const std::byte> file) {
  SkyboxImages out;
  out.face_size = u32_at(file, 8);
  out.block_compressed = true;
  // The face size and mip count are read without checks: both callers pass only a file whose
  // length equals what `sky_pack_length` computed, so every level lies inside it.
  const uint32_t mips = u32_at(file, 12);
  size_t at = kSkyPackHeaderBytes;
  for (uint32_t i = 0; i < mips; ++i) {
    // The levels lie one after another, each holding all six faces.
    const auto n = static_cast<size_t>(sky_pack_level_bytes(out.face_size, i));
    const auto* p = reinterpret_cast<const uint8_t*>(file.data() + at);
    out.levels.emplace_back(p, p + n);
    at += n;
  }
  return out;
}

constexpr std::string_view kShorter = "skybox file is shorter than its header says";
constexpr std::string_view kLonger = "skybox file is longer than its header says";

}  // namespace

uint64_t sky_pack_level_bytes(uint32_t face_size, uint32_t level) {
  const uint64_t side = level < 32 ? face_size >> level : 0;
  const uint64_t blocks = std::max<uint64_t>(1, (side + 3) / 4);
  // Example: for a 1024 face, level 0 is 256 x 256 blocks x 6 faces x 16 = 6291456 bytes, and
  // level 10, one texel wide, is one block per face, 96 bytes.
  return 6 * blocks * blocks * 16;
}

// A 1024 face gives 11 levels.
uint32_t sky_pack_mip_count(uint32_t face_size) { return face_size == 0 ? 0 : std::bit_width(face_size); }

std::expected<uint64_t, std::string> sky_pack_length(std::span<const std::byte> header) {
  // Magic, version, size and mip count are checked in that order. The size cap keeps the summed
  // length small.
  if (header.size() < kSkyPackHeaderBytes || std::memcmp(header.data(), "HVSK", 4) != 0) {
    return std::unexpected(std::string("not a packed skybox"));
  }
  if (u32_at(header, 4) != kSkyPackVersion) return std::unexpected(std::string("unknown skybox version"));
  const uint32_t size = u32_at(header, 8);
  if (size == 0 || size > kMaxSkyFaceSize || size % 4 != 0) {
    return std::unexpected(std::string("skybox face size must be a multiple of 4 up to 4096"));
  }
  const uint32_t mips = u32_at(header, 12);
  if (mips != sky_pack_mip_count(size)) return std::unexpected(std::string("skybox mip count does not match its size"));
  uint64_t length = kSkyPackHeaderBytes;
  for (uint32_t i = 0; i < mips; ++i) length += sky_pack_level_bytes(size, i);
  return length;
}

std::expected<SkyboxImages, std::string> parse_skybox_pack(std::span<const std::byte> file) {
  const auto length = sky_pack_length(file);
  if (!length) return std::unexpected(length.error());
  // A short file and a long file are both refused, each with its own message.
  if (file.size() < *length) return std::unexpected(std::string(kShorter));
  if (file.size() > *length) return std::unexpected(std::string(kLonger));
  return split_levels(file);
}

std::expected<SkyboxImages, std::string> read_skybox_pack(const fs::path& path) {
  const InFile in(path);
  if (!in.error().empty()) return fail(path, in.error());
  // The header alone says how long the file must be; a file of another length is never loaded.
  auto header = in.read(0, kSkyPackHeaderBytes);
  if (!header) return fail(path, header.error());
  const auto length = sky_pack_length(*header);
  if (!length) return fail(path, length.error());
  if (in.size() < *length) return fail(path, kShorter);
  if (in.size() > *length) return fail(path, kLonger);
  // Exactly the computed length is read, so bytes added after the `fstat` are never read.
  auto file = in.read(0, static_cast<size_t>(*length));
  if (!file) return fail(path, file.error());
  // The file shrank or grew after it was measured.
  if (file->size() < *length) return fail(path, kShorter);
  return split_levels(*file);
}

std::expected<SkyFace, std::string> decode_sky_face(std::span<const std::byte> png, uint32_t side) {
  std::string refusal;
  // The callback sees the PNG header before decoding. Returning false refuses the image, and
  // `refusal` then holds the reason, which is reported in place of the reader's own message.
  auto image = ui::read_png(png, [&](const ui::PngHeader& h) {
    if (h.width != h.height) {
      refusal = "faces must be square";
    } else if (side != 0 && h.width != side) {
      refusal = fmt::format("every face must be {} pixels", side);
    } else if (h.bit_depth != 8) {
      refusal = "faces must be 8-bit";
    } else if (h.kind == ui::PngKind::Palette) {
      refusal = "unsupported colour type Indexed";
    } else if (uint64_t{h.width} * h.height * 4 > kSkyFaceMemoryLimit) {
      refusal = fmt::format("the face is over the {} byte memory limit", kSkyFaceMemoryLimit);
    }
    return refusal.empty();
  });
  if (!image) return std::unexpected(image.error().refused ? refusal : image.error().message);
  SkyFace out;
  out.side = image->header.width;
  auto rgba = ui::png_image_to_rgba(std::move(*image));
  if (!rgba) return std::unexpected(std::string("decoded face has an unexpected size"));
  out.pixels = std::move(*rgba);
  return out;
}

std::expected<SkyboxImages, std::string> read_skybox_faces(const fs::path& folder) {
  SkyboxImages out;
  std::vector<uint8_t> level;
  // The faces are read in the order of `kSkyFaceNames`, and each one's pixels are appended, so the
  // single level holds them one after another.
  for (const std::string_view face : kSkyFaceNames) {
    const fs::path path = folder / fmt::format("{}.png", face);
    const InFile in(path);
    if (!in.error().empty()) return fail(path, in.error());
    // The file size is checked before reading, so a file over the limit is never loaded.
    if (in.size() > kSkyFaceMemoryLimit) {
      return fail(path, fmt::format("the face file is over the {} byte limit", kSkyFaceMemoryLimit));
    }
    auto bytes = in.read(0, static_cast<size_t>(in.size()));
    if (!bytes) return fail(path, bytes.error());
    auto decoded = decode_sky_face(*bytes, out.face_size);
    if (!decoded) return fail(path, decoded.error());
    out.face_size = decoded->side;
    // Reserved once, from the first face, since every later face must match its size.
    if (level.empty()) level.reserve(decoded->pixels.size() * kSkyFaceNames.size());
    level.insert(level.end(), decoded->pixels.begin(), decoded->pixels.end());
  }
  out.levels.push_back(std::move(level));
  out.block_compressed = false;
  return out;
}

std::expected<SkyboxImages, std::string> load_skybox_images(const fs::path& folder) {
  const fs::path pack = folder / kSkyPackName;
  std::error_code ec;
  // An error while checking the pack counts as no pack, and the faces are read instead.
  if (fs::is_regular_file(pack, ec)) return read_skybox_pack(pack);
  return read_skybox_faces(folder);
}

}  // namespace hv::client
