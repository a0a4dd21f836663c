#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <optional>

#include "platform/keychain/KeychainEntry.h"
#include "platform/keychain/MemoryKeychain.h"
#include "support/Waiting.h"

namespace glowmark::platform {
namespace {

using Outcome = KeychainEntry::Outcome;

const KeychainItem kItem{QStringLiteral("digital.brindlework.glowmark.test.v1"), QStringLiteral("account")};

struct Rig {
  std::shared_ptr<MemoryKeychain> store = std::make_shared<MemoryKeychain>();
  // Long enough never to run out while the store answers, however slow the machine.
  std::chrono::milliseconds patience = std::chrono::seconds(20);
  std::unique_ptr<KeychainEntry> entry;

  KeychainEntry& make() {
    entry = std::make_unique<KeychainEntry>(store, kItem, patience);
    return *entry;
  }
  // Turns the event loop until the entry has nothing left to send.
  bool drain() {
    return test::waitUntil([&] { return !entry->pending(); });
  }
};

TEST(KeychainEntry, AnswersComeLaterAndKeepOrder) {
  Rig rig;
  KeychainEntry& entry = rig.make();
  std::vector<QString> heard;
  entry.store("first", [&](Outcome o) { heard.push_back(o == Outcome::success ? "stored" : "?"); });
  entry.read([&](const KeychainEntry::Read& r) { heard.push_back("read " + QString::fromLatin1(r.data)); });
  entry.clear([&](Outcome o) { heard.push_back(o == Outcome::success ? "cleared" : "?"); });
  EXPECT_TRUE(heard.empty()) << "never inside the call";
  ASSERT_TRUE(rig.drain());
  EXPECT_EQ(heard, (std::vector<QString>{"stored", "read first", "cleared"}));
  EXPECT_EQ(entry.present(), false);
}

// Wishes for the content that have not gone out yet give way to the newest.
TEST(KeychainEntry, OnlyTheNewestWaitingWishIsSent) {
  struct Case {
    const char* name;
    std::vector<std::optional<QByteArray>> wishes;  // data to store, or none to clear
    int writes;
    int removals;
    std::optional<QByteArray> left;
    std::vector<Outcome> heard;  // by each caller, in the order asked
  } cases[] = {
      {"renewals", {"a", "b", "c", "d"}, 2, 0, "d", {Outcome::success, Outcome::success, Outcome::success, Outcome::success}},
      {"store then clear", {"a", "b", std::nullopt}, 1, 1, std::nullopt,
       {Outcome::success, Outcome::failed, Outcome::success}},
      {"clear then store", {"a", std::nullopt, "c"}, 2, 0, "c", {Outcome::success, Outcome::failed, Outcome::success}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    KeychainEntry& entry = rig.make();
    rig.store->hold();  // the first call waits on the keyring; the others queue
    std::vector<std::optional<Outcome>> heard(c.wishes.size());
    for (size_t i = 0; i < c.wishes.size(); ++i) {
      const auto tell = [&heard, i](Outcome o) { heard[i] = o; };
      if (c.wishes[i])
        entry.store(*c.wishes[i], tell);
      else
        entry.clear(tell);
    }
    rig.store->release();
    ASSERT_TRUE(rig.drain());
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.store->writes, c.writes);
    EXPECT_EQ(rig.store->removals, c.removals);
    EXPECT_EQ(rig.store->contains(kItem), c.left.has_value());
    if (c.left) EXPECT_EQ(rig.store->data(kItem), *c.left);
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i], c.heard[i]) << "caller " << i;
  }
}

// A keyring that waits on a prompt: the caller hears timedOut (not known), the
// call still runs, and what was asked after it runs after it, so a removal
// asked after a store that was given up on leaves nothing once the store lands.
TEST(KeychainEntry, AStoreGivenUpOnIsFollowedByWhatWasAskedAfterIt) {
  Rig rig;
  rig.patience = std::chrono::milliseconds(50);
  KeychainEntry& entry = rig.make();
  rig.store->hold();
  std::optional<Outcome> stored;
  entry.store("secret", [&](Outcome o) { stored = o; });
  ASSERT_TRUE(test::waitUntil([&] { return stored.has_value(); }));
  EXPECT_EQ(*stored, Outcome::timedOut);
  EXPECT_EQ(entry.present(), std::nullopt);
  std::optional<Outcome> cleared;
  entry.clear([&](Outcome o) { cleared = o; });
  ASSERT_TRUE(test::waitUntil([&] { return cleared.has_value(); }));
  EXPECT_EQ(*cleared, Outcome::timedOut);
  EXPECT_FALSE(rig.store->contains(kItem));

  rig.store->release();  // the prompt is answered: the write lands
  ASSERT_TRUE(rig.drain());
  EXPECT_EQ(rig.store->writes, 1);
  EXPECT_EQ(rig.store->removals, 1);
  EXPECT_FALSE(rig.store->contains(kItem));
}

// A read waits for however long the keyring takes: it never turns into "not stored".
TEST(KeychainEntry, AReadHasNoPatience) {
  Rig rig;
  rig.patience = std::chrono::milliseconds(20);
  rig.store->put(kItem, "kept");
  KeychainEntry& entry = rig.make();
  rig.store->hold();
  std::vector<KeychainEntry::Read> reads;
  entry.read([&](const KeychainEntry::Read& r) { reads.push_back(r); });
  entry.read([&](const KeychainEntry::Read& r) { reads.push_back(r); });  // waits with the first
  test::waitUntil([] { return false; }, 200);
  EXPECT_TRUE(reads.empty());
  rig.store->release();
  ASSERT_TRUE(test::waitUntil([&] { return reads.size() == 2; }));
  EXPECT_EQ(reads[0].outcome, Outcome::success);
  EXPECT_EQ(reads[1].data, QByteArray("kept"));
  EXPECT_EQ(rig.store->reads, 1);
  EXPECT_EQ(entry.present(), true);
}

TEST(KeychainEntry, TellsWhatTheStoreLastSaidOfTheItem) {
  struct Case {
    const char* name;
    bool stored;
    bool locked;
    bool failReads;
    Outcome outcome;
    std::optional<bool> present;
  } cases[] = {
      {"found", true, false, false, Outcome::success, true},
      {"missing", false, false, false, Outcome::itemNotFound, false},
      {"locked", true, true, false, Outcome::locked, true},
      {"refused", true, false, true, Outcome::failed, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.stored) rig.store->put(kItem, "x");
    rig.store->locked = c.locked;
    rig.store->failReads = c.failReads;
    KeychainEntry& entry = rig.make();
    std::optional<Outcome> outcome;
    entry.read([&](const KeychainEntry::Read& r) { outcome = r.outcome; });
    ASSERT_TRUE(rig.drain());
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(entry.present(), c.present);
    // A locked keyring refuses to remove the item as well.
    std::optional<Outcome> cleared;
    entry.clear([&](Outcome o) { cleared = o; });
    ASSERT_TRUE(rig.drain());
    EXPECT_EQ(cleared, c.locked ? Outcome::failed : Outcome::success);
  }
}

TEST(KeychainEntry, AnEntryThatEndsBeforeTheStoreAnswersHearsNothing) {
  Rig rig;
  KeychainEntry& entry = rig.make();
  rig.store->hold();
  bool heard = false;
  entry.store("x", [&](Outcome) { heard = true; });
  rig.entry.reset();
  rig.store->release();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(heard);
}

}  // namespace
}  // namespace glowmark::platform
