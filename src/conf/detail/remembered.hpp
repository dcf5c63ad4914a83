// Per-process remembered answers of the system-information look-ups.
//
// Every instance is constant-initialised (nothing runs at load) and lives
// until the process ends. Threads racing on a first call may each evaluate;
// every evaluation gives the same answer, so no lock is needed.
#pragma once

#include <atomic>
#include <optional>

namespace quon {

// A looked-up mark and an answer. The answer is stored before the mark is
// set (release), and read after the mark is seen (acquire), so a reader that
// sees the mark never reads a stale answer.
class OnceAnswer {
 public:
  constexpr OnceAnswer() noexcept = default;

  // Evaluates once; every later call returns the stored answer.
  template <class F>
  int get(F &&eval) noexcept {
    if (mark_.load(std::memory_order_acquire) != 0) return answer_.load(std::memory_order_relaxed);
    int a = eval();
    publish(a);
    return a;
  }

  // Remembers only an answer whose source could be read: eval returns
  // nullopt when it could not, and the call answers what is stored (0 until
  // a read succeeded); the next call tries again.
  template <class F>
  int get_if_read(F &&eval) noexcept {
    if (mark_.load(std::memory_order_acquire) != 0) return answer_.load(std::memory_order_relaxed);
    std::optional<int> a = eval();
    if (!a) return answer_.load(std::memory_order_relaxed);
    publish(*a);
    return *a;
  }

 private:
  void publish(int a) noexcept {
    answer_.store(a, std::memory_order_relaxed);
    mark_.store(1, std::memory_order_release);
  }
  std::atomic<int> mark_{0};
  std::atomic<int> answer_{0};
};

// One word, -1 until known, then 1 or 0. A single word written once needs no
// ordering beyond its own atomicity.
class TriStateAnswer {
 public:
  constexpr TriStateAnswer() noexcept = default;

  template <class F>
  int get(F &&eval) noexcept {
    int s = state_.load(std::memory_order_relaxed);
    if (s == 0 || s == 1) return s;
    s = eval() ? 1 : 0;
    state_.store(s, std::memory_order_relaxed);
    return s;
  }

 private:
  std::atomic<int> state_{-1};
};

}  // namespace quon
