// Test support shared by every test program: log capture, fixture files, temporary directories.
#include "quon_test.hpp"

#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

// Present only in programs that inject allocation failures: the captured log
// is the test's memory, not the library's, so it is neither failed nor counted.
extern "C" void quon_fault_suspend(int on) __attribute__((weak));

namespace {
// Guards the vector behind g_log(): capture, log_lines, clear_log and log_contains hold it for the
// whole access, so threads may log while a test reads.
std::mutex g_logMutex;
// Built on first use, so a message logged during static initialisation already finds a constructed
// vector.
std::vector<std::string> &g_log() {
  static std::vector<std::string> v;
  return v;
}

// Formats one message and appends it. A message longer than 8191 bytes is cut to fit buf. The
// caller keeps ownership of ap and ends it.
void capture(const char *fmt, va_list ap) {
  char buf[8192];
  vsnprintf(buf, sizeof buf, fmt, ap);
  // An undefined weak function has a null address, so the test skips the call in programs without
  // it. Suspension must span the append, which allocates.
  if (quon_fault_suspend) quon_fault_suspend(1);
  {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log().emplace_back(buf);
  }
  if (quon_fault_suspend) quon_fault_suspend(0);
}
}  // namespace

// Interpose the C library's syslog: the library under test resolves syslog
// to the executable's definition, so tests can read what it logs.
extern "C" void syslog(int, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  capture(fmt, ap);
  va_end(ap);
}
// With fortified headers glibc turns syslog calls into this one, whose second argument is the
// checking level, so both names must be interposed to catch every build.
extern "C" void __syslog_chk(int, int, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  capture(fmt, ap);
  va_end(ap);
}

namespace quon_test {

// The copy is made before the lock is released, so the caller can walk it while logging goes on.
std::vector<std::string> log_lines() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_log();
}
void clear_log() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log().clear();
}
bool log_contains(std::string_view needle) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  for (const auto &l : g_log())
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

void write_file(const std::string &path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  // An empty file inserts nothing and sets the fail bit on ss, but str() still yields the empty
  // string.
  ss << in.rdbuf();
  return ss.str();
}

bool file_exists(const std::string &path) { return std::filesystem::exists(path); }

bool write_file_noalloc(const char *path, std::string_view content) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // One write call must take everything; a short count is reported as failure, not continued.
  bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // close stands first so that the descriptor is released even when the write failed.
  return close(fd) == 0 && ok;
}

bool file_holds_noalloc(const char *path, std::string_view want) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  size_t at = 0;
  ssize_t n;
  bool same = true;
  while (same && (n = read(fd, buf, sizeof buf)) > 0) {
    // The length test comes first: it stops at a file longer than want and keeps compare from
    // being given a start past its end.
    same = at + static_cast<size_t>(n) <= want.size() &&
           want.compare(at, static_cast<size_t>(n), std::string_view(buf, static_cast<size_t>(n))) == 0;
    at += static_cast<size_t>(n);
  }
  close(fd);
  // n == 0 tells end of file from a read error, and the size test rejects a file that is only a
  // prefix of want. For 5000 bytes the reads could give 4096, 904, then 0.
  return same && n == 0 && at == want.size();
}

std::string source_line(const std::string &relative, int n) {
  std::ifstream in(std::string(QUON_SOURCE_DIR) + "/" + relative);
  std::string line;
  for (int i = 0; i < n; ++i)
    if (!std::getline(in, line)) return {};
  return n > 0 ? line : std::string();
}

int line_holding(const std::string &relative, std::string_view text) {
  std::ifstream in(std::string(QUON_SOURCE_DIR) + "/" + relative);
  std::string line;
  int found = 0;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find(text) == std::string::npos) continue;
    // A second matching line ends the search; text occurring twice within one line still counts
    // once.
    if (found != 0) return -1;
    found = n;
  }
  return found;
}

void clear_err() { QLIBCErrSetEx(0, nullptr, 0); }

std::string recorded() {
  const char *unit = QLIBCErrorGetFile();
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", QLIBCErrGet());
  return std::string(code) + " " + (unit ? unit : "-");
}

SzList *list_of(std::initializer_list<const char *> texts) {
  SzList *l = QLIBCSzListAlloc(512);
  // The push receives the address of l and may change it, so l is returned only after the last
  // one. A failed push marks the test failed but does not stop the loop.
  for (const char *t : texts) EXPECT_GE(QLIBCSzListPush(&l, t), 0);
  return l;
}

std::vector<std::string> items(const SzList *l, std::string_view empty) {
  std::vector<std::string> out;
  // Emptiness is decided by pointer identity with pszEmpty, not by looking at the text.
  for (int i = 0; i < l->nItem; ++i)
    out.emplace_back(l->pszItem[i] == l->pszEmpty ? std::string(empty) : std::string(l->pszItem[i]));
  return out;
}

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  // Unsigned, so that bytes from 0x80 up give indexes 0 to 15: 0xFE becomes 15 and 14, "FE".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

int count_from_env(const char *name, int fallback) {
  const char *s = std::getenv(name);
  if (s == nullptr || *s == '\0') return fallback;
  char *end = nullptr;
  const long n = std::strtol(s, &end, 10);
  // Trailing characters ("20x"), zero, negatives and values over the limit give the fallback; the
  // limit also keeps the cast within int.
  return *end == '\0' && n > 0 && n <= 1000000000L ? static_cast<int>(n) : fallback;
}

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/quon-test.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}
TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool fail_openat_with(unsigned flags, int error) {
  // Jump counts are relative to the next instruction: a foreign architecture (6), another call (4)
  // or missing flags (1) all land on the final ALLOW. With flags 0x41, an open using 0x241 masks
  // to 0x41 and fails; one using 0x40 passes. Adding an instruction means recounting the jumps.
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),  // flags, low word
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, flags),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, flags, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The kernel demands no_new_privs before an unprivileged process may install a filter, hence the
  // order. The filter cannot be removed afterwards.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

bool fail_writes_with(int error) {
  // The three call numbers jump 3, 2 and 1 ahead to the same descriptor load; other calls fall
  // through to the first ALLOW. Descriptor 2 then skips to the last ALLOW, while 3 gets the error.
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 8),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),  // fd, low word
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

}  // namespace quon_test
