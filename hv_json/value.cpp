#include "hv_json/value.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "hv_json/fatal.hpp"
#include "hv_json/reader.hpp"
#include "hv_json/writer.hpp"

namespace hv::json {

// Values and members own their blocks only through pointers, never a pointer into themselves, so
// their bytes can be moved as they are: by memcpy, memmove and realloc, with the source then left
// empty (`forget`) instead of destroyed.

namespace {

struct TextHead {
  size_t size;  // the text's bytes follow
};

void* allocate(size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) hv::fatal("out of memory while holding a JSON value");
  return p;
}

}  // namespace

// ---- building and owning ----

Value::Value(bool b) : kind_(static_cast<uint8_t>(Kind::Bool)), sub_(b ? 1 : 0) {}

Value::Value(Number n) : kind_(static_cast<uint8_t>(Kind::Number)), sub_(static_cast<uint8_t>(n.kind)) {
  switch (n.kind) {
    case Number::Kind::U64: bits_ = n.u; break;
    case Number::Kind::I64: bits_ = static_cast<uint64_t>(n.i); break;
    case Number::Kind::F64: std::memcpy(&bits_, &n.f, sizeof bits_); break;
  }
}

Value::Value(std::string_view s) { set_string(s); }

Value::Value(Array a) {
  if (a.empty()) {
    set_block(Kind::Array, nullptr);
    return;
  }
  auto* head = new (allocate(sizeof(Elements) + a.size() * sizeof(Value))) Elements(a.size());
  for (size_t k = 0; k < a.size(); ++k) new (head->items() + k) Value(std::move(a[k]));
  set_block(Kind::Array, head);
}

Value::Value(Object o) {
  if (o.empty()) {
    set_block(Kind::Object, nullptr);
    return;
  }
  auto* head = new (allocate(sizeof(Entries) + o.size() * sizeof(Entry))) Entries(o.size());
  for (size_t k = 0; k < o.size(); ++k) new (head->items() + k) Entry{Key(o[k].first), std::move(o[k].second)};
  set_block(Kind::Object, head);
}

Value::Value(const Value& other) { copy_from(other); }

Value::Value(Value&& other) noexcept {
  std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
  other.forget();
}

Value& Value::operator=(const Value& other) {
  // Through a copy, so that assigning a value's own member to it reads the member before freeing.
  Value copy(other);
  *this = std::move(copy);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  Value taken(std::move(other));
  release();
  std::memcpy(static_cast<void*>(this), &taken, sizeof(Value));
  taken.forget();
  return *this;
}

void Value::set_string(std::string_view s) {
  kind_ = static_cast<uint8_t>(Kind::String);
  if (s.size() <= kSmall) {
    // The bytes past the text stay zero, so that two short texts are equal exactly when their
    // values' bytes are (`same_key`).
    sub_ = static_cast<uint8_t>(s.size());
    std::memset(small_text(), 0, kSmall);
    if (!s.empty()) std::memcpy(small_text(), s.data(), s.size());
    return;
  }
  auto* head = static_cast<TextHead*>(allocate(sizeof(TextHead) + s.size()));
  head->size = s.size();
  std::memcpy(head + 1, s.data(), s.size());
  sub_ = kLong;
  bits_ = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(head));
}

std::string_view Value::string_view() const {
  if (sub_ == kLong) {
    const auto* head = static_cast<const TextHead*>(block());
    return {reinterpret_cast<const char*>(head + 1), head->size};
  }
  return {small_text(), sub_};
}

void Value::copy_from(const Value& other) {
  switch (other.kind()) {
    case Kind::Null:
    case Kind::Bool:
    case Kind::Number:
      std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
      return;
    case Kind::String:
      set_string(other.string_view());
      return;
    case Kind::Array: {
      const Elements* from = other.as_array();
      if (from->empty()) {
        set_block(Kind::Array, nullptr);
        return;
      }
      auto* head = new (allocate(sizeof(Elements) + from->size() * sizeof(Value))) Elements(from->size());
      for (size_t k = 0; k < from->size(); ++k) new (head->items() + k) Value((*from)[k]);
      set_block(Kind::Array, head);
      return;
    }
    case Kind::Object: {
      const Entries* from = other.as_object();
      if (from->empty()) {
        set_block(Kind::Object, nullptr);
        return;
      }
      auto* head = new (allocate(sizeof(Entries) + from->size() * sizeof(Entry))) Entries(from->size());
      for (size_t k = 0; k < from->size(); ++k) new (head->items() + k) Entry((*from)[k]);
      set_block(Kind::Object, head);
      return;
    }
  }
}

void Value::release() {
  switch (kind()) {
    case Kind::String:
      if (sub_ == kLong) std::free(block());
      break;
    case Kind::Array:
      if (auto* head = static_cast<Elements*>(block())) {
        for (size_t k = 0; k < head->count_; ++k) head->items()[k].~Value();
        std::free(head);
      }
      break;
    case Kind::Object:
      if (auto* head = static_cast<Entries*>(block())) {
        for (size_t k = 0; k < head->count_; ++k) head->items()[k].~Entry();
        std::free(head);
      }
      break;
    case Kind::Null:
    case Kind::Bool:
    case Kind::Number:
      break;
  }
  forget();
}

