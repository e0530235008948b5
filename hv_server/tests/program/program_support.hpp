// Helpers of the dedicated server program's tests: child processes started with an argument
// vector, certificates made at test time with the openssl program, a scratch folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace hv::server::test {

// Starts `argv` (looked up on PATH) in `cwd` with standard error on a pipe; none on failure.
struct Child {
  pid_t pid = -1;
  int stderr_fd = -1;
};

inline std::optional<Child> spawn_child(const std::vector<std::string>& argv, const std::string& cwd = {},
                                        bool quiet = false) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (r != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  return Child{pid, fds[0]};
}

// Reads standard error up to and including the next line break (or its end).
inline std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') break;
    line += c;
  }
  return line;
}

inline std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// The exit status, or -1 when the child did not exit normally.
inline int wait_child(Child& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  if (child.stderr_fd >= 0) ::close(child.stderr_fd);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool run_quietly(const std::vector<std::string>& argv) {
  auto child = spawn_child(argv, {}, true);
  if (!child) return false;
  read_all(child->stderr_fd);
  return wait_child(*child) == 0;
}

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hv_server_test_XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A certificate authority and a server certificate for 127.0.0.1 signed by it, plus a self-signed
// certificate for the same address that no authority vouches for, a leaf signed by the authority for
// another host (wrong.example and 127.0.0.2, not 127.0.0.1), and a leaf for 127.0.0.1 signed by the
// authority whose validity ended in 2020. None when openssl is missing. Nothing here is committed:
// every key is made fresh in the scratch folder.
struct TestCertificates {
  std::string ca_cert, server_cert, server_key, self_signed_cert, self_signed_key;
  std::string wrong_host_cert, wrong_host_key, expired_cert, expired_key;
};

inline std::optional<TestCertificates> make_test_certificates(const ScratchDir& dir) {
  TestCertificates c{dir.file("ca.pem"),        dir.file("server.pem"),     dir.file("server.key"),
                     dir.file("self.pem"),      dir.file("self.key"),       dir.file("wrong_host.pem"),
                     dir.file("wrong_host.key"), dir.file("expired.pem"),   dir.file("expired.key")};
  const std::vector<std::string> key_args{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                          "-days", "2"};
  auto req = [&](std::vector<std::string> extra) {
    std::vector<std::string> argv{"openssl", "req", "-x509"};
    argv.insert(argv.end(), key_args.begin(), key_args.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run_quietly(argv);
  };
  if (!req({"-keyout", dir.file("ca.key"), "-out", c.ca_cert, "-subj", "/CN=hv test authority"})) return std::nullopt;
  if (!req({"-keyout", c.server_key, "-out", c.server_cert, "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1", "-CA", c.ca_cert, "-CAkey", dir.file("ca.key")})) {
    return std::nullopt;
  }
  if (!req({"-keyout", c.self_signed_key, "-out", c.self_signed_cert, "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1"})) {
    return std::nullopt;
  }
  if (!req({"-keyout", c.wrong_host_key, "-out", c.wrong_host_cert, "-subj", "/CN=wrong.example", "-addext",
            "subjectAltName=DNS:wrong.example,IP:127.0.0.2", "-CA", c.ca_cert, "-CAkey", dir.file("ca.key")})) {
    return std::nullopt;
  }
  // `req` takes no dates in the past: the expired leaf is signed by `openssl ca`, which takes both ends
  // of the validity, with a configuration of its own in the scratch folder.
  {
    std::FILE* conf = std::fopen(dir.file("ca.cnf").c_str(), "w");
    if (conf == nullptr) return std::nullopt;
    std::fputs(("[ca]\ndefault_ca = hv\n[hv]\ndatabase = " + dir.file("index.txt") + "\nnew_certs_dir = " +
                dir.path().string() + "\nserial = " + dir.file("serial") +
                "\ndefault_md = sha256\npolicy = any\ncopy_extensions = copy\n[any]\ncommonName = supplied\n")
                   .c_str(),
               conf);
    std::fclose(conf);
    std::FILE* index = std::fopen(dir.file("index.txt").c_str(), "w");
    std::FILE* serial = std::fopen(dir.file("serial").c_str(), "w");
    if (index) std::fclose(index);
    if (serial) {
      std::fputs("01\n", serial);
      std::fclose(serial);
    }
    if (!index || !serial) return std::nullopt;
  }
  if (!run_quietly({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", c.expired_key, "-out", dir.file("expired.csr"), "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1"})) {
    return std::nullopt;
  }
  if (!run_quietly({"openssl", "ca", "-batch", "-config", dir.file("ca.cnf"), "-cert", c.ca_cert, "-keyfile",
                    dir.file("ca.key"), "-in", dir.file("expired.csr"), "-out", c.expired_cert, "-notext",
                    "-startdate", "20200101000000Z", "-enddate", "20200102000000Z"})) {
    return std::nullopt;
  }
  return c;
}

}  // namespace hv::server::test
