// The JSON codec of a raw map record: only a .cpp that reads or writes a MapDef includes this.
// The value must be an object or an array (a record's two forms); anything else is the wrong type
// for the record, with the text its real reader would give.
#pragma once

#include <string>

#include "hv_json/record.hpp"
#include "hv_sim/maps/raw.hpp"

namespace hv::json {

template <hv::sim::RecordName Name>
struct Codec<hv::sim::RawRecord<Name>> {
  static bool read(Parser& p, hv::sim::RawRecord<Name>& out) {
    const int c = p.peek_ws();
    if (c == '{' || c == '[') return Value::read(p, out.json);
    if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
    static const std::string expected = "struct " + std::string(Name.view());
    return p.invalid_type(expected);
  }
  static void write(Writer& w, const hv::sim::RawRecord<Name>& v) { v.json.write(w); }
  static bool present(const hv::sim::RawRecord<Name>&) { return true; }
};

}  // namespace hv::json
