// Lists packed into store records and read back.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quon_test.hpp"
#include "store_fixture.hpp"

using quon_test::TempDir;
using quon_test::clear_err;
using namespace store_test;

namespace {

// Lets List own a block that must go back through QLIBCSzListFree and not delete.
struct ListFree {
  void operator()(SzList *l) const { QLIBCSzListFree(l); }
};
using List = std::unique_ptr<SzList, ListFree>;

// Reads one of the 64-bit places that hold a pointer in a live list and a distance in a packed
// one. The copy through memcpy asks no alignment of the buffer.
int64_t field(const void *packed, size_t at) {
  int64_t v;
  std::memcpy(&v, static_cast<const char *>(packed) + at, sizeof v);
  return v;
}
void set_field(std::string &packed, size_t at, int64_t v) { std::memcpy(&packed[at], &v, sizeof v); }
// The counts and the mode at offsets 4, 8 and 12 are 32 bits wide, while the distances from 16 on
// take 64; the wrong setter would spill into the neighbouring field.
void set_int(std::string &packed, size_t at, int32_t v) { std::memcpy(&packed[at], &v, sizeof v); }

std::vector<std::string> items(const SzList *l) { return quon_test::items(l, "<empty>"); }

// A list with texts, an empty slot and a dead text (a removed item's).
List sample_list() {
  SzList *l = QLIBCSzListAlloc(512);
  // Push takes the address of l because growing may move the block, so l must be read again after
  // each call.
  for (const char *t : {"public", "homes", "dead", "", "video"}) QLIBCSzListPush(&l, t);
  QLIBCSzListRemove(l, 2);
  QLIBCSzListPush(&l, "music");
  // Slot 1 held "homes", whose text now stays in the pool with no slot pointing at it. An empty
  // slot is told from the pushed "" by its address, as both read as an empty string.
  l->pszItem[1] = l->pszEmpty;
  return List(l);
}

// The string is built with an explicit length, since a packed list is full of zero bytes. The
// packed block is the caller's and is released with free.
std::string packed_bytes(const SzList *l) {
  void *p = QLIBCListDBPack(l, l->nSize);
  std::string s(static_cast<char *>(p), static_cast<size_t>(l->nSize));
  std::free(p);
  return s;
}

}  // namespace

// A list with no texts has its pool start at the block's end, 512, and its empty marker on the
// last byte, 511.
TEST(ListPack, FreshListPacksToItsBlockWithDistances) {
  List l(QLIBCSzListAlloc(512));
  void *p = QLIBCListDBPack(l.get(), 512);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(field(p, 16), 512);
  EXPECT_EQ(field(p, 24), 511);
  List back(QLIBCListDBUnpack(p, 512));
  // The record is freed before the list is looked at, so the list has to be a block of its own
  // that points nowhere into the record.
  std::free(p);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nSize, 512);
  EXPECT_EQ(back->nItem, 0);
  EXPECT_EQ(back->nFree, l->nFree);
  // The distance 511 is turned back into a pointer based on the new block's address, not the old
  // one's.
  EXPECT_EQ(back->pszEmpty, reinterpret_cast<char *>(back.get()) + 511);
}

TEST(ListPack, UnpackedListKeepsItemsSlotsAndAccountingAndStaysUsable) {
  List l = sample_list();
  const std::string packed = packed_bytes(l.get());
  // Every pointer became its distance from the block's start; the rest is
  // the block's own bytes.
  const auto base = reinterpret_cast<intptr_t>(l.get());
  EXPECT_EQ(field(packed.data(), 16), reinterpret_cast<intptr_t>(l->EndofFree) - base);
  for (int i = 0; i < l->nItem; ++i)
    EXPECT_EQ(field(packed.data(), 32 + 8 * static_cast<size_t>(i)),
              reinterpret_cast<intptr_t>(l->pszItem[i]) - base);
  // Comparing from the pool's start to the block's end covers the dead texts and the terminators
  // too, which a comparison of items would miss.
  EXPECT_EQ(packed.substr(static_cast<size_t>(field(packed.data(), 16))),
            std::string(l->EndofFree, reinterpret_cast<char *>(l.get()) + l->nSize));

  // A bare pointer, because the pushes below may replace the block. A hundred 8-byte slots alone
  // take 800 bytes, more than the 512 the sample was allocated with, so growth is certain to be
  // exercised.
  SzList *raw = QLIBCListDBUnpack(packed.data(), static_cast<int>(packed.size()));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(items(raw), items(l.get()));
  EXPECT_EQ(raw->pszItem[1], raw->pszEmpty);
  EXPECT_EQ(raw->nFree, l->nFree);
  EXPECT_EQ(raw->fMode, l->fMode);
  // Grown past its block, sorted and freed like any list.
  for (int i = 0; i < 100; ++i) ASSERT_GE(QLIBCSzListPush(&raw, ("item" + std::to_string(i)).c_str()), 0);
  QLIBCSzListClean(raw);
  QLIBCSzListSortItems(raw, SZLIST_SORT_STRCMP);
  // By strcmp the pushed "" comes before any other text, and "video" comes after "public", "music"
  // and the item names.
  EXPECT_STREQ(QLIBCSzListGet(raw, 0), "");
  EXPECT_STREQ(QLIBCSzListGet(raw, raw->nItem - 1), "video");
  QLIBCSzListFree(raw);
}

