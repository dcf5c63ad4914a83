// The store's value encoding: three rotors derived once per process from the
// build-time key, salt and seed. One transform both encodes and decodes.
#pragma once

#include <cstddef>

namespace quon::record {

// Builds the tables on first use (serialised by a spin lock that a fork child
// finds free). False only if crypt(3) cannot derive the key block; the tables
// then stay unbuilt and nothing may be transformed.
bool ensure_tables() noexcept;

// Transforms n bytes from `in` to `out`, byte i with the counters i mod 256
// and (i div 256) mod 256. `out` may equal `in`. Tables must be ready.
void transform(const unsigned char *in, size_t n, unsigned char *out) noexcept;

}  // namespace quon::record
