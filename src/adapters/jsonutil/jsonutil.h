// Edits of other tools' JSON settings files, addressed by dotted key paths
// ("mcpServers.veze": the object mcpServers, in it the member veze; a
// member whose own name holds a dot cannot be addressed), and the one form
// in which every such file is written back.
//
// Written files are complete documents in the tool-file form: two-space
// indentation, members in ascending byte order, < > & U+2028 U+2029
// escaped, numbers held as doubles and printed in their shortest form, no
// final newline. The file is replaced through a temporary sibling, never
// cut short; it keeps its permissions (new files 0644, new folders 0755)
// and a symbolic link keeps pointing where it did.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace veze::adapters::jsonutil {

// A settings document: the text must hold one JSON object; a text of only
// null is an empty object. Any other top-level value, comments, trailing
// commas or a byte-order mark fail with the parser's message.
Result<nlohmann::json> parseDocument(std::string_view text);

// The tool-file form of a document.
Result<std::string> serialize(const nlohmann::json& document);

// Reads a settings file; a missing or zero-byte file is an empty document.
Result<nlohmann::json> readJSON(const std::filesystem::path& path);
// Creates the folder (0755; its error is returned) and replaces the file
// with the document in tool-file form.
Status writeJSON(const std::filesystem::path& path, const nlohmann::json& document);

// The in-memory edits behind the file operations below.
// mergeInto fails, changing nothing, where a container is not an object.
Status mergeInto(nlohmann::json& document, std::string_view dottedKey, const nlohmann::json& object);
bool hasIn(const nlohmann::json& document, std::string_view dottedKey);
// False when a container is missing: there was nothing to remove.
bool removeFrom(nlohmann::json& document, std::string_view dottedKey);

// Sets the member at the dotted key to `object`, replacing any old value
// whole and creating missing (or null) containers and the file. A
// container segment that names anything else but an object fails and
// writes nothing: replacing it would throw away the user's value.
Status MergeAt(const std::filesystem::path& path, std::string_view dottedKey, const nlohmann::json& object);

// Whether the member at the dotted key exists, whatever its value. A file
// that cannot be read or parsed answers false.
bool HasEntry(const std::filesystem::path& path, std::string_view dottedKey);

// Deletes the member at the dotted key and writes the document back. A
// missing file or a missing (or non-object) container succeeds without
// writing; emptied containers stay.
Status RemoveAt(const std::filesystem::path& path, std::string_view dottedKey);

}  // namespace veze::adapters::jsonutil
