// Starting a child program and reading its exit status without blocking.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/os/VerifiedFile.h"

// The exit code that stands for a process that has not ended yet.
inline constexpr std::uint32_t STILL_ACTIVE = 259;

class TProcess {
public:
  // Starts the program held open by Executable (so that what runs is the
  // very file that was checked), with ProgramName as its argv[0] and Args
  // after it. Empty when it cannot be started.
  static std::optional<TProcess> Launch(const TFileHandle& Executable, const String& ProgramName,
                                        const std::vector<String>& Args);

  TProcess(TProcess&& Other) noexcept;
  TProcess& operator=(TProcess&&) = delete;
  TProcess(const TProcess&) = delete;
  ~TProcess();

  // STILL_ACTIVE while the process runs; then its exit status (128 plus
  // the signal number when a signal ended it).
  std::uint32_t ExitCode();
  // A descriptor that becomes readable when the process ends, or -1.
  int ExitDescriptor() const { return FPidFd; }
  int Pid() const { return FPid; }

private:
  TProcess(int Pid, int PidFd) : FPid(Pid), FPidFd(PidFd) {}
  int FPid = -1;
  int FPidFd = -1;
  std::optional<std::uint32_t> FExitCode;
};