TEST(ListPack, DamagedRecordsAreRefusedAsBadFormat) {
  List l = sample_list();
  const std::string good = packed_bytes(l.get());
  // Taken from the good record so that the bad distances below can miss the valid range by a
  // single byte: pool - 1 is just before the texts and size just past them.
  const int64_t size = l->nSize, pool = field(good.data(), 16);
  struct Case {
    const char *what;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Applies one change to a copy of the good record, so a refusal can be put down to that field
  // alone.
  auto with = [&](const char *what, auto change) {
    std::string b = good;
    change(b);
    cases.push_back({what, b});
  };
  cases.push_back({"shorter than the header", good.substr(0, 20)});
  cases.push_back({"shorter than nSize", good.substr(0, good.size() - 1)});
  with("longer than nSize", [](std::string &b) { b.push_back('\0'); });
  with("negative item count", [](std::string &b) { set_int(b, 4, -1); });
  // A thousand 8-byte slots would need 8000 bytes, far more than the record has.
  with("slots past the block", [](std::string &b) { set_int(b, 4, 1000); });
  with("free gap that does not meet the pool", [](std::string &b) { set_int(b, 8, 7); });
  with("unknown sort mode", [](std::string &b) { set_int(b, 12, 5); });
  with("pool start past the end", [&](std::string &b) { set_field(b, 16, size + 8); });
  // One byte short of the right place, which is size - 1.
  with("empty marker not the last byte", [&](std::string &b) { set_field(b, 24, size - 2); });
  with("last byte not 0", [&](std::string &b) { b.back() = 'x'; });
  with("slot before the pool", [&](std::string &b) { set_field(b, 32, pool - 1); });
  with("slot past the end", [&](std::string &b) { set_field(b, 32, size); });
  // Offset 40 is the second slot, so checking the first slot alone would not catch this.
  with("negative slot", [](std::string &b) { set_field(b, 40, -4096); });
  for (const auto &c : cases) {
    // Cleared for each case, or the code left by the one before would satisfy the check.
    clear_err();
    EXPECT_EQ(QLIBCListDBUnpack(c.bytes.data(), static_cast<int>(c.bytes.size())), nullptr) << c.what;
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_FORMAT) << c.what;
    EXPECT_STREQ(QLIBCErrorGetFile(), "list_db_unpack") << c.what;
  }
}

TEST(ListPack, BadArguments) {
  List l(QLIBCSzListAlloc(512));
  struct {
    bool ok;
    const char *unit;
  } results[5];
  int n = 0;
  // The library call runs while the argument is evaluated, so the error code is read after it and
  // before the next call.
  auto note = [&](bool failed, const char *unit) {
    results[n++] = {failed && QLIBCErrGet() == ERR_BAD_PARAMETER, unit};
  };
  clear_err();
  note(QLIBCListDBPack(nullptr, 512) == nullptr, "list_db_pack");
  note(QLIBCListDBPack(l.get(), 0) == nullptr, "list_db_pack");
  // A size other than the block's would read past it or cut it short.
  note(QLIBCListDBPack(l.get(), 1024) == nullptr, "list_db_pack");
  note(QLIBCListDBUnpack(nullptr, 512) == nullptr, "list_db_unpack");
  note(QLIBCListDBUnpack(l.get(), 0) == nullptr, "list_db_unpack");
  // The index printed on failure is the position of the note call: 2 is the size that differs from
  // the block's.
  for (int i = 0; i < n; ++i) EXPECT_TRUE(results[i].ok) << i;
}

