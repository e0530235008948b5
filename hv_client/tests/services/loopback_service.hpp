// The services tests' loopback kit: the development service on 127.0.0.1 with a free port, over
// HTTPS with certificates made once per test program by the server directory's test kit (an
// authority, a 127.0.0.1 leaf, a self-signed one, a wrong-host leaf and an expired one). Nothing
// reaches beyond this machine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "devservice/dev_service.hpp"
#include "hv_server/tests/program/program_support.hpp"

namespace hv::client::loopback_kit {

// The certificates of this run, made on first use; none when openssl could not make them.
inline const std::optional<server::test::TestCertificates>& certificates() {
  static server::test::ScratchDir dir;
  static const std::optional<server::test::TestCertificates> certs = server::test::make_test_certificates(dir);
  return certs;
}

enum class Leaf { Trusted, SelfSigned, WrongHost, Expired };

// A started development service: HTTPS with the chosen leaf, or plain HTTP.
inline std::unique_ptr<devservice::DevService> start_service(std::optional<Leaf> leaf = Leaf::Trusted) {
  devservice::DevServiceOptions options;
  if (leaf) {
    const auto& c = certificates();
    if (!c) return nullptr;
    switch (*leaf) {
      case Leaf::Trusted:
        options.cert_file = c->server_cert, options.key_file = c->server_key;
        break;
      case Leaf::SelfSigned:
        options.cert_file = c->self_signed_cert, options.key_file = c->self_signed_key;
        break;
      case Leaf::WrongHost:
        options.cert_file = c->wrong_host_cert, options.key_file = c->wrong_host_key;
        break;
      case Leaf::Expired:
        options.cert_file = c->expired_cert, options.key_file = c->expired_key;
        break;
    }
  }
  auto service = devservice::DevService::start(options);
  if (!service) {
    ADD_FAILURE() << service.error();
    return nullptr;
  }
  return std::move(*service);
}

inline std::string ca_file() {
  const auto& c = certificates();
  return c ? c->ca_cert : std::string();
}

}  // namespace hv::client::loopback_kit
