// The credential set-up of the maker's closed library, which a child runs for
// the program it is about to execute when its caller asks for it.
#pragma once

namespace quon {

// InitCredentialsByExecutable(program path, 1): true lets the program run.
using CredentialsFn = bool (*)(const char *, int);

// Loads the closed library on first use (in the parent, before any fork:
// dlopen is no business of a forked child) and returns its function, or
// nullptr when the library or the function is absent. The first call that
// finds it absent gets the reason in *why for its unit to log (once per
// process); every other call gets nullptr there.
CredentialsFn credentials_function(const char **why) noexcept;

// In the child: whether the program may be executed. Without the library
// the answer is no: a program that asked for credentials never runs without
// them.
inline bool credentials_allow(CredentialsFn fn, const char *path) noexcept {
  return fn != nullptr && fn(path, 1);
}

}  // namespace quon
