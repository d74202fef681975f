/*
 * Pins down the name hash and the choice of user name with fixed inputs and expected numbers. The
 * hash cases go through HashOf into Lookup2Hash, and further tests add the step from the raw
 * result to UserNameHashOf. The identity cases fill a fresh FakePlatform first and then construct
 * a UserIdentity from it, because the name is taken in the constructor. The last test uses the
 * real process instead, so it checks consistency between calls rather than a particular name.
 */
#include "env/user_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_platform.h"

namespace qiv {
namespace {

using testing_support::FakePlatform;

// Passes the size explicitly, so a zero byte inside the string would be hashed like any other. The
// initial value is fixed at 0, the one UserNameHashOf uses.
int HashOf(const std::string& bytes) {
  return Lookup2Hash(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
}

// The sentence with its trailing space is 45 bytes, so twelve copies give 540, which the resize
// cuts to exactly 512. As lookup2 takes 12 bytes at a time, that is 42 whole blocks and a tail of
// 8.
std::string Text512() {
  std::string text;
  while (text.size() < 512) text += "The quick brown fox jumps over the lazy dog. ";
  text.resize(512);
  return text;
}

TEST(Lookup2Hash, GivesThePublishedValues) {
  struct Case {
    const char* label;
    std::string bytes;
    int expected;
  };
  const Case cases[] = {
      {"abc", "abc", 622741395},
      {"user", "user", -2118842949},
      {"empty", "", -1119235827},
      {"1 byte", "a", 703514648},
      {"2 bytes", "ab", -1736856511},
      {"4 bytes", "abcd", 1525030821},
      {"5 bytes", "abcde", 61433958},
      {"6 bytes", "abcdef", -560847054},
      {"7 bytes", "abcdefg", -1176078804},
      {"8 bytes", "abcdefgh", 88045406},
      {"9 bytes", "abcdefghi", 981142111},
      {"10 bytes", "abcdefghij", -909458878},
      {"11 bytes", "abcdefghijk", -450130356},
      {"12 bytes, one whole block", "abcdefghijkl", 186334885},
      {"13 bytes", "abcdefghijklm", 824356913},
      {"512 bytes", Text512(), 2020755939},
      {"UTF-8 bytes above 0x7F", "\xC3\xA9t\xC3\xA9", -1739983597},
      {"all bits set", "\xFF\xFF\xFF\xFF", 1025677913},
      {"single high byte", "\x80", -366431040},
      {"two blocks of high bytes",
       "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x91\x92\x93\x94\x95"
       "\x96\x97",
       -1480841474},
      {"raw result -1", "usceidzj", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HashOf(c.bytes), c.expected);
  }
}

TEST(Lookup2Hash, EveryByteOfEveryTailLengthCounts) {
  // Each length from 1 to 13 runs a different entry of the final switch (13 also runs one whole
  // block); flipping any single byte must change the result.
  const std::string base = "abcdefghijklm";
  for (std::size_t length = 1; length <= base.size(); ++length) {
    const std::string key = base.substr(0, length);
    for (std::size_t position = 0; position < length; ++position) {
      SCOPED_TRACE("length " + std::to_string(length) + " byte " + std::to_string(position));
      std::string changed = key;
      // Starting from a new copy of the key, exactly one byte differs: at position 0, 'a' (0x61)
      // becomes 0xE1. The flipped bit also takes the byte above 0x7F, where a signed char would be
      // negative.
      changed[position] = static_cast<char>(changed[position] ^ 0x80);
      EXPECT_NE(HashOf(changed), HashOf(key));
    }
  }
}

TEST(Lookup2Hash, LengthAndInitialValueCount) {
  const unsigned char zeros[4] = {0, 0, 0, 0};
  // With all bytes zero, the length is all that distinguishes the two keys.
  EXPECT_NE(Lookup2Hash(zeros, 3, 0), Lookup2Hash(zeros, 4, 0));
  const unsigned char abc[] = {'a', 'b', 'c'};
  // The same three bytes give 622741395 with initial value 0.
  EXPECT_EQ(Lookup2Hash(abc, 3, 1), 1377338117);
  // HashOf passes a non-null pointer even for an empty string, so this compares a null key with a
  // non-null one at length 0.
  EXPECT_EQ(Lookup2Hash(nullptr, 0, 0), HashOf(""));
}

TEST(UserNameHashOf, ReplacesMinusOneByZero) {
  const std::pair<const char*, int> cases[] = {
      {"usceidzj", 0}, {"abc", 622741395}, {"user", -2118842949}};
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(UserNameHashOf(name), expected);
  }
}

TEST(UserIdentity, TakesLoginNameThenUsernameVariableThenUser) {
  struct Case {
    const char* label;
    std::optional<std::string> login;
    std::optional<std::string> username;
    std::string expected;
  };
  // These two sit on either side of kMaxUserNameLength: 511 is still accepted, 512 is not.
  const std::string long511(511, 'n');
  const std::string long512(512, 'n');
  const Case cases[] = {
      {"login name", "alice", "bob", "alice"},
      {"login name used as it is", "Jan Nov\xC3\xA1k", std::nullopt, "Jan Nov\xC3\xA1k"},
      {"login of 511 characters", long511, "bob", long511},
      {"login of 512 characters falls back", long512, "bob", "bob"},
      {"empty login falls back", "", "bob", "bob"},
      {"query fails, USERNAME unset", std::nullopt, std::nullopt, "user"},
      {"query fails, USERNAME abc", std::nullopt, "abc", "abc"},
      {"USERNAME of 511 characters", std::nullopt, long511, long511},
      {"USERNAME of 512 characters refused", std::nullopt, long512, "user"},
      {"USERNAME empty refused", std::nullopt, "", "user"},
      {"USERNAME with slash refused", std::nullopt, "../evil", "user"},
      {"USERNAME with backslash refused", std::nullopt, "a\\b", "user"},
      {"USERNAME dot refused", std::nullopt, ".", "user"},
      {"USERNAME dot-dot refused", std::nullopt, "..", "user"},
      {"USERNAME with control byte refused", std::nullopt, "a\nb", "user"},
      {"USERNAME with DEL refused", std::nullopt, "a\x7F", "user"},
      {"USERNAME with dots inside", std::nullopt, "j.doe..x", "j.doe..x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform platform;
    platform.login = c.login;
    // An absent value leaves the variable unset, which keeps that case distinct from a USERNAME
    // that is set but empty.
    if (c.username) platform.variables["USERNAME"] = *c.username;
    UserIdentity identity(platform);
    EXPECT_EQ(std::string(identity.Name()), c.expected);
    EXPECT_EQ(identity.Hash(), UserNameHashOf(c.expected));
  }
}

TEST(UserIdentity, KnownNamesGiveKnownHashes) {
  struct Case {
    std::optional<std::string> username;
    const char* name;
    int hash;
  };
  const Case cases[] = {
      {std::nullopt, "user", -2118842949}, {"abc", "abc", 622741395}, {"usceidzj", "usceidzj", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The login is left as the fake provides it. The first case expects "user", so that default
    // must yield no usable login name.
    FakePlatform platform;
    if (c.username) platform.variables["USERNAME"] = *c.username;
    UserIdentity identity(platform);
    EXPECT_STREQ(identity.Name(), c.name);
    EXPECT_EQ(identity.Hash(), c.hash);
  }
}

TEST(UserIdentity, NameIsFixedAtConstruction) {
  FakePlatform platform;
  platform.variables["USERNAME"] = "abc";
  UserIdentity identity(platform);
  platform.variables["USERNAME"] = "changed";
  // A login name takes precedence over USERNAME, so an identity that asked again would now answer
  // "someone".
  platform.login = "someone";
  EXPECT_STREQ(identity.Name(), "abc");
  EXPECT_EQ(identity.Hash(), 622741395);
}

TEST(UserIdentity, ProcessWideNameIsCapturedOnce) {
  // Sized before the threads start, so the vector never reallocates and each thread writes its own
  // element without a lock.
  std::vector<const char*> names(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { names[i] = UserName(); });
  for (std::thread& thread : threads) thread.join();
  // Compares addresses, not text: every thread must have received the same stored name.
  for (const char* name : names) EXPECT_EQ(name, names[0]);
  // Must come before the std::string below, which may not be built from a null pointer.
  ASSERT_NE(names[0], nullptr);
  EXPECT_GT(std::string(names[0]).size(), 0u);
  EXPECT_EQ(UserNameHash(), UserNameHashOf(names[0]));
  EXPECT_EQ(UserName(), names[0]);
}

}  // namespace
}  // namespace qiv
