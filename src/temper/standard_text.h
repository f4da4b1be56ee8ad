// The Temper Standard: the governance text that every Temper block carries,
// whatever its level.
#pragma once

#include <string_view>

namespace veze::temper {

// Markdown, ending with a newline.
extern const std::string_view kTemperStandard;

// The code-comment marker for a known shortcut; drift measurement counts it.
inline constexpr std::string_view kShortcutMarker = "vodu-dazade:";

}  // namespace veze::temper
