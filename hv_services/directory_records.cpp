/*
 * Maps the directory's records to and from JSON: each json_record overload gives one type's field
 * list, built once as a function-local static and reused by every later call. A directory reply is
 * read into a private wrapper holding the servers array, whose listings are then moved out. A
 * registration is read directly by the same service reader. The reply writer builds the wrapper's
 * shape by hand.
 */
#include "hv_services/directory_records.hpp"

#include "hv_json/record.hpp"
#include "hv_services/reply_reader.hpp"

namespace hv::services {

// Every key is required and unknown keys are skipped, so a listing without players fails the read
// while an extra key does not.
const json::RecordSpec& json_record(json::Tag<Listing>) {
  using namespace json;
  static const RecordSpec spec("Listing",
                               {
                                   field<&Listing::address>("address").required(),
                                   exact_unsigned<&Listing::query_port>("query_port").required(),
                                   field<&Listing::name>("name").required(),
                                   field<&Listing::map>("map").required(),
                                   field<&Listing::version>("version").required(),
                                   exact_unsigned<&Listing::players>("players").required(),
                                   exact_unsigned<&Listing::max_players>("max_players").required(),
                                   exact_unsigned<&Listing::protocol>("protocol").required(),
                               },
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}

namespace {

// The reply around the listings. Unknown keys are skipped so that a directory may grow.
struct DirectoryBody {
  std::vector<Listing> servers;
};

const json::RecordSpec& json_record(json::Tag<DirectoryBody>) {
  using namespace json;
  static const RecordSpec spec("DirectoryBody", {field<&DirectoryBody::servers>("servers").required()},
                               RecordSpec::Options{.skip_unknown = true});
  return spec;
}

}  // namespace

// No options are passed, so unlike a listing, an unknown key fails the read, as does a missing
// one.
const json::RecordSpec& json_record(json::Tag<Registration>) {
  using namespace json;
  static const RecordSpec spec("Registration", {
                                                   exact_unsigned<&Registration::port>("port").required(),
                                                   exact_unsigned<&Registration::query_port>("query_port").required(),
                                                   field<&Registration::name>("name").required(),
                                                   field<&Registration::map>("map").required(),
                                                   field<&Registration::version>("version").required(),
                                               });
  return spec;
}

std::expected<std::vector<Listing>, std::string> read_directory_reply(std::string_view body) {
  auto read = read_service_reply<DirectoryBody>(body);
  // The reader's reason passes on unchanged; only the servers list leaves the wrapper.
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->servers);
}

std::string directory_reply_json(std::span<const Listing> listings) {
  json::Writer w(false);
  w.begin_object();
  w.key("servers");
  w.begin_array();
  // Listings go out in span order; an empty span still gives {"servers":[]}.
  for (const Listing& l : listings) json::Codec<Listing>::write(w, l);
  w.end_array();
  w.end_object();
  return w.take();
}

std::expected<Registration, std::string> read_registration_request(std::string_view body) {
  return read_service_reply<Registration>(body);
}

}  // namespace hv::services
