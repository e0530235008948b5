// The sound bank from the data or mods folder: any bytes either fail with one message or give
// definitions that keep every promise the engine plays them by, and no file name of a bank that
// loads can take a read outside the bank's folder.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "hv_audio/bank_load.hpp"
#include "hv_audio/sound_bank.hpp"
#include "hv_json/fatal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hv::audio;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto bank = parse_sound_bank(text);
  if (!bank) {
    if (bank.error().text().empty()) hv::fatal("a refused bank says why");
    return 0;
  }
  std::set<std::string_view> names;
  for (const SoundDef& s : *bank) {
    if (!names.insert(s.name).second) hv::fatal("sound names are unique");
    if (!(s.volume >= 0.0f && s.volume <= 2.0f)) hv::fatal("volume within 0..2");
    if (!(s.pitch[0] > 0.0f && s.pitch[0] <= s.pitch[1] && s.pitch[1] <= 4.0f)) hv::fatal("pitch range holds");
    const auto files = sound_file_names(s);
    const SoundKind kind = sound_kind(s);
    const bool listed = kind == SoundKind::variants || kind == SoundKind::sequence || kind == SoundKind::layer;
    if (listed ? files.size() < 2 : files.size() != 1) hv::fatal("a sound has the files its kind plays");
    if (s.looped && (kind == SoundKind::sequence || kind == SoundKind::repeat || kind == SoundKind::per_shot)) {
      hv::fatal("only single, variants and layer loop");
    }
    if (s.repeat && (s.repeat->count < 1 || s.repeat->count > 16)) hv::fatal("repeat count within 1..16");
    for (const std::string& name : files) {
      const auto joined = bank_file_path("bank", name);
      if (!joined) continue;
      for (const auto& part : joined->lexically_relative("bank")) {
        if (part == "..") hv::fatal("a joined file name stays inside the bank's folder");
      }
      if (!joined->string().starts_with("bank/")) hv::fatal("a joined file name starts in the bank's folder");
    }
  }
  return 0;
}
