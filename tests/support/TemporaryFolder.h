// TemporaryFolder.h: a folder of the test's own below /tmp, removed with everything in it when the test
// ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace nolvet::testing {

struct TemporaryFolder {
  std::filesystem::path path;

  // Named /tmp/nolvet-<purpose>-XXXXXX, so that one left by a killed test says whose it was.
  explicit TemporaryFolder(const std::string& purpose) {
    std::string name = "/tmp/nolvet-" + purpose + "-XXXXXX";
    path = mkdtemp(name.data());
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() { std::filesystem::remove_all(path); }
};

}  // namespace nolvet::testing
