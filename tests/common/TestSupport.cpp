/*
 * Test helpers built on POSIX calls, with no shared state between them. TTempDir makes a directory
 * with mkdtemp and removes it recursively. ReadFile and WriteFile move whole files and throw on
 * failure. RunProgram spawns a child, drains its two output pipes with poll and waits for its exit
 * status. UnusedPort gets a port by binding port 0.
 */
#include "tests/common/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

TTempDir::TTempDir() {
  // mkdtemp edits the trailing X's in place and creates the directory, so the pattern must be a
  // writable buffer; FPath takes the edited name.
  std::string pattern = (std::filesystem::temp_directory_path() / "vlrv2test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TTempDir::~TTempDir() {
  // Only error_code overloads are used, so the destructor never throws; the walk stops at the
  // first error.
  std::error_code error;
  // Undo read-only modes a test may have set, so that removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(FPath, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_directory(error) && !it->is_symlink(error))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
  // The iterator skips the top directory itself, so its mode is restored separately before
  // remove_all.
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(FPath, error);
}

std::string ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::filesystem::path& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  // A failed open also sets the stream's failbit, so this one check covers both opening and
  // writing; an existing file is truncated first.
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + Path.string());
}

TRunResult RunProgram(const std::filesystem::path& Program, const std::vector<std::string>& Args,
               const std::vector<std::string>& Env) {
  int out[2], err[2];
  // Close-on-exec keeps all four pipe ends out of the child; dup2 gives the child fresh
  // descriptors 1 and 2 without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argvStrings{Program.string()};
  argvStrings.insert(argvStrings.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Env's entries replace inherited ones of the same name: the first
  // occurrence is the one a program sees.
  std::vector<std::string> envStrings(Env.begin(), Env.end());
  // Matches a name plus its '=', that is eq + 1 characters: "HOME=/t" drops an inherited
  // "HOME=/root" but not "HOMEDIR=/x". An Env entry without '=' overrides nothing.
  auto overridden = [&](const char* Entry) {
    for (const auto& e : Env)
      if (auto eq = e.find('='); eq != std::string::npos && std::strncmp(Entry, e.c_str(), eq + 1) == 0) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) envStrings.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, Program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed, so read returns 0 once the child's copies close. On a
  // spawn failure the read ends are closed too.
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot start " + Program.string());
  }
  TRunResult result;
  // Both pipes are polled together, so a child blocked on a full stderr pipe cannot stall a reader
  // waiting on stdout.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A negative fd makes poll skip the entry. POLLHUP is accepted so a closed pipe is read once
      // more, giving the 0 that retires it.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.Out : result.Err).append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // For example, a child killed by signal 9 gives 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int UnusedPort() {
  int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the kernel for any free one, and getsockname reads it back. The socket is
  // closed, so the port is not held after return.
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  if (Socket < 0 || ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
      ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
    throw std::runtime_error("no free port");
  ::close(Socket);
  return ntohs(Address.sin_port);
}

std::filesystem::path BinaryDir() {
  const char* dir = std::getenv("VLRV2_BINARY_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

}  // namespace testsupport
