#include "hv_json/value.hpp"

#include <string_view>
#include <unordered_map>

#include "hv_json/reader.hpp"
#include "hv_json/record.hpp"
#include "hv_json/writer.hpp"

namespace hv::json {

const Value* Value::find(std::string_view key) const {
  const Object* o = as_object();
  if (!o) return nullptr;
  for (const Member& m : *o) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

namespace {

// Objects are read without a duplicate search for each key; a repeated key is rare, so the check
// runs once per object and keeps the last value at the place of the first spelling.
void merge_duplicates(Value::Object& o) {
  if (o.size() < 2) return;
  if (o.size() <= 16) {
    for (size_t k = 1; k < o.size(); ++k) {
      for (size_t j = 0; j < k; ++j) {
        if (o[j].first == o[k].first) {
          o[j].second = std::move(o[k].second);
          o.erase(o.begin() + static_cast<ptrdiff_t>(k));
          --k;
          break;
        }
      }
    }
    return;
  }
  std::unordered_map<std::string_view, size_t> first_place;
  first_place.reserve(o.size());
  bool any = false;
  for (size_t k = 0; k < o.size(); ++k) {
    if (!first_place.emplace(o[k].first, k).second) any = true;
  }
  if (!any) return;
  Value::Object merged;
  merged.reserve(first_place.size());
  std::unordered_map<std::string, size_t> place;
  for (Value::Member& m : o) {
    auto [it, fresh] = place.emplace(m.first, merged.size());
    if (fresh) {
      merged.push_back(std::move(m));
    } else {
      merged[it->second].second = std::move(m.second);
    }
  }
  o = std::move(merged);
}

// Children are gathered on stacks shared by the whole read and moved into a container of the exact
// size once it closes: one allocation per array or object instead of one per growth step.
}  // namespace

struct Value::Builder {
  std::vector<Value> values;
  std::vector<Member> members;
  std::string scratch;

  bool read(Parser& p, Value& out);
};

bool Value::Builder::read(Parser& p, Value& out) {
  const int c = p.peek_ws();
  switch (c) {
    case 'n':
      p.eat();
      out.v_.emplace<std::monostate>();
      return p.parse_ident("ull");
    case 't':
      p.eat();
      out.v_.emplace<bool>(true);
      return p.parse_ident("rue");
    case 'f':
      p.eat();
      out.v_.emplace<bool>(false);
      return p.parse_ident("alse");
    case '"': {
      std::string_view s;
      if (!p.parse_string(scratch, s)) return false;
      out.v_.emplace<std::string>(s);
      return true;
    }
    case '[': {
      if (!p.enter()) return false;
      const size_t base = values.size();
      bool first = true;
      for (;;) {
        const int r = p.next_element(first);
        if (r <= 0) break;
        Value child;
        if (!read(p, child)) break;
        values.push_back(std::move(child));
      }
      p.leave();
      if (p.end_array()) {
        out.v_.emplace<Array>(std::make_move_iterator(values.begin() + static_cast<ptrdiff_t>(base)),
                              std::make_move_iterator(values.end()));
      }
      values.resize(base);
      return !p.failed();
    }
    case '{': {
      if (!p.enter()) return false;
      const size_t base = members.size();
      bool first = true;
      std::string_view key;
      for (;;) {
        const int r = p.next_key(first, scratch, key);
        if (r <= 0) break;
        std::string k(key);
        Value child;
        if (!p.parse_colon() || !read(p, child)) break;
        members.emplace_back(std::move(k), std::move(child));
      }
      p.leave();
      if (p.end_object()) {
        Object& o = out.v_.emplace<Object>(std::make_move_iterator(members.begin() + static_cast<ptrdiff_t>(base)),
                                           std::make_move_iterator(members.end()));
        merge_duplicates(o);
      }
      members.resize(base);
      return !p.failed();
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!p.parse_number(n)) return false;
        out.v_.emplace<Number>(n);
        return true;
      }
      if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
      return p.fail_peek(SyntaxError::ExpectedSomeValue);
  }
}

bool Value::read(Parser& p, Value& out) {
  Builder b;
  return b.read(p, out);
}

void Value::write(Writer& w) const {
  switch (kind()) {
    case Kind::Null: w.null(); break;
    case Kind::Bool: w.boolean(*as_bool()); break;
    case Kind::Number: {
      const Number& n = *as_number();
      switch (n.kind) {
        case Number::Kind::U64: w.u64(n.u); break;
        case Number::Kind::I64: w.i64(n.i); break;
        case Number::Kind::F64: w.f64(n.f); break;
      }
      break;
    }
    case Kind::String: w.string(*as_string()); break;
    case Kind::Array:
      w.begin_array();
      for (const Value& e : *as_array()) e.write(w);
      w.end_array();
      break;
    case Kind::Object:
      w.begin_object();
      for (const Member& m : *as_object()) {
        w.key(m.first);
        m.second.write(w);
      }
      w.end_object();
      break;
  }
}

std::expected<Value, std::string> parse_value(std::string_view text) {
  Parser p(text);
  Value v;
  if (!Value::read(p, v) || !p.end_document()) {
    p.fix_position();
    return std::unexpected(p.error());
  }
  return v;
}

}  // namespace hv::json
