// The light part of the record framework that headers need: a record header declares
//   const hv::json::RecordSpec& json_record(hv::json::Tag<MyRecord>);
// a named value's header
//   std::span<const std::string_view> json_names(hv::json::Tag<MyEnum>);
// (and, when its document takes the name as a string only,
//   constexpr hv::json::NameForm json_name_form(hv::json::Tag<MyEnum>) { return hv::json::NameForm::StringOnly; })
// and a tagged record's header
//   const hv::json::TaggedSpec& json_tagged(hv::json::Tag<MyTagged>);
// next to the type, and defines them in its .cpp with hv_json/record.hpp.
#pragma once

#include <cstdint>

namespace hv::json {

template <class T>
struct Tag {};

class RecordSpec;
class TaggedSpec;

// How a named value may be given besides a JSON string holding its name.
enum class NameForm : uint8_t {
  // Also as an object whose only key is the name, with null as its value; any other JSON value
  // fails with "expected value". The definition documents' form, and the default.
  StringOrUnitObject,
  // Only as a string: any other JSON value is the wrong type, "invalid type: integer `5`,
  // expected variant identifier". The map document's form, and that of every tag.
  StringOnly,
};

}  // namespace hv::json
