// Every allocation of sealing and opening fails in turn: each run reports
// ERR_OUT_OF_MEMORY (or still succeeds) and leaks nothing.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstring>
#include <string>

#include "fault_driver.hpp"

using quon_fault::expect_clean_failures;

TEST(AllocationFailure, SealingAndOpening) {
  const std::string plain(700, 'p');
  char sealed[1024];
  ASSERT_NE(QLIBCCryptSzEncrypt(plain.c_str(), sealed, sizeof sealed), nullptr);
  expect_clean_failures("QLIBCCryptSzEncrypt", [&] {
    char out[1024];
    return QLIBCCryptSzEncrypt(plain.c_str(), out, sizeof out) == out && std::strcmp(out, sealed) == 0;
  });
  expect_clean_failures("QLIBCCryptSzDecrypt", [&] {
    char out[1024];
    return QLIBCCryptSzDecrypt(sealed, out, sizeof out) == out && plain == out;
  });
}