// ---- looking ----

std::optional<bool> Value::as_bool() const {
  if (kind() != Kind::Bool) return std::nullopt;
  return sub_ != 0;
}

std::optional<Number> Value::as_number() const {
  if (kind() != Kind::Number) return std::nullopt;
  switch (static_cast<Number::Kind>(sub_)) {
    case Number::Kind::U64: return Number::from_u64(bits_);
    case Number::Kind::I64: return Number::from_i64(static_cast<int64_t>(bits_));
    case Number::Kind::F64: {
      double f = 0;
      std::memcpy(&f, &bits_, sizeof f);
      return Number::from_f64(f);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> Value::as_string() const {
  if (kind() != Kind::String) return std::nullopt;
  return string_view();
}

const Value::Elements* Value::as_array() const {
  if (kind() != Kind::Array) return nullptr;
  static const Elements none(0);
  const auto* head = static_cast<const Elements*>(block());
  return head != nullptr ? head : &none;
}

const Value::Entries* Value::as_object() const {
  if (kind() != Kind::Object) return nullptr;
  static const Entries none(0);
  const auto* head = static_cast<const Entries*>(block());
  return head != nullptr ? head : &none;
}

const Value* Value::find(std::string_view key) const {
  const Entries* o = as_object();
  if (!o) return nullptr;
  for (const Entry& m : *o) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.sub_ == b.sub_;
    case Value::Kind::Number: return *a.as_number() == *b.as_number();
    case Value::Kind::String: return a.string_view() == b.string_view();
    case Value::Kind::Array: {
      const Value::Elements& x = *a.as_array();
      const Value::Elements& y = *b.as_array();
      if (x.size() != y.size()) return false;
      for (size_t k = 0; k < x.size(); ++k) {
        if (!(x[k] == y[k])) return false;
      }
      return true;
    }
    case Value::Kind::Object: {
      const Value::Entries& x = *a.as_object();
      const Value::Entries& y = *b.as_object();
      if (x.size() != y.size()) return false;
      for (size_t k = 0; k < x.size(); ++k) {
        if (!(x[k] == y[k])) return false;
      }
      return true;
    }
  }
  return false;
}

// ---- reading ----

// Children wait on two stacks shared by the whole read (one for array elements, one for object
// members) until their container closes, and then move into a block of exactly their number: one
// allocation per container, however it grew. Each stack keeps room for a block's head in front of
// its items, so that a large container starting at the bottom of its stack takes the stack's buffer
// as its block instead of a copy: a long flat array is never held twice.
struct Value::Builder {
  template <class T, class Head>
  class Stack {
   public:
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() {
      drop(0);
      std::free(buf_);
    }

    size_t size() const { return size_; }
    T* items() { return buf_ == nullptr ? nullptr : reinterpret_cast<T*>(buf_ + sizeof(Head)); }

    // Makes room for one more item and gives its place, still raw.
    void* grow_one() {
      if (size_ == capacity_) {
        const size_t capacity = capacity_ == 0 ? kFirst : capacity_ * 2;
        void* buf = std::realloc(buf_, sizeof(Head) + capacity * sizeof(T));
        if (buf == nullptr) hv::fatal("out of memory while reading a JSON document");
        buf_ = static_cast<unsigned char*>(buf);
        capacity_ = capacity;
      }
      return items() + size_++;
    }
    // Destroys the items from `base` on.
    void drop(size_t base) {
      for (size_t k = base; k < size_; ++k) items()[k].~T();
      size_ = base;
    }
    // Items removed in place (their bytes moved down): the stack ends at `size`.
    void shorten(size_t size) { size_ = size; }
    // Moves the items from `base` on into a block of their own, headed by their count.
    Head* take(size_t base) {
      const size_t n = size_ - base;
      const size_t bytes = sizeof(Head) + n * sizeof(T);
      if (base == 0 && n * sizeof(T) >= kKeepWhole) {
        // The buffer becomes the block; giving back its unused tail moves nothing.
        void* shrunk = std::realloc(buf_, bytes);
        auto* head = new (shrunk != nullptr ? shrunk : buf_) Head(n);
        buf_ = nullptr;
        size_ = capacity_ = 0;
        return head;
      }
      auto* head = new (allocate(bytes)) Head(n);
      std::memcpy(static_cast<void*>(head + 1), static_cast<const void*>(items() + base), n * sizeof(T));
      size_ = base;
      return head;
    }

   private:
    static constexpr size_t kFirst = 64;
    // A container of this many bytes or more takes the stack's buffer rather than a copy of it.
    static constexpr size_t kKeepWhole = 64 * 1024;
    unsigned char* buf_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };

  Stack<Value, Elements> values;
  Stack<Entry, Entries> members;
  std::string scratch;

  bool read(Parser& p, Value& out);

  static void merge_duplicates(Entry* e, size_t& n);
  // Key equality for the duplicate check, which compares every pair of a small object's keys: two
  // short keys are compared as their 16 bytes.
  static bool same_key(const Key& a, const Key& b) {
    if (a.v_.sub_ == kLong || b.v_.sub_ == kLong) return a == b;
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(Key)) == 0;
  }
};

namespace {

// Moves an entry's bytes from `from` to `to` (which holds nothing), leaving `from` raw.
void move_entry_bytes(Value::Entry* to, const Value::Entry* from, size_t count) {
  std::memmove(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(Value::Entry));
}

}  // namespace

// A repeated key is rare, so objects are read without a search per key; the check runs once per
// object and keeps the last value at the place of the first spelling.
void Value::Builder::merge_duplicates(Entry* e, size_t& n) {
  if (n < 2) return;
  if (n <= 16) {
    for (size_t k = 1; k < n; ++k) {
      for (size_t j = 0; j < k; ++j) {
        if (same_key(e[j].first, e[k].first)) {
          e[j].second = std::move(e[k].second);
          e[k].~Entry();
          move_entry_bytes(e + k, e + k + 1, n - k - 1);
          --n;
          --k;
          break;
        }
      }
    }
    return;
  }
  {
    std::unordered_map<std::string_view, size_t> seen;
    seen.reserve(n);
    bool any = false;
    for (size_t k = 0; k < n && !any; ++k) any = !seen.emplace(e[k].first.view(), k).second;
    if (!any) return;
  }
  // Keys that stay are packed down in order; a view is taken only once its entry has stopped moving.
  std::unordered_map<std::string_view, size_t> place;
  place.reserve(n);
  size_t kept = 0;
  for (size_t r = 0; r < n; ++r) {
    auto it = place.find(e[r].first.view());
    if (it != place.end()) {
      e[it->second].second = std::move(e[r].second);
      e[r].~Entry();
      continue;
    }
    if (kept != r) move_entry_bytes(e + kept, e + r, 1);
    place.emplace(e[kept].first.view(), kept);
    ++kept;
  }
  n = kept;
}

bool Value::Builder::read(Parser& p, Value& out) {
  const int c = p.peek_ws();
  switch (c) {
    case 'n':
      p.eat();
      return p.parse_ident("ull");
    case 't':
      p.eat();
      out = Value(true);
      return p.parse_ident("rue");
    case 'f':
      p.eat();
      out = Value(false);
      return p.parse_ident("alse");
    case '"': {
      std::string_view s;
      if (!p.parse_string(scratch, s)) return false;
      out.set_string(s);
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
        void* slot = values.grow_one();
        std::memcpy(slot, static_cast<const void*>(&child), sizeof(Value));
        child.forget();
      }
      p.leave();
      if (!p.end_array()) {
        values.drop(base);
        return false;
      }
      out.set_block(Kind::Array, values.size() == base ? nullptr : values.take(base));
      return true;
    }
    case '{': {
      if (!p.enter()) return false;
      const size_t base = members.size();
      bool first = true;
      std::string_view key;
      for (;;) {
        const int r = p.next_key(first, scratch, key);
        if (r <= 0) break;
        Key k(key);
        Value child;
        if (!p.parse_colon() || !read(p, child)) break;
        auto* slot = static_cast<unsigned char*>(members.grow_one());
        std::memcpy(slot, static_cast<const void*>(&k), sizeof(Key));
        std::memcpy(slot + sizeof(Key), static_cast<const void*>(&child), sizeof(Value));
        k.v_.forget();
        child.forget();
      }
      p.leave();
      if (!p.end_object()) {
        members.drop(base);
        return false;
      }
      size_t n = members.size() - base;
      merge_duplicates(members.items() + base, n);
      members.shorten(base + n);
      out.set_block(Kind::Object, n == 0 ? nullptr : members.take(base));
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!p.parse_number(n)) return false;
        out = Value(n);
        return true;
      }
      if (c < 0) return p.fail_peek(SyntaxError::EofWhileParsingValue);
      return p.fail_peek(SyntaxError::ExpectedSomeValue);
  }
}

bool Value::read(Parser& p, Value& out) {
  out = Value();
  Builder b;
  return b.read(p, out);
}

// ---- writing ----

void Value::write(Writer& w) const {
  switch (kind()) {
    case Kind::Null: w.null(); break;
    case Kind::Bool: w.boolean(sub_ != 0); break;
    case Kind::Number: {
      const Number n = *as_number();
      switch (n.kind) {
        case Number::Kind::U64: w.u64(n.u); break;
        case Number::Kind::I64: w.i64(n.i); break;
        case Number::Kind::F64: w.f64(n.f); break;
      }
      break;
    }
    case Kind::String: w.string(string_view()); break;
    case Kind::Array:
      w.begin_array();
      for (const Value& e : *as_array()) e.write(w);
      w.end_array();
      break;
    case Kind::Object:
      w.begin_object();
      for (const Entry& m : *as_object()) {
        w.key(m.first.view());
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
