/*
 * Prepares shell scripts for the process tests and reads from /proc and sigaction what a run left
 * behind. The descriptor set and the SIGCHLD text are plain values, so a test can take them before
 * and after a call and compare. The zombie and group checks share one walk over the numeric /proc
 * entries, which hands each parsed stat line to a callback. Nothing is cached, so each call sees
 * the system as it is then.
 */
#include "proc_test_util.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "quon_test.hpp"

namespace proc_test {

std::string script(const std::string &path, const std::string &body) {
  quon_test::write_file(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

std::string wait_for_file(const std::string &path) {
  for (int i = 0; i < 500; ++i) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the writer finish
      return quon_test::read_file(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After 500 rounds of 10 ms the empty string stands for "never arrived".
  return "";
}

std::set<int> open_fds() {
  std::set<int> fds;
  DIR *d = opendir("/proc/self/fd");
  const int own = dirfd(d);
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::stoi(e->d_name);
    // The descriptor of this listing is closed on return and would spoil comparisons.
    if (fd != own) fds.insert(fd);
  }
  closedir(d);
  return fds;
}

namespace {
// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp.
bool stat_fields(const std::string &pid, char *state, pid_t *ppid, pid_t *pgrp) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The name may itself contain spaces or parentheses, as in "12 (a) b) S 1 12", so the last one
  // ends it.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 2));
  return static_cast<bool>(rest >> *state >> *ppid >> *pgrp);
}
template <class F>
void each_process(F f) {
  DIR *d = opendir("/proc");
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char state;
    pid_t ppid, pgrp;
    // A process can end between the listing and the read; it is then skipped.
    if (stat_fields(e->d_name, &state, &ppid, &pgrp)) f(std::stoi(e->d_name), state, ppid, pgrp);
  }
  closedir(d);
}
}  // namespace

std::set<pid_t> zombie_children() {
  std::set<pid_t> out;
  const pid_t self = getpid();
  each_process([&](pid_t pid, char state, pid_t ppid, pid_t) {
    if (ppid == self && state == 'Z') out.insert(pid);
  });
  return out;
}

std::string sigchld_action() {
  struct sigaction act {};
  sigaction(SIGCHLD, nullptr, &act);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%p %#x", reinterpret_cast<void *>(act.sa_handler),
                static_cast<unsigned>(act.sa_flags));
  return buf;
}

void set_sigchld(void (*handler)(int), int flags) {
  struct sigaction act {};
  act.sa_handler = handler;
  act.sa_flags = flags;
  sigemptyset(&act.sa_mask);
  sigaction(SIGCHLD, &act, nullptr);
}

bool group_alive(pid_t pgid) {
  bool alive = false;
  each_process([&](pid_t, char state, pid_t, pid_t pgrp) {
    // Killed members stay as zombies until reaped, so they do not count.
    if (pgrp == pgid && state != 'Z') alive = true;
  });
  return alive;
}

}  // namespace proc_test
