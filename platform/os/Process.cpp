/*
 * Spawns a program through the descriptor path of a file it already holds, keeps the child's pid
 * and a pidfd, and polls the child's status without blocking. Once the child is reaped, its status
 * is cached in FExitCode, because a second waitpid on the same pid would fail.
 */
#include "platform/os/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

std::optional<TProcess> TProcess::Launch(const TFileHandle& Executable, const String& ProgramName,
                                         const std::vector<String>& Args) {
  if (!Executable.Valid()) return std::nullopt;
  std::vector<std::string> strings{StringToUtf8(ProgramName)};
  for (const String& arg : Args) strings.push_back(StringToUtf8(arg));
  std::vector<char*> argv;
  // These pointers point into strings, so strings must stay alive until posix_spawn returns.
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The kernel opens /proc/self/fd/N before it closes the close-on-exec
  // descriptors, so the child runs exactly the file we hold.
  const std::string path = StringToUtf8(DescriptorPath(Executable));
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return TProcess(pid, pidfd);
}

TProcess::TProcess(TProcess&& Other) noexcept
    : FPid(Other.FPid), FPidFd(Other.FPidFd), FExitCode(Other.FExitCode) {
  // A moved-from object gets -1 for both, so its destructor closes nothing and its ExitCode
  // returns 0.
  Other.FPid = -1;
  Other.FPidFd = -1;
}

TProcess::~TProcess() {
  if (FPidFd >= 0) ::close(FPidFd);
}

std::uint32_t TProcess::ExitCode() {
  if (FExitCode) return *FExitCode;
  if (FPid < 0) return 0;
  int status = 0;
  pid_t r = ::waitpid(FPid, &status, WNOHANG);
  // Under WNOHANG, waitpid returns 0 while the child still runs.
  if (r == 0) return STILL_ACTIVE;
  if (r < 0) FExitCode = 0;  // reaped elsewhere: it has ended
  else if (WIFEXITED(status)) FExitCode = static_cast<std::uint32_t>(WEXITSTATUS(status));
  else FExitCode = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return *FExitCode;
}
