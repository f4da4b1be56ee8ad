// The tools connected only by an MCP server entry in a JSON file of their
// own: one adapter type, one row per tool.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "adapters/adapter.h"
#include "adapters/registry.h"

namespace veze::adapters::mcp {

enum class Base { kHome, kAppData };

struct McpFileRow {
  std::string_view id;
  Base base;
  std::string_view file;       // relative to the base folder, '/'-separated
  std::string_view dottedKey;  // always ends in ".veze"
  bool verifies = true;        // false: Verify always reports notVerified
};

std::span<const McpFileRow> mcpFileRows();

class McpFileAdapter final : public Adapter {
 public:
  explicit McpFileAdapter(const McpFileRow& row) : row_(row) {}

  std::string_view ID() const override { return row_.id; }
  Status Install() const override;
  Status Uninstall() const override;
  Status Verify() const override;

  // The row's file, or the error of the missing home folder.
  Result<std::filesystem::path> configPath() const;

 private:
  const McpFileRow& row_;
};

AdapterList mcpFileAdapters();

}  // namespace veze::adapters::mcp
