// The sealing rotor: its process-wide tables (hidden; the exported t1, t2,
// t3, deck and buf are a published copy, see sealing_rotor.cpp), and the one
// lock that serialises their set-up with every use (a transformation must
// never see tables in the middle of a set-up).
#pragma once

#include "internal/rotor.hpp"

namespace quon::sealing {

// Holds the sealing lock for its lifetime. The first one also makes fork
// wait for the holder, so a child never inherits a lock taken mid-set-up.
class Guard {
 public:
  Guard() noexcept;
  ~Guard();
  Guard(const Guard &) = delete;
  Guard &operator=(const Guard &) = delete;
};

// Rebuilds the exported tables from the build's key inputs. Only under a
// Guard. false when crypt(3) cannot provide the key material.
bool setup_locked() noexcept;

const rotor::Tables &tables() noexcept;

}  // namespace quon::sealing