TEST(ListStore, KeysAreUpperCasedAndPrefixedAndFoundWhateverTheirCase) {
  TempDir dir;
  Store s = open_store(dir.file("lists.db"));
  ASSERT_NE(s, nullptr);
  List l = sample_list();
  ASSERT_EQ(QLIBCListDBSet(s.get(), "shares", l.get()), 0);
  // The last argument 0 leaves out the prefix that QLIBCListDBSet puts before the key.
  ASSERT_EQ(QLIBCListDBSet1(s.get(), "plain", l.get(), 0), 0);
  // The sharp s becomes SS, so six characters turn into seven and the key ends up as STRASSE. The
  // literal is split because the e would otherwise be read as another hex digit of the escape.
  ASSERT_EQ(QLIBCListDBSet(s.get(), "stra\xC3\x9F" "e", l.get()), 0);  // upper case is longer

  const Records all = walk(s.get(), 0);
  std::vector<std::string> keys;
  for (const auto &r : all) keys.push_back(r.first);
  // Keys are stored with their terminator: #SHARES is the prefix, six letters and a zero byte, 8
  // in all. The explicit lengths keep that byte, and the order is the store's own, with # sorting
  // before letters.
  EXPECT_EQ(keys, (std::vector<std::string>{std::string("#SHARES\0", 8), std::string("#STRASSE\0", 9),
                                            std::string("PLAIN\0", 6)}));
  // The stored value is the packed list (encoded in the file like any value).
  EXPECT_EQ(all[0].second, packed_bytes(l.get()));
  EXPECT_TRUE(walk(s.get(), 1).size() == 1);  // the prefixed records are hidden

  for (const char *k : {"shares", "SHARES", "Shares"}) {
    List back(QLIBCListDBGet(s.get(), k));
    ASSERT_NE(back, nullptr) << k;
    EXPECT_EQ(items(back.get()), items(l.get())) << k;
    EXPECT_EQ(back->pszItem[1], back->pszEmpty);
  }
  List plain(QLIBCListDBGet1(s.get(), "Plain", 0));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(items(plain.get()), items(l.get()));
  // Both spellings upper-case to the same key, so they name one record.
  List sharp(QLIBCListDBGet(s.get(), "STRASSE"));
  EXPECT_NE(sharp, nullptr);

  clear_err();
  EXPECT_EQ(QLIBCListDBGet(s.get(), "plain"), nullptr);  // written without the prefix
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  clear_err();
  EXPECT_EQ(QLIBCListDBGet(s.get(), "never"), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
}

TEST(ListStore, RewritingReplacesAndForeignRecordsAreRefused) {
  TempDir dir;
  Store s = open_store(dir.file("lists.db"), O_RDWR | O_CREAT, 1);
  ASSERT_NE(s, nullptr);
  List a = sample_list();
  List b(QLIBCSzListAlloc(512));
  QLIBCSzListPush(reinterpret_cast<SzList **>(&b), "only");
  ASSERT_EQ(QLIBCListDBSet(s.get(), "k", a.get()), 0);
  ASSERT_EQ(QLIBCListDBSet(s.get(), "k", b.get()), 0);
  // A plain insert would leave two records under the key here, so the count shows that the old one
  // was taken out.
  EXPECT_EQ(walk(s.get(), 0).size(), 1u);  // even in a store with duplicates
  List back(QLIBCListDBGet(s.get(), "k"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(items(back.get()), std::vector<std::string>{"only"});

  // A record under a list key that is no packed list.
  ASSERT_TRUE(put(s.get(), std::string("#JUNK\0", 6), "not a list at all"));
  clear_err();
  EXPECT_EQ(QLIBCListDBGet(s.get(), "junk"), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_FORMAT);

  clear_err();
  EXPECT_EQ(QLIBCListDBSet(nullptr, "k", a.get()), -1);
  EXPECT_STREQ(QLIBCErrorGetFile(), "list_db_set");
  EXPECT_EQ(QLIBCListDBSet(s.get(), nullptr, a.get()), -1);
  EXPECT_EQ(QLIBCListDBSet(s.get(), "k", nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  clear_err();
  EXPECT_EQ(QLIBCListDBGet(nullptr, "k"), nullptr);
  EXPECT_STREQ(QLIBCErrorGetFile(), "list_db_get");
  EXPECT_EQ(QLIBCListDBGet(s.get(), nullptr), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  // Invalid UTF-8 in a key: the upper-casing's error stands.
  clear_err();
  // The bytes FF and FE occur nowhere in valid UTF-8, so the conversion must fail before there is
  // a key to store under.
  EXPECT_EQ(QLIBCListDBSet(s.get(), "\xFF\xFE", a.get()), -1);
  EXPECT_NE(QLIBCErrGet(), 0);
}
