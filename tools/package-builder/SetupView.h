// A package as a setup program sees it: opened with the setup program's
// library (sdk/) over the builder's own file access, so that both tools find
// the data ranges exactly where setup programs find them.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "sdk/setup_package.h"

namespace packagebuilder {

class TSetupView {
 public:
  // Opens `path` and the package in it. Throws std::runtime_error when the
  // file cannot be opened; a package the library refuses is OpenResult().
  explicit TSetupView(const std::string& path);
  ~TSetupView();
  TSetupView(const TSetupView&) = delete;
  TSetupView& operator=(const TSetupView&) = delete;

  // SP_OK, or why the library refused the package.
  sp_result OpenResult() const { return open_; }
  // The package's records and ranges; zero unless OpenResult() is SP_OK.
  const sp_package& Package() const { return package_; }
  // The library's check of the checksum range.
  sp_result Verify();
  // The bytes of `range`; throws std::runtime_error when they cannot be read.
  std::vector<uint8_t> Read(sp_range range) const;

 private:
  std::string path_;
  FILE* file_ = nullptr;
  sp_package package_{};
  sp_result open_ = SP_ERROR_ARGUMENT;
};

}  // namespace packagebuilder
