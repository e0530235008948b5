// The light part of the record framework that headers need: a record header declares
//   const hv::json::RecordSpec& json_record(hv::json::Tag<MyRecord>);
// and a named value's header
//   std::span<const std::string_view> json_names(hv::json::Tag<MyEnum>);
// next to the type, and defines them in its .cpp with hv_json/record.hpp.
#pragma once

namespace hv::json {

template <class T>
struct Tag {};

class RecordSpec;

}  // namespace hv::json
