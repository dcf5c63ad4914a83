// A dependency that only some families need, loaded at its first use rather
// than at the start of every program that links the library.
//
// The library keeps its calls of the dependency's functions as they are
// written; inside it (hidden) are forwarding definitions of exactly those
// functions, which resolve every symbol of their dependency at the first
// call of any of them: one dlopen by soname, all symbols looked up at once,
// published with release ordering. A dependency that cannot be loaded (or
// lacks a symbol) is logged once, stays unloaded, and each forwarder then
// fails the way its function reports a failure, so the calling unit records
// its usual code.
//
// Thread-safe, and fork-safe: loads are serialised by one lock, which a
// forked child gets free. The library's own children load nothing: whatever
// they call is resolved by the parent before the fork.
#pragma once

#include <atomic>
#include <cstddef>

namespace quon::dep {

class Library {
 public:
  // `names` and `slots` hold `count` entries; both live as long as this.
  constexpr Library(const char *soname, const char *const *names, void **slots, size_t count) noexcept
      : soname_(soname), names_(names), slots_(slots), count_(count) {}
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  // Loads the library unless that was tried already; true when every
  // symbol is resolved.
  bool ready() noexcept {
    const int s = state_.load(std::memory_order_acquire);
    return s == kLoaded || (s == kUnloaded && load());
  }

  // The resolved symbol i, or nullptr when the library is not usable. The
  // loaded case is a load and a compare, so a forwarder stays a tail call.
  void *symbol(size_t i) noexcept {
    if (__builtin_expect(state_.load(std::memory_order_acquire) == kLoaded, 1)) return slots_[i];
    return symbol_slow(i);
  }

  const char *soname() const noexcept { return soname_; }

 private:
  enum : int { kUnloaded, kLoaded, kFailed };
  bool load() noexcept;
  __attribute__((noinline, cold)) void *symbol_slow(size_t i) noexcept;

  const char *soname_;
  const char *const *names_;
  void **slots_;
  size_t count_;
  std::atomic<int> state_{kUnloaded};
};

}  // namespace quon::dep

// The quoted link name of `name` after the dependency's headers renamed it
// (ICU's version suffix: u_strToUTF8 is u_strToUTF8_72).
#define QUON_DEP_NAME_(x) #x
#define QUON_DEP_NAME(x) QUON_DEP_NAME_(x)

// The resolved function `name` of library `lib` at index `idx`, typed by the
// header's own declaration; nullptr when the library cannot be loaded.
#define QUON_DEP_FN(lib, idx, name) reinterpret_cast<decltype(&name)>((lib).symbol(idx))
