// Serialised tables read back from outside: an image whose keys do not lie
// where a look-up would find them is refused and left as it was.
#include <gtest/gtest.h>
#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Image {
  std::vector<unsigned char> bytes;
  SzHash *table() { return reinterpret_cast<SzHash *>(bytes.data()); }
};

// A serialised copy of a table holding a=1 (home slot 4 of 31) and b=2 (home 5).
Image serialised() {
  SzHash *h = QLIBCSzHashAlloc(512);
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "a", "1"), 4);
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "b", "2"), 5);
  const size_t size = 24 + 16 * static_cast<size_t>(h->nSlot) + static_cast<size_t>(h->nPoolSize);
  EXPECT_EQ(QLIBCSzHashSerialize(h), 0);
  Image img;
  img.bytes.assign(reinterpret_cast<unsigned char *>(h), reinterpret_cast<unsigned char *>(h) + size);
  QLIBCSzHashFree(h);
  return img;
}

TEST(HashImage, WellPlacedImageReadsBack) {
  Image img = serialised();
  ASSERT_EQ(QLIBCSzHashDeserialize(img.table()), 0);
  EXPECT_STREQ(QLIBCSzHashGetValue(img.table(), "a"), "1");
  EXPECT_STREQ(QLIBCSzHashGetValue(img.table(), "b"), "2");
}

TEST(HashImage, MisplacedOrRepeatedKeysAreRefusedUntouched) {
  struct {
    const char *what;
    void (*edit)(SzHash *);
  } cases[] = {
      // "a" moved past an empty slot: a look-up from slot 4 stops at slot 6.
      {"key beyond an empty slot", [](SzHash *h) { std::swap(h->pair[4], h->pair[10]); }},
      // "a" moved before its home slot.
      {"key before its home", [](SzHash *h) { std::swap(h->pair[4], h->pair[2]); }},
      // A second "a" right after "b": invisible to look-ups, a duplicate.
      {"repeated key", [](SzHash *h) {
         h->pair[6] = h->pair[4];
         h->nPair += 1;
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Image img = serialised();
    c.edit(img.table());
    const std::vector<unsigned char> before = img.bytes;
    EXPECT_EQ(QLIBCSzHashDeserialize(img.table()), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_FORMAT);
    EXPECT_EQ(img.bytes, before);
  }
}

}  // namespace
