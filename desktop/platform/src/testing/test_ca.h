#pragma once
// A certificate authority made at test time, for the loopback HTTPS fakes: its certificate is the
// one extra trust anchor of the test build, and it issues server certificates for 127.0.0.1 and
// localhost. Keys are P-256 and live only in memory (and in files a test writes on purpose).

#include <memory>
#include <string>
#include <vector>

namespace larkwell::testing {

struct TestCertificate {
  std::string certificate_pem;
  std::string key_pem;
};

class TestAuthority {
 public:
  explicit TestAuthority(const std::string& name = "Larkwell Test Authority");
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's own certificate.
  const std::string& pem() const { return pem_; }

  // A server certificate for these names (DNS names and IP addresses), valid from an hour ago for
  // a day. The defaults cover the loopback fakes.
  TestCertificate issue(const std::vector<std::string>& dns_names = {"localhost"},
                        const std::vector<std::string>& ip_addresses = {"127.0.0.1"}) const;

  struct Keys;

 private:
  std::unique_ptr<Keys> keys_;
  std::string pem_;
};

}  // namespace larkwell::testing
