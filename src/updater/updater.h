// Self-update from signed releases: ask the distribution endpoint for the
// current version, refuse to go backwards, download the release and its
// detached signature over the pinned client, verify, then swap it in.
// Nothing unsigned or unverifiable is ever installed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/error.h"

namespace veze::updater {

// Where the updater looks and what it replaces; Defaults() is the running
// agent against the build's service.
struct Installation {
  std::string apiBaseUrl;        // the distribution endpoint is this + "/api/dist"
  std::string installedVersion;  // the running agent's version
  std::function<Result<std::filesystem::path>()> livePath;
  static Installation Defaults();
};

// "veze-<os>-<arch>.exe", the release binary's name on the distribution host.
std::string platformBinary();

// The version the distribution endpoint names as current.
Result<std::string> FetchLatestVersion(const Installation& installation = Installation::Defaults());

// Fails with a message containing "downgrade" when both parse and
// `resolved` is older than `installed`.
Status assertNotDowngrade(const std::string& installed, const std::string& resolved);

// Downloads, verifies and swaps in the current release; returns its
// version. Every failure before the swap leaves the installed binary
// untouched and removes the staged files. Messages around the signature
// contain "signature" or "unsigned", which the update policy counts by.
Result<std::string> DownloadAndReplace(const Installation& installation = Installation::Defaults());

}  // namespace veze::updater
