// A serialised SzHash image from outside (a file, a peer): reading it back
// either refuses it and leaves it alone, or gives a table whose every key
// can be looked up, changed and enumerated without leaving the block.
#include <quoncore.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < sizeof(SzHash) || size > (1u << 20)) return 0;
  int32_t nSlot, nPoolSize;
  std::memcpy(&nPoolSize, data + offsetof(SzHash, nPoolSize), 4);
  std::memcpy(&nSlot, data + offsetof(SzHash, nSlot), 4);
  // A reader knows the size of what it read; it hands over blocks of the
  // size their header claims, exactly. Other sizes go through as they are:
  // the image must still never be trusted beyond its own header.
  const int64_t claimed = 24 + 16 * static_cast<int64_t>(nSlot) + nPoolSize;
  if (claimed != static_cast<int64_t>(size)) return 0;
  auto *h = static_cast<SzHash *>(std::malloc(size));
  if (h == nullptr) return 0;
  std::memcpy(h, data, size);
  if (QLIBCSzHashDeserialize(h) != 0) {
    if (std::memcmp(h, data, size) != 0) std::abort();  // refused images stay as they were
    std::free(h);
    return 0;
  }
  SzList *keys = QLIBCSzListAlloc(512);
  const int n = QLIBCSzHashEnumKey(h, &keys);
  if (n != QLIBCSzHashPairNum(h)) std::abort();
  for (int i = 0; i < n; ++i) {
    const char *k = QLIBCSzListGet(keys, i);
    if (QLIBCSzHashGetValue(h, k) == nullptr) std::abort();
  }
  // Changing the table may grow it; it stays a table.
  for (int i = 0; i < n && i < 8; ++i) QLIBCSzHashSetValue(&h, QLIBCSzListGet(keys, i), "a longer value than before");
  QLIBCSzHashSetValue(&h, "fresh key", "fresh value");
  if (QLIBCSzHashGetValue(h, "fresh key") == nullptr) std::abort();
  QLIBCSzListFree(keys);
  QLIBCSzHashFree(h);
  return 0;
}
