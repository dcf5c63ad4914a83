// Serialised tables read back from outside: an image whose keys do not lie
// where a look-up would find them is refused and left as it was.
#include <gtest/gtest.h>
#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct Image {
  std::vector<unsigned char> bytes;
  SzHash *table() { return reinterpret_cast<SzHash *>(bytes.data()); }
};

// The serialised form of h, which is freed.
Image image_of(SzHash *h) {
  const size_t size = 24 + 16 * static_cast<size_t>(h->nSlot) + static_cast<size_t>(h->nPoolSize);
  EXPECT_EQ(QLIBCSzHashSerialize(h), 0);
  Image img;
  img.bytes.assign(reinterpret_cast<unsigned char *>(h), reinterpret_cast<unsigned char *>(h) + size);
  QLIBCSzHashFree(h);
  return img;
}

// A serialised copy of a table holding a=1 (home slot 4 of 31) and b=2 (home 5).
Image serialised() {
  SzHash *h = QLIBCSzHashAlloc(512);
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "a", "1"), 4);
  EXPECT_EQ(QLIBCSzHashSetValue(&h, "b", "2"), 5);
  return image_of(h);
}

// Whether a table read from the image, as a heap block that may grow,
// takes a new key.
void expect_takes_a_key(const Image &img) {
  SzHash *h = static_cast<SzHash *>(std::malloc(img.bytes.size()));
  ASSERT_NE(h, nullptr);
  std::memcpy(h, img.bytes.data(), img.bytes.size());
  ASSERT_EQ(QLIBCSzHashDeserialize(h), 0);
  EXPECT_GE(QLIBCSzHashSetValue(&h, "fresh key", "fresh value"), 0);
  EXPECT_STREQ(QLIBCSzHashGetValue(h, "fresh key"), "fresh value");
  QLIBCSzHashFree(h);
}

TEST(HashImage, WellPlacedImageReadsBackAndTakesNewKeys) {
  Image img = serialised();
  expect_takes_a_key(img);
  ASSERT_EQ(QLIBCSzHashDeserialize(img.table()), 0);
  EXPECT_STREQ(QLIBCSzHashGetValue(img.table(), "a"), "1");
  EXPECT_STREQ(QLIBCSzHashGetValue(img.table(), "b"), "2");
}

// Serialised copy of a table of nSlot slots, each holding the one-letter key
// whose home it is (with 5 slots: d e a b c).
Image full_table(int nSlot, int pairs) {
  SzHash *h = QLIBCIHashAllocator(nSlot, 512);
  const char *keys[] = {"d", "e", "a", "b", "c"};
  for (int i = 0; i < pairs; ++i) EXPECT_EQ(QLIBCInsertPair(h, keys[i], "v", QLIBCRadixHashCode(keys[i], nSlot)), 0);
  return image_of(h);
}

// Images that would refuse every new key (with -1 and no reason) are
// refused as they are read.
TEST(HashImage, ImagesThatCannotTakeAKeyAreRefused) {
  std::ifstream found(QUON_SOURCE_DIR "/fuzz/corpus/hash_image/no-slots-6878de0d", std::ios::binary);
  Image noSlots;
  noSlots.bytes.assign(std::istreambuf_iterator<char>(found), std::istreambuf_iterator<char>());
  ASSERT_EQ(noSlots.bytes.size(), 536u);
  struct {
    const char *what;
    Image img;
  } cases[] = {
      {"no slots, a full pool (found by fuzzing)", noSlots},
      {"every slot occupied", full_table(5, 5)},
      {"fewer slots than growth works from", full_table(4, 1)},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<unsigned char> before = c.img.bytes;
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCSzHashDeserialize(c.img.table()), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_FORMAT);
    EXPECT_EQ(c.img.bytes, before);
  }
  // One slot short of full still takes a key.
  expect_takes_a_key(full_table(5, 4));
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
