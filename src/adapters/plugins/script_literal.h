// A text, usually the agent's path, written as a string literal of the
// generated plugins that denotes it exactly: backslashes (Windows paths,
// "C:\Users\u..." would otherwise read as an escape), quotes and control
// characters are escaped.
#pragma once

#include <string>
#include <string_view>

namespace veze::adapters::plugins {

std::string javaScriptString(std::string_view text);
std::string luaString(std::string_view text);

}  // namespace veze::adapters::plugins
