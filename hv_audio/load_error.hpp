// Why sounds.json, mix.json or mix_targets.json did not load, shown as one line.
#pragma once

#include <cstdint>
#include <string>

namespace hv::audio {

struct AudioLoadError {
  enum class Kind : std::uint8_t {
    Read,  // the file could not be read: `where` is its path, `message` the system's text
    Json,  // the JSON reader refused the text: `where` is the path or a label such as "<sounds>"
    Rule,  // a rule was broken: `message` says which; `where` names the file when one was read
  };
  Kind kind = Kind::Rule;
  std::string where;
  std::string message;

  // "{where}: {message}", or the message alone for a rule broken in text that names no file.
  std::string text() const;
};

}  // namespace hv::audio
