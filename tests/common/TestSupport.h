// Small helpers the tests share: a fresh directory per test, whole-file
// reads and writes, and running a program to completion.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A new directory under the system's temp folder, removed with everything
// in it when the object goes.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& Name) const { return FPath / Name; }

private:
  std::filesystem::path FPath;
};

std::string ReadFile(const std::filesystem::path& Path);
void WriteFile(const std::filesystem::path& Path, const std::string& Bytes);

struct TRunResult {
  int ExitCode = -1;  // the exit status, or 128 + signal
  std::string Out;
  std::string Err;
};

// Runs Program with Args (argv[1...]), standard input from /dev/null, and
// collects both output streams. Env entries "NAME=value" are added to the
// environment, replacing inherited ones of the same name.
TRunResult RunProgram(const std::filesystem::path& Program, const std::vector<std::string>& Args,
               const std::vector<std::string>& Env = {});

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int UnusedPort();

// The build's output folder for a target (VLRV2_BINARY_DIR/<subdir>).
std::filesystem::path BinaryDir();

}  // namespace testsupport
