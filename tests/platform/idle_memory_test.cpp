#include "platform/idle_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string_view>
#include <vector>

namespace veze::platform {
namespace {

// Objects reached through pointers the loader relocated at start-up: their
// vtables and this table of names live in pages that differ from the
// file's bytes. Dropped like the clean pages, they would revert to the
// unrelocated values, as a written variable would revert to its initial
// value.
struct Shape {
  virtual ~Shape() = default;
  virtual int sides() const = 0;
};
struct Triangle final : Shape {
  int sides() const override { return 3; }
};
struct Square final : Shape {
  int sides() const override { return 4; }
};
const char* const kNames[] = {"alpha", "beta", "gamma"};
// Written at run time over the value the file holds.
int changedAtRunTime = 1;

constexpr std::array<std::uint32_t, 4096> kTable = [] {
  std::array<std::uint32_t, 4096> table{};
  for (std::uint32_t i = 0; i < table.size(); ++i) table[i] = i * 2654435761u;
  return table;
}();

std::uint64_t tableSum() {
  const volatile std::uint32_t* entries = kTable.data();
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kTable.size(); ++i) sum += entries[i];
  return sum;
}

TEST(IdleMemory, ReleasingKeepsTheHeapTheImageAndRelocatedPointersIntact) {
  std::vector<std::unique_ptr<Shape>> shapes;
  std::vector<std::vector<std::uint64_t>> blocks;
  for (int i = 0; i < 512; ++i) {
    if (i % 2 == 0) {
      shapes.push_back(std::make_unique<Triangle>());
    } else {
      shapes.push_back(std::make_unique<Square>());
    }
    blocks.emplace_back(512, static_cast<std::uint64_t>(i) * 0x9e3779b97f4a7c15u);
  }
  // Freed blocks between live ones leave the allocator something to trim.
  for (std::size_t i = 0; i < blocks.size(); i += 2) std::vector<std::uint64_t>().swap(blocks[i]);
  const std::uint64_t sumBefore = tableSum();
  changedAtRunTime = 42;

  for (int round = 0; round < 2; ++round) {
    releaseIdleMemory();
    int sides = 0;
    for (const auto& shape : shapes) sides += shape->sides();
    EXPECT_EQ(sides, 256 * 3 + 256 * 4);
    for (std::size_t i = 1; i < blocks.size(); i += 2) {
      ASSERT_EQ(blocks[i].size(), 512u);
      EXPECT_EQ(std::accumulate(blocks[i].begin(), blocks[i].end(), std::uint64_t{0}),
                512 * (static_cast<std::uint64_t>(i) * 0x9e3779b97f4a7c15u));
    }
    EXPECT_EQ(tableSum(), sumBefore);
    EXPECT_EQ(std::string_view(kNames[2]), "gamma");
    EXPECT_EQ(*static_cast<volatile int*>(&changedAtRunTime), 42);
  }
}

}  // namespace
}  // namespace veze::platform
