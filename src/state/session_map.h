#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veze::state {

// Binds a tool's own session id to an agent session UUID. The proxy is
// handed only this operation.
class SessionMapper {
 public:
  virtual ~SessionMapper() = default;
  virtual std::string GetOrMint(std::string_view tool, std::string_view nativeId) = 0;
};

// The bindings of "sessionmap.json": "<tool>:<native id>" to a session UUID.
// One reader-writer lock serialises the operations within a process;
// processes do not lock each other out, and the last writer wins.
class SessionMap : public SessionMapper {
 public:
  // An empty map that is not yet tied to a file.
  SessionMap() = default;
  SessionMap(std::filesystem::path path, std::map<std::string, std::string> bindings);
  SessionMap(SessionMap&& other) noexcept;
  SessionMap& operator=(SessionMap&& other) noexcept;

  // Returns the UUID bound to the tool's id, minting, binding and saving a
  // new version-4 UUID when there is none. A failed save is ignored: the
  // binding then lives on in memory. Never fails.
  std::string GetOrMint(std::string_view tool, std::string_view nativeId) override;
  // Writes the map (0600) to its file, creating its folder (0700). A map
  // without a file takes "sessionmap.json" in the data directory.
  Status Save();
  // Removes "sessionmap.json" from the data directory, whatever file this
  // map came from; a missing file is success. The bindings in memory stay.
  Status Clear();

  std::map<std::string, std::string> bindings() const;
  std::filesystem::path path() const;

 private:
  Status saveLocked();

  mutable std::mutex mutex_;
  std::filesystem::path path_;
  std::map<std::string, std::string> bindings_;
};

// LoadSessionMapAt(Dir()).
Result<SessionMap> LoadSessionMap();
// Reads "sessionmap.json" in dir. A missing file gives an empty map tied to
// that path; absent or null bindings give an empty map; any other read
// error or undecodable content is returned as the error.
Result<SessionMap> LoadSessionMapAt(const std::filesystem::path& dir);

}  // namespace veze::state
