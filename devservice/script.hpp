// The development service's script file: the answers the program plays, as JSON.
//
//   {"routes": [{"method": "GET", "path": "/v1/options", "answer": {...}}, ...],
//    "fallback": {...}}
//
// An answer: {"status": 200, "headers": [["Retry-After", "120"]], "body": "text", "body_bytes": 0,
//             "delay_ms": 0, "trickle_bytes": 0, "trickle_ms": 0, "cut_after": null,
//             "content_length": true}
// Every key may be left out (the defaults of ScriptedAnswer; "method" and "path" default to "*");
// an unknown key or a value of the wrong kind refuses the file.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/dev_service.hpp"

namespace hv::devservice {

struct Script {
  std::vector<Route> routes;
  ScriptedAnswer fallback{.status = 404};
  bool operator==(const Script&) const = default;
};

std::expected<Script, std::string> parse_script(std::string_view json_text);

}  // namespace hv::devservice
