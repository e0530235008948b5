// Taking personal data out of texts that leave the machine (the log tail of a bug report, the
// outcome lines of reports and feedback): user names in home-folder paths and IP addresses.
#pragma once

#include <string>
#include <string_view>

namespace hv::client {

// The text with the user name after "\Users\", "/Users/" (either case, the same separator twice) or
// "/home/" replaced by "<user>", and every free-standing IPv4 address (also with a port after it) or
// IPv6 address with three or more colons replaced by "<ip>". A token glued to a letter or digit
// before it ("ver10.0.0.1") is left alone, as are version numbers that are no address
// ("10.0.22631.4037"). Bytes that are not UTF-8 pass through unchanged.
std::string redact_personal_info(std::string_view text);

}  // namespace hv::client
