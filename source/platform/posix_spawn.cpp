// Starting programs: a PATH lookup of our own (names ignore case, as the
// configuration is upper case), an argument list, no shell.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix_env.h"

extern char** environ;

namespace plat {
namespace {

bool executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
  std::string s;
  s.reserve(dir.size() + name.size() + 1);
  s.append(dir);
  if (!s.empty() && s.back() != '/') s.push_back('/');
  s.append(name);
  return s;
}

}  // namespace

// The host path of program `word` along PATH, "" when there is none.  In
// each directory of PATH in turn: the exact name, else a name that equals it
// ignoring case.  A program found is remembered (for the same PATH) and
// taken again while it is still there: an archiver started for every
// packet costs one stat, not two for each directory of PATH.
std::string PosixEnv::find_program(const std::string& word) {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  if (list != programs_path_) {
    programs_.clear();
    programs_path_ = list;
  }
  if (auto it = programs_.find(word); it != programs_.end()) {
    if (executable_file(it->second)) return it->second;
    programs_.erase(it);
  }
  std::string found = search_path(list, word);
  if (!found.empty()) programs_.emplace(word, found);
  return found;
}

std::string PosixEnv::search_path(const std::string& list, const std::string& word) {
  size_t start = 0;
  for (;;) {
    size_t colon = list.find(':', start);
    std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir.push_back('.');  // (an empty entry is the current directory)
    if (executable_file(join(dir, word))) return join(dir, word);
    if (Listing* l = listing(dir, nullptr)) {
      if (const std::string* real = l->lookup(word)) {
        std::string candidate = join(dir, *real);
        if (executable_file(candidate)) return candidate;
      }
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

int PosixEnv::spawn(const std::vector<std::string>& argv, bool null_stdout, int* exit_code,
                    std::string* error) {
  *exit_code = -1;
  error->clear();
  if (argv.empty() || argv[0].empty()) {
    *error = std::strerror(ENOENT);
    return fail(kFileNotFound);
  }
  const std::string& word = argv[0];
  bool is_path = word.find_first_of("\\/") != std::string::npos ||
                 (word.size() >= 2 && word[1] == ':');
  std::string program = is_path ? host_path(word) : find_program(word);
  if (program.empty()) {
    *error = std::strerror(ENOENT);
    return fail(kFileNotFound);
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  args.push_back(program.data());
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (null_stdout) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  flush_console();  // what we wrote comes before what the child writes
  std::fflush(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = std::strerror(rc);
    return fail_errno(rc);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::strerror(errno);
      return fail_errno(errno);
    }
  }
  if (WIFEXITED(status))
    *exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    *exit_code = 128 + WTERMSIG(status);
  return 0;
}

}  // namespace plat
